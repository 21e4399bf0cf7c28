#include "EditorSnapshot.h"
#include "EditorTestSupport.h"

#include <cstdlib>

// The faceplate as the editor paints it, at each menu size in three modes, held to pictures kept in
// tests/editor/baselines. Any change to the artwork or to the painting (a mark no longer lit, caps
// of one colour, other lighting) fails here until the pictures are made again on purpose:
//
//     scripts/regenerate-faceplate-baselines
//
// and the commit that brings the new pictures says why the faceplate changed.
//
// The window is rendered at full size; the stored pictures hold the average of each 3 by 3 block
// of its pixels, which keeps the nine of them near one megabyte. A lit mark still shows: its
// letters, a few pixels high, change their blocks by tens of levels.

namespace
{
using namespace thornwade::snapshot;

constexpr int blockSize = 3;

struct WindowSize
{
    int percent, width, height;
    int faceplateTop; // the first pixel row below the preset bar (54 of 774 units)
};

constexpr WindowSize windowSizes[] { { 100, 1200, 580, 41 }, { 125, 1500, 726, 51 }, { 150, 1800, 871, 61 } };

struct Mode
{
    int index;
    const char* name;
};

constexpr Mode modes[] { { 0, "vibe" }, { 3, "flanger" }, { 6, "filter" } };

juce::File baselineFolder()
{
    return juce::File (THORNWADE_FACEPLATE_BASELINES);
}

bool regenerating()
{
    const auto* flag = std::getenv ("THORNWADE_REGENERATE_FACEPLATE_BASELINES");
    return flag != nullptr && juce::String (flag) == "1";
}

/** The faceplate part of a window picture, each block of blockSize by blockSize pixels averaged. */
juce::Image reducedFaceplate (const juce::Image& window, int top)
{
    const auto height = window.getHeight() - top;
    const auto width = window.getWidth();
    juce::Image reduced (juce::Image::RGB, (width + blockSize - 1) / blockSize, (height + blockSize - 1) / blockSize, false);
    const juce::Image::BitmapData in (window, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (reduced, juce::Image::BitmapData::writeOnly);

    for (int by = 0; by < reduced.getHeight(); ++by)
    {
        for (int bx = 0; bx < reduced.getWidth(); ++bx)
        {
            int sums[3] {}, count = 0;

            for (int y = by * blockSize; y < std::min (height, (by + 1) * blockSize); ++y)
            {
                for (int x = bx * blockSize; x < std::min (width, (bx + 1) * blockSize); ++x)
                {
                    const auto colour = in.getPixelColour (x, top + y);
                    sums[0] += colour.getRed();
                    sums[1] += colour.getGreen();
                    sums[2] += colour.getBlue();
                    ++count;
                }
            }

            out.setPixelColour (bx, by, juce::Colour ((juce::uint8) ((sums[0] + count / 2) / count), (juce::uint8) ((sums[1] + count / 2) / count),
                                                      (juce::uint8) ((sums[2] + count / 2) / count)));
        }
    }

    return reduced;
}

struct Difference
{
    bool sameSize = false;
    int largest = 0;     // the largest difference of one channel of one block, in levels
    double mean = 0.0;   // the mean difference over every channel of every block, in levels
    juce::Point<int> at; // where the largest one is, in blocks
};

Difference compare (const juce::Image& picture, const juce::Image& baseline)
{
    Difference d;
    d.sameSize = picture.isValid() && baseline.isValid() && picture.getBounds() == baseline.getBounds();
    if (! d.sameSize)
        return d;

    const juce::Image::BitmapData a (picture, juce::Image::BitmapData::readOnly), b (baseline, juce::Image::BitmapData::readOnly);
    juce::int64 sum = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);

            for (const auto difference : { std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                           std::abs (p.getBlue() - q.getBlue()) })
            {
                sum += difference;
                if (difference > d.largest)
                {
                    d.largest = difference;
                    d.at = { x, y };
                }
            }
        }
    }

    d.mean = (double) sum / (3.0 * picture.getWidth() * picture.getHeight());
    return d;
}

/** Renders agree to the bit from build to build (a gcc and a clang build made the same pictures);
    the limits leave room for an edge drawn a little differently here and there, a few levels in a
    few blocks. Measured when they were chosen (every
    size and mode alike): a lit mark left out changes its blocks by 67 to 79 levels, caps of one
    colour by 107; the lighting's vignette at 50 instead of 61 at the edge moves the picture's
    mean by 0.053 levels (at most 4 in one block), its bottom shade at 25 instead of 31 by 0.061,
    its top light at 20 instead of 26 by 0.92. */
bool looksTheSame (const Difference& d)
{
    return d.sameSize && d.largest <= 8 && d.mean <= 0.02;
}

juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() ? juce::PNGImageFormat().decodeImage (stream) : juce::Image();
}

struct FaceplateBaselines : editor_testing::IsolatedSettings
{
};

TEST_F (FaceplateBaselines, TheFaceplateLooksAsStoredAtEverySizeInThreeModes)
{
    for (const auto& mode : modes)
    {
        for (const auto& size : windowSizes)
        {
            const auto name = juce::String ("faceplate-") + mode.name + "-" + juce::String (size.percent) + ".png";
            SCOPED_TRACE (name);

            ThornwadeEffectsAudioProcessor processor;
            SnapshotRequest request;
            request.mode = mode.index;
            request.sizePercent = size.percent;
            juce::String error;
            const auto window = renderEditor (processor, request, error);
            ASSERT_TRUE (error.isEmpty()) << error;
            ASSERT_EQ (window.getWidth(), size.width);
            ASSERT_EQ (window.getHeight(), size.height);

            const auto picture = reducedFaceplate (window, size.faceplateTop);
            const auto file = baselineFolder().getChildFile (name);

            if (regenerating())
            {
                juce::MemoryOutputStream png;
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
                ASSERT_TRUE (file.replaceWithData (png.getData(), png.getDataSize())) << file.getFullPathName();
                continue;
            }

            const auto baseline = readPng (file);
            ASSERT_TRUE (baseline.isValid()) << "no picture " << file.getFullPathName() << "; scripts/regenerate-faceplate-baselines makes it";

            const auto d = compare (picture, baseline);
            const auto pixelsPerUnit = 0.75f * (float) size.percent / 100.0f;
            EXPECT_TRUE (looksTheSame (d)) << "largest difference " << d.largest << " levels, in the block at about ("
                                           << juce::roundToInt ((float) (d.at.x * blockSize) / pixelsPerUnit) << ", "
                                           << juce::roundToInt ((float) (d.at.y * blockSize) / pixelsPerUnit)
                                           << ") in faceplate units; mean difference " << d.mean << " levels"
                                           << (d.sameSize ? "" : "; the pictures differ in size");
        }
    }
}
} // namespace
