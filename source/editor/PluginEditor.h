#pragma once

#include "core/PluginProcessor.h"
#include "editor/ChromeSwitch.h"
#include "editor/EditorSettings.h"
#include "editor/FaceplateImages.h"
#include "editor/FaceplateKnob.h"
#include "editor/FaceplateLayout.h"
#include "editor/FaceplateLookAndFeel.h"
#include "editor/InButton.h"
#include "editor/PrintedLegend.h"
#include "presets/PresetBar.h"
#include "update/UpdateNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** The plug-in window: the faceplate built from the layout document, its knobs bound to the
    current mode's parameters, its switches and IN button, and the strip of preset controls above it. */
class ThornwadeEffectsAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int presetBarHeight = 54;
    static constexpr int timerPeriodMs = 33;
    static constexpr int numModes = 7;

    explicit ThornwadeEffectsAudioProcessorEditor (ThornwadeEffectsAudioProcessor&);
    ~ThornwadeEffectsAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** The panel behind every faceplate widget, and the light falling on all of them: a warm glow
        from above, a vignette and a shade towards the bottom edge. */
    class Faceplate : public juce::Component
    {
    public:
        Faceplate();
        /** The panel image, which the editor hands over once it is decoded. */
        void setPanel (juce::Image panelImage);
        const juce::Image& getPanel() const noexcept { return panel; }
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        juce::Image panel;
    };

    /** Re-binds a knob with alternate legends by mode, or by the raw value of its switch parameter. */
    struct ModeBinding
    {
        FaceplateKnob* knob = nullptr;
        size_t attachmentIndex = 0;
        std::atomic<float>* switchValue = nullptr;
        float showFrom1 = 0.5f;
        float showFrom2 = 1.0e9f;
        float showFrom3 = 1.0e9f;
        std::array<juce::String, 5> legendParams;
        std::atomic<float>* modeValue = nullptr;
        std::array<juce::String, numModes> modeParams;
        std::array<int, numModes> modeLegends { -1, -1, -1, -1, -1, -1, -1 };
        juce::String current;
    };

    /** Binds the MIX knob to the current mode's mix parameter. */
    struct ModeMixBinding
    {
        FaceplateKnob* knob = nullptr;
        size_t attachmentIndex = 0;
        std::atomic<float>* modeValue = nullptr;
        std::array<juce::String, numModes> modeParams;
        int currentIndex = 0;
    };

    /** The 33 ms tick: re-binding by mode, then one step of the IN lamp's easing. The timer runs
        only while the faceplate catches up with a change, and stops once nothing moves. */
    void timerCallback() override;

    /** Whether the editor's timer runs: a parameter that re-binds knobs or lights the IN lamp has
        changed, and the faceplate has not caught up with it yet. */
    bool isCatchingUp() const noexcept { return isTimerRunning(); }

    /** Brings every mode-dependent knob to the parameter and legend of the current mode. */
    void updateKnobBindings();

    /** A size chosen from the menu (100, 125 or 150 %): remembered at once, then applied. */
    void chooseWindowSize (int percent);
    /** The "···" menu's "Check for updates daily", turned on or off: stored, and off at once. */
    void chooseUpdateCheck (bool on);

    /** Sizes, limits and aspect of the window for a size percentage. */
    void applyWindowSize (int percent);

    /** 125 % when the main display's usable width takes it, otherwise (or without a display) 100 %. */
    static int defaultWindowSizePercent (float layoutWidth, std::optional<int> usableDisplayWidth);

    /** Room left around the window on its display for the host's window frame and title bar. */
    static constexpr int hostFrameRoom = 120;

    /** The window's size for a size percentage on a display with that usable area (none: no display
        known): the percentage's size, made smaller where the display cannot hold it with room for
        the host's frame, keeping the aspect ratio and never below the smallest size. */
    static juce::Point<int> windowSizeFor (int percent, float layoutWidth, float layoutHeight,
                                           std::optional<juce::Rectangle<int>> usableDisplayArea);

    const FaceplateLayout& getLayout() const noexcept { return layout; }
    Faceplate& getFaceplate() noexcept { return faceplate; }
    const std::vector<std::unique_ptr<FaceplateKnob>>& getKnobs() const noexcept { return knobs; }

    /** The knob created from the layout entry for that parameter, or nullptr. */
    FaceplateKnob* findKnob (const juce::String& layoutParam) const;

    const std::vector<std::unique_ptr<InButton>>& getButtons() const noexcept { return buttons; }
    const std::vector<std::unique_ptr<ChromeSwitch>>& getSwitches() const noexcept { return switches; }

    /** The switch or button created from the layout entry for that parameter, or nullptr. */
    ChromeSwitch* findSwitch (const juce::String& layoutParam) const;
    InButton* findButton (const juce::String& layoutParam) const;

    /** The widget created from a layout entry, or nullptr when its parameter does not exist. */
    juce::Component* findControl (const FaceplateLayout::ControlEntry&) const;

    float getLightLevel() const noexcept { return lightLevel; }
    int getWindowSizePercent() const noexcept { return windowSizePercent; }
    const PrintedLegend& getSerialLegend() const noexcept { return serialLegend; }
    thornwade::update::UpdateNotice& getUpdateNotice() noexcept { return updateNotice; }
    thornwade::presets::PresetBar& getPresetBar() noexcept { return presetBar; }

    /** The version line of the "···" menu, and the help panel's content for the faceplate. */
    static juce::String versionText();
    static thornwade::presets::PresetBar::HelpRow switchesHelpRow();
    static std::vector<thornwade::presets::PresetBar::HelpSection> helpSections();

private:
    void createKnob (const FaceplateLayout::KnobSpec&);
    void createButton (const FaceplateLayout::ButtonSpec&);
    void createSwitch (const FaceplateLayout::SwitchSpec&);
    /** The panels the knobs draw from with their present legends. */
    std::vector<thornwade::editor::PanelPieces*> panelsInUse() const;
    /** Runs the timer until the faceplate has caught up with a parameter's change. */
    void catchUp();
    void rebind (FaceplateKnob&, size_t attachmentIndex, const juce::String& parameterId, int legend);
    void setDefaultValue (FaceplateKnob&, juce::RangedAudioParameter&);
    void orderKeyboardFocus();
    std::atomic<float>* rawValue (const juce::String& parameterId) const;
    float lampTarget() const;
    std::optional<juce::Rectangle<int>> usableDisplayArea();
    /** In an LV2 host: shows the window at its smallest size, and at its own size from the next
        message on. */
    void openAtSmallestSizeFirst();
    /** The menu size the window has now, or 0 for a size of its own. */
    int menuSizeOfWindow();

    juce::SharedResourcePointer<thornwade::editor::FaceplateImages> images;
    FaceplateLookAndFeel lookAndFeel;
    FaceplateLayout layout;
    Faceplate faceplate;
    std::vector<std::unique_ptr<FaceplateKnob>> knobs;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<InButton>> buttons;
    std::vector<std::unique_ptr<ChromeSwitch>> switches;
    std::vector<ModeBinding> modeBindings;
    std::vector<ModeMixBinding> modeMixBindings;
    std::atomic<float>* masterBypassValue = nullptr;
    std::atomic<float>* filterShapeValue = nullptr;
    float lightLevel = 1.0f;
    // The framework's base class keeps the same processor under the same name, as its generic
    // type; this one is the product's own.
#if defined(__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Wshadow-field"
#endif
    ThornwadeEffectsAudioProcessor& processor;
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;
    // The parameters whose changes move something on the faceplate (the mode, the switches that
    // choose legends, the filter's shape, the bypass that lights the lamp) start the timer.
    std::vector<std::unique_ptr<juce::ParameterAttachment>> changeWatchers;
    PrintedLegend serialLegend;
    thornwade::update::UpdateNotice updateNotice;
    juce::TooltipWindow tooltipWindow;
    thornwade::editor::EditorSettings editorSettings;
    int windowSizePercent = 100;
    thornwade::presets::PresetBar presetBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThornwadeEffectsAudioProcessorEditor)
};
