#include "WindowSnapshot.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// The window systems' headers come last: they define macros (Bool, None, min, max, ...) that
// would clash with JUCE's own headers.
#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace WindowSnapshot
{
namespace
{
    /** Red, green and blue of every pixel, rows from the top. */
    struct RgbPixels
    {
        int width = 0, height = 0;
        std::vector<juce::uint8> rgb;
    };

    RgbPixels rgbPixels (const juce::Image& image)
    {
        RgbPixels pixels { image.getWidth(), image.getHeight(), {} };
        pixels.rgb.resize ((size_t) pixels.width * (size_t) pixels.height * 3);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        auto* out = pixels.rgb.data();

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto colour = data.getPixelColour (x, y);
                *out++ = colour.getRed();
                *out++ = colour.getGreen();
                *out++ = colour.getBlue();
            }

        return pixels;
    }

    /** An RGB image from rows of 32-bit pixels in which each channel sits at a known shift. */
    juce::Image imageFromPixelRows (int width, int height, const std::function<juce::uint32 (int x, int y)>& pixelAt,
                                    int redShift, int greenShift, int blueShift)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = pixelAt (x, y);
                data.setPixelColour (x, y, juce::Colour ((juce::uint8) (pixel >> redShift), (juce::uint8) (pixel >> greenShift),
                                                         (juce::uint8) (pixel >> blueShift)));
            }

        return image;
    }

    bool isUniform (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto first = data.getPixelColour (0, 0);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (data.getPixelColour (x, y) != first)
                    return false;

        return true;
    }

    bool identical (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return true;
    }
} // namespace

juce::Image ofEditor (juce::AudioPluginInstance& plugin, int width, int height)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (display == nullptr || editor == nullptr)
        return {};

    // A pointer resting on the editor would bring up a tooltip or a knob's value.
    const auto screen = display->totalArea;
    desktop.getMainMouseSource().setScreenPosition (screen.getBottomRight().toFloat() - juce::Point<float> (2.0f, 2.0f));

    editor->setTopLeftPosition (screen.getTopLeft() + juce::Point<int> (8, 8));
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setSize (width, height);

    constexpr int tickMs = 100, maxTicks = 50, settledTicks = 3;
    juce::Image picture;
    int unchangedTicks = 0;

    for (int tick = 0; tick < maxTicks && unchangedTicks < settledTicks; ++tick)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (tickMs);
        auto next = capture (*editor);

        // Until the plug-in paints, the host's window shows one plain colour.
        unchangedTicks = identical (next, picture) && ! isUniform (next) ? unchangedTicks + 1 : 0;
        picture = std::move (next);
    }

    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (tickMs);
    return unchangedTicks == settledTicks ? picture : juce::Image();
}

Difference compare (const juce::Image& picture, const juce::Image& reference)
{
    Difference result;
    result.sameSize = picture.isValid() && reference.isValid() && picture.getBounds() == reference.getBounds();

    if (! result.sameSize)
        return result;

    const auto a = rgbPixels (picture);
    const auto b = rgbPixels (reference);
    const auto width = a.width, height = a.height;
    const auto tilesAcross = (width + Difference::tileSize - 1) / Difference::tileSize;
    std::vector<int> unmatchedPerTile ((size_t) (tilesAcross * ((height + Difference::tileSize - 1) / Difference::tileSize)), 0);

    const auto offsetOf = [width] (int x, int y) { return ((size_t) y * (size_t) width + (size_t) x) * 3; };
    const auto close = [] (const juce::uint8* p, const juce::uint8* q)
    {
        return std::abs ((int) p[0] - (int) q[0]) <= Difference::closeTolerance && std::abs ((int) p[1] - (int) q[1]) <= Difference::closeTolerance
               && std::abs ((int) p[2] - (int) q[2]) <= Difference::closeTolerance;
    };
    const auto hasCounterpart = [&] (const RgbPixels& in, int x, int y, const juce::uint8* pixel)
    {
        for (int ny = std::max (0, y - Difference::searchRadius); ny <= std::min (height - 1, y + Difference::searchRadius); ++ny)
            for (int nx = std::max (0, x - Difference::searchRadius); nx <= std::min (width - 1, x + Difference::searchRadius); ++nx)
                if (close (pixel, in.rgb.data() + offsetOf (nx, ny)))
                    return true;

        return false;
    };

    juce::int64 channelDifferenceSum = 0, closePixels = 0;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = a.rgb.data() + offsetOf (x, y);
            const auto* q = b.rgb.data() + offsetOf (x, y);

            for (int channel = 0; channel < 3; ++channel)
            {
                const auto difference = std::abs ((int) p[channel] - (int) q[channel]);
                channelDifferenceSum += difference;
                result.largestChannelDifference = std::max (result.largestChannelDifference, difference);
            }

            if (close (p, q))
            {
                ++closePixels;
                continue;
            }

            // Text drawn by another platform's font engine lands a pixel or a few away; what is
            // missing from either picture within that reach is a real difference.
            const auto unmatched = (hasCounterpart (b, x, y, p) ? 0 : 1) + (hasCounterpart (a, x, y, q) ? 0 : 1);
            result.unmatchedPixels += unmatched;
            unmatchedPerTile[(size_t) ((y / Difference::tileSize) * tilesAcross + x / Difference::tileSize)] += unmatched;
        }

    const auto pixelCount = (double) width * height;
    result.meanChannelDifference = (double) channelDifferenceSum / (3.0 * pixelCount);
    result.shareOfClosePixels = (double) closePixels / pixelCount;
    result.worstTileUnmatchedPixels = *std::max_element (unmatchedPerTile.begin(), unmatchedPerTile.end());
    return result;
}

bool looksTheSame (const Difference& d)
{
    // Measured when these limits were chosen, on the editor at 1199 by 580 pixels: the Linux and
    // Windows builds differ only in the text drawn at run time (0.05 levels on average, 99.94 %
    // of pixels close, every pixel with a counterpart nearby). Another mode leaves 67 unmatched
    // pixels in one tile, a system typeface in place of the embedded one 26; the faceplate moved
    // by a pixel gives 3 levels and 98 % close pixels.
    return d.sameSize && d.meanChannelDifference < 0.5 && d.shareOfClosePixels > 0.99 && d.worstTileUnmatchedPixels <= 8;
}

juce::String describe (const Difference& d)
{
    if (! d.sameSize)
        return "the pictures differ in size";

    return "mean channel difference " + juce::String (d.meanChannelDifference, 3) + " levels, "
           + juce::String (d.shareOfClosePixels * 100.0, 3) + " % of pixels within " + juce::String (Difference::closeTolerance)
           + " levels, " + juce::String (d.unmatchedPixels) + " pixels without a counterpart within "
           + juce::String (Difference::searchRadius) + " pixels (at most " + juce::String (d.worstTileUnmatchedPixels) + " in one "
           + juce::String (Difference::tileSize) + "-pixel tile), largest channel difference " + juce::String (d.largestChannelDifference);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::MemoryOutputStream png;
    return juce::PNGImageFormat().writeImageToStream (image, png) && file.replaceWithData (png.getData(), png.getDataSize());
}

#if JUCE_WINDOWS

juce::Image capture (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();

    if (peer == nullptr)
        return {};

    const auto window = static_cast<HWND> (peer->getNativeHandle());
    RECT client {};

    if (! GetClientRect (window, &client) || client.right <= 0 || client.bottom <= 0)
        return {};

    const auto width = (int) client.right, height = (int) client.bottom;

    // JUCE hands its repaints to a window only at the display's vertical blank, which a virtual
    // display under Wine may never report: have the window and the plug-in's windows inside it
    // paint what they show now, before reading it back.
    RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    // The window's device context reads its client area as it is on screen, the plug-in's
    // embedded window included.
    const auto windowDC = GetDC (window);
    const auto memoryDC = CreateCompatibleDC (windowDC);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    const auto bitmap = CreateDIBSection (windowDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;

    if (bitmap != nullptr)
    {
        const auto previous = SelectObject (memoryDC, bitmap);

        if (BitBlt (memoryDC, 0, 0, width, height, windowDC, 0, 0, SRCCOPY | CAPTUREBLT))
        {
            GdiFlush();
            const auto* rows = static_cast<const juce::uint32*> (bits);
            image = imageFromPixelRows (width, height, [&] (int x, int y) { return rows[(size_t) y * (size_t) width + (size_t) x]; },
                                        16, 8, 0);
        }

        SelectObject (memoryDC, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memoryDC);
    ReleaseDC (window, windowDC);
    return image;
}

#elif JUCE_LINUX || JUCE_BSD

namespace
{
    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }
} // namespace

juce::Image capture (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();

    if (peer == nullptr)
        return {};

    // A connection of its own: the server hands out the same pixels whoever asks.
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (display == nullptr)
        return {};

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    // The root window's pixels over the window show it with everything embedded in it.
    const auto root = attributes.root;
    int x = 0, y = 0;
    ::Window child {};
    XTranslateCoordinates (display.get(), window, root, 0, 0, &x, &y, &child);

    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (display.get(), root, &rootAttributes);

    if (x < 0 || y < 0 || x + attributes.width > rootAttributes.width || y + attributes.height > rootAttributes.height)
        return {};

    XSync (display.get(), False);
    const auto destroyImage = [] (XImage* image) { XDestroyImage (image); };
    const std::unique_ptr<XImage, decltype (destroyImage)> pixels (
        XGetImage (display.get(), root, x, y, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap),
        destroyImage);

    if (pixels == nullptr)
        return {};

    auto* ximage = pixels.get();
    return imageFromPixelRows (attributes.width, attributes.height,
                               [ximage] (int px, int py) { return (juce::uint32) XGetPixel (ximage, px, py); },
                               shiftOf (ximage->red_mask), shiftOf (ximage->green_mask), shiftOf (ximage->blue_mask));
}

#else

juce::Image capture (juce::Component&)
{
    return {};
}

#endif
} // namespace WindowSnapshot
