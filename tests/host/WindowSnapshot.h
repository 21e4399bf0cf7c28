#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Pictures of plug-in windows as they appear on the screen, and how close two of them are.

    A hosted editor embeds the plug-in's own native window, which the host's JUCE cannot paint
    into an Image, so the pixels are read back from the window system instead: through X11 on
    Linux, through GDI on Windows (and Wine). */
namespace WindowSnapshot
{
    /** The on-screen pixels of the client area of the component's desktop window, as an RGB image;
        an invalid image when the window cannot be read (not on the desktop, not fully on screen). */
    juce::Image capture (juce::Component& onDesktop);

    /** Opens the plug-in's editor in a desktop window of the given size (as far as the plug-in's
        size limits allow), with the mouse pointer away from it, and returns the window's picture
        once the plug-in has painted it and it has stayed the same over a few timer ticks of the
        message loop; an invalid image when the window cannot be read or its picture never settles. */
    juce::Image ofEditor (juce::AudioPluginInstance&, int width, int height);

    /** How far one picture is from another of the same size, over the red, green and blue channels. */
    struct Difference
    {
        bool sameSize = false;
        /** The mean of the absolute channel differences, in levels of 0 to 255. */
        double meanChannelDifference = 0.0;
        /** The share of pixels whose every channel is within closeTolerance levels of the same pixel in the other picture. */
        double shareOfClosePixels = 0.0;
        /** Pixels of either picture with no pixel within closeTolerance levels in the other one within
            searchRadius pixels: a changed legend, knob or typeface leaves them, text drawn a pixel
            or a few apart does not. */
        int unmatchedPixels = 0;
        /** The most unmatched pixels in one tile of tileSize by tileSize pixels. */
        int worstTileUnmatchedPixels = 0;
        int largestChannelDifference = 0;

        static constexpr int closeTolerance = 48;
        static constexpr int searchRadius = 4;
        static constexpr int tileSize = 32;
    };

    Difference compare (const juce::Image& picture, const juce::Image& reference);

    /** Whether two pictures show the same thing, allowing for the differences between platforms'
        text rasterisation and image decoders. */
    bool looksTheSame (const Difference&);

    juce::String describe (const Difference&);

    bool writePng (const juce::Image&, const juce::File&);
} // namespace WindowSnapshot
