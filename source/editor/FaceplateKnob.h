#pragma once

#include "editor/FaceplateImages.h"
#include "editor/FaceplateLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** A rotary knob of the faceplate: a bitmap cap turned over a 270-degree sweep, with its printed
    legend repainted from the alternate panel images and the scale mark nearest its value lit.
    Turned by dragging, the wheel and the arrow keys; clicking a printed mark jumps to it. A
    right-click opens its menu: typing a value, the default, and the host's own items. */
class FaceplateKnob : public juce::Slider
{
public:
    static constexpr float dragUnitsForFullSweep = 220.0f;
    static constexpr float labelReach = 8.0f;

    using PanelPieces = thornwade::editor::PanelPieces;

    /** litPanel: the lit panel of the base legend, from which the knob draws its lit mark. */
    FaceplateKnob (const FaceplateLayout::KnobSpec& definition, juce::RangedAudioParameter& parameter, juce::Image capImage,
                   juce::Image lightImage, PanelPieces* litPanel, float assetScale);

    /** The unlit and lit panels of alternate legend n (1 to 4). */
    void setAlternatePanels (int alternate, PanelPieces* altPanel, PanelPieces* litPanel);

    /** Adds the panels the knob draws from with its present legend. */
    void addPanelsInUse (std::vector<PanelPieces*>& panels) const;

    /** Binds the knob to another parameter and shows legend index (0 = base, n = alternate n). */
    void setLegend (int index, juce::RangedAudioParameter& parameter);

    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }

    /** Whether a drag has begun a change gesture that its release has not ended yet. */
    bool isDragGestureOpen() const noexcept { return dragGestureOpen; }
    int getLegendIndex() const noexcept { return legendIndex; }
    const FaceplateLayout::KnobSpec& getSpec() const noexcept { return definition; }

    /** The knob's top-left corner in faceplate units; knob-local points plus this are faceplate points. */
    juce::Point<float> getOrigin() const noexcept { return origin; }

    /** Where the cap points, 0 to 1 from the start of the sweep, taking the reversed flag into account. */
    float getDisplayProportion();

    /** The active legend's label at a knob-local point, or -1. */
    int findLabelAt (juce::Point<float> localPoint) const;

    /** Display proportion a label stands for: its centre's angle around the knob. */
    float labelValue (int label) const;

    /** The active label nearest the current value, or -1 without labels. */
    int nearestMark();

    const std::vector<juce::Rectangle<float>>& activeLabels() const;
    bool isActiveReversed() const;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The value as a screen reader speaks it: the parameter's text with its unit. */
    juce::String spokenValue();

    /** The value text of the bound parameter with its unit, as a host shows it ("50%", "0.0 dB",
        "1.50 Hz"); the value pop-up shows it. */
    juce::String getTextFromValue (double value) override;

    /** The menu a right-click opens, for the parameter bound at the time: "Enter value…" and
        "Default", then the host's own items for that parameter where the host offers them
        through the editor's host context (automation lanes, MIDI learn). */
    juce::PopupMenu createContextMenu();

    /** Shows the right-click menu at the pointer; replaceable so that tests can read it without
        a screen. */
    std::function<void (juce::PopupMenu)> showMenu = [this] (juce::PopupMenu menu) {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
    };

    /** Opens the box in which a value of the parameter is typed. */
    void openValueEntry (juce::RangedAudioParameter& target);

    /** Sets a parameter from text typed in its own words and units, read as a host's text entry
        reads it (by the parameter's own text-to-value conversion), as one gesture. Blank text
        changes nothing. */
    static void enterValue (juce::RangedAudioParameter& target, const juce::String& text);

    /** Returns a parameter to its default, as one gesture. */
    static void returnToDefault (juce::RangedAudioParameter& target);

    void startedDragging() override { dragGestureOpen = true; }
    void stoppedDragging() override { dragGestureOpen = false; }

private:
    const FaceplateLayout::AlternateLegend* activeAlternate() const;
    void describeForScreenReaders();
    void setProportionWithGesture (double proportion);
    void drawPanelArea (juce::Graphics&, PanelPieces*, juce::Rectangle<float> area) const;
    /** Asks a panel for the pieces this knob draws from it: a legend's patches or its marks. */
    void wantPieces (PanelPieces*, const std::vector<juce::Rectangle<float>>& areas, float grownBy) const;
    void paintCap (juce::Graphics&);

    FaceplateLayout::KnobSpec definition;
    juce::RangedAudioParameter* parameter;
    juce::Image capImage;
    juce::Image lightImage;
    std::array<PanelPieces*, 5> litPanels {};
    std::array<PanelPieces*, 5> altPanels {};
    float assetScale;
    int legendIndex = 0;
    juce::Point<float> origin;
    juce::Point<float> localCentre;
    bool labelClick = false;
    bool menuClick = false;
    double dragProportion = 0.0;
    juce::Point<float> lastMouse;
    double wheelProportion = -1.0;
    bool showFocusRing = false;
    bool dragGestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceplateKnob)
};
