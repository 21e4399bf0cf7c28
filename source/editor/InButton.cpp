/*
 * Draws the lamp button entirely from vector shapes and handles its keyboard and mouse reach. The
 * owner sets the lamp level from outside; painting combines it with the toggle state through
 * drawnLamp, so a button that is off stays dark at any level. The focus callbacks record whether
 * the Tab key brought the focus, and that one flag decides both the focus frame and whether Space
 * works.
 */
#include "editor/InButton.h"

#include "editor/FaceplateLookAndFeel.h"

namespace
{
juce::Path roundedBox (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}
} // namespace

InButton::InButton (juce::Rectangle<float> bodyArea) : body (bodyArea)
{
}

void InButton::setLampLevel (float level)
{
    // The level becomes an alpha when painting, hence the clamp. Nothing is repainted here:
    // whoever changes the level calls repaint.
    lampLevel = juce::jlimit (0.0f, 1.0f, level);
}

void InButton::focusGained (FocusChangeType cause)
{
    showFocusRing = cause == focusChangedByTabKey;
    juce::ToggleButton::focusGained (cause);
}

void InButton::focusLost (FocusChangeType cause)
{
    showFocusRing = false;
    juce::ToggleButton::focusLost (cause);
}

bool InButton::keyPressed (const juce::KeyPress& key)
{
    // Space only once the keyboard brought the focus: after a click it stays the host's (its transport).
    if (key.isKeyCode (juce::KeyPress::spaceKey) && ! key.getModifiers().isAnyModifierKeyDown() && isEnabled() && showsFocusMark())
    {
        triggerClick();
        // Returning true consumes the key, so it does not travel on to the parent components or
        // the host.
        return true;
    }

    return juce::ToggleButton::keyPressed (key);
}

bool InButton::hitTest (int x, int y)
{
    return body.expanded (clickReach).contains ((float) x, (float) y);
}

void InButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // Every measure scales with the body, so a smaller button keeps the 40-unit button's proportions.
    const auto k = juce::jlimit (0.3f, 1.0f, body.getWidth() / 40.0f);
    // For a 20-unit body k is 0.5, so the bezel is 1 unit wide and the face's corners have radius
    // 1.5.
    const auto face = body.reduced (2.0f * k);
    const auto lamp = drawnLamp();

    // Drawn before the bezel, which covers the middle and leaves the halo showing around it.
    if (lamp > 0.0f)
        juce::DropShadow (juce::Colour (0xff50a5ff).withAlpha (0.65f * lamp), juce::roundToInt (16.0f * k), {})
            .drawForPath (g, roundedBox (body.expanded (5.0f * k), 10.0f * k));

    g.setColour (juce::Colour (0xffaeb4bd));
    g.fillRoundedRectangle (body, 5.0f * k);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff37486a), face.getY(), juce::Colour (0xff1c293f), face.getBottom()));
    g.fillRoundedRectangle (face, 3.0f * k);

    {
        // The face sits below the bezel: shade from its top edge and soft inner rims.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (roundedBox (face, 3.0f * k));

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.6f), face.getY(), juce::Colours::transparentBlack,
                                                           face.getY() + 7.0f * k));
        g.fillRect (face.withHeight (7.0f * k));

        for (int i = 0; i < 4; ++i)
        {
            // Four rims, each one k further in, fade out with alphas of about 0.16, 0.12, 0.08 and
            // 0.04.
            const auto inset = (float) i * k + 0.5f;
            g.setColour (juce::Colours::black.withAlpha ((1.0f - 0.25f * (float) i) * 0.1625f));
            g.drawRoundedRectangle (face.reduced (inset).translated (0.0f, k), std::max (0.5f, 3.0f * k - (float) i * k), k);
        }
    }

    if (lamp > 0.0f)
    {
        // The layer fades the glow and its rims as one picture, so overlapping strokes do not add
        // up differently at half brightness.
        g.beginTransparencyLayer (lamp);

        const juce::Point<float> centre (face.getCentreX(), face.getY() + 0.4f * face.getHeight());
        // The centre lies at 40 % of the height, so the bottom corners are the farthest points and
        // the gradient reaches its last colour there.
        const auto radius = centre.getDistanceFrom (face.getBottomRight());
        juce::ColourGradient glow (juce::Colour (0xffdcf2ff), centre, juce::Colour (0xff1b5fd0), centre.translated (radius, 0.0f), true);
        glow.addColour (0.5, juce::Colour (0xff4aa3ff));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (face, 3.0f * k);

        for (int i = 0; i < 6; ++i)
        {
            const auto inset = (float) i * k + 0.5f;
            // Squaring makes the rim fall off quickly: alpha 0.224 at the edge, 0.056 at the
            // fourth stroke.
            const auto fade = 1.0f - (float) i / 6.0f;
            g.setColour (juce::Colours::white.withAlpha (fade * fade * 0.224f));
            g.drawRoundedRectangle (face.reduced (inset), std::max (0.5f, 3.0f * k - (float) i * k), k);
        }

        g.endTransparencyLayer();
    }

    if (shouldDrawButtonAsDown)
    {
        // Laid over the lamp as well, so a press darkens the face by about 18 % whether lit or
        // not.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (face, 3.0f * k);
    }

    if (showsFocusMark())
    {
        g.setColour (juce::Colour (FaceplateLookAndFeel::focusMarkColour));
        g.drawRoundedRectangle (body.expanded (focusRingRoom * k), 8.0f * k, 2.0f);
    }
}
