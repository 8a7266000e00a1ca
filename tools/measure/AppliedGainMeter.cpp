/*
 * Recovers the gain applied to each sample by dividing the output by the input. Where the input is
 * too small to divide by, it holds the last readable ratio instead. The held value lives in the
 * meter, so blocks that one meter measures in turn carry on from one another. measureAppliedGain
 * runs one fresh meter over whole buffers, starting from unity.
 */
#include "AppliedGainMeter.h"

#include <cmath>

void AppliedGainMeter::measure (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                int numSamples, float* gains) noexcept
{
    // Only channels present in both buffers are compared.
    const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());

    if (channels == 1 && tiny >= 0.0f)
    {
        // One channel decides alone (an input above tiny is above 0): every ratio first (a
        // loop the compiler vectorises; those of tiny inputs are dropped), then the held ones.
        const auto* x = input.getReadPointer (0);
        const auto* y = output.getReadPointer (0);

        for (int i = 0; i < numSamples; ++i)
            gains[i] = y[i] / x[i];

        for (int i = 0; i < numSamples; ++i)
        {
            if (std::abs (x[i]) > tiny)
                held = gains[i];

            gains[i] = held;
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float x = 0.0f, y = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto sample = input.getSample (ch, i);

            // A channel must be strictly louder to win, so on a tie the lower channel decides.
            // With every channel at zero, x stays 0 and the held gain carries on.
            if (std::abs (sample) > std::abs (x))
            {
                x = sample;
                y = output.getSample (ch, i);
            }
        }

        if (std::abs (x) > tiny)
            held = y / x;

        gains[i] = held;
    }
}

std::vector<float> measureAppliedGain (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const auto length = juce::jmax (0, juce::jmin (input.getNumSamples(), output.getNumSamples()));
    std::vector<float> gain ((size_t) length, 1.0f);
    AppliedGainMeter().measure (input, output, length, gain.data());
    return gain;
}
