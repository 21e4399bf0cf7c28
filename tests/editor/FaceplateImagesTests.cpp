/*
 * Checks that the images the faceplate draws are decoded to the same pixels as the framework's own
 * reader gives, and that open editors share them. PNGs written by libpng in many formats, along
 * with embedded resources, go through decodeImageAreas, and each returned area is compared with
 * the same clip of the framework's full decode. Further tests follow a panel through asking for
 * areas, cutting and finding them, then count the references that two open editors hold. A global
 * test environment keeps one reference to the shared images for the whole run.
 */
#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"
#include "editor/FaceplateImages.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>

namespace
{
using thornwade::editor::FaceplateImages;
using thornwade::editor::PanelPieces;
using thornwade::editor::decodeImageAreas;

/** The editors of these tests open one after another, many times over: as in a host that keeps one
    open, the decoded images stay for the whole program instead of being decoded for every test. */
struct KeepFaceplateImages : ::testing::Environment
{
    void SetUp() override { images.emplace(); }
    void TearDown() override { images.reset(); }

    // Empty until SetUp, because constructing the pointer is what takes a reference to the shared
    // images, and this object is built during static initialisation. TearDown lets go after the
    // last test, before static destruction begins.
    std::optional<juce::SharedResourcePointer<FaceplateImages>> images;
};

// The variable exists only so that the registration runs before main. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may.
[[maybe_unused]] const auto* const keepFaceplateImages = ::testing::AddGlobalTestEnvironment (new KeepFaceplateImages);

/** The framework's own reading of an image. */
juce::Image frameworkDecoded (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}

/** Same format, size and bytes, row by row. */
::testing::AssertionResult samePixels (const juce::Image& ours, const juce::Image& theirs)
{
    // Format and size come first because the byte comparison below takes its row length from one
    // image only. An invalid image set against a valid one also stops here, as its format is
    // unknown.
    if (ours.getFormat() != theirs.getFormat())
        return ::testing::AssertionFailure() << "formats " << (int) ours.getFormat() << " and " << (int) theirs.getFormat();

    if (ours.getWidth() != theirs.getWidth() || ours.getHeight() != theirs.getHeight())
        return ::testing::AssertionFailure() << "sizes " << ours.getWidth() << " x " << ours.getHeight() << " and " << theirs.getWidth() << " x "
                                             << theirs.getHeight();

    const juce::Image::BitmapData a (ours, juce::Image::BitmapData::readOnly), b (theirs, juce::Image::BitmapData::readOnly);

    // Rows are compared one at a time because a clipped image shares its parent's memory: its
    // lines lie a full parent line apart, and the bytes between them are not part of the picture.
    for (int y = 0; y < ours.getHeight(); ++y)
        if (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (ours.getWidth() * a.pixelStride)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";

    return ::testing::AssertionSuccess();
}

/** Checks decodeImageAreas against the framework's reader on the whole image and on areas inside
    it, across its edges and outside it. */
void expectAreasAsTheFrameworkReadsThem (const void* data, size_t size, bool wholeToo)
{
    // The reference is decoded whole and clipped afterwards, so it does not depend on the area
    // handling under test.
    const auto full = frameworkDecoded (data, size);
    ASSERT_TRUE (full.isValid());
    const auto w = full.getWidth(), h = full.getHeight();

    // For a 61 by 37 image these are an inner area of 21 by 18 at (20, 9), one at (56, 34) of
    // which 5 by 3 pixels remain, one over the top left corner of which 5 by 7 remain, one wholly
    // to the right, and one of no width.
    std::vector<juce::Rectangle<int>> areas { { w / 3, h / 4, w / 3 + 1, h / 2 },
                                              { w - 5, h - 3, 40, 40 },
                                              { -7, -2, 12, 9 },
                                              { w + 1, 0, 10, 10 },
                                              { 2, 2, 0, 5 } };
    if (wholeToo)
        areas.push_back (full.getBounds());

    const auto decoded = decodeImageAreas (data, size, areas);
    // A failed assertion leaves only this helper; the calling test goes on with its next image.
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->bounds, full.getBounds());
    // Results are matched to areas by index, so an area with nothing to show must still keep its
    // place in the list.
    ASSERT_EQ (decoded->images.size(), areas.size());

    for (size_t i = 0; i < areas.size(); ++i)
    {
        SCOPED_TRACE ("area " + areas[i].toString().toStdString());
        const auto clipped = areas[i].getIntersection (full.getBounds());

        if (clipped.isEmpty())
            EXPECT_FALSE (decoded->images[i].isValid());
        else
            EXPECT_TRUE (samePixels (decoded->images[i], full.getClippedImage (clipped)));
    }
}

struct PngFormat
{
    const char* what;
    int colourType;
    int bitDepth;
    bool transparency; // a tRNS chunk: per palette entry, or one transparent colour
    bool interlaced;
};

void appendBytes (png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the vector handed to png_set_write_fn. libpng calls this many times for
    // one file, so each call adds to the end.
    auto& out = *static_cast<std::vector<png_byte>*> (png_get_io_ptr (png));
    out.insert (out.end(), data, data + length);
}

// Memory needs no flushing, but a null flush function would make libpng fall back on its default,
// which treats the io pointer as a FILE.
void flushNothing (png_structp) {}

/** A PNG of that format with a pattern of every sample value, written by libpng itself. */
std::vector<png_byte> encodedPng (const PngFormat& format, int width, int height)
{
    std::vector<png_byte> out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);

    const auto channels = format.colourType == PNG_COLOR_TYPE_RGBA ? 4
                        : format.colourType == PNG_COLOR_TYPE_RGB ? 3
                        : format.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
    // Rounded up to whole bytes, since rows of packed samples may end inside one: 61 pixels of 2
    // bits are 122 bits, which take 16 bytes.
    const auto rowBytes = (size_t) ((width * channels * format.bitDepth + 7) / 8);
    std::vector<png_byte> pixels (rowBytes * (size_t) height);
    std::vector<png_bytep> rows ((size_t) height);

    // As 37 is odd, its multiples pass through all 256 byte values before repeating; the 11 added
    // per row shifts the pattern from one row to the next.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (png_byte) ((i * 37 + i / rowBytes * 11) & 0xff);
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * rowBytes;

    png_color palette[256];
    png_byte paletteAlpha[256];
    for (int i = 0; i < 256; ++i)
    {
        palette[i] = { (png_byte) i, (png_byte) (255 - i), (png_byte) (i * 3) };
        // The cast wraps, so the 256 entries take each alpha value once: entry 0 is fully
        // transparent, entry 37 gets 3 and entry 73 gets 255.
        paletteAlpha[i] = (png_byte) (i * 7);
    }
    png_color_16 transparentColour {};
    // Taken from the first samples of the pattern (0, 37 and 74 in the 8-bit RGB case), so at
    // least the top left pixel is sure to match the transparent colour.
    transparentColour.red = transparentColour.gray = pixels[0];
    transparentColour.green = pixels[1];
    transparentColour.blue = pixels[2];

    // libpng reports an error by jumping back here. The vectors are all built above this point, so
    // the jump skips no destructor in this function; a new local that owns something belongs above
    // it too. The caller sees the failure as an empty vector.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }

    png_set_write_fn (png, &out, appendBytes, flushNothing);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, format.bitDepth, format.colourType,
                  format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // A palette may hold no more entries than the bit depth can index: 16 for 4 bits, 256 for 8.
    if (format.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE (png, info, palette, 1 << std::min (8, format.bitDepth));

    if (format.transparency)
    {
        if (format.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS (png, info, paletteAlpha, 1 << std::min (8, format.bitDepth), nullptr);
        else
            png_set_tRNS (png, info, nullptr, 0, &transparentColour);
    }

    png_write_info (png, info);
    // Writes all the rows, and for an interlaced image makes the Adam7 passes itself, so both
    // kinds need only this one call.
    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return out;
}

// The knobs and switches draw pieces decoded row by row by the plug-in's own reader instead of
// the framework's: every pixel must be what the framework's reader gives, premultiplied alike.
TEST (FaceplateImages, ImageAreasHoldThePixelsTheFrameworksReaderGives)
{
    const PngFormat formats[] {
        { "RGBA", PNG_COLOR_TYPE_RGBA, 8, false, false },
        { "RGB", PNG_COLOR_TYPE_RGB, 8, false, false },
        { "RGB with a transparent colour", PNG_COLOR_TYPE_RGB, 8, true, false },
        { "grey", PNG_COLOR_TYPE_GRAY, 8, false, false },
        { "grey, 2 bits", PNG_COLOR_TYPE_GRAY, 2, false, false },
        { "grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false },
        { "palette with alpha", PNG_COLOR_TYPE_PALETTE, 8, true, false },
        { "palette, 4 bits", PNG_COLOR_TYPE_PALETTE, 4, false, false },
        { "RGBA, 16 bits", PNG_COLOR_TYPE_RGBA, 16, false, false },
    };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.what);
        // The odd width makes the 2-bit and 4-bit rows end partway through a byte.
        const auto png = encodedPng (format, 61, 37);
        ASSERT_FALSE (png.empty());
        expectAreasAsTheFrameworkReadsThem (png.data(), png.size(), true);
    }

    // The faceplate's own images: the small ones whole, and areas of a panel.
    for (const auto* name : { "cap_red_png", "cap_dark_png", "cap_blue_png", "cap_light_png", "toggle_vertical_png",
                              "toggle_horizontal_png", "panel_lit_png" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = thornwade::editor::findResource (name, size);
        ASSERT_NE (data, nullptr);
        expectAreasAsTheFrameworkReadsThem (data, (size_t) size, juce::String (name).startsWith ("panel_lit"));
    }

    // What is not read row by row, the framework's reader decodes whole: an interlaced PNG, the
    // panel's JPEG.
    {
        SCOPED_TRACE ("interlaced");
        const auto interlaced = encodedPng ({ "interlaced", PNG_COLOR_TYPE_RGBA, 8, false, true }, 61, 37);
        expectAreasAsTheFrameworkReadsThem (interlaced.data(), interlaced.size(), true);
    }
    {
        SCOPED_TRACE ("panel_bg_jpg");
        int size = 0;
        const auto* data = thornwade::editor::findResource ("panel_bg_jpg", size);
        ASSERT_NE (data, nullptr);
        expectAreasAsTheFrameworkReadsThem (data, (size_t) size, false);
    }

    // Neither a damaged PNG nor what is no image at all gives an image.
    auto truncated = encodedPng (formats[0], 61, 37);
    truncated.resize (truncated.size() / 2);
    // A file that breaks off must give no result at all, not the rows read before the break.
    EXPECT_FALSE (decodeImageAreas (truncated.data(), truncated.size(), { { 0, 0, 61, 37 } }).has_value());
    const char notAnImage[] = "GIF89b and then some";
    EXPECT_FALSE (decodeImageAreas (notAnImage, sizeof (notAnImage), { { 0, 0, 10, 10 } }).has_value());
}

TEST (FaceplateImages, APanelKeepsThePiecesAskedForAtTheirPlaces)
{
    // An area of design units covers the panel pixels around it: 2 pixels per unit, rounded outward.
    EXPECT_EQ (PanelPieces::pixelsCovering ({ 10.2f, 20.7f, 5.0f, 3.1f }, 2.0f), juce::Rectangle<int> (20, 41, 11, 7));
    // The edges above, 20.4, 41.4, 30.4 and 47.6, went outward to 20, 41, 31 and 48, hence 11 by
    // 7. Edges already on whole pixels must not gain a row or column.
    EXPECT_EQ (PanelPieces::pixelsCovering ({ 10.0f, 20.0f, 5.0f, 3.0f }, 2.0f), juce::Rectangle<int> (20, 40, 10, 6));

    int size = 0;
    const auto* data = thornwade::editor::findResource ("panel_lit_png", size);
    ASSERT_NE (data, nullptr);
    const auto full = frameworkDecoded (data, (size_t) size);
    // The areas below are chosen for this size; a panel of other dimensions would change which of
    // them cross the edge.
    ASSERT_EQ (full.getBounds(), juce::Rectangle<int> (3200, 1440));

    // The corner area reaches 30 pixels past the right and bottom edges, leaving 20 by 20; the one
    // beyond starts 100 pixels to the right of the panel.
    const juce::Rectangle<int> mark { 400, 560, 60, 30 }, corner { 3180, 1420, 50, 50 }, beyond { 3300, 0, 10, 10 }, late { 1000, 900, 70, 40 };

    PanelPieces panel ("panel_lit_png");
    for (const auto& area : { mark, corner, beyond })
        panel.want (area);
    // Asking for areas does not cut the panel; that waits for cut, so the areas can be collected
    // first.
    EXPECT_FALSE (panel.isCut());
    panel.cut();
    EXPECT_TRUE (panel.isCut());

    const auto* piece = panel.find (mark);
    ASSERT_NE (piece, nullptr);
    EXPECT_EQ (piece->position, mark.getPosition());
    EXPECT_TRUE (samePixels (piece->image, full.getClippedImage (mark)));

    // Looked up by the area as it was asked for, not by its clipped remainder.
    const auto* cornerPiece = panel.find (corner);
    ASSERT_NE (cornerPiece, nullptr);
    EXPECT_EQ (cornerPiece->position, corner.getPosition());
    EXPECT_TRUE (samePixels (cornerPiece->image, full.getClippedImage ({ 3180, 1420, 20, 20 })));

    EXPECT_EQ (panel.find (beyond), nullptr);

    // A piece nobody asked for before the panel was cut is cut when first drawn.
    const auto* latePiece = panel.find (late);
    ASSERT_NE (latePiece, nullptr);
    EXPECT_TRUE (samePixels (latePiece->image, full.getClippedImage (late)));
    EXPECT_TRUE (panel.isCut());

    // A name without a resource gives no piece, even when find is the first call made.
    PanelPieces missing ("no_such_png");
    EXPECT_EQ (missing.find (mark), nullptr);
}

struct SharedFaceplateImages : editor_testing::IsolatedSettings
{
};

TEST_F (SharedFaceplateImages, EditorsOfTheProcessDrawFromTheSameDecodedImagesAndHoldThemWhileOpen)
{
    const juce::SharedResourcePointer<FaceplateImages> images;
    // The pointer above and the global environment hold references too, so the counts are checked
    // against this start and not against fixed numbers.
    const auto heldBefore = images.getReferenceCount();

    ThornwadeEffectsAudioProcessor first, second;
    // The value is normalised, so 1 is the top of the range. The two editors thus show different
    // modes and must still share their images.
    second.getParameterTree().getParameter ("modMode")->setValueNotifyingHost (1.0f); // Filter

    {
        ThornwadeEffectsAudioProcessorEditor one (first);
        EXPECT_EQ (images.getReferenceCount(), heldBefore + 1);

        ThornwadeEffectsAudioProcessorEditor two (second);
        EXPECT_EQ (images.getReferenceCount(), heldBefore + 2);

        const auto& panel = one.getFaceplate().getPanel();
        ASSERT_TRUE (panel.isValid());
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (3200, 1440));
        // Compares the storage itself: two separate decodes with equal pixels would fail.
        EXPECT_EQ (panel.getPixelData(), two.getFaceplate().getPanel().getPixelData());

        ASSERT_EQ (one.getSwitches().size(), two.getSwitches().size());
        for (size_t i = 0; i < one.getSwitches().size(); ++i)
        {
            // Checked first because two invalid images would both have null pixel data and pass
            // the comparison below.
            ASSERT_TRUE (one.getSwitches()[i]->getFilmstrip().isValid());
            EXPECT_EQ (one.getSwitches()[i]->getFilmstrip().getPixelData(), two.getSwitches()[i]->getFilmstrip().getPixelData());
        }
    }

    // Both editors were destroyed at the end of the block above, so their references must be gone.
    EXPECT_EQ (images.getReferenceCount(), heldBefore) << "closed editors hold nothing";
}
} // namespace
