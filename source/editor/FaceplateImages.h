#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace thornwade::editor
{
/** Areas of an image, each decoded as an image of its own. */
struct ImageAreas
{
    juce::Rectangle<int> bounds;     ///< the whole image's pixels
    std::vector<juce::Image> images; ///< one per area asked for, clipped to the image; invalid where nothing is left
};

/** Decodes the given areas of an image, each with the pixels the framework's reader gives there
    (for a PNG, premultiplied ARGB where it has transparency, RGB otherwise). A PNG is read row by
    row, keeping only the areas: the whole image is never held, and rows below the last area are
    never decompressed. Other images (a JPEG, an interlaced PNG) are decoded whole by the framework
    and cut. Nothing for data that holds no readable image. */
std::optional<ImageAreas> decodeImageAreas (const void* data, size_t size, const std::vector<juce::Rectangle<int>>& areas);

/** One of the lit or alternate panels (panel_lit_png, panel_alt2_png, ...) as the knobs draw from
    it: only the pieces they draw (printed marks, legend patches), cut out at the panel's full
    resolution when first needed. The panels are mostly empty; decoded whole, each would take
    18 MB. */
class PanelPieces
{
public:
    explicit PanelPieces (juce::String resourceName);

    /** The panel pixels an area in design units covers, rounded outward (not clipped to the panel). */
    static juce::Rectangle<int> pixelsCovering (juce::Rectangle<float> area, float assetScale);

    /** Asks for the piece at these pixels to be cut with the others. */
    void want (juce::Rectangle<int> pixels);

    /** Whether every piece asked for has been cut. */
    bool isCut() const noexcept { return wanted.empty(); }

    /** Decodes the panel and keeps every piece asked for and not cut yet. Pieces of different panels
        may be cut at the same time on different threads. */
    void cut();

    struct Piece
    {
        juce::Image image;
        juce::Point<int> position; ///< of its top-left pixel in the panel
    };

    /** The piece at these pixels, clipped to the panel; cut now if it was not cut yet. Nullptr where
        the pixels lie outside the panel, or without the panel. */
    const Piece* find (juce::Rectangle<int> pixels);

private:
    using Key = std::tuple<int, int, int, int>;
    static Key keyOf (juce::Rectangle<int> r) { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

    juce::String resourceName;
    std::map<Key, Piece> pieces;
    std::vector<juce::Rectangle<int>> wanted;
};

/**
    The faceplate's images, decoded once and shared by every editor of the process (held through a
    SharedResourcePointer). The panel, the caps and the switch filmstrips stay decoded while any
    editor is open (about 20 MB) and go with the last one; the pieces of the lit and alternate
    panels (about 2 MB in all) stay for the process, so that no later editor decompresses a
    panel again.
*/
class FaceplateImages
{
public:
    FaceplateImages() = default;

    /** The image resource of that name (panel_bg_jpg, cap_red_png, ...), decoded on first use;
        invalid when there is no such resource. */
    juce::Image get (const juce::String& resourceName);

    /** The pieces of a lit or alternate panel. */
    static PanelPieces& panelPieces (const juce::String& resourceName);

    /** Decodes, side by side on as many threads as help, the images named that are not decoded yet
        and the panels given that have pieces left to cut; returns when all are done. */
    void prepare (const juce::StringArray& resourceNames, const std::vector<PanelPieces*>& panels);

private:
    static juce::Image decode (const juce::String& resourceName);

    std::map<juce::String, juce::Image> images;

    JUCE_DECLARE_NON_COPYABLE (FaceplateImages)
};
} // namespace thornwade::editor
