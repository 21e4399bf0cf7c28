/*
 * Loads the plug-in under test, drives it with audio as a host would and decodes the state it
 * saves. The path stored by setPluginPath must be in place before the first load; makePlugin then
 * goes through sharedModule, so instances alive together share one loaded module. The render
 * function cuts a signal into blocks, passes each through fresh guarded buffers and gathers both
 * the output and the verdicts on the plug-in's conduct. The state functions work on plain bytes
 * and need no plug-in: one measures the layout, another reads the parameter values, and the rest
 * compare or print such value sets.
 */
#include "HostTestSupport.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <sstream>

namespace guardhost
{
namespace
{
    std::string& storedPluginPath()
    {
        static std::string path;
        return path;
    }

    constexpr std::uint32_t markerBits = 0x7FC0A5A5u;

    float markerValue()
    {
        // Copying the bits avoids float arithmetic on the NaN, which could lose the payload that
        // tells the marker from other NaNs.
        float marker;
        std::memcpy (&marker, &markerBits, sizeof (marker));
        return marker;
    }

    std::uint32_t littleEndian32 (const std::uint8_t* p)
    {
        // Assembled byte by byte, so neither the host's byte order nor the alignment of p matters:
        // 2C 01 00 00 gives 300. The caller must have checked that four bytes are there.
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    std::uint64_t littleEndian64 (const std::uint8_t* p)
    {
        return (std::uint64_t) littleEndian32 (p) | ((std::uint64_t) littleEndian32 (p + 4) << 32);
    }

    // Decodes the five named XML entities in a single pass, so decoded text is not decoded again:
    // "&amp;lt;" becomes "&lt;", not "<". Unknown entities, numeric ones included, stay as
    // written.
    std::string unescape (const std::string& text)
    {
        std::string result;

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '&')
            {
                result.push_back (text[i]);
                continue;
            }

            const auto end = text.find (';', i);

            // An ampersand with no semicolon after it starts no entity, so the rest of the text is
            // kept literally.
            if (end == std::string::npos)
            {
                result.append (text, i, std::string::npos);
                break;
            }

            const auto entity = text.substr (i + 1, end - i - 1);

            if (entity == "amp") result.push_back ('&');
            else if (entity == "lt") result.push_back ('<');
            else if (entity == "gt") result.push_back ('>');
            else if (entity == "quot") result.push_back ('"');
            else if (entity == "apos") result.push_back ('\'');
            else result.append (text, i, end - i + 1);

            // Continue after the semicolon; the loop's own increment steps past it.
            i = end;
        }

        return result;
    }

    /** The value of attribute `name` in the element text, or nothing. */
    std::optional<std::string> attribute (const std::string& element, const std::string& name)
    {
        std::size_t from = 0;

        while ((from = element.find (name + "=\"", from)) != std::string::npos)
        {
            // A whole attribute name, not the end of a longer one.
            if (from == 0 || element[from - 1] == ' ' || element[from - 1] == '\t' || element[from - 1] == '\n')
            {
                const auto start = from + name.size() + 2;
                const auto end = element.find ('"', start);

                if (end == std::string::npos)
                    return std::nullopt;

                return unescape (element.substr (start, end - start));
            }

            // The match was the tail of a longer name, as "id" is in uid="7". Moving on is what
            // lets the search end.
            from += name.size();
        }

        return std::nullopt;
    }
} // namespace

const std::string& pluginPath() { return storedPluginPath(); }
// A new path takes effect at the next load; while a module is still held, sharedModule goes on
// returning that one.
void setPluginPath (std::string path) { storedPluginPath() = std::move (path); }

std::shared_ptr<Module> sharedModule (std::string& error)
{
    // Weak, so this function never keeps the module in memory itself: once the last holder lets
    // go, the next call loads it afresh. After a failed load nothing is remembered and the next
    // call tries again.
    static std::weak_ptr<Module> current;

    if (auto module = current.lock())
        return module;

    auto module = Module::load (pluginPath(), error);
    current = module;
    return module;
}

std::unique_ptr<Plugin> makePlugin()
{
    std::string error;
    auto module = sharedModule (error);

    if (module == nullptr)
    {
        // ADD_FAILURE marks the test as failed but does not leave it, so callers must check for
        // null before using the result.
        ADD_FAILURE() << "the module did not load from " << pluginPath() << ": " << error;
        return {};
    }

    auto plugin = std::make_unique<Plugin> (module);

    if (! plugin->error().empty())
    {
        ADD_FAILURE() << "the instance did not come up: " << plugin->error();
        return {};
    }

    return plugin;
}

// Steps count the gaps between choices, so four choices have a stepCount of 3 and index 2 gives
// 2/3. The index is not checked and should lie between 0 and stepCount. An unknown id, or a
// parameter without steps, fails the test and returns 0.
double choiceValue (const Plugin& plugin, vst::ParamID id, int index)
{
    for (const auto& info : plugin.parameters())
        if (info.id == id && info.stepCount > 0)
            return (double) index / (double) info.stepCount;

    ADD_FAILURE() << "parameter " << id << " is no choice";
    return 0.0;
}

//==============================================================================
GuardedChannels::GuardedChannels (int numChannels, int numSamples) : length (numSamples)
{
    // Each channel is one allocation of guard, samples, guard: 512 samples take 1024 + 512 + 1024
    // = 2560 floats, and the pointer handed out is to element 1024. Everything starts as marker,
    // the samples included.
    for (int i = 0; i < numChannels; ++i)
        storage.emplace_back ((std::size_t) numSamples + 2 * guardLength, markerValue());

    for (auto& channelStorage : storage)
        channelPointers.push_back (channelStorage.data() + guardLength);
}

// The source must hold at least as many samples as the channel.
void GuardedChannels::fill (int index, const float* source)
{
    std::copy_n (source, length, channel (index));
}

bool GuardedChannels::isMarker (float sample)
{
    // Compared as bits because a NaN is unequal even to itself, so == on the floats would never
    // find a marker.
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits == markerBits;
}

bool GuardedChannels::guardsIntact() const
{
    for (const auto& channelStorage : storage)
    {
        // The rear guard begins right after the samples, at guardLength + length, and is checked
        // in step with the front one.
        for (std::size_t i = 0; i < guardLength; ++i)
            if (! isMarker (channelStorage[i]) || ! isMarker (channelStorage[guardLength + (std::size_t) length + i]))
                return false;
    }

    return true;
}

bool GuardedChannels::fullyWritten (int index) const
{
    const auto* samples = channel (index);

    for (int i = 0; i < length; ++i)
        if (isMarker (samples[i]))
            return false;

    return true;
}

//==============================================================================
vst::ProcessContext Transport::at (std::int64_t sampleInRun) const
{
    vst::ProcessContext context {};
    // The playing setting changes only this flag; the positions below move on with sampleInRun
    // even when the transport is stopped.
    context.state = (playing ? (std::uint32_t) vst::ProcessContext::kPlaying : 0u) | vst::ProcessContext::kTempoValid
                  | vst::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = projectStart + sampleInRun;
    context.continousTimeSamples = continuousStart + sampleInRun;
    // Musical time counts quarter notes, and tempo is quarter notes per minute: at 93 and 48000
    // Hz, 48000 samples advance it by 93 / 60 = 1.55.
    context.projectTimeMusic = ppqStart + (double) sampleInRun * tempo / (60.0 * sampleRate);
    context.tempo = tempo;
    return context;
}

// The context is copied, but the channel arrays and the changes are only pointed to, so they must
// outlive the block. Since data points at this object's own buses and context, a copied block
// would refer back to the original.
Block::Block (float** inputs, float** outputs, int numChannels, int numSamples, const vst::ProcessContext& where,
              vst::IParameterChanges* changes)
    : context (where)
{
    inputBus.numChannels = outputBus.numChannels = numChannels;
    inputBus.channelBuffers32 = inputs;
    outputBus.channelBuffers32 = outputs;
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.processContext = &context;
}

Audio testSignal (int numChannels, int numSamples, std::uint32_t seed)
{
    Audio audio ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples));
    // The noise generator relies on unsigned arithmetic wrapping at 32 bits. Its state runs on
    // from channel to channel, so each gets different noise; the seed affects only the noise, not
    // the tones.
    auto state = seed * 2654435761u + 12345u;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto frequency = 220.0 * (1.0 + 0.37 * ch);

        for (int i = 0; i < numSamples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits, divided by 2^24, give a value in [0, 1), which is then stretched
            // to [-1, 1).
            const auto noise = ((double) (state >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
            const auto tone = std::sin (2.0 * 3.14159265358979 * frequency * i / 48000.0)
                            + 0.5 * std::sin (2.0 * 3.14159265358979 * 3.1 * frequency * i / 48000.0);
            // The two sines reach at most 1.5 together, so the sample stays within 0.3 * 1.5 +
            // 0.05 = 0.5.
            audio[(std::size_t) ch][(std::size_t) i] = (float) (0.3 * tone + 0.05 * noise);
        }
    }

    return audio;
}

// The block length must be positive or the loop would not advance, and the channels must be as
// long as the first, which sets the total. A failed check does not stop the run: each flag, once
// false, stays false, so the result speaks for all blocks.
RenderResult render (Plugin& plugin, const Audio& input, int blockLength, const Transport& transport,
                     const std::vector<Change>& changes)
{
    RenderResult result;
    const auto numChannels = (int) input.size();
    const auto total = numChannels > 0 ? (int) input[0].size() : 0;
    result.output.assign ((std::size_t) numChannels, std::vector<float> ((std::size_t) total));

    auto inputChanges = sb::owned (new ParameterChanges());
    auto outputChanges = sb::owned (new ParameterChanges());

    for (int start = 0; start < total; start += blockLength)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const auto length = std::min (blockLength, total - start);
        // New buffers for each block, so the output starts as marker again and samples skipped in
        // a later block cannot hide behind earlier output.
        GuardedChannels in (numChannels, length), out (numChannels, length);

        for (int ch = 0; ch < numChannels; ++ch)
            in.fill (ch, input[(std::size_t) ch].data() + start);

        // The lists are reused, so they must be emptied or earlier changes would be delivered
        // again.
        inputChanges->clear();
        outputChanges->clear();

        for (const auto& change : changes)
            if (change.at >= start && change.at < start + length)
                inputChanges->add (change.id, (sb::int32) (change.at - start), change.value);

        vst::AudioBusBuffers inputBus, outputBus;
        inputBus.numChannels = numChannels;
        inputBus.channelBuffers32 = in.pointers();
        outputBus.numChannels = numChannels;
        outputBus.channelBuffers32 = out.pointers();

        auto context = transport.at (start);

        vst::ProcessData data;
        data.processMode = vst::kRealtime;
        data.symbolicSampleSize = vst::kSample32;
        data.numSamples = length;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = inputChanges;
        data.outputParameterChanges = outputChanges;
        data.processContext = &context;

        if (plugin.process (data) != sb::kResultOk)
            result.allProcessed = false;

        result.guardsIntact = result.guardsIntact && in.guardsIntact() && out.guardsIntact();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Comparing bytes also catches changes that float equality would miss, such as 0
            // turning into -0.
            if (std::memcmp (in.channel (ch), input[(std::size_t) ch].data() + start, sizeof (float) * (std::size_t) length) != 0)
                result.inputUnchanged = false;

            if (! out.fullyWritten (ch))
                result.outputWritten = false;

            // Unwritten samples come across as NaN markers, so isFinite fails on them too.
            std::memcpy (result.output[(std::size_t) ch].data() + start, out.channel (ch), sizeof (float) * (std::size_t) length);
        }
    }

    return result;
}

bool isFinite (const Audio& audio)
{
    for (const auto& channel : audio)
        for (auto sample : channel)
            if (! std::isfinite (sample))
                return false;

    return true;
}

//==============================================================================
std::optional<StateLayout> StateLayout::of (const std::vector<std::uint8_t>& state)
{
    if (state.size() < 8 || std::memcmp (state.data(), "VC2!", 4) != 0)
        return std::nullopt;

    StateLayout layout;
    layout.xmlLengthField = 4;
    layout.xmlLength = littleEndian32 (state.data() + 4);
    // Four bytes of tag, four of length, the XML and its zero byte: an XML of 100 bytes ends the
    // block at 109.
    layout.blockEnd = 8 + layout.xmlLength + 1;

    const auto trailerMinimum = 8 + 8 + trailerMarkLength;

    // The size test must come first, as it keeps the subtractions here and below from going under
    // zero.
    if (layout.blockEnd + trailerMinimum > state.size()
        || std::memcmp (state.data() + state.size() - trailerMarkLength, trailerMark, trailerMarkLength) != 0)
        return std::nullopt;

    layout.privateSizeField = state.size() - trailerMarkLength - 8;
    layout.privateSize = littleEndian64 (state.data() + layout.privateSizeField);

    // The parts must account for every byte. With 100 bytes of XML and no private data that is 109
    // + 8 + 0 + 8 + 15 = 140.
    if (layout.blockEnd + 8 + layout.privateSize + 8 + trailerMarkLength != state.size())
        return std::nullopt;

    return layout;
}

std::map<std::string, double> parameterValuesIn (const std::vector<std::uint8_t>& state)
{
    std::map<std::string, double> values;

    if (state.size() < 8 || std::memcmp (state.data(), "VC2!", 4) != 0)
        return values;

    // The stated length is capped at the bytes present, so a cut-off state still yields the
    // elements that are complete. The trailer is not needed here.
    const auto length = std::min<std::size_t> (littleEndian32 (state.data() + 4), state.size() - 8);
    const std::string xml (reinterpret_cast<const char*> (state.data()) + 8, length);

    std::size_t from = 0;

    while ((from = xml.find ("<PARAM ", from)) != std::string::npos)
    {
        const auto end = xml.find ('>', from);

        if (end == std::string::npos)
            break;

        const auto element = xml.substr (from, end - from);
        const auto id = attribute (element, "id");
        const auto value = attribute (element, "value");

        // Elements lacking either attribute are skipped, a repeated id keeps its last value, and
        // text that is no number reads as 0.
        if (id && value)
            values[*id] = std::strtod (value->c_str(), nullptr);

        from = end;
    }

    return values;
}

bool sameValues (const std::map<std::string, double>& a, const std::map<std::string, double>& b)
{
    if (a.size() != b.size())
        return false;

    // With equal sizes, finding every id of one set in the other proves that the ids match. The
    // tolerance is absolute up to 1 and relative above it: 440 may differ by 0.00044.
    for (const auto& [id, value] : a)
    {
        const auto other = b.find (id);

        if (other == b.end() || std::abs (other->second - value) > 1.0e-6 * std::max (1.0, std::abs (value)))
            return false;
    }

    return true;
}

// Empty exactly when sameValues accepts the two sets, because each pair is judged by that same
// function and missing or extra ids are reported as well.
std::string differences (const std::map<std::string, double>& actual, const std::map<std::string, double>& expected)
{
    std::ostringstream text;

    for (const auto& [id, value] : expected)
    {
        const auto found = actual.find (id);

        if (found == actual.end())
            text << id << " missing (wanted " << value << ") ";
        else if (! sameValues ({ *found }, { { id, value } }))
            text << id << '=' << found->second << " (wanted " << value << ") ";
    }

    for (const auto& [id, value] : actual)
        if (expected.count (id) == 0)
            text << id << '=' << value << " (not wanted) ";

    return text.str();
}

std::string describe (const std::map<std::string, double>& values)
{
    std::ostringstream text;

    for (const auto& [id, value] : values)
        text << id << '=' << value << ' ';

    return text.str();
}
} // namespace guardhost
