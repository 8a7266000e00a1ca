// Hestrel.vst3 and Hestrel.lv2 of one build, hosted side by side in one process as a DAW that
// loads both formats does: the same saved state, and two registries that keep apart.

#include "HostedPlugin.h"

#include <HestrelBundle.h>
#include <HostedInstances.h>
#include <HostedParameters.h>
#include <HestrelIdentity.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
    using Instance = std::unique_ptr<juce::AudioPluginInstance>;

    const juce::File& bundleOf (HestrelHost::Format format)
    {
        return HestrelHost::getBundleFormat (HostedPlugin::bundle()) == format ? HostedPlugin::bundle()
                                                                                : HostedPlugin::otherBundle();
    }

    Instance create (HestrelHost::Format format)
    {
        return HostedPlugin::create (48000.0, 256, bundleOf (format));
    }

    /** Runs every instance on constant stereo input, round robin on one audio thread; returns each one's last sample. */
    std::vector<float> processConstant (std::vector<Instance>& instances, float level, double seconds)
    {
        std::vector<float> last (instances.size());

        std::thread audio ([&]
        {
            juce::MidiBuffer midi;

            for (int b = 0; b < (int) (seconds * 48000.0 / 256); ++b)
            {
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    juce::AudioBuffer<float> buffer (2, 256);

                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, 256);

                    instances[i]->processBlock (buffer, midi);
                    last[i] = buffer.getSample (1, 255);
                }
            }
        });

        audio.join();
        return last;
    }
}

TEST (BothFormats, SaveTheSameStateBlobAndRestoreEachOthers)
{
    auto vst3 = create (HestrelHost::Format::vst3);
    auto lv2 = create (HestrelHost::Format::lv2);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2, nullptr);

    // Values that both formats' hosts carry exactly: JUCE's LV2 host passes plain numbers.
    const HostedPlugin::Settings settings {
        { ParameterIDs::rmsWindow, "123" }, { ParameterIDs::bleedReject, "-20.5" }, { ParameterIDs::threshold, "-47.5" },
        { ParameterIDs::smoothing, "25.5" }, { ParameterIDs::weight, "37" },        { ParameterIDs::maxAtten, "-18.5" },
    };

    ASSERT_TRUE (HostedPlugin::setFromText (*vst3, settings));
    ASSERT_TRUE (HostedPlugin::setFromText (*lv2, settings));

    const auto vst3Blob = HostedPlugin::splitVst3State (HestrelHost::getComponentState (*vst3)).blob;
    const auto lv2Blob = HestrelHost::getComponentState (*lv2);
    ASSERT_GT (lv2Blob.getSize(), 0u);
    EXPECT_EQ (lv2Blob, vst3Blob) << lv2Blob.toString() << "\n" << vst3Blob.toString();

    // Each restores the other's blob into a fresh instance and saves it back byte for byte.
    auto lv2Restored = create (HestrelHost::Format::lv2);
    auto vst3Restored = create (HestrelHost::Format::vst3);
    HestrelHost::restoreComponentState (*lv2Restored, vst3Blob);
    HestrelHost::restoreComponentState (*vst3Restored, lv2Blob);

    EXPECT_EQ (HestrelHost::getComponentState (*lv2Restored), vst3Blob);
    EXPECT_EQ (HostedPlugin::splitVst3State (HestrelHost::getComponentState (*vst3Restored)).blob, lv2Blob);

    for (const auto& [id, text] : settings)
        EXPECT_EQ (HestrelHost::getParameterText (*lv2Restored, id).getFloatValue(), juce::String (text).getFloatValue()) << id;
}

TEST (BothFormats, EachFormatSharesOnlyAmongItsOwnInstances)
{
    // Two binaries, two registries: sixteen of each take part, and each shares only with its own.
    std::vector<Instance> instances;

    for (int i = 0; i < 2 * registrySlotCount; ++i)
    {
        instances.push_back (create (i % 2 == 0 ? HestrelHost::Format::vst3 : HestrelHost::Format::lv2));
        ASSERT_NE (instances.back(), nullptr);
        ASSERT_TRUE (HestrelHost::setChannelLayout (*instances.back(), 2).wasOk());
        ASSERT_TRUE (HestrelHost::setParameterFromText (*instances.back(), ParameterIDs::rmsWindow, "10"));
        HestrelHost::prepareToPlay (*instances.back(), 48000.0, 256);
    }

    const auto out = processConstant (instances, 0.5f, 0.3);

    for (size_t i = 0; i < instances.size(); ++i)
        EXPECT_NEAR (out[i], 0.5f / (float) registrySlotCount, 1e-4f) << (i % 2 == 0 ? "VST3 " : "LV2 ") << i / 2;

    // Removing one format's instances leaves the other's shares as they were; a pair of the
    // removed format starts a registry of two again.
    for (size_t i = 1; i < instances.size(); i += 2)
        instances[i].reset();

    instances.erase (std::remove (instances.begin(), instances.end(), nullptr), instances.end());
    auto vst3Only = processConstant (instances, 0.5f, 0.2);

    for (size_t i = 0; i < vst3Only.size(); ++i)
        EXPECT_NEAR (vst3Only[i], 0.5f / (float) registrySlotCount, 1e-4f) << "VST3 " << i;

    std::vector<Instance> lv2Pair;

    for (int i = 0; i < 2; ++i)
    {
        lv2Pair.push_back (create (HestrelHost::Format::lv2));
        ASSERT_TRUE (HestrelHost::setChannelLayout (*lv2Pair.back(), 2).wasOk());
        ASSERT_TRUE (HestrelHost::setParameterFromText (*lv2Pair.back(), ParameterIDs::rmsWindow, "10"));
        HestrelHost::prepareToPlay (*lv2Pair.back(), 48000.0, 256);
    }

    const auto pairOut = processConstant (lv2Pair, 0.3f, 0.3);
    EXPECT_NEAR (pairOut[0], 0.15f, 1e-4f);
    EXPECT_NEAR (pairOut[1], 0.15f, 1e-4f);
}
