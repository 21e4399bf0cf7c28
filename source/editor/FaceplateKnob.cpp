#include "editor/FaceplateKnob.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float sweepDegrees = 270.0f;
constexpr float sweepStartDegrees = -135.0f;

// A lit mark is drawn from the lit panel with its glow, which reaches this far beyond the mark.
constexpr float markGlow = 2.0f;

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
            const juce::Slider::ScopedDragNotification gesture (knob);
            knob.setValue (newValue, juce::sendNotificationSync);
        }

        AccessibleValueRange getRange() const override
        {
            const auto step = knob.getInterval() > 0.0 ? knob.getInterval() : (knob.getMaximum() - knob.getMinimum()) * 0.01;
            return { { knob.getMinimum(), knob.getMaximum() }, step };
        }

        FaceplateKnob& knob;
    };
};

/** A key's move from current to target (both normalised), made long enough to reach the next legal
    value that way when the parameter would snap target straight back to where it stands: a fine
    step smaller than one step of the parameter must still turn it by that step. */
float atLeastOneLegalStep (const juce::RangedAudioParameter& parameter, float current, float target, bool raise)
{
    const auto standing = parameter.convertFrom0to1 (current);

    if (parameter.convertFrom0to1 (target) != standing)
        return target;

    auto far = raise ? 1.0f : 0.0f;

    if (parameter.convertFrom0to1 (far) == standing)
        return current;

    // The next legal value lies between target and the end of the travel: halve the distance to it
    // until it is found to float precision.
    auto near = target;

    for (int i = 0; i < 32 && std::abs (far - near) > std::numeric_limits<float>::epsilon(); ++i)
    {
        const auto middle = 0.5f * (near + far);
        (parameter.convertFrom0to1 (middle) == standing ? near : far) = middle;
    }

    return parameter.convertTo0to1 (parameter.convertFrom0to1 (far));
}
} // namespace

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

    const auto bounds = area.getSmallestIntegerContainer();
    setBounds (bounds);
    origin = bounds.getPosition().toFloat();
    localCentre = definition.centre - origin;
}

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

void FaceplateKnob::wantPieces (PanelPieces* panel, const std::vector<juce::Rectangle<float>>& areas, float grownBy) const
{
    if (panel != nullptr)
        for (const auto& area : areas)
            panel->want (PanelPieces::pixelsCovering (area.expanded (grownBy), assetScale));
}

void FaceplateKnob::addPanelsInUse (std::vector<PanelPieces*>& panels) const
{
    if (activeAlternate() != nullptr)
        panels.push_back (altPanels[(size_t) legendIndex]);

    if (! activeLabels().empty())
        panels.push_back (litPanels[(size_t) legendIndex]);
}

void FaceplateKnob::setLegend (int index, juce::RangedAudioParameter& newParameter)
{
    parameter = &newParameter;
    legendIndex = (index >= 1 && index <= 4 && definition.alternates[(size_t) index - 1].has_value()) ? index : 0;
    setName (legendIndex == 0 ? definition.param : definition.alternates[(size_t) legendIndex - 1]->param);
    describeForScreenReaders();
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
    // Texts with their own unit ("1.50 Hz") stay as they are; plain numbers take the parameter's
    // unit ("80" becomes "80%", "0.0" becomes "0.0 dB").
    const auto text = getTextFromValue (getValue());
    const auto unit = parameter->getLabel();

    if (unit.isEmpty() || text.endsWith (unit))
        return text;

    return text + (unit == "%" ? "" : " ") + unit;
}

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

float FaceplateKnob::getDisplayProportion()
{
    const auto p = (float) valueToProportionOfLength (getValue());
    return isActiveReversed() ? 1.0f - p : p;
}

float FaceplateKnob::labelValue (int label) const
{
    const auto& labels = activeLabels();
    if (label < 0 || label >= (int) labels.size())
        return 0.0f;

    const auto c = labels[(size_t) label].getCentre();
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

        const auto score = edgeDistance + 0.01f * p.getDistanceFrom (labels[i].getCentre());
        if (best < 0 || score < bestScore)
        {
            best = (int) i;
            bestScore = score;
        }
    }

    return best;
}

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

bool FaceplateKnob::hitTest (int x, int y)
{
    const auto p = juce::Point<float> ((float) x, (float) y);
    return p.getDistanceFrom (localCentre) <= 1.45f * definition.hitRadius || findLabelAt (p) >= 0;
}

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
    labelClick = false;
    const auto label = findLabelAt (e.position);

    if (label >= 0 && isEnabled() && ! e.mods.isRightButtonDown() && activeLabels().size() >= 2)
    {
        labelClick = true;
        const auto v = labelValue (label);
        setProportionWithGesture (isActiveReversed() ? 1.0 - v : v);
        return;
    }

    dragProportion = valueToProportionOfLength (getValue());
    lastMouse = e.position;
    juce::Slider::mouseDown (e);
}

void FaceplateKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (labelClick || ! isEnabled() || e.mods.isRightButtonDown())
        return;

    const auto delta = (lastMouse.y - e.position.y) + (e.position.x - lastMouse.x);
    lastMouse = e.position;

    const auto travel = dragUnitsForFullSweep * (e.mods.isShiftDown() ? 5.0f : 1.0f);
    dragProportion = juce::jlimit (0.0, 1.0, dragProportion + (isActiveReversed() ? -delta : delta) / travel);
    setValue (proportionOfLengthToValue (dragProportion), juce::sendNotificationSync);
}

void FaceplateKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! labelClick)
        juce::Slider::mouseUp (e);

    labelClick = false;
}

void FaceplateKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled())
        juce::Slider::mouseDoubleClick (e);
}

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

    wheelProportion = juce::jlimit (0.0, 1.0, wheelProportion + (double) delta * 0.6);
    setProportionWithGesture (isActiveReversed() ? 1.0 - wheelProportion : wheelProportion);
}

bool FaceplateKnob::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto raise = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto lower = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;

    if (! raise && ! lower)
        return false;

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

    const auto transform = juce::AffineTransform::scale (1.0f / assetScale)
                               .translated ((float) piece->position.x / assetScale - origin.x, (float) piece->position.y / assetScale - origin.y);
    g.drawImageTransformed (piece->image, transform);
}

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
        g.setColour (juce::Colour (0xffffc65a));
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

    auto shadow = [&g] (juce::Point<float> centre, float inner, float outer, float alpha) {
        juce::ColourGradient gradient (juce::Colours::black.withAlpha (alpha), centre, juce::Colours::transparentBlack,
                                       centre.translated (outer, 0.0f), true);
        gradient.addColour (inner / outer, juce::Colours::black.withAlpha (alpha));
        gradient.addColour ((inner + 0.45f * (outer - inner)) / outer, juce::Colours::black.withAlpha (0.35f * alpha));
        g.setGradientFill (gradient);
        g.fillEllipse (juce::Rectangle<float> (2.0f * outer, 2.0f * outer).withCentre (centre));
    };

    shadow (c.translated (3.5f * s, 10.0f * s), 0.8f * 37.0f * s, 1.6f * 37.0f * s, 0.5f);
    shadow (c.translated (0.5f * s, 2.0f * s), 0.95f * 37.0f * s, 1.14f * 37.0f * s, 0.7f);

    const auto angle = juce::degreesToRadians (getDisplayProportion() * sweepDegrees + sweepStartDegrees);
    g.drawImageTransformed (capImage, juce::AffineTransform::translation (-(float) capImage.getWidth() * 0.5f, -(float) capImage.getHeight() * 0.5f)
                                          .scaled (s / assetScale)
                                          .rotated (angle)
                                          .translated (c));

    // Rim highlights: the fixed light from the upper left catching the cap's two edges.
    auto ring = [&g, c] (float radius, float lineWidth, float alpha) {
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
            g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
    };

    ring (44.0f * s - 0.6f, 1.0f, 0.14f);
    ring (36.1f * s, 1.3f * s, 0.24f);
}
