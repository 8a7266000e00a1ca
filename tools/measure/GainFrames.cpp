/*
 * Cuts a stream of blocks and their per-sample gains into fixed frames and reports each frame's
 * RMS input level and mean gain through the callback. finish() must be called once at the end to
 * report a last partial frame.
 */
#include "GainFrames.h"

#include <cmath>

GainFrameBuilder::GainFrameBuilder (double sampleRate, FrameCallback callback)
    : onFrame (std::move (callback)),
      frameLength (frameLengthFor (sampleRate))
{
}

int GainFrameBuilder::frameLengthFor (double sampleRate) noexcept
{
    // Example: 44100 Hz gives 441 samples per frame.
    return juce::jmax (1, juce::roundToInt (sampleRate * frameSeconds));
}

void GainFrameBuilder::add (const juce::AudioBuffer<float>& input, const float* gains, int numSamples)
{
    channels = juce::jmax (1, input.getNumChannels());

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            sumOfSquares += (double) input.getSample (ch, i) * input.getSample (ch, i);

        sumOfGains += gains[i];

        if (++count == frameLength)
            finish();
    }
}

void GainFrameBuilder::finish()
{
    if (count == 0)
        return;

    const auto n = (double) count;
    // The RMS is taken over every channel together: the sum of squares over samples times
    // channels.
    onFrame ((float) std::sqrt (sumOfSquares / (n * channels)), (float) (sumOfGains / n));
    count = 0;
    sumOfSquares = sumOfGains = 0.0;
}

float amplitudeToDecibels (float amplitude, float floorDb) noexcept
{
    return juce::Decibels::gainToDecibels (amplitude, floorDb);
}
