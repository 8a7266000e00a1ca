// A DAW's view of Hestrel: instances created, restored and destroyed on the message thread,
// audio processed on a thread of its own.

#include "HostedPlugin.h"

#include <HostedInstances.h>
#include <HostedParameters.h>
#include <identity/HestrelIdentity.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The rate and block size every instance here is created and prepared with; processConstant
    // turns seconds into blocks with them.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

    // Returns an empty vector as soon as any instance fails to be created, dropping those already
    // made, so each caller's ASSERT_EQ on the size stops the test.
    Instances createPrepared (int count, int numChannels = 2)
    {
        Instances instances;

        for (int i = 0; i < count; ++i)
        {
            auto instance = HostedPlugin::create (sampleRate, blockSize);

            if (instance == nullptr)
                return {};

            // The layout is set before prepareToPlay, so the instance is prepared with the channel
            // count the test feeds it.
            EXPECT_TRUE (HestrelHost::setChannelLayout (*instance, numChannels).wasOk());
            // A short window, so that levels settle within a fraction of a second.
            EXPECT_TRUE (HestrelHost::setParameterFromText (*instance, ParameterIDs::rmsWindow, "10"));
            HestrelHost::prepareToPlay (*instance, sampleRate, blockSize);
            instances.push_back (std::move (instance));
        }

        return instances;
    }

    /** Runs every instance on constant input, round robin, on an audio thread; returns each one's last output sample. */
    std::vector<float> processConstant (Instances& instances, const std::vector<float>& levels, double seconds)
    {
        std::vector<float> lastSamples (instances.size());

        // All instances run on one thread, in index order within each block, as one engine thread
        // in a DAW would run them.
        std::thread audioThread ([&]
        {
            juce::MidiBuffer midi;

            // The block count truncates: 0.5 s at 48000 Hz in 256-sample blocks is 93.75, so 93
            // blocks run.
            for (int b = 0; b < (int) (seconds * sampleRate / blockSize); ++b)
            {
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    auto& instance = *instances[i];
                    // A fresh buffer each block, sized to the instance's input channel count, so a
                    // mono instance gets one channel and a stereo one two.
                    juce::AudioBuffer<float> buffer (instance.getTotalNumInputChannels(), blockSize);

                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), levels[i], blockSize);

                    instance.processBlock (buffer, midi);
                    // Only the last channel's last sample is kept; the level there has settled
                    // after the short window set in createPrepared.
                    lastSamples[i] = buffer.getSample (buffer.getNumChannels() - 1, blockSize - 1);
                }
            }
        });

        audioThread.join();
        return lastSamples;
    }

}

TEST (HostedInstance, SixParametersInOrderThenTheBypass)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    // Seven parameters: the six of hestrelParameters by index, then the bypass.
    ASSERT_EQ (parameters.size(), 7);

    // The default value texts, in parameter order.
    const char* texts[] = { "300 ms", "-12.0 dB", "-60.0 dB", "5.0 ms", "100 %", "-inf" };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), hestrelParameters[(size_t) i].displayName) << "index " << i;
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), texts[i]) << hestrelParameters[(size_t) i].displayName;
    }

    EXPECT_EQ (parameters[6]->getName (100), "Bypass");

    // The bypass must be the same object as the seventh entry, not only share its name.
    EXPECT_EQ (instance->getBypassParameter(), parameters[6]);
    HostedPlugin::expectPlainEffectWithEditor (*instance);
}

TEST (HostedInstance, OnlyMatchingMonoOrStereoLayouts)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    // A disabled bus is not asked of the processor here: VST3 hosts switch buses off with
    // activateBus, which the wrapper must always accept (it feeds silence instead).
    using Set = juce::AudioChannelSet;
    // Only a matching mono or stereo pair is accepted; mixed widths and multichannel sets are
    // refused.
    HostedPlugin::expectLayouts (*instance, {
        { "mono to mono",      Set::mono(),           Set::mono(),           true },
        { "stereo to stereo",  Set::stereo(),         Set::stereo(),         true },
        { "mono to stereo",    Set::mono(),           Set::stereo(),         false },
        { "stereo to mono",    Set::stereo(),         Set::mono(),           false },
        { "5.1 to 5.1",        Set::create5point1(),  Set::create5point1(),  false },
        { "quad to quad",      Set::quadraphonic(),   Set::quadraphonic(),   false },
    });
}

TEST (HostedInstance, InstancesInOneProcessShareTheMix)
{
    {
        // Equal levels split the mix evenly: each instance's 0.3 comes out as 0.3 / 2 = 0.15.
        auto pair = createPrepared (2);
        ASSERT_EQ (pair.size(), 2u);
        const auto out = processConstant (pair, { 0.3f, 0.3f }, 0.5);
        EXPECT_NEAR (out[0], 0.15f, 1e-4f);
        EXPECT_NEAR (out[1], 0.15f, 1e-4f);
    }

    {
        // Mono instances at 1.0 and 0.1: the louder one keeps 1.0 / (1.0 + 0.1) of its input,
        // about 0.909.
        auto pair = createPrepared (2, 1);
        ASSERT_EQ (pair.size(), 2u);
        const auto out = processConstant (pair, { 1.0f, 0.1f }, 0.5);
        EXPECT_NEAR (out[0], 1.0f / 1.1f, 1e-4f);
        // The quieter instance's gain, out / 0.1, is its share 0.1 / 1.1 scaled further by 4 / 12.
        EXPECT_NEAR (out[1] / 0.1f, 0.1f / 1.1f * 4.0f / 12.0f, 1e-4f);
    }

    {
        auto pair = createPrepared (2);
        ASSERT_EQ (pair.size(), 2u);
        // Weight 200 against the other instance's default weight: the shares become 200 / 300 and
        // 100 / 300 of equal inputs.
        ASSERT_TRUE (HestrelHost::setParameterFromText (*pair[0], ParameterIDs::weight, "200"));
        const auto out = processConstant (pair, { 0.3f, 0.3f }, 0.5);
        EXPECT_NEAR (out[0] / 0.3f, 2.0f / 3.0f, 1e-4f);
        EXPECT_NEAR (out[1] / 0.3f, 1.0f / 3.0f, 1e-4f);
    }
}

TEST (HostedInstance, SeventeenthInstancePassesAudioUnchanged)
{
    // One instance more than there are registry slots; the extra one is created last.
    auto instances = createPrepared (registrySlotCount + 1);
    ASSERT_EQ (instances.size(), (size_t) registrySlotCount + 1);

    const auto out = processConstant (instances, std::vector<float> (instances.size(), 0.5f), 0.3);

    for (int i = 0; i < registrySlotCount; ++i)
        EXPECT_NEAR (out[(size_t) i], 0.5f / (float) registrySlotCount, 1e-4f) << "instance " << i;

    // Exact equality: the instance without a slot must pass its input through untouched.
    EXPECT_EQ (out[(size_t) registrySlotCount], 0.5f);
}

TEST (HostedInstance, ComponentStateIsTheBlobThenTheWrapperTrailer)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto state = HestrelHost::getComponentState (*instance);
    // The state must be longer than the fixed part checked below: 291 bytes of header and text, 8
    // of padding, 8 of tree size and the 15-character identifier.
    ASSERT_GT (state.getSize(), 291u + 8u + 8u + 15u);

    const auto* bytes = static_cast<const char*> (state.getData());
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (bytes + 8), 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    // The second 32-bit word of the header is 282; 8 + 282 = 290 is where the zero byte checked
    // next sits.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 282u);
    EXPECT_EQ (bytes[290], 0);

    // Bytes 291 to 298 are the eight zeros of padding that open the trailer.
    for (int i = 291; i < 299; ++i)
        EXPECT_EQ (bytes[i], 0) << "byte " << i;

    const auto size = state.getSize();
    EXPECT_EQ (std::string (bytes + size - 15, 15), "JUCEPrivateData");

    // The tree's size is the 64-bit value just before the 15-character identifier, at size - 23.
    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - 23);
    // The parts must add up exactly, so no bytes lie between or after them.
    ASSERT_EQ (291 + 8 + privateSize + 8 + 15, size);

    const auto privateTree = juce::ValueTree::readFromData (bytes + 299, privateSize);
    EXPECT_EQ (privateTree.getType().toString(), "JUCEPrivateData");
    EXPECT_TRUE (privateTree.hasProperty ("Bypass"));
    EXPECT_FALSE ((bool) privateTree["Bypass"]);
}

TEST (HostedInstance, ProjectStateRestoresIntoAFreshInstance)
{
    auto original = HostedPlugin::create();
    ASSERT_NE (original, nullptr);

    const std::pair<const char*, const char*> settings[] = {
        { ParameterIDs::rmsWindow, "123" }, { ParameterIDs::bleedReject, "-20.5" }, { ParameterIDs::threshold, "-47.3" },
        { ParameterIDs::smoothing, "25.4" }, { ParameterIDs::weight, "37" },        { ParameterIDs::maxAtten, "-18.5" },
    };

    for (const auto& [id, text] : settings)
        ASSERT_TRUE (HestrelHost::setParameterFromText (*original, id, text)) << id;

    // Saved after all six values are set, so the blob holds the edited values, not the defaults.
    const auto saved = HestrelHost::getComponentState (*original);

    auto restored = HostedPlugin::create();
    ASSERT_NE (restored, nullptr);
    HestrelHost::restoreComponentState (*restored, saved);

    for (const auto& [id, text] : settings)
        EXPECT_EQ (HestrelHost::getParameterText (*restored, id), HestrelHost::getParameterText (*original, id)) << id;

    // JUCE's LV2 host shows plain numbers, without the plug-in's units.
    EXPECT_EQ (HestrelHost::getParameterText (*restored, ParameterIDs::weight), HestrelHost::isLv2 (*restored) ? "37" : "37 %");
    // The restored instance must write back the same bytes it was given.
    EXPECT_EQ (HestrelHost::getComponentState (*restored), saved);

    // Foreign or damaged data changes nothing.
    const juce::MemoryBlock garbage ("not a Hestrel state at all, just bytes", 38);
    HestrelHost::restoreComponentState (*restored, garbage);
    // The first 100 bytes of a valid state, cut short.
    HestrelHost::restoreComponentState (*restored, juce::MemoryBlock (saved.getData(), 100));
    EXPECT_EQ (HestrelHost::getComponentState (*restored), saved);
}
