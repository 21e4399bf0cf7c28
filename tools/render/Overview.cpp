/*
 * Draws the comparison picture: one row per rendered signal, with a spectrogram above a level
 * strip and a text block to the left. drawOverview takes the rows in order, treats the first as
 * the dry reference, and calls spectrogram and levelEnvelope to turn samples into decibel values.
 * spectrogramImage and envelopePath then turn those values into pixels and paths. Rows share one
 * time axis, whose duration comes from the first row alone, so they line up only when their audio
 * has equal length. The layout constants and decibel limits below are shared by the plots, the
 * ticks and the legends.
 */
#include "Overview.h"

#include "core/Parameters.h"
#include "editor/EmbeddedResources.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace thornwade::render
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The product's palette.
const juce::Colour background { 0xff0e0a0c };
const juce::Colour panel { 0xff17100f };
const juce::Colour rule { 0xff3c2d1c };
const juce::Colour label { 0xff8c642d };
const juce::Colour accent { 0xffeba73a };
const juce::Colour lightText { 0xffecd6aa };

// Geometry of the picture, in pixels.
constexpr int width = 1600;
constexpr int margin = 32;
constexpr int labelWidth = 300;
// 32 + 300 + 16 = 348, which leaves 1600 - 348 - 32 = 1220 pixels of plot, one spectrogram column
// per pixel.
constexpr int plotLeft = margin + labelWidth + 16;
constexpr int plotWidth = width - plotLeft - margin;
constexpr int headerHeight = 168;
constexpr int spectrumHeight = 62;
constexpr int envelopeGap = 3;
constexpr int envelopeHeight = 24;
constexpr int rowSpacing = 14;
// 62 + 3 + 24 + 14 = 103 pixels, so sixteen rows make a picture 168 + 16 * 103 + 104 = 1920 pixels
// high.
constexpr int rowHeight = spectrumHeight + envelopeGap + envelopeHeight + rowSpacing;
constexpr int footerHeight = 104;

// The frequency axis is logarithmic over this 500:1 span. The footer's legend spells both limits
// out as text, so a change here needs one there too.
constexpr double lowestHz = 40.0;
constexpr double highestHz = 20000.0;
constexpr float spectrumFloorDb = -100.0f;
constexpr float spectrumTopDb = -14.0f;
// The top of the strip is fixed at 0 dBFS, so this floor is also the strip's whole range. The
// footer text repeats the number.
constexpr float envelopeFloorDb = -48.0f;

// 2^11 = 2048 samples: at 48 kHz a frame lasts about 43 ms and bins lie 23.4 Hz apart. A larger
// order separates low notes better but smears fast modulation in time.
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;

/** In-place radix-2 FFT. */
void fft (std::vector<std::complex<double>>& data)
{
    // The length must be a power of two: both the bit reversal and the doubling of block lengths
    // rely on it. The result is not scaled by the length.
    const auto n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // j counts along with i but in bit-reversed order, so the carry runs from the top bit
        // downwards. For n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j exchanges
        // a pair once; a second swap would undo it.
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        // The twiddle factor is advanced by multiplication instead of a sine and cosine per step.
        // It restarts at 1 for each block, so rounding error builds up over half a block at most.
        const auto step = std::polar (1.0, -2.0 * pi / (double) length);
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

juce::Font faceplateFont (float height, float kerning = 0.0f)
{
    // The typeface is created on the first call and reused by later ones; only the height and
    // kerning differ between calls.
    static const auto typeface = thornwade::editor::createFaceplateTypeface();
    auto font = juce::Font (typeface).withHeight (height);
    font.setExtraKerningFactor (kerning);
    return font;
}

/** The spectrogram's colours: from the background through plum and rust to amber and cream. */
juce::Colour heatColour (float level)
{
    // Built once, because this is called for each pixel. Position 0 is the page background, so
    // silence in a spectrogram merges with the page.
    static const auto gradient = [] {
        juce::ColourGradient g (background, 0.0f, 0.0f, juce::Colour (0xfffff4d6), 1.0f, 0.0f, false);
        g.addColour (0.22, juce::Colour (0xff26101f));
        g.addColour (0.45, juce::Colour (0xff66202a));
        g.addColour (0.65, juce::Colour (0xffb4481f));
        g.addColour (0.84, accent);
        return g;
    }();
    return gradient.getColourAtPosition (juce::jlimit (0.0, 1.0, (double) level));
}

// Shared by section names, boundaries and the time axis, which keeps them aligned. totalSeconds
// must be above zero.
float timeToX (double seconds, double totalSeconds)
{
    return (float) plotLeft + (float) (seconds / totalSeconds) * (float) plotWidth;
}

// `values` holds one whole column after another, top row first, in the layout spectrogram()
// returns: the value at (x, y) is at x * rows + y.
juce::Image spectrogramImage (const std::vector<float>& values, int columns, int rows)
{
    juce::Image image (juce::Image::RGB, columns, rows, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int x = 0; x < columns; ++x)
    {
        for (int y = 0; y < rows; ++y)
        {
            const auto db = values[(size_t) (x * rows + y)];
            // -57 dB lies halfway between -100 and -14, so level is 0.5. The power of 1.15 darkens
            // it to about 0.451, which rounds to shade 28 of 63. Values outside the range are
            // clamped to the end shades.
            const auto level = (db - spectrumFloorDb) / (spectrumTopDb - spectrumFloorDb);
            // 64 shades are as many as the eye tells apart here, and they keep the file small.
            const auto shade = std::round (std::pow (juce::jlimit (0.0f, 1.0f, level), 1.15f) * 63.0f) / 63.0f;
            pixels.setPixelColour (x, y, heatColour (shade));
        }
    }

    return image;
}

// Turns decibel levels into a line across `area`: closed gives a shape to fill down to the bottom
// edge, open gives a trace to stroke.
juce::Path envelopePath (const std::vector<float>& levels, juce::Rectangle<float> area, bool closed)
{
    juce::Path path;
    // With the floor at -48, a level of -24 dB lands at half height. Clamping keeps silence and
    // overs inside the strip.
    const auto yOf = [&area] (float db) {
        return area.getBottom() - juce::jlimit (0.0f, 1.0f, (db - envelopeFloorDb) / -envelopeFloorDb) * area.getHeight();
    };

    for (size_t i = 0; i < levels.size(); ++i)
    {
        // Points sit at column centres, half a column in from the edge. The extra start at the
        // left edge, at the first level, closes that gap.
        const auto x = area.getX() + ((float) i + 0.5f) * area.getWidth() / (float) levels.size();
        if (i == 0)
        {
            if (closed)
            {
                path.startNewSubPath (area.getX(), area.getBottom());
                path.lineTo (area.getX(), yOf (levels[i]));
            }
            else
            {
                path.startNewSubPath (area.getX(), yOf (levels[i]));
            }
        }
        path.lineTo (x, yOf (levels[i]));
    }

    if (closed)
    {
        path.lineTo (area.getRight(), area.getBottom());
        path.closeSubPath();
    }

    return path;
}

void drawHeader (juce::Graphics& g, double totalSeconds)
{
    g.setColour (accent);
    g.setFont (faceplateFont (40.0f, 0.06f));
    g.drawText ("THORNWADE MODULATION", margin, 30, 900, 44, juce::Justification::centredLeft);

    g.setColour (lightText);
    g.setFont (faceplateFont (26.0f));
    g.drawText ("The fifteen factory presets at a glance", margin, 76, 900, 32, juce::Justification::centredLeft);

    g.setColour (label);
    g.setFont (faceplateFont (18.0f));
    g.drawText ("Synthesised electric-piano chords, a picked line and a drum loop at 120 BPM, rendered dry and through each preset "
                "at 48 kHz.",
                margin, 108, width - 2 * margin, 24, juce::Justification::centredLeft);

    // Section names over the plots, between thin rules.
    g.setFont (faceplateFont (17.0f, 0.12f));
    for (const auto& section : demoSections())
    {
        const auto x0 = timeToX (section.start, totalSeconds);
        const auto x1 = timeToX (section.end, totalSeconds);
        g.setColour (rule);
        // The rule is inset by 2 pixels at both ends, so neighbouring sections show a 4-pixel gap
        // instead of one continuous line.
        g.fillRect (x0 + 2.0f, (float) headerHeight - 12.0f, x1 - x0 - 4.0f, 2.0f);
        g.setColour (accent.withAlpha (0.85f));
        g.drawText (juce::String (section.name).toUpperCase(), juce::Rectangle<float> (x0, (float) headerHeight - 38.0f, x1 - x0, 22.0f),
                    juce::Justification::centred);
    }
}

void drawFrequencyTicks (juce::Graphics& g, int top)
{
    g.setFont (faceplateFont (14.0f));
    for (const auto& [hz, text] : { std::pair<double, const char*> { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } })
    {
        // The inverse of the row-to-frequency mapping in spectrogram(), so the two must change
        // together. For 1 kHz, log 20 / log 500 is about 0.48, which puts the tick some 30 pixels
        // below the top of the 62.
        const auto position = std::log (highestHz / hz) / std::log (highestHz / lowestHz);
        const auto y = (float) top + (float) position * (float) spectrumHeight;
        g.setColour (label);
        g.drawText (text, juce::Rectangle<float> ((float) plotLeft - 46.0f, y - 8.0f, 38.0f, 16.0f), juce::Justification::centredRight);
        g.setColour (rule);
        g.fillRect ((float) plotLeft - 6.0f, y - 0.5f, 5.0f, 1.0f);
    }
}

void drawFooter (juce::Graphics& g, int top, double totalSeconds)
{
    // Time axis.
    g.setFont (faceplateFont (15.0f));
    // The cast drops a fraction, so 12.5 seconds gets labels 0 to 12 and none beyond the audio.
    for (int second = 0; second <= (int) totalSeconds; ++second)
    {
        const auto x = timeToX (second, totalSeconds);
        g.setColour (rule);
        g.fillRect (x - 0.5f, (float) top, 1.0f, 7.0f);
        g.setColour (label);
        g.drawText (second == 0 ? juce::String ("0 s") : juce::String (second), juce::Rectangle<float> (x - 30.0f, (float) top + 8.0f, 60.0f, 18.0f),
                    juce::Justification::centred);
    }

    // Legends: the spectrogram's colour scale and the envelope's two traces.
    const auto legendTop = (float) top + 46.0f;
    g.setFont (faceplateFont (16.0f));

    const juce::Rectangle<float> scale ((float) plotLeft, legendTop + 4.0f, 220.0f, 12.0f);
    for (int x = 0; x < (int) scale.getWidth(); ++x)
    {
        // Applies the same 1.15 power as spectrogramImage, so that distance along the bar is
        // linear in decibels between its two labels. Changing one exponent alone would make the
        // legend wrong.
        g.setColour (heatColour (std::pow ((float) x / scale.getWidth(), 1.15f)));
        g.fillRect (scale.getX() + (float) x, scale.getY(), 1.0f, scale.getHeight());
    }
    g.setColour (label);
    g.drawText (juce::String ((int) spectrumFloorDb) + " dB", juce::Rectangle<float> (scale.getX() - 80.0f, legendTop, 74.0f, 20.0f),
                juce::Justification::centredRight);
    g.drawText (juce::String ((int) spectrumTopDb) + " dB   spectrogram, 40 Hz to 20 kHz",
                juce::Rectangle<float> (scale.getRight() + 8.0f, legendTop, 360.0f, 20.0f), juce::Justification::centredLeft);

    const auto envelopeLegend = scale.getRight() + 400.0f;
    g.setColour (accent.withAlpha (0.75f));
    g.fillRect (envelopeLegend, legendTop + 4.0f, 26.0f, 12.0f);
    g.setColour (label);
    g.drawText ("level, 0 to -48 dBFS", juce::Rectangle<float> (envelopeLegend + 34.0f, legendTop, 170.0f, 20.0f),
                juce::Justification::centredLeft);
    g.setColour (lightText.withAlpha (0.7f));
    g.fillRect (envelopeLegend + 214.0f, legendTop + 9.0f, 26.0f, 2.0f);
    g.setColour (label);
    g.drawText ("dry level", juce::Rectangle<float> (envelopeLegend + 248.0f, legendTop, 120.0f, 20.0f), juce::Justification::centredLeft);
}
} // namespace

std::vector<float> spectrogram (const juce::AudioBuffer<float>& audio, double sampleRate, int columns, int rows,
                                double lowest, double highest)
{
    std::vector<float> values ((size_t) (columns * rows), spectrumFloorDb);
    std::vector<std::complex<double>> frame (fftSize);
    std::vector<double> power (fftSize / 2 + 1);
    std::vector<double> window (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize);

    // A mono buffer is read as two equal channels. The later average of both powers then gives the
    // mono level unchanged.
    const auto stereo = audio.getNumChannels() > 1;
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (stereo ? 1 : 0);
    const auto length = audio.getNumSamples();
    // A full-scale sine through the Hann window peaks at a quarter of the frame length.
    const auto fullScale = std::pow (fftSize / 4.0, 2.0);
    const auto binHz = sampleRate / fftSize;

    for (int x = 0; x < columns; ++x)
    {
        // x + 0.5 makes the product a double, so a long buffer cannot overflow an int. The frame
        // is centred on the middle of the column's time span.
        const auto centre = (int) ((x + 0.5) * length / columns);
        for (int i = 0; i < fftSize; ++i)
        {
            const auto at = centre - fftSize / 2 + i;
            // Frames at either end reach past the audio, and the part outside counts as silence.
            const auto inside = at >= 0 && at < length;
            frame[(size_t) i] = { inside ? window[(size_t) i] * left[at] : 0.0, inside ? window[(size_t) i] * right[at] : 0.0 };
        }

        // Both channels in one transform: left in the real part, right in the imaginary part.
        fft (frame);
        for (int k = 0; k <= fftSize / 2; ++k)
        {
            const auto a = frame[(size_t) k];
            // A real signal's spectrum has conjugate symmetry, so bin k and the conjugate of bin N
            // - k are enough to separate the channels: half their sum is the left, half their
            // difference divided by i is the right. The modulo makes bin 0 pair with itself
            // instead of reading past the end.
            const auto b = std::conj (frame[(size_t) ((fftSize - k) % fftSize)]);
            const auto l = 0.5 * (a + b);
            const auto r = std::complex<double> (0.0, -0.5) * (a - b);
            // Averages the channels' powers, so a full-scale sine in both reads 0 dB and in one
            // alone about -3 dB.
            power[(size_t) k] = 0.5 * (std::norm (l) + std::norm (r)) / fullScale;
        }

        for (int y = 0; y < rows; ++y)
        {
            // Each pixel shows the strongest bin between its edges, or reads between two bins
            // where it is narrower than a bin.
            const auto hzAt = [&] (double position) { return highest * std::pow (lowest / highest, position / rows); };
            // Row 0 is the highest band, so the upper edge has the larger bin number. At 48 kHz
            // the first of 62 rows covers bins 772 to 853, while the last spans about 1.71 to 1.89
            // and contains no whole bin.
            const auto top = hzAt (y) / binHz;
            const auto bottom = hzAt (y + 1) / binHz;
            // Powers cannot be negative, so -1 still standing after the loop means that no bin
            // fell inside the row.
            auto strongest = -1.0;
            for (auto k = (int) std::ceil (bottom); k <= (int) std::floor (top) && k <= fftSize / 2; ++k)
                strongest = std::max (strongest, power[(size_t) k]);

            if (strongest < 0.0)
            {
                // For that last row the centre is about 1.80, so the value is read 80 % of the way
                // from bin 1 to bin 2. Without this, narrow low rows would have no value.
                const auto centreBin = 0.5 * (top + bottom);
                const auto k = std::min ((int) centreBin, fftSize / 2 - 1);
                const auto fraction = centreBin - k;
                strongest = power[(size_t) k] + (power[(size_t) k + 1] - power[(size_t) k]) * fraction;
            }

            // The small offset turns digital silence into -200 dB instead of minus infinity.
            values[(size_t) (x * rows + y)] = (float) (10.0 * std::log10 (strongest + 1e-20));
        }
    }

    return values;
}

// Returns the RMS level of each column in decibels, taken over all channels together.
std::vector<float> levelEnvelope (const juce::AudioBuffer<float>& audio, int columns)
{
    std::vector<float> levels ((size_t) columns);
    const auto length = audio.getNumSamples();

    for (int x = 0; x < columns; ++x)
    {
        const auto from = (int) ((double) x * length / columns);
        // A column covers at least one sample even when there are more columns than samples, which
        // keeps the divisor below from becoming zero. Columns then share samples.
        const auto to = std::max (from + 1, (int) ((double) (x + 1) * length / columns));
        double sum = 0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = from; i < to && i < length; ++i)
                sum += std::pow ((double) audio.getSample (ch, i), 2.0);

        const auto meanSquare = sum / ((to - from) * audio.getNumChannels());
        // Silence gives -120 dB, well under the strip's floor. A full-scale sine gives about -3
        // dB, since its mean square is 0.5.
        levels[(size_t) x] = (float) (10.0 * std::log10 (meanSquare + 1e-12));
    }

    return levels;
}

juce::String describePresetValues (const std::vector<std::pair<juce::String, float>>& values)
{
    static const juce::StringArray sectionWords { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter", "Modulation" };
    juce::StringArray parts;

    // The text keeps the order of the given list. Identifiers without a definition are skipped,
    // and so is the mode, which drawOverview prints from the row's own field.
    for (const auto& [identifier, value] : values)
    {
        const auto* definition = thornwade::params::findParameter (identifier);
        if (definition == nullptr || identifier == thornwade::params::id::modMode)
            continue;

        auto name = juce::String (definition->name);
        // Drops a leading section word, so "Chorus Depth" would become "Depth". The space check
        // protects one-word names: with no space to cut at, the name would come out empty.
        if (sectionWords.contains (name.upToFirstOccurrenceOf (" ", false, false)) && name.containsChar (' '))
            name = name.fromFirstOccurrenceOf (" ", false, false);

        juce::String text;
        switch (definition->kind)
        {
            case thornwade::params::Kind::toggle:
                text = value >= 0.5f ? "on" : "off";
                break;
            case thornwade::params::Kind::choice:
                // The value is an index stored as a float: it is rounded to the nearest choice,
                // 1.6 to index 2, and clamped to the list.
                text = *(definition->choices.begin() + juce::jlimit (0, (int) definition->choices.size() - 1, (int) std::lround (value)));
                break;
            case thornwade::params::Kind::continuous:
                text = thornwade::params::valueToText (definition->style, value) + definition->label;
                break;
        }

        parts.add (name + " " + text);
    }

    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::Image drawOverview (const std::vector<OverviewRow>& rows, double sampleRate)
{
    // At least one row is required, because the first supplies both the duration and the dry
    // levels.
    jassert (! rows.empty());
    const auto height = headerHeight + (int) rows.size() * rowHeight + footerHeight;
    const auto totalSeconds = (double) rows.front().audio.getNumSamples() / sampleRate;

    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    drawHeader (g, totalSeconds);

    // One level for every two pixels of width, 610 points. They are computed once and traced over
    // each later row.
    const auto dryLevels = levelEnvelope (rows.front().audio, plotWidth / 2);
    auto top = headerHeight;

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        const auto isDry = r == 0;

        // The label block: number and mode, name, what the preset sets.
        g.setColour (accent);
        g.setFont (faceplateFont (17.0f, 0.1f));
        g.drawText (row.index, margin, top - 1, 34, 20, juce::Justification::centredLeft);
        g.setColour (label);
        g.drawText (row.mode, margin + 36, top - 1, labelWidth - 36, 20, juce::Justification::centredLeft);

        g.setColour (lightText);
        g.setFont (faceplateFont (27.0f));
        g.drawText (row.name, margin, top + 19, labelWidth, 32, juce::Justification::centredLeft);

        g.setColour (label);
        g.setFont (faceplateFont (17.0f));
        // At most two lines; the minimum scale of 1.0 stops the text from being squeezed
        // horizontally to fit.
        g.drawFittedText (row.description, margin, top + 52, labelWidth, 38, juce::Justification::topLeft, 2, 1.0f);

        // Spectrogram.
        const auto values = spectrogram (row.audio, sampleRate, plotWidth, spectrumHeight, lowestHz, highestHz);
        g.drawImageAt (spectrogramImage (values, plotWidth, spectrumHeight), plotLeft, top);
        if (isDry)
            drawFrequencyTicks (g, top);

        // Level envelope over the dry level.
        const juce::Rectangle<float> strip ((float) plotLeft, (float) (top + spectrumHeight + envelopeGap), (float) plotWidth,
                                            (float) envelopeHeight);
        g.setColour (panel);
        g.fillRect (strip);
        g.setColour (rule.withAlpha (0.8f));
        // The line at half height marks -24 dBFS.
        g.fillRect (strip.getX(), strip.getY() + strip.getHeight() * 0.5f, strip.getWidth(), 1.0f);

        const auto levels = levelEnvelope (row.audio, plotWidth / 2);
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.9f), 0.0f, strip.getY(), juce::Colour (0xffb4481f).withAlpha (0.55f),
                                                 0.0f, strip.getBottom(), false));
        g.fillPath (envelopePath (levels, strip, true));
        // The dry row's own fill already shows this level, so the trace is left out there.
        if (! isDry)
        {
            g.setColour (lightText.withAlpha (0.7f));
            g.strokePath (envelopePath (dryLevels, strip, false), juce::PathStrokeType (1.2f));
        }

        // Section boundaries through the plots.
        g.setColour (background.withAlpha (0.7f));
        for (const auto& section : demoSections())
            if (section.start > 0.0)
                g.fillRect (timeToX (section.start, totalSeconds) - 1.0f, (float) top, 2.0f, (float) (spectrumHeight + envelopeGap + envelopeHeight));

        top += rowHeight;

        if (r + 1 < rows.size())
        {
            g.setColour (rule.withAlpha (isDry ? 1.0f : 0.45f));
            // Centred in the 14-pixel gap that ends at the new `top`. The line under the dry row
            // is thicker and opaque, setting the reference apart from the presets.
            g.fillRect ((float) margin, (float) top - rowSpacing * 0.5f - 0.5f, (float) (width - 2 * margin), isDry ? 2.0f : 1.0f);
        }
    }

    // `top` has already moved past the last row's spacing; taking that off and adding 6 starts the
    // time axis 6 pixels below the last strip.
    drawFooter (g, top - rowSpacing + 6, totalSeconds);
    return image;
}
} // namespace thornwade::render
