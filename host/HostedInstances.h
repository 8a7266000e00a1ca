#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Creating, laying out and saving hosted Hestrel instances, on the message thread as a DAW does. */
namespace HestrelHost
{
    /** A new instance of a scanned plug-in (VST3 or LV2), or nullptr with the reason in `error`. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription&, double sampleRate,
                                                               int blockSize, juce::String& error);

    /** True for an instance hosted through JUCE's LV2 host. */
    bool isLv2 (const juce::AudioPluginInstance&);

    /** Prepares an instance to play, as a DAW does once per instance.

        JUCE's LV2 host instantiates the plug-in again on every prepareToPlay (an LV2 plug-in
        learns its sample rate only when instantiated), and for a moment two plug-ins stand
        for one track: the new one claims a registry slot before the old one frees its own, so
        the 16th instance of a session would find every slot taken. An LV2 instance that
        createInstance() made for this sample rate and block size is prepared already (JUCE's
        LV2 wrapper prepares the processor when it is instantiated, and its activation does
        nothing), so it is left as it is, as an LV2 host that instantiates once leaves it.
    */
    void prepareToPlay (juce::AudioPluginInstance&, double sampleRate, int blockSize);

    /** Hands parameter changes and state loaded on the host side to the plug-in and back.

        JUCE's LV2 host passes parameter changes to the plug-in, and learns of the plug-in's own,
        only as messages inside a processing call; a DAW processes between a change and saving
        the session. This runs one empty processing call for an LV2 instance (nothing for a
        VST3); call it only while no audio thread processes the instance.
    */
    void exchangeParameterChanges (juce::AudioPluginInstance&);

    /** The same layout on input and output: mono for one channel, stereo otherwise. Fails with
        "the plug-in refused a <layout> layout" when the instance does not take it. An LV2
        instance stays stereo (its ports are fixed): give a mono track's channel to both inputs.
    */
    juce::Result setChannelLayout (juce::AudioPluginInstance&, int numChannels);

    /** The component state exactly as a host stores it in a project (JUCE's VST3 host wraps
        the component and controller states in XML of its own; this is the component's part).
        For an LV2 instance it is the plug-in's state blob that the LV2 state holds (as base64
        text in the plug-in's StateString property), after exchangeParameterChanges().
    */
    juce::MemoryBlock getComponentState (juce::AudioPluginInstance&);

    /** Hands a component state to the instance, as a host restoring a project does; for an LV2
        instance, inside the LV2 state that the instance saves, then exchangeParameterChanges().
    */
    void restoreComponentState (juce::AudioPluginInstance&, const juce::MemoryBlock&);

    /** Whether prepared instances are told that they render offline. */
    enum class Processing
    {
        realtime,
        offline
    };

    /**
        N Hestrel instances of one bundle, all in this process: created, prepared, released and
        destroyed on the message thread, as a DAW handles the inserts of a session.
    */
    class Instances
    {
    public:
        Instances() = default;
        ~Instances();

        /** Checks and scans the bundle and creates the instances; fails with one line when the
            bundle is missing, does not load, or is not Hestrel.
        */
        juce::Result load (const juce::File& bundle, int numInstances, double sampleRate, int blockSize);

        /** Sets each instance's layout (its entry's channel count: mono or stereo) and prepares it. */
        juce::Result prepare (const juce::Array<int>& channelsPerInstance, double sampleRate, int blockSize,
                              Processing processing = Processing::realtime);

        /** Releases and destroys every instance, newest first. */
        void unload();

        /** The instances, in the order they were created. */
        juce::AudioPluginInstance& operator[] (int index) const noexcept    { return *instances.getUnchecked (index); }

        /** The number of instances. */
        int size() const noexcept    { return instances.size(); }

    private:
        juce::OwnedArray<juce::AudioPluginInstance> instances;
        bool prepared = false;

        JUCE_DECLARE_NON_COPYABLE (Instances)
    };
}
