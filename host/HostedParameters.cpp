#include "HostedParameters.h"

#include <HestrelIdentity.h>

bool HestrelHost::isParameterID (const juce::String& parameterID) noexcept
{
    return findParameterDefinition (parameterID.toRawUTF8()) != nullptr;
}

juce::String HestrelHost::listParameterIDs()
{
    juce::StringArray ids;

    for (const auto& parameter : hestrelParameters)
        ids.add (parameter.parameterID);

    return ids.joinIntoString (", ");
}

juce::String HestrelHost::getVst3ParameterID (const juce::String& parameterID)
{
    const auto hash = (juce::uint32) parameterID.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

juce::String HestrelHost::getLv2ParameterID (const juce::String& parameterID)
{
    return "des:" + juce::String (hestrelLv2Uri) + ":" + parameterID;
}

juce::AudioProcessorParameter* HestrelHost::findParameter (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    const auto* identity = findParameterDefinition (parameterID.toRawUTF8());

    if (identity == nullptr)
        return nullptr;

    const auto vst3ID = getVst3ParameterID (parameterID);
    const auto lv2ID = getLv2ParameterID (parameterID);
    juce::AudioProcessorParameter* byName = nullptr;

    for (auto* parameter : instance.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == vst3ID || hosted->getParameterID() == lv2ID
                || hosted->getParameterID() == parameterID)
                return parameter;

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

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

juce::String HestrelHost::getParameterText (juce::AudioPluginInstance& instance, const juce::String& parameterID)
{
    auto* parameter = findParameter (instance, parameterID);
    return parameter != nullptr ? parameter->getText (parameter->getValue(), 100) : juce::String();
}
