/*
 * Runs each track's block through its own processor instance, one track after another, in a work
 * buffer per track. The constructor sizes each buffer to the widest of the track's channels and
 * the instance's input and output channel counts. processRound needs one input and one output
 * buffer per instance, each at least numSamples long and no longer than the constructor's
 * blockSize.
 */
#include "RoundRobinRenderer.h"

RoundRobinRenderer::RoundRobinRenderer (const juce::Array<juce::AudioProcessor*>& instancesToUse,
                                        const juce::Array<int>& channelsPerTrack, int blockSize)
    : instances (instancesToUse)
{
    jassert (instances.size() == channelsPerTrack.size() && blockSize > 0);

    for (int t = 0; t < instances.size(); ++t)
    {
        auto* instance = instances.getUnchecked (t);
        // A mono track on a plug-in with two inputs gets a two-channel buffer: jmax(1, 2, 2) = 2.
        const auto channels = juce::jmax (channelsPerTrack[t], instance->getTotalNumInputChannels(),
                                          instance->getTotalNumOutputChannels());
        workBuffers.add (new juce::AudioBuffer<float> (channels, blockSize));
    }
}

void RoundRobinRenderer::processRound (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                                       const juce::Array<juce::AudioBuffer<float>*>& outputs, int numSamples)
{
    jassert (inputs.size() == instances.size() && outputs.size() == instances.size());

    for (int t = 0; t < instances.size(); ++t)
    {
        const auto& input = *inputs.getUnchecked (t);
        auto& output = *outputs.getUnchecked (t);
        auto& work = *workBuffers.getUnchecked (t);

        // Only the length changes, and no memory is reallocated while numSamples stays within
        // blockSize.
        work.setSize (work.getNumChannels(), numSamples, false, false, true);
        work.clear();

        // A mono track on a plug-in with fixed stereo ports (an LV2) goes to both, as a DAW feeds it.
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            work.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), 0, numSamples);

        // Cleared before every instance, so MIDI one plug-in leaves behind never reaches the next.
        midi.clear();
        instances.getUnchecked (t)->processBlock (work, midi);

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, 0, work, ch, 0, numSamples);
    }
}
