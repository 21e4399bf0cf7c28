/*
 * Builds the table of knobs, switches, button and sections, in design units, that both the painted
 * images and the layout document are made from. Small helpers turn short lists into marks, marks
 * into legends and legends into knobs, and makeDescription strings the results together.
 * faceplateDescription builds the table on its first call and then hands out the same object. The
 * order of entries carries meaning: knobs are painted and listed in this order.
 */
#include "FaceplateDescription.h"

namespace thornwade::artwork
{
namespace
{
    // Spelled as UTF-8 bytes, so the result does not depend on the encoding of the source file. It
    // goes only into printed texts; the mark's value carries its own ordinary sign, as in minus +
    // "50" beside -50.
    const juce::String minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    Mark text (const juce::String& t, float value) { return { t, Symbol::text, value }; }
    Mark symbol (Symbol s, float value) { return { {}, s, value }; }

    // Spreads the texts evenly over first..last, both ends included: "0", "50", "100", "150",
    // "200" over 0..200 stand for 0, 50, 100, 150 and 200. For a choice the range is 0 to the
    // number of texts less one, so each text gets its index. It needs at least two texts, because
    // the step divides by count - 1.
    std::vector<Mark> numbered (std::initializer_list<const char*> texts, float first, float last)
    {
        std::vector<Mark> marks;
        const auto count = (int) texts.size();
        int i = 0;

        for (auto* t : texts)
            marks.push_back (text (t, first + (last - first) * (float) i++ / (float) (count - 1)));

        return marks;
    }

    // The printed figures are fixed, whatever the real range: with last = 100 the mark "4" stands
    // for 40.
    std::vector<Mark> zeroToTen (float last) { return numbered ({ "0", "2", "4", "6", "8", "10" }, 0.0f, last); }
    std::vector<Mark> quarters (float last) { return numbered ({ "0", "25", "50", "75", "100" }, 0.0f, last); }

    // Leaves switchParam empty, showFrom unset and reversed false, which is the state of a base
    // legend; alternate and makeDescription change these afterwards.
    Legend legend (const char* param, const char* title, std::vector<Mark> marks)
    {
        Legend l;
        l.param = param;
        l.title = title;
        l.marks = std::move (marks);
        return l;
    }

    // A legend that shares a knob with the base one, tied to the value of switchParam. Thresholds
    // such as 2.5 lie between two mode indices, here CHORUS (2) and FLANGER (3), so comparing with
    // them never depends on exact equality. Without a threshold the layout document gets no
    // "showFrom" key.
    Legend alternate (const char* param, const char* switchParam, std::optional<float> showFrom, const char* title,
                      std::vector<Mark> marks)
    {
        auto l = legend (param, title, std::move (marks));
        l.switchParam = switchParam;
        l.showFrom = showFrom;
        return l;
    }

    KnobDescription knob (const char* colour, float x, float y, Legend base, std::vector<Legend> alternates = {})
    {
        KnobDescription k;
        // Has to be read before base is moved from below. The knob's own parameter is therefore
        // the one of its base legend.
        k.param = base.param;
        k.colour = colour;
        k.centre = { x, y };
        k.base = std::move (base);
        k.alternates = std::move (alternates);
        return k;
    }

    // Mark values are in the parameter's real units and need not be evenly spaced, so uneven
    // scales such as 20, 50, 100, 200 are listed mark by mark, and even ones go through numbered.
    FaceplateDescription makeDescription()
    {
        FaceplateDescription d;

        const std::vector<Mark> lfoShapes { symbol (Symbol::triangleWave, 0), symbol (Symbol::sineWave, 50),
                                            symbol (Symbol::randomWave, 100) };

        // The end mark reads "OFF" but still stands for a real value, 20 here and 20000 on the
        // high cut below.
        d.knobs.push_back (knob ("red", 221.66f, 298.4f,
                                 legend ("modLowCut", "LOW CUT",
                                         { text ("OFF", 20), text ("50", 50), text ("100", 100), text ("200", 200),
                                           text ("500", 500), text ("1k", 1000) })));

        d.knobs.push_back (knob ("red", 221.66f, 527.0f,
                                 legend ("modHighCut", "HIGH CUT",
                                         { text ("1.5k", 1500), text ("3k", 3000), text ("5k", 5000), text ("8k", 8000),
                                           text ("12k", 12000), text ("OFF", 20000) })));

        auto modes = legend ("modMode", "MODE", numbered ({ "VIBE", "VIBRATO", "CHORUS", "FLANGER", "TREMOLO", "ROTARY", "FILTER" }, 0, 6));
        // Set before modes is handed to knob, which copies it; a later change would not reach the
        // description.
        modes.markCapitals = 7.0f;
        d.knobs.push_back (knob ("dark", 403.39f, 298.4f, modes));

        d.knobs.push_back (knob ("dark", 395.39f, 527.0f, legend ("modDrive", "DRIVE", quarters (100)),
                                 { alternate ("modFeedback", "modMode", 2.5f, "FEEDBACK",
                                              { text (minus + "100", -100), text (minus + "50", -50), text ("0", 0),
                                                text ("50", 50), text ("100", 100) }),
                                   alternate ("filterResonance", "modMode", 5.5f, "RESONANCE", zeroToTen (10)) }));

        // Four alternates is as many as maxAlternates in Main.cpp allows for. A longer list needs
        // that constant raised too, since the panel images are painted only up to that slot.
        d.knobs.push_back (knob ("red", 569.13f, 298.4f, legend ("modLag", "LAG", zeroToTen (100)),
                                 { alternate ("chorusVoices", "modMode", 1.5f, "VOICES", numbered ({ "1", "2", "3", "4" }, 0, 3)),
                                   alternate ("modManual", "modMode", 2.5f, "MANUAL", zeroToTen (100)),
                                   alternate ("tremoloCrossover", "modMode", 3.5f, "CROSSOVER",
                                              { text ("200", 200), text ("300", 300), text ("500", 500), text ("800", 800),
                                                text ("1.2k", 1200), text ("2k", 2000) }),
                                   alternate ("filterFreq", "modMode", 5.5f, "FREQ",
                                              { text ("60", 60), text ("150", 150), text ("400", 400), text ("1k", 1000),
                                                text ("3k", 3000) }) }));

        d.knobs.push_back (knob ("dark", 569.13f, 527.0f, legend ("modTone", "TONE", zeroToTen (10)),
                                 { alternate ("filterType", "modMode", 5.5f, "TYPE", numbered ({ "LOW", "BAND", "HIGH" }, 0, 2)) }));

        d.knobs.push_back (knob ("dark", 742.86f, 299.4f, legend ("modShape", "SHAPE", lfoShapes),
                                 { alternate ("tremoloShape", "modMode", 3.5f, "SHAPE",
                                              { symbol (Symbol::sineWave, 0), symbol (Symbol::triangleWave, 50),
                                                symbol (Symbol::squareWave, 100) }),
                                   alternate ("rotaryRamp", "modMode", 4.5f, "RAMP",
                                              { text ("QUICK", 0), symbol (Symbol::dot, 2.5f), symbol (Symbol::dot, 5),
                                                symbol (Symbol::dot, 7.5f), text ("HEAVY", 10) }),
                                   alternate ("filterShape", "modMode", 5.5f, "SHAPE",
                                              { symbol (Symbol::triangleWave, 0), symbol (Symbol::sineWave, 1),
                                                symbol (Symbol::randomWave, 2), text ("AUTO", 3) }) }));

        d.knobs.push_back (knob ("dark", 742.86f, 527.0f, legend ("modDepth", "DEPTH", quarters (100)),
                                 { alternate ("tremoloBalance", "modMode", 3.5f, "BALANCE",
                                              { text ("BASS", -100), symbol (Symbol::dot, -50), text ("0", 0),
                                                symbol (Symbol::dot, 50), text ("TREBLE", 100) }) }));

        auto rate = knob ("red", 1090.33f, 298.4f,
                          legend ("modRate", "RATE",
                                  { text ("10", 10), text ("3", 3), text ("1", 1), text (".3", 0.3f), text (".1", 0.1f) }),
                          { alternate ("modNote", "modSync", std::nullopt, "NOTE",
                                       numbered ({ "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2", "1/1" }, 0, 8)),
                            alternate ("filterSense", "modSync", 99.0f, "SENS", zeroToTen (10)) });
        // The marks above run from 10 down to 0.1. The flag goes on the base legend only, and
        // before the knob is copied into the list; the alternates keep reversed = false.
        rate.base.reversed = true;
        d.knobs.push_back (rate);

        d.knobs.push_back (knob ("blue", 1090.33f, 527.0f, legend ("vibeBlend", "MIX", quarters (100))));

        d.knobs.push_back (knob ("dark", 1387.0f, 296.4f,
                                 legend ("modWidth", "WIDTH", numbered ({ "0", "50", "100", "150", "200" }, 0, 200))));

        auto gain = knob ("blue", 1387.0f, 531.0f,
                          legend ("outputGain", "LEVEL",
                                  { text (minus + "12", -12), text (minus + "10", -10), text (minus + "8", -8),
                                    text (minus + "6", -6), text (minus + "4", -4), text (minus + "2", -2), text ("0", 0),
                                    text ("+2", 2), text ("+4", 4), text ("+6", 6), text ("+8", 8), text ("+10", 10),
                                    text ("+12", 12) }));
        // A larger knob needs its hit radius enlarged with it: the default pair is 37.84 / 0.86 =
        // 44, and 44 * 0.98 = 43.12.
        gain.scale = 0.98f;
        gain.hitRadius = 43.12f;
        d.knobs.push_back (gain);

        d.buttons.push_back ({ "modOn", { 624.28f, 635.0f, 40.0f, 40.0f }, "IN" });

        // The last two texts are the upper and the lower one, so POWER has ON at the top while
        // SYNC has ON at the bottom.
        d.switches.push_back ({ "masterBypass", { 1369.0f, 77.0f, 36.0f, 56.0f }, "POWER", "ON", "OFF" });
        d.switches.push_back ({ "modSync", { 898.59f, 273.4f, 36.0f, 56.0f }, "SYNC", "OFF", "ON" });

        // Neighbours share an edge (302 and 1240), because paintGround engraves one divider at the
        // left edge of each section after the first.
        d.sections = { { "FILTERS", 112.0f, 302.0f }, { "MODULATION", 302.0f, 1240.0f }, { "OUTPUT", 1240.0f, 1530.0f } };
        d.sectionTitleY = 192.0f;
        d.sectionTop = 176.0f;
        d.sectionBottom = 700.0f;

        return d;
    }
} // namespace

// The local static is built once, even with several threads calling, and lives until the program
// ends, so references and pointers into it stay valid.
const FaceplateDescription& faceplateDescription()
{
    static const FaceplateDescription description = makeDescription();
    return description;
}
} // namespace thornwade::artwork
