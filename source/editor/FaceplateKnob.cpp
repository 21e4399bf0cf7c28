/*
 * Turns mouse, wheel, keys, typed text and screen-reader input into changes of one bound
 * parameter, and draws the cap turned to match, with the nearest printed mark lit. Positions exist
 * in two forms: the slider's own proportion, and the display proportion seen on the panel, which
 * is mirrored when the active legend is reversed. The legend index picks labels, direction and
 * panels together, so hit testing, dragging and painting agree. Panel pieces are asked for when
 * the knob is set up and fetched in painting by the same pixel rectangle.
 */
#include "editor/FaceplateKnob.h"

#include "editor/CapShadow.h"
#include "editor/FaceplateLookAndFeel.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Angles are in degrees clockwise from straight up, so proportion 0 stands at -135, 0.5 at 0 and 1
// at 135. labelValue() and paintCap() both rely on this, which keeps a mark's position and the
// cap's angle in step.
constexpr float sweepDegrees = 270.0f;
constexpr float sweepStartDegrees = -135.0f;

// A lit mark is drawn from the lit panel with its glow, which reaches this far beyond the mark.
constexpr float markGlow = 2.0f;

// Zero for a point inside the rectangle, because the constrained point is then the point itself.
float distanceToRectangle (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.getDistanceFrom (r.getConstrainedPoint (p));
}

/** The knob as a screen reader knows it: a slider titled by the parameter it turns, whose value
    reads as that parameter's text with its unit and is set as one gesture. */
class KnobAccessibility : public juce::AccessibilityHandler
{
public:
    explicit KnobAccessibility (FaceplateKnob& k)
        : juce::AccessibilityHandler (k, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                      Interfaces { std::make_unique<Value> (k) })
    {
    }

private:
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (FaceplateKnob& k) : knob (k) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return knob.getValue(); }
        juce::String getCurrentValueAsString() const override { return knob.spokenValue(); }
        void setValueAsString (const juce::String& text) override { setValue (knob.getValueFromText (text)); }

        void setValue (double newValue) override
        {
            // The gesture ends when this object leaves scope, so the synchronous notification
            // below still falls inside it.
            const juce::Slider::ScopedDragNotification gesture (knob);
            knob.setValue (newValue, juce::sendNotificationSync);
        }

        AccessibleValueRange getRange() const override
        {
            // A slider with interval 0 is continuous and has no step to report; it gets a
            // hundredth of its range, such as 0.1 for 0 to 10.
            const auto step = knob.getInterval() > 0.0 ? knob.getInterval() : (knob.getMaximum() - knob.getMinimum()) * 0.01;
            return { { knob.getMinimum(), knob.getMaximum() }, step };
        }

        FaceplateKnob& knob;
    };
};

/** A value text with the parameter's unit: texts with their own unit ("1.50 Hz") stay as they are;
    plain numbers take the parameter's ("80" becomes "80%", "0.0" becomes "0.0 dB"). */
juce::String withUnit (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto unit = parameter.getLabel();

    if (unit.isEmpty() || text.endsWith (unit))
        return text;

    return text + (unit == "%" ? "" : " ") + unit;
}

/** A copy of a menu whose every item keeps the host's menu alive: the host may need it until the
    item chosen has done its work. */
juce::PopupMenu keepingAlive (const juce::PopupMenu& menu, const std::shared_ptr<juce::HostProvidedContextMenu>& hostMenu)
{
    juce::PopupMenu copy;

    // Works on copies of the items and goes down into submenus by recursion, so an item at any
    // depth holds its own share of the host's menu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto item = it.getItem();

        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu> (keepingAlive (*item.subMenu, hostMenu));

        if (item.action != nullptr)
            item.action = [hostMenu, action = std::move (item.action)] { action(); };

        copy.addItem (std::move (item));
    }

    return copy;
}

/** A key's move from current to target (both normalised), made long enough to reach the next legal
    value that way when the parameter would snap target straight back to where it stands: a fine
    step smaller than one step of the parameter must still turn it by that step. */
float atLeastOneLegalStep (const juce::RangedAudioParameter& parameter, float current, float target, bool raise)
{
    // Compares real values, not normalised ones, since snapping shows only there. With whole
    // values from 0 to 100 standing at 50, a target of 0.504 snaps back to 50; the search then
    // closes in on about 0.505, where 51 begins, and 0.51 is returned.
    const auto standing = parameter.convertFrom0to1 (current);

    if (parameter.convertFrom0to1 (target) != standing)
        return target;

    auto far = raise ? 1.0f : 0.0f;

    // Even the end of the travel snaps to the standing value, so there is no further legal value
    // that way and the search below would have nothing to find.
    if (parameter.convertFrom0to1 (far) == standing)
        return current;

    // The next legal value lies between target and the end of the travel: halve the distance to it
    // until it is found to float precision.
    auto near = target;

    // Throughout the loop, near snaps to the standing value and far does not. The count bounds the
    // search should the gap stop shrinking before it reaches epsilon.
    for (int i = 0; i < 32 && std::abs (far - near) > std::numeric_limits<float>::epsilon(); ++i)
    {
        const auto middle = 0.5f * (near + far);
        (parameter.convertFrom0to1 (middle) == standing ? near : far) = middle;
    }

    // far lies just past the point where the snapping changes over; converting there and back
    // gives the exact normalised position of the legal value.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (far));
}
} // namespace

// Keeps pointers to the parameter and the panel without owning them, so both must outlive their
// use here. The bounds take in the base legend and every alternate one at once, because
// setLegend() only repaints and does not resize the knob.
FaceplateKnob::FaceplateKnob (const FaceplateLayout::KnobSpec& knobSpec, juce::RangedAudioParameter& boundParameter,
                              juce::Image cap, juce::Image light, PanelPieces* litPanel, float scaleOfAssets)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      definition (knobSpec),
      parameter (&boundParameter),
      capImage (std::move (cap)),
      lightImage (std::move (light)),
      assetScale (scaleOfAssets)
{
    litPanels[0] = litPanel;
    wantPieces (litPanel, definition.labels, markGlow);

    setMouseDragSensitivity ((int) dragUnitsForFullSweep);
    setScrollWheelEnabled (true);
    setWantsKeyboardFocus (true);
    setName (definition.param);
    describeForScreenReaders();

    // The square reaches 1.5 hit radii from the centre, just beyond the 1.45 that hitTest()
    // accepts: for a radius of 20, 30 against 29.
    const auto side = 3.0f * definition.hitRadius;
    auto area = juce::Rectangle<float> (side, side).withCentre (definition.centre);

    for (const auto& label : definition.labels)
        area = area.getUnion (label.expanded (9.0f));

    for (const auto& alternate : definition.alternates)
    {
        if (! alternate.has_value())
            continue;

        for (const auto& label : alternate->labels)
            area = area.getUnion (label.expanded (9.0f));
        for (const auto& patch : alternate->patches)
            area = area.getUnion (patch.expanded (1.0f));
    }

    // Design coordinates become local ones by subtracting origin, the rounded-out corner. A left
    // edge at 70.5 gives an origin of 70, so a centre at 100.5 lies at 30.5 locally.
    const auto bounds = area.getSmallestIntegerContainer();
    setBounds (bounds);
    origin = bounds.getPosition().toFloat();
    localCentre = definition.centre - origin;
}

// Alternates count from 1 to 4, since slot 0 of the panel arrays belongs to the base legend; the
// legend list itself starts at 0, hence the index less one. Other numbers are ignored, and pieces
// are asked for only where the knob has that legend.
void FaceplateKnob::setAlternatePanels (int alternate, PanelPieces* altPanel, PanelPieces* litPanel)
{
    if (alternate < 1 || alternate > 4)
        return;

    altPanels[(size_t) alternate] = altPanel;
    litPanels[(size_t) alternate] = litPanel;

    if (const auto& legend = definition.alternates[(size_t) alternate - 1]; legend.has_value())
    {
        wantPieces (altPanel, legend->patches, 0.0f);
        wantPieces (litPanel, legend->labels, markGlow);
    }
}

// Only queues the pieces; nothing is decoded here. The growth and scale must match those used in
// paint(), because pieces are looked up by exact pixel rectangle and a mismatch would make
// painting cut a new piece.
void FaceplateKnob::wantPieces (PanelPieces* panel, const std::vector<juce::Rectangle<float>>& areas, float grownBy) const
{
    if (panel != nullptr)
        for (const auto& area : areas)
            panel->want (PanelPieces::pixelsCovering (area.expanded (grownBy), assetScale));
}

// Names the panels the current legend draws from, so that their pieces can be cut before painting
// asks for them: the alternate panel for its patches, and the lit panel only if there are marks to
// light.
void FaceplateKnob::addPanelsInUse (std::vector<PanelPieces*>& panels) const
{
    if (activeAlternate() != nullptr)
        panels.push_back (altPanels[(size_t) legendIndex]);

    if (! activeLabels().empty())
        panels.push_back (litPanels[(size_t) legendIndex]);
}

// An index without a legend falls back to the base one, while the new parameter is bound in either
// case. Parameter and index must be set first, as the name and the spoken description are derived
// from them.
void FaceplateKnob::setLegend (int index, juce::RangedAudioParameter& newParameter)
{
    parameter = &newParameter;
    legendIndex = (index >= 1 && index <= 4 && definition.alternates[(size_t) index - 1].has_value()) ? index : 0;
    setName (legendIndex == 0 ? definition.param : definition.alternates[(size_t) legendIndex - 1]->param);
    describeForScreenReaders();
    // A negative value marks the wheel position as unset, so the next wheel event starts from
    // where the newly bound knob stands.
    wheelProportion = -1.0;
    repaint();
}

void FaceplateKnob::describeForScreenReaders()
{
    // Announced as what the knob turns now ("Filter Sensitivity"), then as printed ("Sens knob").
    const auto* alternate = activeAlternate();
    const auto printed = alternate != nullptr ? alternate->name : definition.name;

    setTitle (parameter->getName (64));
    setDescription (printed.isNotEmpty() ? spokenName (printed) + " knob" : juce::String());

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
}

std::unique_ptr<juce::AccessibilityHandler> FaceplateKnob::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibility> (*this);
}

juce::String FaceplateKnob::spokenValue()
{
    return getTextFromValue (getValue());
}

// Overridden so that text made from a value carries the unit of the parameter bound at that
// moment; spokenValue() relies on it.
juce::String FaceplateKnob::getTextFromValue (double value)
{
    return withUnit (*parameter, juce::Slider::getTextFromValue (value));
}

// Builds the knob's own two entries and, where the editor has a host context with a menu for this
// parameter, adds the host's entries after a separator. The entries do nothing once the knob is
// gone, but they hold the parameter by plain pointer, so it must outlive the menu.
juce::PopupMenu FaceplateKnob::createContextMenu()
{
    // The menu stays with the parameter it was opened for, should the mode re-bind the knob meanwhile.
    auto* target = parameter;
    const juce::Component::SafePointer<FaceplateKnob> safeKnob (this);

    juce::PopupMenu menu;
    menu.addItem (juce::String::fromUTF8 ("Enter value\xe2\x80\xa6"), [safeKnob, target] {
        if (safeKnob != nullptr)
            safeKnob->openValueEntry (*target);
    });
    menu.addItem ("Default", [safeKnob, target] {
        if (safeKnob != nullptr)
            returnToDefault (*target);
    });

    const auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* context = editor != nullptr ? editor->getHostContext() : nullptr;

    if (context == nullptr)
        return menu;

    // Shared ownership lets the host's menu outlive this function: the items are chosen later,
    // after the local pointer has gone.
    const std::shared_ptr<juce::HostProvidedContextMenu> hostMenu = context->getContextMenuForParameter (target);

    if (hostMenu == nullptr)
        return menu;

    const auto hostItems = keepingAlive (hostMenu->getEquivalentPopupMenu(), hostMenu);

    if (hostItems.getNumItems() > 0)
    {
        menu.addSeparator();

        for (juce::PopupMenu::MenuItemIterator it (hostItems); it.next();)
            menu.addItem (it.getItem());
    }

    return menu;
}

// Returns as soon as the window is shown; the answer arrives later in the callback. The parameter
// is passed in, not read from the knob, so a change of legend while the window is open does not
// redirect the entry.
void FaceplateKnob::openValueEntry (juce::RangedAudioParameter& target)
{
    auto* window = new juce::AlertWindow ("Enter value", target.getName (64) + ":", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("value", withUnit (target, target.getText (target.getValue(), 0)), {});
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The framework answers before it deletes the dismissed window, so the text is still there.
    const juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    const juce::Component::SafePointer<FaceplateKnob> safeKnob (this);
    auto* targetParameter = &target;
    // The final true hands the window to the modal manager, which deletes it on dismissal. That is
    // why it is created with a plain new and watched through a safe pointer.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, safeKnob, targetParameter] (int result) {
                                 if (result == 1 && safeWindow != nullptr && safeKnob != nullptr)
                                     enterValue (*targetParameter, safeWindow->getTextEditorContents ("value"));
                             }),
                             true);

    // Typing replaces the value shown, from the first key.
    if (auto* field = window->getTextEditor ("value"))
    {
        field->setExplicitFocusOrder (1);
        field->selectAll();
        field->grabKeyboardFocus();
    }
}

// Blank text leaves the value alone and opens no gesture. Other text is parsed by the parameter
// into a normalised value, which is clamped so that an entry beyond the range lands on its end.
void FaceplateKnob::enterValue (juce::RangedAudioParameter& target, const juce::String& text)
{
    if (text.trim().isEmpty())
        return;

    target.beginChangeGesture();
    target.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, target.getValueForText (text.trim())));
    target.endChangeGesture();
}

// Goes straight to the parameter given, which may no longer be the one the knob turns; the begin
// and end calls let the host treat the reset as one edit.
void FaceplateKnob::returnToDefault (juce::RangedAudioParameter& target)
{
    target.beginChangeGesture();
    target.setValueNotifyingHost (target.getDefaultValue());
    target.endChangeGesture();
}

// Null means the base legend is showing, and callers then use the definition's own fields. The
// pointer leads into this knob's definition, so it must not be kept beyond the knob's life.
const FaceplateLayout::AlternateLegend* FaceplateKnob::activeAlternate() const
{
    if (legendIndex >= 1 && legendIndex <= 4 && definition.alternates[(size_t) legendIndex - 1].has_value())
        return &*definition.alternates[(size_t) legendIndex - 1];

    return nullptr;
}

const std::vector<juce::Rectangle<float>>& FaceplateKnob::activeLabels() const
{
    if (const auto* alternate = activeAlternate())
        return alternate->labels;

    return definition.labels;
}

bool FaceplateKnob::isActiveReversed() const
{
    if (const auto* alternate = activeAlternate())
        return alternate->reversed;

    return definition.reversed;
}

// Converts to what the panel shows: on a reversed legend a slider proportion of 0.25 is displayed
// at 0.75. Taking the result from 1 again leads back, which is how the mouse and wheel code
// returns to slider proportions.
float FaceplateKnob::getDisplayProportion()
{
    const auto p = (float) valueToProportionOfLength (getValue());
    return isActiveReversed() ? 1.0f - p : p;
}

// Derives a mark's display proportion from where it is printed around the knob. A mark directly to
// the right is at 90 degrees, giving (90 + 135) / 270, about 0.83. Marks in the gap at the bottom
// clamp to the nearer end of the sweep, and an index out of range gives 0.
float FaceplateKnob::labelValue (int label) const
{
    const auto& labels = activeLabels();
    if (label < 0 || label >= (int) labels.size())
        return 0.0f;

    const auto c = labels[(size_t) label].getCentre();
    // Screen y grows downward, so it is negated to make up the zero direction and clockwise
    // positive.
    const auto angle = juce::radiansToDegrees (std::atan2 (c.x - definition.centre.x, -(c.y - definition.centre.y)));
    return juce::jlimit (0.0f, 1.0f, (angle - sweepStartDegrees) / sweepDegrees);
}

int FaceplateKnob::findLabelAt (juce::Point<float> localPoint) const
{
    const auto p = localPoint + origin;
    const auto& labels = activeLabels();
    int best = -1;
    float bestScore = 0.0f;

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto edgeDistance = distanceToRectangle (labels[i], p);
        if (edgeDistance > labelReach)
            continue;

        // The edge distance decides; the small share of the centre distance settles overlaps. For
        // a point inside two marks with centres 10 and 4 away, the scores are 0.10 and 0.04 and
        // the second wins.
        const auto score = edgeDistance + 0.01f * p.getDistanceFrom (labels[i].getCentre());
        if (best < 0 || score < bestScore)
        {
            best = (int) i;
            bestScore = score;
        }
    }

    return best;
}

// Compares in display proportions, so reversed legends need no special case. With a tie the
// earlier mark stays lit; without marks the result is -1.
int FaceplateKnob::nearestMark()
{
    const auto count = (int) activeLabels().size();
    if (count == 0)
        return -1;

    const auto proportion = getDisplayProportion();
    int nearest = 0;

    for (int i = 1; i < count; ++i)
        if (std::abs (labelValue (i) - proportion) < std::abs (labelValue (nearest) - proportion))
            nearest = i;

    return nearest;
}

// The bounds are a rectangle around knob and marks; refusing the empty parts lets clicks there
// reach whatever lies behind.
bool FaceplateKnob::hitTest (int x, int y)
{
    const auto p = juce::Point<float> ((float) x, (float) y);
    return p.getDistanceFrom (localCentre) <= 1.45f * definition.hitRadius || findLabelAt (p) >= 0;
}

// Takes a slider proportion, so callers working in display proportions must undo the reversal
// first. The notification is synchronous so that listeners run before the gesture is closed.
void FaceplateKnob::setProportionWithGesture (double proportion)
{
    parameter->beginChangeGesture();
    setValue (proportionOfLengthToValue (proportion), juce::sendNotificationSync);
    parameter->endChangeGesture();
}

void FaceplateKnob::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (findLabelAt (e.position) >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    juce::Slider::mouseMove (e);
}

void FaceplateKnob::mouseDown (const juce::MouseEvent& e)
{
    // Both flags record how this press began, because mouseDrag() and mouseUp() must leave out the
    // slider's own handling whenever it is left out here.
    labelClick = false;
    menuClick = e.mods.isPopupMenu();

    // The right button opens the knob's menu and neither turns the knob nor jumps to a mark.
    if (menuClick)
    {
        if (isEnabled() && showMenu)
            showMenu (createContextMenu());

        return;
    }

    const auto label = findLabelAt (e.position);

    // A lone mark offers nothing to jump between, so a press on it starts an ordinary drag.
    if (label >= 0 && isEnabled() && ! e.mods.isRightButtonDown() && activeLabels().size() >= 2)
    {
        labelClick = true;
        const auto v = labelValue (label);
        setProportionWithGesture (isActiveReversed() ? 1.0 - v : v);
        return;
    }

    // The drag keeps its own unsnapped proportion. Reading the slider back on every move would
    // lose movements too small to reach its next step.
    dragProportion = valueToProportionOfLength (getValue());
    lastMouse = e.position;
    juce::Slider::mouseDown (e);
}

void FaceplateKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (labelClick || menuClick || ! isEnabled() || e.mods.isRightButtonDown())
        return;

    // Upward and rightward movement add up, measured since the last event. Pressing or releasing
    // Shift in mid-drag therefore changes only the speed from there on and causes no jump.
    const auto delta = (lastMouse.y - e.position.y) + (e.position.x - lastMouse.x);
    lastMouse = e.position;

    const auto travel = dragUnitsForFullSweep * (e.mods.isShiftDown() ? 5.0f : 1.0f);
    // Clamping the running value makes the knob respond at once when the mouse turns back after
    // overshooting an end.
    dragProportion = juce::jlimit (0.0, 1.0, dragProportion + (isActiveReversed() ? -delta : delta) / travel);
    setValue (proportionOfLengthToValue (dragProportion), juce::sendNotificationSync);
}

// The slider sees a release only for a press it was given, which keeps its drag start and end
// paired.
void FaceplateKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! labelClick && ! menuClick)
        juce::Slider::mouseUp (e);

    labelClick = false;
}

void FaceplateKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled() && ! e.mods.isPopupMenu())
        juce::Slider::mouseDoubleClick (e);
}

// Works in display proportions, so a given wheel direction turns the cap the same way on normal
// and reversed legends. The axis with the larger movement counts, and each event is a gesture of
// its own.
void FaceplateKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;

    // Re-synchronise whenever something else (a drag, the host, a preset) moved the knob.
    const auto shown = (double) getDisplayProportion();
    if (wheelProportion < 0.0 || std::abs (wheelProportion - shown) > 0.02)
        wheelProportion = shown;

    // A delta of 0.1 moves the knob by 0.06 of its sweep.
    wheelProportion = juce::jlimit (0.0, 1.0, wheelProportion + (double) delta * 0.6);
    setProportionWithGesture (isActiveReversed() ? 1.0 - wheelProportion : wheelProportion);
}

// Steps the parameter's normalised value directly, so up and right raise the value whichever way
// the legend runs. Keys other than the arrows return false and stay available to others.
bool FaceplateKnob::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto raise = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto lower = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;

    if (! raise && ! lower)
        return false;

    // With 2 to 63 steps a press moves one whole step, for example 0.25 with five choices, and
    // Shift has no effect. Otherwise it moves 0.02, or 0.004 with Shift.
    const auto steps = parameter->getNumSteps();
    const auto stepped = steps >= 2 && steps <= 63;
    auto step = stepped ? 1.0f / (float) (steps - 1) : 0.02f;
    if (! stepped && key.getModifiers().isShiftDown())
        step /= 5.0f;

    const auto current = parameter->getValue();
    const auto newValue = atLeastOneLegalStep (*parameter, current, juce::jlimit (0.0f, 1.0f, current + (raise ? step : -step)), raise);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (newValue);
    parameter->endChangeGesture();
    return true;
}

void FaceplateKnob::focusGained (FocusChangeType cause)
{
    // The ring appears only when focus came by the Tab key, so clicking the knob does not bring it
    // up.
    showFocusRing = cause == focusChangedByTabKey;
    repaint();
}

void FaceplateKnob::focusLost (FocusChangeType)
{
    showFocusRing = false;
    repaint();
}

void FaceplateKnob::drawPanelArea (juce::Graphics& g, PanelPieces* panel, juce::Rectangle<float> area) const
{
    if (panel == nullptr)
        return;

    const auto* piece = panel->find (PanelPieces::pixelsCovering (area, assetScale));

    if (piece == nullptr)
        return;

    // Panel pixels are scaled to design units and then shifted by origin. With an asset scale of
    // 2, a piece at pixel (300, 400) belongs at (150, 200), which is (10, 20) in a knob whose
    // origin is (140, 180). The piece's own position is used because clipping may have moved its
    // corner.
    const auto transform = juce::AffineTransform::scale (1.0f / assetScale)
                               .translated ((float) piece->position.x / assetScale - origin.x, (float) piece->position.y / assetScale - origin.y);
    g.drawImageTransformed (piece->image, transform);
}

// The order is the layering: patches replace the printed legend, the lit mark goes over them, then
// come the focus ring, the cap and last the light, which is centred on the knob but does not turn
// with it.
void FaceplateKnob::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (const auto* alternate = activeAlternate())
        for (const auto& patch : alternate->patches)
            drawPanelArea (g, altPanels[(size_t) legendIndex], patch);

    if (const auto mark = nearestMark(); mark >= 0)
        drawPanelArea (g, litPanels[(size_t) legendIndex], activeLabels()[(size_t) mark].expanded (markGlow));

    if (showFocusRing && hasKeyboardFocus (false))
    {
        const auto diameter = 2.11f * definition.hitRadius;
        g.setColour (juce::Colour (FaceplateLookAndFeel::focusMarkColour));
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (localCentre), std::max (1.5f, 0.06f * definition.hitRadius));
    }

    if (capImage.isValid())
        paintCap (g);

    if (lightImage.isValid())
    {
        const auto s = definition.scale / assetScale;
        g.drawImageTransformed (lightImage, juce::AffineTransform::translation (-(float) lightImage.getWidth() * 0.5f, -(float) lightImage.getHeight() * 0.5f)
                                                .scaled (s)
                                                .translated (localCentre));
    }
}

void FaceplateKnob::paintCap (juce::Graphics& g)
{
    const auto s = definition.scale;
    const auto c = localCentre;

    paintCapShadows (g, c, s);

    const auto angle = juce::degreesToRadians (getDisplayProportion() * sweepDegrees + sweepStartDegrees);
    // The image's centre is moved to zero before scaling and rotating; otherwise the cap would
    // swing around its corner. At half travel the angle is 0 and the image stands upright.
    g.drawImageTransformed (capImage, juce::AffineTransform::translation (-(float) capImage.getWidth() * 0.5f, -(float) capImage.getHeight() * 0.5f)
                                          .scaled (s / assetScale)
                                          .rotated (angle)
                                          .translated (c));

    // Rim highlights: the fixed light from the upper left catching the cap's two edges.
    auto ring = [&g, c] (float radius, float lineWidth, float alpha) {
        // Eighteen short arcs cover -115 to 25 degrees, since each stroke has a single opacity.
        // The squared cosine peaks at -45, the upper left, and falls to nothing 70 degrees to
        // either side.
        for (int k = 0; k < 18; ++k)
        {
            const auto from = -115.0f + (float) k * 140.0f / 18.0f;
            const auto to = from + 140.0f / 18.0f;
            const auto middle = (from + to) * 0.5f;
            const auto shade = std::cos (juce::degreesToRadians ((middle + 45.0f) * 90.0f / 70.0f));
            const auto a = alpha * std::max (0.0f, shade * shade);

            juce::Path arc;
            arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians (from), juce::degreesToRadians (to), true);
            g.setColour (juce::Colours::white.withAlpha (a));
            // Butt ends stop each arc at its limit; longer caps would overlap the neighbours and
            // show as brighter spots in the translucent line.
            g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
    };

    // The outer line keeps its width and its 0.6 inset at every knob size, while the inner one
    // scales: at a scale of 0.5 the radii are 21.4 and 18.05, and the widths 1 and 0.65.
    ring (44.0f * s - 0.6f, 1.0f, 0.14f);
    ring (36.1f * s, 1.3f * s, 0.24f);
}
