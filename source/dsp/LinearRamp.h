#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Single-precision linear ramp for gains and mixes that must land exactly on their target. */
using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
