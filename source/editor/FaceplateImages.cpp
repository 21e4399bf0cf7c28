#include "editor/FaceplateImages.h"

#include "editor/EmbeddedResources.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace thornwade::editor
{
namespace
{
struct PngSource
{
    const png_byte* data;
    size_t size;
    size_t position;
};

void readPngBytes (png_structp png, png_bytep out, png_size_t length)
{
    auto& source = *static_cast<PngSource*> (png_get_io_ptr (png));

    if (length > source.size - source.position)
        png_error (png, "truncated");

    std::memcpy (out, source.data + source.position, length);
    source.position += length;
}

void stopReading (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void ignoreWarning (png_structp, png_const_charp) {}

struct PngHeader
{
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
};

/** Where one area's rows go: its pixels in the image, and that image's memory. */
struct AreaTarget
{
    int left, top, right, bottom;
    juce::uint8* data;
    int lineStride, pixelStride;
    bool withAlpha;
};

// libpng reports an error by jumping back to the setjmp of the function reading: the two functions
// below hold nothing with a destructor that such a jump could skip.

enum class Reading
{
    done,
    declined, // a PNG the framework reads whole instead (interlaced, or of a size this does not take)
    failed
};

Reading readPngHeader (png_structp png, png_infop info, PngHeader& header)
{
    if (setjmp (png_jmpbuf (png)))
        return Reading::failed;

    png_read_info (png, info);

    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR (png, info, &header.width, &header.height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    if (interlace != PNG_INTERLACE_NONE || header.width == 0 || header.height == 0 || header.width > 65536 || header.height > 65536)
        return Reading::declined;

    // The same transformations as the framework's reader makes before converting the pixels.
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    int numTransparent = 0;
    png_get_tRNS (png, info, &transparentAlpha, &numTransparent, &transparentColour);

    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);

    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info (png, info);

    // Every kind of PNG comes out as 8-bit RGBA; one that does not is not read at all (the row
    // buffer is made for 8-bit RGBA).
    header.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || numTransparent != 0;
    return png_get_rowbytes (png, info) == (size_t) header.width * 4 ? Reading::done : Reading::failed;
}

void copyAreaRow (const AreaTarget& target, const png_byte* row, int y)
{
    if (y < target.top || y >= target.bottom)
        return;

    auto* dest = target.data + (y - target.top) * target.lineStride;
    const auto* src = row + target.left * 4;

    // The framework's reader's conversion, pixel for pixel.
    for (int x = target.left; x < target.right; ++x, src += 4, dest += target.pixelStride)
    {
        if (target.withAlpha)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
            pixel->setARGB (src[3], src[0], src[1], src[2]);
            pixel->premultiply();
        }
        else
        {
            reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0, src[0], src[1], src[2]);
        }
    }
}

bool readPngRows (png_structp png, png_byte* row, int rowCount, const AreaTarget* targets, size_t targetCount)
{
    if (setjmp (png_jmpbuf (png)))
        return false;

    for (int y = 0; y < rowCount; ++y)
    {
        png_read_row (png, row, nullptr);

        for (size_t i = 0; i < targetCount; ++i)
            copyAreaRow (targets[i], row, y);
    }

    return true;
}

/** A PNG read row by row into its areas; see decodeImageAreas. */
Reading readPngAreas (const void* data, size_t size, const std::vector<juce::Rectangle<int>>& areas, ImageAreas& result)
{
    struct Reader
    {
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~Reader() { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }
    } reader;

    reader.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, stopReading, ignoreWarning);
    if (reader.png == nullptr)
        return Reading::declined;

    reader.info = png_create_info_struct (reader.png);
    if (reader.info == nullptr)
        return Reading::declined;

    PngSource source { static_cast<const png_byte*> (data), size, 0 };
    png_set_read_fn (reader.png, &source, readPngBytes);

#ifdef PNG_IGNORE_ADLER32
    // The images are part of the program itself: checking their checksum once more as they are
    // unpacked would take a tenth of the time.
    png_set_option (reader.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    PngHeader header;
    if (const auto reading = readPngHeader (reader.png, reader.info, header); reading != Reading::done)
        return reading;

    result.bounds = { (int) header.width, (int) header.height };
    result.images.clear();

    std::vector<std::unique_ptr<juce::Image::BitmapData>> pixels;
    std::vector<AreaTarget> targets;
    auto rowCount = 0;

    for (const auto& area : areas)
    {
        const auto clipped = area.getIntersection (result.bounds);

        if (clipped.isEmpty())
        {
            result.images.emplace_back();
            continue;
        }

        juce::Image image (header.hasAlpha ? juce::Image::ARGB : juce::Image::RGB, clipped.getWidth(), clipped.getHeight(), header.hasAlpha);
        const auto& bitmap = *pixels.emplace_back (std::make_unique<juce::Image::BitmapData> (image, juce::Image::BitmapData::writeOnly));
        targets.push_back ({ clipped.getX(), clipped.getY(), clipped.getRight(), clipped.getBottom(), bitmap.data, bitmap.lineStride,
                             bitmap.pixelStride, image.hasAlphaChannel() });
        result.images.push_back (std::move (image));
        rowCount = std::max (rowCount, clipped.getBottom());
    }

    std::vector<png_byte> row ((size_t) header.width * 4);
    return readPngRows (reader.png, row.data(), rowCount, targets.data(), targets.size()) ? Reading::done : Reading::failed;
}

/** The areas of an image decoded whole by the framework. */
std::optional<ImageAreas> areasOfWholeImage (const void* data, size_t size, const std::vector<juce::Rectangle<int>>& areas)
{
    const auto whole = juce::ImageFileFormat::loadFrom (data, size);
    if (! whole.isValid())
        return std::nullopt;

    ImageAreas result;
    result.bounds = whole.getBounds();

    for (const auto& area : areas)
    {
        const auto clipped = area.getIntersection (result.bounds);
        result.images.push_back (clipped.isEmpty() ? juce::Image() : whole.getClippedImage (clipped).createCopy());
    }

    return result;
}

const juce::Rectangle<int> wholeImage { 0, 0, std::numeric_limits<int>::max() / 2, std::numeric_limits<int>::max() / 2 };

/** Runs every job, on this thread and as many others as the jobs and the processors allow. */
void runSideBySide (const std::vector<std::function<void()>>& jobs)
{
    std::atomic<size_t> next { 0 };
    const auto work = [&jobs, &next] {
        for (auto i = next++; i < jobs.size(); i = next++)
            jobs[i]();
    };

    const auto processors = (size_t) std::max (1u, std::thread::hardware_concurrency());
    const auto helpers = std::min (jobs.size(), processors) - std::min<size_t> (1, jobs.size());
    std::vector<std::thread> threads;

    for (size_t i = 0; i < helpers; ++i)
    {
        try
        {
            threads.emplace_back (work);
        }
        catch (const std::system_error&)
        {
            break; // no more threads to be had: the others and this one do the rest
        }
    }

    work();

    for (auto& thread : threads)
        thread.join();
}

/** The pieces of every lit and alternate panel, kept for the process: about 2 MB in all, they
    spare every later editor the decompression. Deleted when the framework shuts down. */
class PanelPiecesOfTheProcess : public juce::DeletedAtShutdown
{
public:
    PanelPiecesOfTheProcess() = default;
    ~PanelPiecesOfTheProcess() override { clearSingletonInstance(); }

    PanelPieces& of (const juce::String& resourceName)
    {
        auto& panel = panels[resourceName];
        if (panel == nullptr)
            panel = std::make_unique<PanelPieces> (resourceName);
        return *panel;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (PanelPiecesOfTheProcess)

private:
    std::map<juce::String, std::unique_ptr<PanelPieces>> panels;

    JUCE_DECLARE_NON_COPYABLE (PanelPiecesOfTheProcess)
};

JUCE_IMPLEMENT_SINGLETON (PanelPiecesOfTheProcess)
} // namespace

std::optional<ImageAreas> decodeImageAreas (const void* data, size_t size, const std::vector<juce::Rectangle<int>>& areas)
{
    if (data == nullptr || size == 0)
        return std::nullopt;

    if (size >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) == 0)
    {
        ImageAreas result;

        switch (readPngAreas (data, size, areas, result))
        {
            case Reading::done: return result;
            // A damaged PNG is no image: no other reader is asked.
            case Reading::failed: return std::nullopt;
            case Reading::declined: break;
        }
    }

    return areasOfWholeImage (data, size, areas);
}

PanelPieces::PanelPieces (juce::String name) : resourceName (std::move (name)) {}

juce::Rectangle<int> PanelPieces::pixelsCovering (juce::Rectangle<float> area, float assetScale)
{
    return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (area.getX() * assetScale), (int) std::floor (area.getY() * assetScale),
                                                     (int) std::ceil (area.getRight() * assetScale),
                                                     (int) std::ceil (area.getBottom() * assetScale));
}

void PanelPieces::want (juce::Rectangle<int> pixels)
{
    if (pieces.count (keyOf (pixels)) == 0 && std::find (wanted.begin(), wanted.end(), pixels) == wanted.end())
        wanted.push_back (pixels);
}

void PanelPieces::cut()
{
    if (wanted.empty())
        return;

    int size = 0;
    const auto* data = findResource (resourceName.toRawUTF8(), size);
    std::optional<ImageAreas> decoded;

    if (data != nullptr)
        decoded = decodeImageAreas (data, (size_t) size, wanted);

    for (size_t i = 0; i < wanted.size(); ++i)
    {
        auto& piece = pieces[keyOf (wanted[i])];

        if (decoded.has_value() && decoded->images[i].isValid())
        {
            piece.image = decoded->images[i];
            piece.position = wanted[i].getIntersection (decoded->bounds).getPosition();
        }
    }

    wanted.clear();
}

const PanelPieces::Piece* PanelPieces::find (juce::Rectangle<int> pixels)
{
    auto found = pieces.find (keyOf (pixels));

    if (found == pieces.end())
    {
        want (pixels);
        cut();
        found = pieces.find (keyOf (pixels));
    }

    return found != pieces.end() && found->second.image.isValid() ? &found->second : nullptr;
}

juce::Image FaceplateImages::get (const juce::String& resourceName)
{
    auto found = images.find (resourceName);

    if (found == images.end())
        found = images.emplace (resourceName, decode (resourceName)).first;

    return found->second;
}

PanelPieces& FaceplateImages::panelPieces (const juce::String& resourceName)
{
    return PanelPiecesOfTheProcess::getInstance()->of (resourceName);
}

void FaceplateImages::prepare (const juce::StringArray& resourceNames, const std::vector<PanelPieces*>& panels)
{
    std::vector<PanelPieces*> toCut;
    for (auto* panel : panels)
        if (panel != nullptr && ! panel->isCut() && std::find (toCut.begin(), toCut.end(), panel) == toCut.end())
            toCut.push_back (panel);

    juce::StringArray toDecode;
    for (const auto& name : resourceNames)
        if (images.count (name) == 0)
            toDecode.addIfNotAlreadyThere (name);

    std::vector<juce::Image> decoded ((size_t) toDecode.size());

    // The panels take longest: they go first, so that the shorter jobs fill the gaps.
    std::vector<std::function<void()>> jobs;
    for (auto* panel : toCut)
        jobs.emplace_back ([panel] { panel->cut(); });
    for (size_t i = 0; i < decoded.size(); ++i)
        jobs.emplace_back ([&decoded, &toDecode, i] { decoded[i] = decode (toDecode[(int) i]); });

    runSideBySide (jobs);

    for (size_t i = 0; i < decoded.size(); ++i)
        images.emplace (toDecode[(int) i], std::move (decoded[i]));
}

juce::Image FaceplateImages::decode (const juce::String& resourceName)
{
    int size = 0;
    const auto* data = findResource (resourceName.toRawUTF8(), size);

    if (const auto decoded = decodeImageAreas (data, (size_t) size, { wholeImage }); decoded.has_value())
        return decoded->images.front();

    return {};
}
} // namespace thornwade::editor
