#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <memory>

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

    /** The one description a scan of the bundle finds (an empty one on failure). */
    juce::PluginDescription describe (const juce::File& bundleToScan = bundle());

    /** A new instance, created on the message thread; a failure is a failed expectation. */
    std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 256,
                                                       const juce::File& bundleToLoad = bundle());

    /** The hosted instance's VST3 component, through JUCE's extensions visitor. */
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance&);

    /** A layout of one input and one output bus, and whether the instance must accept it. */
    struct LayoutCase
    {
        const char* name;
        juce::AudioChannelSet in, out;
        bool accepted;
    };

    /** Offers the instance each layout and expects its answer. */
    void expectLayouts (const juce::AudioPluginInstance&, std::initializer_list<LayoutCase> cases);

    /** What a host sees of Hestrel in either format: no latency, no tail, no MIDI, an editor. */
    void expectPlainEffectWithEditor (const juce::AudioPluginInstance&);
}
