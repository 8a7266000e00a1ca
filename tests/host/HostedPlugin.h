#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace Steinberg::Vst { class IComponent; }

/** The bundle under test; everything else about hosting it comes from the host library. */
namespace HostedPlugin
{
    /** The bundle given on the command line with --plugin=PATH (Hestrel.vst3 or Hestrel.lv2). */
    juce::File& bundle();

    /** The same build's bundle of the other format, given with --other-format=PATH, for the
        tests that host both formats in one process; missing when not given.
    */
    juce::File& otherBundle();

    /** The plug-in libraries that the instances created so far ran from (see create()). */
    juce::StringArray& librariesRun();

    /** The one description a scan of the bundle finds (an empty one on failure). */
    juce::PluginDescription describe (const juce::File& bundleToScan = bundle());

    /** A new instance, created on the message thread; a failure is a failed expectation, and
        so is an instance whose code runs from another copy of the bundle's library.
    */
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 256,
                                                       const juce::File& bundleToLoad = bundle());

    /** The hosted instance's VST3 component, through JUCE's extensions visitor. */
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance&);

    /** What ends the trailer that JUCE's VST3 wrapper puts after the processor's state blob. */
    inline constexpr std::string_view vst3TrailerIdentifier = "JUCEPrivateData";

    /** A VST3 component state taken apart: the state blob the processor wrote, and the private
        tree of the wrapper's trailer (zero padding, the tree, its 64-bit size, the identifier).
    */
    struct Vst3StateParts
    {
        juce::MemoryBlock blob;
        juce::MemoryBlock privateTree;
    };

    /** Takes a VST3 component state apart; a state without the trailer fails the test. */
    Vst3StateParts splitVst3State (const juce::MemoryBlock& state);

    /** Parameter IDs and the texts a user types for them. */
    using Settings = std::vector<std::pair<const char*, const char*>>;

    /** Sets each parameter from its text, as a user types it; fails naming the first one refused. */
    ::testing::AssertionResult setFromText (juce::AudioPluginInstance&, const Settings&);

    /** Expects what a host reads of a plain audio effect: no latency, no tail, no MIDI, a window. */
    void expectPlainEffect (juce::AudioPluginInstance&);

    /** One main-bus layout a host may ask for, and whether the instance must take it. */
    struct LayoutCase
    {
        const char* name;
        juce::AudioChannelSet input, output;
        bool accepted;
    };

    /** Expects the instance to take exactly the layouts marked accepted. */
    void expectLayouts (juce::AudioPluginInstance&, std::initializer_list<LayoutCase>);
}
