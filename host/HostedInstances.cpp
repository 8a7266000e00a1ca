/*
 * Creates, prepares, lays out and saves hosted Hestrel instances, hiding where JUCE's LV2 host
 * behaves differently from its VST3 host. The free functions check the instance's format and take
 * the LV2 path where it needs one: fixing the rate and block size after creation, skipping a
 * needless prepare, keeping the stereo ports, and reaching the state blob through Lv2State.
 * Instances builds on them. load() checks the bundle, scans it, creates every instance and
 * verifies the parameters. prepare() then lays out and prepares each instance, and unload() or the
 * destructor releases and frees them. Every call runs on the message thread.
 */
#include "HostedInstances.h"

#include "HestrelBundle.h"
#include "HostedParameters.h"
#include "Lv2State.h"

#include <HestrelIdentity.h>

std::unique_ptr<juce::AudioPluginInstance> HestrelHost::createInstance (const juce::PluginDescription& description,
                                                                        double sampleRate, int blockSize, juce::String& error)
{
    // The format comes from the description, so one code path hosts either bundle through the
    // matching process-wide JUCE format.
    const auto format = getDescribedFormat (description);
    auto instance = getFormat (format).createInstanceFromDescription (description, sampleRate, blockSize, error);

    // JUCE's LV2 host keeps no record of what it instantiated the plug-in for; prepareToPlay() needs it.
    if (instance != nullptr && format == Format::lv2)
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);

    return instance;
}

bool HestrelHost::isLv2 (const juce::AudioPluginInstance& instance)
{
    return getDescribedFormat (instance.getPluginDescription()) == Format::lv2;
}

void HestrelHost::prepareToPlay (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    if (isLv2 (instance))
    {
        // An unchanged rate and block size mean the instance made by createInstance() is already
        // prepared. Returning here avoids a second instantiation, which would hold an extra
        // registry slot while the old plug-in still holds its own.
        if (instance.getSampleRate() == sampleRate && instance.getBlockSize() == blockSize)
            return;

        instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    }

    // A VST3 instance is always prepared. An LV2 instance is prepared only after its rate or block
    // size changed.
    instance.prepareToPlay (sampleRate, blockSize);
}

void HestrelHost::exchangeParameterChanges (juce::AudioPluginInstance& instance)
{
    if (! isLv2 (instance))
        return;

    // The buffer has zero samples, so no audio is rendered. Its channel count is the larger of the
    // input and output counts, and at least one, so the call still gets the channels it expects.
    // Only the parameter and state messages are exchanged.
    juce::AudioBuffer<float> empty (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    // The callback lock is held around processBlock(), as it is around a normal audio callback.
    const juce::ScopedLock lock (instance.getCallbackLock());
    instance.processBlock (empty, midi);
}

juce::Result HestrelHost::setChannelLayout (juce::AudioPluginInstance& instance, int numChannels)
{
    // An LV2 plug-in has the fixed ports of JUCE's default layout, stereo: a mono track goes
    // through both, as DAWs feed a mono track to a stereo plug-in. With the track on both
    // inputs the level is the track's own, so the gains are those of a mono instance.
    if (isLv2 (instance) && numChannels == 1)
        return juce::Result::ok();

    // Any count other than 1 asks for stereo, so 0 or 5 channels both request a stereo layout.
    const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! instance.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refused a " + channels.getDescription() + " layout");

    return juce::Result::ok();
}

juce::MemoryBlock HestrelHost::getComponentState (juce::AudioPluginInstance& instance)
{
    if (isLv2 (instance))
    {
        // Runs one processing call first, so parameter changes made on the host side reach the
        // plug-in before its state is read.
        exchangeParameterChanges (instance);
        return Lv2State::getBlob (instance);
    }

    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    juce::MemoryBlock component;

    // JUCE's VST3 host wraps its state as XML in binary form. Only the base64 text of the
    // IComponent child is kept, and a state without that child, or one that does not parse, gives
    // an empty block.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void HestrelHost::restoreComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    if (isLv2 (instance))
    {
        Lv2State::setBlob (instance, component);
        // Runs the empty processing call after restoring the state, so the restored values reach
        // the host-side parameters.
        exchangeParameterChanges (instance);
        return;
    }

    // Builds the same wrapper that getComponentState() unwraps: an IComponent child holding the
    // component as base64 text.
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

//==============================================================================
HestrelHost::Instances::~Instances()
{
    unload();
}

juce::Result HestrelHost::Instances::load (const juce::File& bundle, int numInstances, double sampleRate, int blockSize)
{
    // Any earlier set is released and freed first, so a failed load always leaves the object
    // empty.
    JUCE_ASSERT_MESSAGE_THREAD
    unload();

    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        return juce::Result::fail ("plug-in not found: " + path);

    // The library check runs before the scan, so a broken bundle fails with the system's reason
    // rather than with an empty scan.
    if (const auto library = checkBundleLibrary (bundle); library.failed())
        return juce::Result::fail ("the plug-in failed to load: " + library.getErrorMessage());

    const auto types = scanBundle (bundle);

    if (types.isEmpty())
        return juce::Result::fail ("the plug-in failed to load: " + path + " is not a loadable "
                                   + getFormatName (getBundleFormat (bundle)) + " bundle");

    for (int i = 0; i < numInstances; ++i)
    {
        juce::String error;
        // Every instance is created from the first description the scan returned.
        auto instance = createInstance (*types.getFirst(), sampleRate, blockSize, error);

        if (instance == nullptr)
        {
            // A failure part way frees the instances already made, so no partial set survives.
            unload();
            return juce::Result::fail ("the plug-in failed to load: " + path
                                       + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        }

        instances.add (std::move (instance));
    }

    // Which copies of the library are loaded can be checked only once instances exist. A shadowing
    // copy fails the load even though the instances were created.
    if (const auto loaded = checkLoadedFromBundle (bundle); loaded.failed())
    {
        unload();
        return juce::Result::fail ("the plug-in failed to load: " + loaded.getErrorMessage());
    }

    // Checks the first instance only. One missing Hestrel parameter is enough to reject the
    // bundle.
    for (const auto& parameter : hestrelParameters)
        if (findParameter (*instances.getFirst(), parameter.parameterID) == nullptr)
        {
            unload();
            return juce::Result::fail ("the plug-in at " + path + " is not Hestrel: it has no parameter " + parameter.parameterID);
        }

    return juce::Result::ok();
}

juce::Result HestrelHost::Instances::prepare (const juce::Array<int>& channelsPerInstance, double sampleRate,
                                              int blockSize, Processing processing)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (channelsPerInstance.size() == instances.size());

    // Stops at the first layout the plug-in refuses, leaving the instances before it prepared.
    for (int i = 0; i < instances.size(); ++i)
    {
        auto& instance = *instances.getUnchecked (i);

        if (const auto layout = setChannelLayout (instance, channelsPerInstance[i]); layout.failed())
            return juce::Result::fail (layout.getErrorMessage() + " for track " + juce::String (i + 1));

        // Only offline processing calls setNonRealtime(). For realtime processing the instance's
        // flag is left as it is.
        if (processing == Processing::offline)
            instance.setNonRealtime (true);

        HestrelHost::prepareToPlay (instance, sampleRate, blockSize);
        prepared = true;
    }

    return juce::Result::ok();
}

void HestrelHost::Instances::unload()
{
    // releaseResources() is called only once prepare() has prepared at least one instance.
    if (prepared)
        for (auto* instance : instances)
            instance->releaseResources();

    prepared = false;

    // Newest first, as a host tears down a session; the registry frees the slots in any order.
    while (! instances.isEmpty())
        instances.removeLast();
}
