/*
 * Builds the plug-in window from the parsed layout and keeps it in step with the parameters. The
 * constructor makes the controls, ties them to parameters through attachments and records which
 * knobs change job with the mode or a switch. Changes to those deciding parameters call catchUp,
 * which starts a timer; each tick rebinds knobs, prepares their images and eases the lamp, and the
 * timer stops when the lamp has settled. Children are laid out in design units, and resized scales
 * them to the window. Size choices go through windowSizeFor, which fits them to the display.
 */
#include "editor/PluginEditor.h"

#include "core/Parameters.h"
#include "core/UserGuide.h"
#include "editor/EmbeddedResources.h"

#include <cmath>

namespace
{
namespace ids = thornwade::params::id;
using thornwade::editor::FaceplateImages;

/** Which parameter and legend each mode-dependent knob takes in each mode (legend -1: the knob's
    switch parameter decides). Rotary reuses the tremolo legends; RATE's legend follows the sync switch. */
struct ModeRow
{
    // Matched against the parameter id the layout gives the knob, which identifies it even while
    // another parameter is bound.
    const char* knob;
    std::array<std::pair<const char*, int>, ThornwadeEffectsAudioProcessorEditor::numModes> cells;
};

// Columns follow the mode number, in the same order as mixParams, so a new mode needs a cell in
// each row and an entry there; a cell left out would compile and hold a null id. Reading one: in
// mode 3 the LAG knob's row gives modManual with legend 2. Parameters shared between modes, such
// as modDrive, are simply repeated.
const ModeRow modeTable[] {
    { ids::modRate, { { { ids::modRate, -1 }, { ids::vibratoRate, -1 }, { ids::chorusRate, -1 }, { ids::flangerRate, -1 },
                        { ids::modTremoloRate, -1 }, { ids::rotaryRate, -1 }, { ids::filterRate, -1 } } } },
    { ids::modDepth, { { { ids::modDepth, 0 }, { ids::vibratoDepth, 0 }, { ids::chorusDepth, 0 }, { ids::flangerDepth, 0 },
                         { ids::tremoloBalance, 1 }, { ids::rotaryBalance, 1 }, { ids::filterDepth, 0 } } } },
    { ids::modLag, { { { ids::modLag, 0 }, { ids::vibratoLag, 0 }, { ids::chorusVoices, 1 }, { ids::modManual, 2 },
                       { ids::tremoloCrossover, 3 }, { ids::rotaryCrossover, 3 }, { ids::filterFreq, 4 } } } },
    { ids::modShape, { { { ids::modShape, 0 }, { ids::vibratoShape, 0 }, { ids::chorusShape, 0 }, { ids::flangerShape, 0 },
                         { ids::tremoloShape, 1 }, { ids::rotaryRamp, 2 }, { ids::filterShape, 3 } } } },
    { ids::modDrive, { { { ids::modDrive, 0 }, { ids::modDrive, 0 }, { ids::modDrive, 0 }, { ids::modFeedback, 1 },
                         { ids::modDrive, 0 }, { ids::modDrive, 0 }, { ids::filterResonance, 2 } } } },
    { ids::modTone, { { { ids::modTone, 0 }, { ids::modTone, 0 }, { ids::modTone, 0 }, { ids::modTone, 0 },
                        { ids::modTone, 0 }, { ids::modTone, 0 }, { ids::filterType, 1 } } } },
};

const std::array<const char*, ThornwadeEffectsAudioProcessorEditor::numModes> mixParams {
    ids::vibeBlend, ids::vibratoBlend, ids::chorusMix, ids::flangerMix, ids::tremoloMix, ids::rotaryMix, ids::filterMix
};

// The filter's column in modeTable, counted from 0.
constexpr int filterMode = 6;
constexpr int filterShapeAuto = 3;

const ModeRow* findModeRow (const juce::String& knobParam)
{
    for (const auto& row : modeTable)
        if (knobParam == row.knob)
            return &row;

    return nullptr;
}

int modeIndex (const std::atomic<float>* modeValue)
{
    // The raw value is a float, so it is rounded before use as an index: 5.6 gives 6. Clamping
    // keeps the table lookups in range. The pointer must not be null; callers check that first.
    return juce::jlimit (0, ThornwadeEffectsAudioProcessorEditor::numModes - 1, juce::roundToInt (modeValue->load()));
}

juce::Image capImageFor (FaceplateImages& images, const juce::String& colour)
{
    if (colour == "red")
        return images.get ("cap_red_png");
    if (colour == "blue")
        return images.get ("cap_blue_png");

    // The colour becomes part of the image name, so "knurl" looks for "cap_knurl_png". If there is
    // no such image, the dark cap is used, as for an unknown colour.
    if (colour.startsWith ("knurl"))
        if (auto knurled = images.get ("cap_" + colour + "_png"); knurled.isValid())
            return knurled;

    return images.get ("cap_dark_png");
}

const char* filmstripFor (const ChromeSwitch& leverSwitch)
{
    // The constructor calls this once to list the strips for decoding and again to fetch them, so
    // both steps agree on the name.
    return leverSwitch.isVertical() ? "toggle_vertical_png" : "toggle_horizontal_png";
}

/** What the switches and the IN button do, for screen readers, with the words printed at each
    lever position (POWER reads ON with its lever up; SYNC reads ON with its lever down). */
struct SpokenControl
{
    const char* param;
    const char* meaning;
    const char* upWord;
    const char* downWord;
    bool onWhenDown;
};

// Looked up by parameter id. Buttons and switches both take the meaning from here, while
// createSwitch alone passes on the position words and onWhenDown.
const SpokenControl spokenControls[] {
    { ids::masterBypass, "Power switch. Off bypasses the effect, so the sound passes through untouched; IN moves with it.", "On",
      "Off", false },
    { ids::modSync, "Sync switch. On locks RATE to a note value of the session tempo.", "Off", "On", true },
    { ids::modOn, "In button. Switches the effect in or out; POWER moves with it.", "Off", "On", true },
};

const SpokenControl* findSpokenControl (const juce::String& param)
{
    for (const auto& control : spokenControls)
        if (param == control.param)
            return &control;

    return nullptr;
}

/** Titles a switch or button with its printed name as spoken (or the parameter's name where nothing
    is printed) and describes what it does. */
void describeControl (juce::Button& control, const juce::String& printedName, const juce::RangedAudioParameter& parameter)
{
    // The title is what a screen reader speaks. The component's name is left alone because it
    // holds the layout's parameter id for lookups.
    control.setTitle (printedName.isNotEmpty() ? spokenName (printedName) : parameter.getName (64));

    if (const auto* spoken = findSpokenControl (parameter.paramID))
        control.setDescription (spoken->meaning);
}

bool isMenuSize (int percent)
{
    return percent == 100 || percent == 125 || percent == 150;
}

const char* const serialNumber = "KVX00009";

// The IN button's component leaves room around the button for its glow; a switch's room around
// its slot holds the whole lever frame.
constexpr float buttonGlowRoom = 26.0f;
constexpr float switchFrameRoom = 40.0f;
} // namespace

ThornwadeEffectsAudioProcessorEditor::Faceplate::Faceplate()
{
    // An opaque component promises to cover its whole area, so paint has to fill every pixel even
    // before the panel image arrives.
    setOpaque (true);
}

void ThornwadeEffectsAudioProcessorEditor::Faceplate::setPanel (juce::Image panelImage)
{
    panel = std::move (panelImage);
    repaint();
}

void ThornwadeEffectsAudioProcessorEditor::Faceplate::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff140d10));

    // The image is invalid until the constructor calls setPanel; till then the plain fill shows.
    if (panel.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (panel, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

void ThornwadeEffectsAudioProcessorEditor::Faceplate::paintOverChildren (juce::Graphics& g)
{
    // Painted over the knobs, switches and button too, so the caps and chrome share the panel's light.
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto warmLight = juce::Colour (0xffffe2b0);
    // A radial light centred above the top edge, fading from about 10 % to nothing over half the
    // width. At 1000 by 400 the centre is (500, -60) and the radius 500.
    g.setGradientFill (juce::ColourGradient (warmLight.withAlpha ((juce::uint8) 26), w * 0.5f, -0.15f * h,
                                             warmLight.withAlpha ((juce::uint8) 0), w, -0.15f * h, true));
    g.fillAll();

    // The radius is 0.72 of the width. At width 1000 the darkening is about 5 % at 396 units from
    // the centre and 24 % at 720, so the middle stays almost clear.
    juce::ColourGradient vignette (juce::Colours::black.withAlpha ((juce::uint8) 0), w * 0.5f, 0.38f * h,
                                   juce::Colours::black.withAlpha ((juce::uint8) 61), w * 0.5f + 0.72f * w, 0.38f * h, true);
    vignette.addColour (0.55, juce::Colours::black.withAlpha ((juce::uint8) 13));
    g.setGradientFill (vignette);
    g.fillAll();

    // Shades just the bottom 28 %, since the gradient stays transparent above its start.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha ((juce::uint8) 0), 0.72f * h,
                                                       juce::Colours::black.withAlpha ((juce::uint8) 31), h));
    g.fillAll();
}

ThornwadeEffectsAudioProcessorEditor::ThornwadeEffectsAudioProcessorEditor (ThornwadeEffectsAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      lookAndFeel (thornwade::editor::createFaceplateTypeface()),
      layout (parseFaceplateLayout (thornwade::editor::resourceText ("layout_json"))),
      processor (p),
      serialLegend (juce::String ("SERIAL ") + serialNumber, lookAndFeel.getFaceplateTypeface()),
      updateNotice (&p.getUpdateCheck(), lookAndFeel.getFaceplateTypeface()),
      tooltipWindow (this, 700),
      presetBar (p.getPresetStore(), lookAndFeel.getFaceplateTypeface())
{
    setLookAndFeel (&lookAndFeel);

    // Bounds here are in design units below the preset bar; resized applies the scale, so no child
    // is laid out again when the window changes size.
    faceplate.setBounds (0, presetBarHeight, juce::roundToInt (layout.width), juce::roundToInt (layout.height));
    addAndMakeVisible (faceplate);

    for (const auto& definition : layout.knobs)
        createKnob (definition);

    for (const auto& definition : layout.buttons)
        createButton (definition);

    for (const auto& definition : layout.switches)
        createSwitch (definition);

    // Needs the controls to exist already, as it looks them up among those created above.
    orderKeyboardFocus();

    // Must be set before updateKnobBindings, which reads it to decide whether the filter's RATE
    // knob shows its sensitivity.
    filterShapeValue = rawValue (ids::filterShape);
    // Run once directly, without the timer, so that panelsInUse below sees the legends of the
    // current mode and not the base ones.
    updateKnobBindings();

    // What the first paint draws is decoded side by side: the panel, the filmstrips and the pieces
    // of the legends the knobs show now. Other legends' pieces follow when a knob first shows them.
    juce::StringArray imagesInUse { "panel_bg_jpg" };
    for (const auto& leverSwitch : switches)
        imagesInUse.addIfNotAlreadyThere (filmstripFor (*leverSwitch));

    images->prepare (imagesInUse, panelsInUse());
    faceplate.setPanel (images->get ("panel_bg_jpg"));
    // createSwitch made the switches with an empty image; they get their strips now that these are
    // decoded.
    for (auto& leverSwitch : switches)
        leverSwitch->setFilmstrip (images->get (filmstripFor (*leverSwitch)));

    // The lamp starts lit or dark as the bypass stands, without easing.
    masterBypassValue = rawValue (ids::masterBypass);
    lightLevel = lampTarget();
    for (auto& button : buttons)
        button->setLampLevel (lightLevel);

    serialLegend.setBounds (74, 71, 300, 20);
    faceplate.addAndMakeVisible (serialLegend);
    updateNotice.setBounds (thornwade::update::UpdateNotice::designX, thornwade::update::UpdateNotice::designY,
                            thornwade::update::UpdateNotice::designWidth, thornwade::update::UpdateNotice::designHeight);
    faceplate.addAndMakeVisible (updateNotice);

    presetBar.setBounds (0, 0, juce::roundToInt (layout.width), presetBarHeight);
    presetBar.versionLine = versionText();
    presetBar.helpRows.push_back (switchesHelpRow());
    for (auto& section : helpSections())
        presetBar.helpSections.push_back (std::move (section));
    addAndMakeVisible (presetBar);

    // These parameters can change a knob's binding or the lamp. The loop adds the legend switches,
    // and as several knobs can share one, duplicates are left out.
    juce::StringArray movingTheFaceplate { ids::modMode, ids::filterShape, ids::masterBypass };
    for (const auto& definition : layout.knobs)
        if (definition.alternates[0].has_value())
            movingTheFaceplate.addIfNotAlreadyThere (definition.alternates[0]->switchParam);

    // The attachment delivers changes on the message thread, even those from host automation, so
    // catchUp can start the timer there. Ids the processor does not have are skipped.
    for (const auto& id : movingTheFaceplate)
        if (auto* parameter = processor.getParameterTree().getParameter (id))
            changeWatchers.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { catchUp(); }));

    // The fallback 0 is not a menu size, so a missing setting takes the same path as an unusual
    // one such as 110: the default for the display is used.
    auto percent = editorSettings.getFile().getIntValue ("windowSize", 0);
    if (! isMenuSize (percent))
    {
        std::optional<int> usableWidth;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            usableWidth = display->userArea.getWidth();

        percent = defaultWindowSizePercent (layout.width, usableWidth);
    }

    presetBar.onSizeChosen = [this] (int chosen) { chooseWindowSize (chosen); };
    // A setting that was never written reads as empty and counts as on; "off" in any letter case
    // turns the check off.
    presetBar.isUpdateCheckOn = [this] { return ! editorSettings.getFile().getValue ("updateCheck").trim().equalsIgnoreCase ("off"); };
    presetBar.onUpdateCheckChosen = [this] (bool on) { chooseUpdateCheck (on); };
    presetBar.findUserGuide = [] { return thornwade::findInstalledUserGuide (thornwade::loadedBinary()); };
    applyWindowSize (percent);

    // Comes after applyWindowSize, which sets the resize limits and the chosen percentage that
    // this step reads.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        openAtSmallestSizeFirst();
}

ThornwadeEffectsAudioProcessorEditor::~ThornwadeEffectsAudioProcessorEditor()
{
    // The look-and-feel is a member of this editor, so the component has to let go of it before
    // the members are destroyed.
    setLookAndFeel (nullptr);
}

std::atomic<float>* ThornwadeEffectsAudioProcessorEditor::rawValue (const juce::String& parameterId) const
{
    // The result is null for an empty or unknown id, so callers test it before loading.
    return parameterId.isEmpty() ? nullptr : processor.getParameterTree().getRawParameterValue (parameterId);
}

void ThornwadeEffectsAudioProcessorEditor::createKnob (const FaceplateLayout::KnobSpec& definition)
{
    auto& tree = processor.getParameterTree();
    auto* parameter = tree.getParameter (definition.param);

    // A layout entry whose parameter does not exist gets no knob, so positions in knobs can differ
    // from those in layout.knobs. Lookups therefore go by parameter id and not by index.
    if (parameter == nullptr)
        return;

    auto knob = std::make_unique<FaceplateKnob> (definition, *parameter, capImageFor (*images, definition.colour), images->get ("cap_light_png"),
                                                 &FaceplateImages::panelPieces ("panel_lit_png"), layout.assetScale);
    faceplate.addAndMakeVisible (*knob);

    sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*parameter, *knob, nullptr));
    // The index stays valid for the editor's life because rebind replaces the attachment within
    // its slot and never removes the slot.
    const auto attachmentIndex = sliderAttachments.size() - 1;
    setDefaultValue (*knob, *parameter);
    knob->setPopupDisplayEnabled (true, true, &faceplate, 1500);

    // A knob without a first alternate keeps its one legend, whatever its other slots hold, and
    // its parameter changes only if it is the mix knob below.
    if (const auto& first = definition.alternates[0]; first.has_value())
    {
        const auto panels = [&knob] (int alternate, const char* altPanel, const char* litPanel) {
            knob->setAlternatePanels (alternate, &FaceplateImages::panelPieces (altPanel), &FaceplateImages::panelPieces (litPanel));
        };

        panels (1, "panel_alt_png", "panel_lit_alt_png");

        // Slots 3 and 4 are looked at only when slot 2 is filled, but each of them may be missing
        // without the other.
        if (definition.alternates[1].has_value())
        {
            panels (2, "panel_alt2_png", "panel_lit_alt2_png");
            if (definition.alternates[2].has_value())
                panels (3, "panel_alt3_png", "panel_lit_alt3_png");
            if (definition.alternates[3].has_value())
                panels (4, "panel_alt4_png", "panel_lit_alt4_png");
        }

        ModeBinding binding;
        binding.knob = knob.get();
        binding.attachmentIndex = attachmentIndex;
        binding.switchValue = rawValue (first->switchParam);
        binding.showFrom1 = first->showFrom;
        // A missing alternate gets a huge threshold as well as an empty parameter id, and
        // updateKnobBindings tests both before choosing it.
        binding.showFrom2 = definition.alternates[1].has_value() ? definition.alternates[1]->showFrom : 1.0e9f;
        binding.showFrom3 = definition.alternates[2].has_value() ? definition.alternates[2]->showFrom : 1.0e9f;
        binding.legendParams[0] = definition.param;
        // Index 0 is the base legend and index n alternate n. The fourth has no threshold of its
        // own: it is reached through a mode column, as with filterFreq on the LAG knob.
        for (size_t slot = 0; slot < 4; ++slot)
            if (definition.alternates[slot].has_value())
                binding.legendParams[slot + 1] = definition.alternates[slot]->param;

        // The mode takes part only for knobs with a table row, and only if the processor has the
        // parameter of the row's second column. Other knobs follow their switch alone.
        if (const auto* row = findModeRow (definition.param); row != nullptr && tree.getParameter (row->cells[1].first) != nullptr)
        {
            binding.modeValue = rawValue (ids::modMode);
            for (size_t m = 0; m < (size_t) numModes; ++m)
            {
                binding.modeParams[m] = row->cells[m].first;
                binding.modeLegends[m] = row->cells[m].second;
            }
        }

        modeBindings.push_back (std::move (binding));
    }

    // The mix knob keeps its base legend in all modes and changes only its parameter, so it gets
    // the simpler kind of binding.
    if (definition.param == ids::vibeBlend)
    {
        if (auto* mode = rawValue (ids::modMode))
        {
            ModeMixBinding binding;
            binding.knob = knob.get();
            binding.attachmentIndex = attachmentIndex;
            binding.modeValue = mode;
            for (size_t m = 0; m < (size_t) numModes; ++m)
                binding.modeParams[m] = mixParams[m];
            modeMixBindings.push_back (std::move (binding));
        }
    }

    // The bindings hold plain pointers to the knob. Moving the unique_ptr hands over ownership
    // without moving the knob, so they stay valid.
    knobs.push_back (std::move (knob));
}

void ThornwadeEffectsAudioProcessorEditor::createButton (const FaceplateLayout::ButtonSpec& definition)
{
    auto* parameter = processor.getParameterTree().getParameter (definition.param);

    if (parameter == nullptr)
        return;

    // The bounds are rounded outwards to whole units, and the body is then given relative to them.
    // A rect at x 100.5, 40 wide, grows to 74.5 to 166.5 and gets bounds 74 to 167, so the body
    // starts at 26.5 inside the component.
    const auto bounds = definition.rect.expanded (buttonGlowRoom).getSmallestIntegerContainer();
    auto button = std::make_unique<InButton> (definition.rect - bounds.getPosition().toFloat());
    button->setBounds (bounds);
    // findButton looks for this name, so it must stay the layout's parameter id.
    button->setName (definition.param);
    describeControl (*button, definition.name, *parameter);
    faceplate.addAndMakeVisible (*button);

    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*parameter, *button, nullptr));
    buttons.push_back (std::move (button));
}

void ThornwadeEffectsAudioProcessorEditor::createSwitch (const FaceplateLayout::SwitchSpec& definition)
{
    auto* parameter = processor.getParameterTree().getParameter (definition.param);

    if (parameter == nullptr)
        return;

    const auto bounds = definition.slot.expanded (switchFrameRoom).getSmallestIntegerContainer();
    // The empty image is replaced by the filmstrip in the constructor, after the images have been
    // decoded together.
    auto leverSwitch = std::make_unique<ChromeSwitch> (definition.slot - bounds.getPosition().toFloat(), juce::Image());
    leverSwitch->setBounds (bounds);
    leverSwitch->setName (definition.param);
    describeControl (*leverSwitch, definition.name, *parameter);
    if (const auto* spoken = findSpokenControl (definition.param))
        leverSwitch->setSpokenPositions (spoken->upWord, spoken->downWord, spoken->onWhenDown);
    faceplate.addAndMakeVisible (*leverSwitch);

    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*parameter, *leverSwitch, nullptr));
    // The attachment has just set the toggle state from the parameter; snapping now makes the
    // lever open in its place and not travel there.
    leverSwitch->snapLeverToState();
    switches.push_back (std::move (leverSwitch));
}

juce::Component* ThornwadeEffectsAudioProcessorEditor::findControl (const FaceplateLayout::ControlEntry& entry) const
{
    using Kind = FaceplateLayout::ControlEntry::Kind;

    // An entry's index refers to the layout's list, so it is turned into a parameter id and looked
    // up among the created controls. The result is null for an entry that got no control.
    switch (entry.kind)
    {
        case Kind::knob: return entry.index < layout.knobs.size() ? findKnob (layout.knobs[entry.index].param) : nullptr;
        case Kind::button: return entry.index < layout.buttons.size() ? findButton (layout.buttons[entry.index].param) : nullptr;
        case Kind::leverSwitch: return entry.index < layout.switches.size() ? findSwitch (layout.switches[entry.index].param) : nullptr;
    }

    return nullptr;
}

void ThornwadeEffectsAudioProcessorEditor::orderKeyboardFocus()
{
    // Tab goes through the window as it reads: the preset bar's controls first, then the
    // faceplate's line by line, in the order their places in the layout give.
    presetBar.setExplicitFocusOrder (1);
    faceplate.setExplicitFocusOrder (2);

    // Counting starts at 1 because JUCE takes 0 to mean that no order was set. The number moves on
    // only for controls that exist, so skipped layout entries leave no gaps.
    int position = 1;
    for (const auto& entry : readingOrder (layout))
        if (auto* control = findControl (entry))
            control->setExplicitFocusOrder (position++);
}

void ThornwadeEffectsAudioProcessorEditor::setDefaultValue (FaceplateKnob& knob, juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // getDefaultValue is normalised while the slider works in real units: 0.5 in a linear range of
    // -24 to 24 becomes 0. Snapping puts the result on a step the parameter allows. rebind calls
    // this again because the default belongs to the parameter, not to the knob.
    const auto value = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    knob.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
}

void ThornwadeEffectsAudioProcessorEditor::rebind (FaceplateKnob& knob, size_t attachmentIndex, const juce::String& parameterId, int legend)
{
    auto* parameter = processor.getParameterTree().getParameter (parameterId);

    // An unknown parameter leaves the knob, its legend and its attachment as they were.
    if (parameter == nullptr || attachmentIndex >= sliderAttachments.size())
        return;

    // The mode can change under a held knob (host automation, a shortcut): the gesture ends on
    // the parameter it began on and the drag goes on as a gesture of the new parameter, which its
    // release ends, so a host never sees a gesture begin on one parameter and end on another.
    const auto dragGestureOpen = knob.isDragGestureOpen();

    // Has to run before setLegend, since getParameter returns the new parameter afterwards.
    if (dragGestureOpen)
        knob.getParameter().endChangeGesture();

    // The old attachment goes first, so that no change to the slider during the swap can be
    // written to the old parameter and the two attachments never listen to the knob together.
    sliderAttachments[attachmentIndex].reset();
    knob.setLegend (legend, *parameter);
    sliderAttachments[attachmentIndex] = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob, nullptr);
    setDefaultValue (knob, *parameter);

    // A screen reader's value now reads the new parameter's text.
    if (auto* handler = knob.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    if (dragGestureOpen)
        parameter->beginChangeGesture();
}

void ThornwadeEffectsAudioProcessorEditor::updateKnobBindings()
{
    for (auto& binding : modeMixBindings)
    {
        // A rebind happens only when the mode number differs from the one last applied. Going from
        // mode 0 to 2, for example, replaces vibeBlend with chorusMix.
        const auto m = modeIndex (binding.modeValue);
        if (m == binding.currentIndex)
            continue;

        binding.currentIndex = m;
        rebind (*binding.knob, binding.attachmentIndex, binding.modeParams[(size_t) m], 0);
    }

    for (auto& binding : modeBindings)
    {
        // A knob whose switch parameter does not exist behaves as if the switch stood at 0.
        const auto v = binding.switchValue != nullptr ? binding.switchValue->load() : 0.0f;
        const auto& legendParams = binding.legendParams;

        int legend = 0;

        // Tested from the highest legend down, because a high value passes the lower thresholds
        // too. With thresholds 0.5, 1.5 and 2.5, a value of 2 fails the first test and picks
        // legend 2.
        if (legendParams[3].isNotEmpty() && v >= binding.showFrom3)
            legend = 3;
        else if (legendParams[2].isNotEmpty() && v >= binding.showFrom2)
            legend = 2;
        else if (v >= binding.showFrom1)
            legend = 1;

        auto identifier = legendParams[(size_t) legend];

        if (binding.modeValue != nullptr)
        {
            const auto m = (size_t) modeIndex (binding.modeValue);

            // A fixed legend in the table overrules whatever the switch value chose above.
            if (binding.modeLegends[m] >= 0)
            {
                identifier = binding.modeParams[m];
                legend = binding.modeLegends[m];
            }
            else if (legend == 0)
            {
                // Here the cell holds -1 and the switch shows the base legend, so the mode
                // supplies the parameter: in mode 3 RATE drives flangerRate. Once the switch picks
                // another legend, that legend's own parameter stays, whatever the mode.
                identifier = binding.modeParams[m];
            }

            // With SHAPE at AUTO the filter follows the playing level, so RATE sets its sensitivity.
            if (legendParams[0] == ids::modRate && m == (size_t) filterMode && filterShapeValue != nullptr
                && juce::roundToInt (filterShapeValue->load()) == filterShapeAuto && legendParams[2].isNotEmpty())
            {
                // Placed last so that it wins over the sync switch's choice as well.
                identifier = legendParams[2];
                legend = 2;
            }
        }

        // Both are compared because modes can share a legend: the DEPTH knob shows legend 1 for
        // tremoloBalance and for rotaryBalance, and only the id tells them apart.
        if (legend != binding.knob->getLegendIndex() || identifier != binding.current)
        {
            binding.current = identifier;
            rebind (*binding.knob, binding.attachmentIndex, identifier, legend);
        }
    }
}

std::vector<thornwade::editor::PanelPieces*> ThornwadeEffectsAudioProcessorEditor::panelsInUse() const
{
    std::vector<thornwade::editor::PanelPieces*> panels;
    for (const auto& knob : knobs)
        knob->addPanelsInUse (panels);
    return panels;
}

void ThornwadeEffectsAudioProcessorEditor::catchUp()
{
    // A running timer is left alone, so a burst of changes does not keep pushing the next tick
    // back. The tick reads the latest values, whatever changed in between.
    if (! isTimerRunning())
        startTimer (timerPeriodMs);
}

float ThornwadeEffectsAudioProcessorEditor::lampTarget() const
{
    // Bypass on means a dark lamp. Without a bypass parameter the lamp counts as lit.
    return masterBypassValue != nullptr && masterBypassValue->load() >= 0.5f ? 0.0f : 1.0f;
}

void ThornwadeEffectsAudioProcessorEditor::timerCallback()
{
    // Comes first because panelsInUse below asks the knobs for the legends they show after
    // rebinding.
    updateKnobBindings();

    // A mode change can bring legends no knob has shown yet: their panels are cut side by side
    // before the knobs paint them (which would cut them one after the other).
    images->prepare ({}, panelsInUse());

    // The IN lamp eases towards its target, 30 % of the remaining distance per tick.
    const auto target = lampTarget();
    if (! juce::approximatelyEqual (lightLevel, target))
    {
        // From 0 to 1 the level runs 0.3, 0.51, 0.657 and so on. Such steps would approach the
        // target without meeting it, so the last hundredth is skipped, here on the 13th tick;
        // without that the timer would run on much longer.
        lightLevel += (target - lightLevel) * 0.3f;
        if (std::abs (target - lightLevel) < 0.01f)
            lightLevel = target;

        for (auto& button : buttons)
        {
            button->setLampLevel (lightLevel);
            button->repaint();
        }
    }

    // The bindings are up to date: once the lamp has arrived too, nothing on the faceplate moves.
    if (juce::approximatelyEqual (lightLevel, target))
        stopTimer();
}

FaceplateKnob* ThornwadeEffectsAudioProcessorEditor::findKnob (const juce::String& layoutParam) const
{
    // Compares the id from the layout, not the bound parameter, so a knob is found under the same
    // id in every mode.
    for (const auto& knob : knobs)
        if (knob->getSpec().param == layoutParam)
            return knob.get();

    return nullptr;
}

ChromeSwitch* ThornwadeEffectsAudioProcessorEditor::findSwitch (const juce::String& layoutParam) const
{
    // The name was set to the layout's parameter id in createSwitch.
    for (const auto& leverSwitch : switches)
        if (leverSwitch->getName() == layoutParam)
            return leverSwitch.get();

    return nullptr;
}

InButton* ThornwadeEffectsAudioProcessorEditor::findButton (const juce::String& layoutParam) const
{
    for (const auto& button : buttons)
        if (button->getName() == layoutParam)
            return button.get();

    return nullptr;
}

void ThornwadeEffectsAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff140d10));
}

void ThornwadeEffectsAudioProcessorEditor::resized()
{
    // Updated on each resize, so that dragging the window's corner also moves or clears the tick
    // in the Size menu.
    presetBar.sizePercent = menuSizeOfWindow();

    // A 1600-unit layout in a 1200-pixel window gives 0.75. The lower bound of 1 avoids a division
    // by zero when the layout could not be read.
    const auto scaleX = (float) getWidth() / std::max (1.0f, layout.width);
    const auto scaleY = (float) getHeight() / (layout.height + (float) presetBarHeight);
    const auto transform = juce::AffineTransform::scale (scaleX, scaleY);
    presetBar.setTransform (transform);
    faceplate.setTransform (transform);
    // Called after the transforms are set, so the help panel is placed at the new scale.
    presetBar.placeHelpPanel();
}

int ThornwadeEffectsAudioProcessorEditor::defaultWindowSizePercent (float layoutWidth, std::optional<int> usableDisplayWidth)
{
    // The display must hold the 125 % window plus 120 to spare: for a layout 1600 wide that is
    // 1500 + 120 = 1620. An unknown display gives 100.
    return usableDisplayWidth.has_value() && (float) *usableDisplayWidth >= layoutWidth * 0.75f * 1.25f + 120.0f ? 125 : 100;
}

juce::Point<int> ThornwadeEffectsAudioProcessorEditor::windowSizeFor (int percent, float layoutWidth, float layoutHeight,
                                                                      std::optional<juce::Rectangle<int>> usableDisplayArea)
{
    using thornwade::params::roundHalfEven;

    const auto w = (double) std::max (1.0f, layoutWidth);
    const auto aspect = w / ((double) layoutHeight + presetBarHeight);
    // 100 % means three quarters of the design width, so a layout 1600 wide opens at 1200, and at
    // 1800 for 150 %.
    auto width = w * 0.75 * percent / 100.0;

    if (usableDisplayArea.has_value())
    {
        const auto widest = (double) (usableDisplayArea->getWidth() - hostFrameRoom);
        const auto tallest = (double) (usableDisplayArea->getHeight() - hostFrameRoom);
        // The height limit is turned into a width through the aspect ratio, so one comparison
        // covers both directions. Rounding down keeps the window within the limits.
        width = std::min (width, std::floor (std::min (widest, tallest * aspect)));
    }

    // The smallest width, 0.625 of the design width, wins over the display: a 1600-unit layout
    // never goes below 1000. applyWindowSize sets the same minimum for dragging.
    const auto fitted = roundHalfEven (std::max (width, w * 0.625));
    // The height follows from the width already rounded, which keeps the pair as close to the
    // aspect ratio as whole pixels allow.
    return { fitted, roundHalfEven (fitted / aspect) };
}

std::optional<juce::Rectangle<int>> ThornwadeEffectsAudioProcessorEditor::usableDisplayArea()
{
    // The display showing the window, or the main one while the window is not on screen yet.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* top = getTopLevelComponent();
    const auto* display = top->isOnDesktop() ? displays.getDisplayForRect (top->getScreenBounds()) : displays.getPrimaryDisplay();

    if (display == nullptr)
        return std::nullopt;

    // In the editor's own units, should the host scale the window.
    const auto scale = std::max (0.01f, getApproximateScaleFactorForComponent (this));
    // Dividing by the scale turns screen units into editor units: at a host scale of 2, a width of
    // 1920 leaves 960. The floor of 0.01 above keeps the division defined.
    return display->userArea.toFloat().transformedBy (juce::AffineTransform::scale (1.0f / scale)).getSmallestIntegerContainer();
}

int ThornwadeEffectsAudioProcessorEditor::menuSizeOfWindow()
{
    // The Size menu ticks the size the window has: the one chosen last (fitted to the display),
    // another of the menu's when a free resize lands on it, none for any other size.
    if (getWidth() == windowSizeFor (windowSizePercent, layout.width, layout.height, usableDisplayArea()).x)
        return windowSizePercent;

    // These are compared at their full widths, without a display limit, since a freely dragged
    // window was not fitted by the menu.
    for (const auto percent : { 100, 125, 150 })
        if (getWidth() == windowSizeFor (percent, layout.width, layout.height, std::nullopt).x)
            return percent;

    return 0;
}

void ThornwadeEffectsAudioProcessorEditor::applyWindowSize (int percent)
{
    using thornwade::params::roundHalfEven;

    const auto w = (double) std::max (1.0f, layout.width);
    const auto aspect = w / ((double) layout.height + presetBarHeight);

    // Stored before setSize, which calls resized and through it menuSizeOfWindow; with the old
    // value there the wrong menu size could be ticked.
    windowSizePercent = percent;
    presetBar.sizePercent = percent;
    setResizable (true, true);
    // Dragging may go from 0.625 to 1.5 times the design width, about 83 % to 200 % in menu terms
    // and so beyond the sizes the menu offers.
    setResizeLimits (roundHalfEven (w * 0.625), roundHalfEven (w * 0.625 / aspect), roundHalfEven (w * 1.5), roundHalfEven (w * 1.5 / aspect));

    if (auto* sizeConstrainer = getConstrainer())
        sizeConstrainer->setFixedAspectRatio (aspect);

    const auto size = windowSizeFor (percent, layout.width, layout.height, usableDisplayArea());
    setSize (size.x, size.y);
}

void ThornwadeEffectsAudioProcessorEditor::openAtSmallestSizeFirst()
{
    // Some LV2 hosts take the size an editor opens at for the smallest their window may ever get:
    // opened at 150 %, it could never be made smaller again, and a smaller editor would leave the
    // rest of the window unpainted. The editor opens at its smallest size and takes its own on the
    // next message, once the host has embedded it.
    const auto* limits = getConstrainer();

    // Without limits there is no smallest size to open at, so the size already applied stays.
    if (limits == nullptr)
        return;

    // This changes the window but not windowSizePercent, which still holds the wanted size for the
    // message below.
    setSize (limits->getMinimumWidth(), limits->getMinimumHeight());

    // The host may close the editor before the message arrives; the SafePointer is then null and
    // nothing happens.
    juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<ThornwadeEffectsAudioProcessorEditor> (this)] {
        if (safeEditor != nullptr)
            safeEditor->applyWindowSize (safeEditor->windowSizePercent);
    });
}

void ThornwadeEffectsAudioProcessorEditor::parentHierarchyChanged()
{
    // The host may show the window on another display than the main one: a window too large for
    // that display is made to fit it.
    if (! getTopLevelComponent()->isOnDesktop())
        return;

    // Only shrinking is done here. A window that fits, including one the user dragged smaller,
    // keeps its size, and moving to a larger display does not enlarge it.
    const auto fitted = windowSizeFor (windowSizePercent, layout.width, layout.height, usableDisplayArea());
    if (fitted.x < getWidth())
        setSize (fitted.x, fitted.y);
}

void ThornwadeEffectsAudioProcessorEditor::chooseUpdateCheck (bool on)
{
    // Kept where the check reads it; turned off, the check stops at once and the notice goes.
    auto& settings = editorSettings.getFile();
    settings.setValue ("updateCheck", on ? "on" : "off");
    settings.saveIfNeeded();

    // Turning the check on merely stores the choice here; no check is started.
    if (! on)
    {
        processor.getUpdateCheck().turnOff();
        // Called directly so that the notice updates at once and does not wait for its next tick.
        updateNotice.timerCallback();
    }
}

void ThornwadeEffectsAudioProcessorEditor::chooseWindowSize (int percent)
{
    // Any other number is dropped before it can reach the settings, where the constructor would
    // ignore it anyway.
    if (! isMenuSize (percent))
        return;

    auto& settings = editorSettings.getFile();
    settings.setValue ("windowSize", percent);
    settings.saveIfNeeded();
    applyWindowSize (percent);
}

juce::String ThornwadeEffectsAudioProcessorEditor::versionText()
{
    return juce::String ("Version ") + JucePlugin_VersionString + " (" + serialNumber + ")";
}

thornwade::presets::PresetBar::HelpRow ThornwadeEffectsAudioProcessorEditor::switchesHelpRow()
{
    return { "Click IN or POWER", "Switches both together" };
}

std::vector<thornwade::presets::PresetBar::HelpSection> ThornwadeEffectsAudioProcessorEditor::helpSections()
{
    // The texts describe the jobs modeTable hands out and must change with it: "FREQ (on LAG)",
    // for example, is filterFreq in the last column of the modLag row. The constructor moves the
    // sections into the preset bar in this order.
    return {
        { "Modulation",
          { { "MODE", "Vibe (a photocell phaser with its throb), Vibrato, Chorus, Flanger, Tremolo, Rotary (a spinning two-rotor "
                      "speaker cabinet) or Filter (a swept resonant filter, or auto-wah). Some knobs change job with the mode, and "
                      "each mode keeps its own settings, so switching back finds yours." },
            { "RATE", "How fast it moves; with SYNC on, a note value locked to the session tempo." },
            { "DEPTH", "How far it moves: the pitch bend, the width of the sweep, the depth of the pulse." },
            { "LAG", "Vibrato: how far behind the delay sits, from tight and glassy to a slow, lazy lean. Vibe: how lazily the "
                     "lamp and cells follow." },
            { "VOICES", "Chorus: one to four voices, each moving on its own, for a thicker, ensemble sound." },
            { "MANUAL", "Flanger: where the sweep is centred." },
            { "FEEDBACK", "Flanger: how hard the sweep rings; below 0 for a hollow sound." },
            { "SHAPE", "Triangle, sine or a smooth random wander. Tremolo: sine, triangle or square." },
            { "MIX", "Dry against effect. Halfway is the classic chorus sound, fully clockwise pure vibrato. Tremolo: how deep "
                     "the pulse is." },
            { "DRIVE", "Warmth and grit before the modulation." },
            { "LOW CUT, HIGH CUT and TONE", "Shape the effect alone; the dry sound stays as it is." },
            { "CROSSOVER and BALANCE", "Tremolo: where the bass and treble bands split, and which one leads (on the LAG and DEPTH "
                                       "knobs). Rotary: the split between the drum and the horn, and which is louder." },
            { "Rotary", "RATE is the horn's speed (about 0.8 Hz slow, 6.7 Hz fast); turn it and the rotors spin up or wind down. "
                        "RAMP: how heavy they feel. WIDTH spreads the two mics." },
            { "Filter", "FREQ (on LAG): where the filter rests, like a wah's heel-down position. DEPTH: how far up it sweeps. SENS "
                        "(on RATE, with SHAPE at AUTO): how hard you must play to open it. RESONANCE (on DRIVE) and TYPE (low, band "
                        "or high pass, on TONE). SHAPE: the LFO's shape, or AUTO to follow your playing (auto-wah)." },
            { "WIDTH", "Stereo spread of the effect: 0 mono, 100 natural, up to 200 wider still. The dry sound stays as it is." } } },
        { "Output",
          { { "LEVEL", "Final output level." },
            { "IN and POWER", "Switch the effect in or out (they move together)." } } },
    };
}
