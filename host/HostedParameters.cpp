/*
 * Reaches a hosted Hestrel instance's parameters by the plug-in's own IDs, whichever format hosts
 * it. findParameter() matches the IDs that JUCE's VST3 and LV2 hosts report, and falls back to the
 * display name. The setters and getters build on it, converting plain values through a range that
 * follows each format's own 0..1 mapping.
 */
#include "HostedParameters.h"

#include <HestrelIdentity.h>

#include <cmath>
#include <limits>

namespace
{
    /** How a hosted parameter maps its plain range to 0..1: VST3 hands on the plug-in's own
        mapping (with its skew and step); JUCE's LV2 host maps the range the Turtle declares
        linearly.
    */
    juce::NormalisableRange<float> hostedRange (juce::AudioPluginInstance& instance, const ParameterDefinition& definition)
    {
        // The format is told apart by the name in the instance's description.
        if (instance.getPluginDescription().pluginFormatName == "LV2")
            return { definition.minimum, definition.maximum };

        return { definition.minimum, definition.maximum, definition.interval, definition.skew };
    }
}

bool HestrelHost::isParameterID (const juce::String& parameterID) noexcept
{
    return findParameterDefinition (parameterID.toRawUTF8()) != nullptr;
}

juce::String HestrelHost::listParameterIDs()
{
    juce::StringArray ids;

    // Lists the IDs in the order of hestrelParameters.
    for (const auto& parameter : hestrelParameters)
        ids.add (parameter.parameterID);

    return ids.joinIntoString (", ");
}

juce::String HestrelHost::getVst3ParameterID (const juce::String& parameterID)
{
    // Clearing the top bit keeps the value non-negative, so the text is the decimal form of a
    // positive 31-bit number.
    const auto hash = (juce::uint32) parameterID.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

juce::String HestrelHost::getLv2ParameterID (const juce::String& parameterID)
{
    // For an ID "x" this gives "des:" + the plug-in URI + ":x".
    return "des:" + juce::String (hestrelLv2Uri) + ":" + parameterID;
}

juce::AudioProcessorParameter* HestrelHost::findParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    const auto* identity = findParameterDefinition (parameterID.toRawUTF8());

    if (identity == nullptr)
        return nullptr;

    const auto vst3ID = getVst3ParameterID (parameterID);
    const auto lv2ID = getLv2ParameterID (parameterID);
    // Keeps the first parameter whose name matches. It is returned only when no parameter matched
    // by ID, so an ID match always wins.
    juce::AudioProcessorParameter* byName = nullptr;

    for (auto* parameter : instance.getParameters())
    {
        // Only hosted parameters carry an ID string. Each is compared with the VST3 form, the LV2
        // form and the raw plug-in ID.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == vst3ID || hosted->getParameterID() == lv2ID
                || hosted->getParameterID() == parameterID)
                return parameter;

        // getName (100) allows names of up to 100 characters, so a longer display name would not
        // match.
        if (byName == nullptr && parameter->getName (100) == identity->displayName)
            byName = parameter;
    }

    return byName;
}

bool HestrelHost::setParameterFromText (juce::AudioPluginInstance& instance, const juce::String& parameterID, const juce::String& text)
{
    auto* parameter = findParameter (instance, parameterID);

    if (parameter == nullptr)
        return false;

    // getValueForText() returns a normalised value, and setValueNotifyingHost() hands it on as the
    // user's change.
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

juce::String HestrelHost::getParameterText (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    auto* parameter = findParameter (instance, parameterID);
    return parameter != nullptr ? parameter->getText (parameter->getValue(), 100) : juce::String();
}

bool HestrelHost::setParameterValue (juce::AudioPluginInstance& instance, const juce::String& parameterID, float plainValue)
{
    auto* parameter = findParameter (instance, parameterID);

    // A NaN is refused before clamping, since it would survive jlimit() and reach the conversion.
    if (parameter == nullptr || std::isnan (plainValue))
        return false;

    const auto range = hostedRange (instance, getParameterDefinition (parameterID.toRawUTF8()));
    // Clamping first keeps the normalised value within 0..1. The plug-in applies its own step.
    parameter->setValueNotifyingHost (range.convertTo0to1 (juce::jlimit (range.start, range.end, plainValue)));
    return true;
}

float HestrelHost::getParameterValue (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    auto* parameter = findParameter (instance, parameterID);

    if (parameter == nullptr)
        return std::numeric_limits<float>::quiet_NaN();

    const auto& definition = getParameterDefinition (parameterID.toRawUTF8());
    const juce::NormalisableRange<float> steps { definition.minimum, definition.maximum, definition.interval, definition.skew };
    // A linear LV2 range does not snap, and converting back may land between steps. Snapping with
    // the plug-in's full range returns a value on a legal step.
    return steps.snapToLegalValue (hostedRange (instance, definition).convertFrom0to1 (parameter->getValue()));
}
