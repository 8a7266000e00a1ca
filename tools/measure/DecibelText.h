#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A level, loudness or gain as the tools print it: one decimal and its unit ("-8.7 dB",
    "-23.1 LUFS").
*/
inline juce::String formatDecibels (double value, const char* unit)
{
    return juce::String (value, 1) + " " + unit;
}

/** A gain with its sign, so that a raise reads as one: "+9.9 dB", "-3.0 dB". */
inline juce::String formatSignedDecibels (double value, const char* unit)
{
    return (value >= 0.0 ? "+" : "") + formatDecibels (value, unit);
}

/** A measure that may not exist (no integrated loudness): "none" where it does not. */
inline juce::String formatDecibels (const std::optional<double>& value, const char* unit)
{
    return value ? formatDecibels (*value, unit) : juce::String ("none");
}
