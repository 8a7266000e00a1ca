#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A hosted Hestrel instance's parameters, reached by the plug-in's own parameter IDs. */
namespace HestrelHost
{
    /** True for the ID of one of the plug-in's parameters. */
    bool isParameterID (const juce::String& parameterID) noexcept;

    /** The plug-in's parameter IDs, in the host's order, joined with ", " (for messages). */
    juce::String listParameterIDs();

    /** The numeric ID that JUCE's VST3 wrapper gives a parameter: the hash of its ID string with
        the top bit cleared. A hosted instance reports it as the parameter's ID.
    */
    juce::String getVst3ParameterID (const juce::String& parameterID);

    /** The ID that JUCE's LV2 host reports for a parameter: "des:" before the URI that JUCE's
        LV2 wrapper gives it, the plug-in's URI and the parameter ID joined by a colon.
    */
    juce::String getLv2ParameterID (const juce::String& parameterID);

    /** The hosted parameter with this plug-in ID (through the VST3 ID or LV2 URI derived from it,
        or its display name), or nullptr for an ID the plug-in does not have.
    */
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance&, const juce::String& parameterID);

    /** Sets a parameter from text as a knob's value box does: the parameter's own text-to-value,
        then the value handed on as the user's change. False when there is no such parameter.
    */
    bool setParameterFromText (juce::AudioPluginInstance&, const juce::String& parameterID, const juce::String& text);

    /** Sets a parameter to a plain value in its own units (ms, dB, %), clamped to its range; the
        plug-in snaps it to its step. False when there is no such parameter.
    */
    bool setParameterValue (juce::AudioPluginInstance&, const juce::String& parameterID, float plainValue);

    /** The parameter's current plain value in its own units, or NaN when there is no such parameter. */
    float getParameterValue (juce::AudioPluginInstance&, const juce::String& parameterID);

    /** The parameter's current value as the plug-in writes it, or an empty string. */
    juce::String getParameterText (juce::AudioPluginInstance&, const juce::String& parameterID);
}
