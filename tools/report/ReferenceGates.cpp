/*
 * Computes per-sample gain curves for three reference gates: a threshold noise gate keyed on the
 * input's peak, an oracle gate built from the talker's turns, and an ideal frame gate comparing
 * direct and bleed energy in fixed frames. The oracle and ideal frame gates first build a target
 * of unity or the floor, then pass it through the shared one-pole smoother, which starts at the
 * floor.
 */
#include "ReferenceGates.h"

#include <OnePole.h>

#include <cmath>

std::vector<float> computeNoiseGateGain (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const NoiseGateSettings& settings)
{
    const auto length = input.getNumSamples();
    std::vector<float> gain ((size_t) length, settings.floorGain);

    const auto threshold = juce::Decibels::decibelsToGain (settings.thresholdDb);
    const auto attack = onePoleCoefficient ((float) sampleRate, settings.attackMs);
    const auto release = onePoleCoefficient ((float) sampleRate, settings.releaseMs);
    // Hold in samples: 100 ms at 48 kHz gives 4800.
    const auto holdSamples = (int) std::lround (sampleRate * settings.holdMs * 0.001);

    // The gate starts closed, at the floor, and each sample's gain follows from the previous one.
    int holdLeft = 0;
    auto current = settings.floorGain;
    const auto* const* channels = input.getArrayOfReadPointers();

    for (int i = 0; i < length; ++i)
    {
        float peak = 0.0f;

        // The key is the loudest channel at this sample; with no channels it stays 0 and the gate
        // never opens.
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            peak = juce::jmax (peak, std::abs (channels[ch][i]));

        // Each sample above the threshold restarts the hold, so the gate stays open until
        // holdSamples quiet samples in a row have passed.
        if (peak > threshold)
            holdLeft = holdSamples;
        else if (holdLeft > 0)
            --holdLeft;

        const auto open = peak > threshold || holdLeft > 0;
        const auto target = open ? 1.0f : settings.floorGain;
        // Rising toward the target uses the attack coefficient and falling uses release; a
        // coefficient nearer 1 moves the gain more slowly.
        const auto coefficient = target > current ? attack : release;
        current = coefficient * current + (1.0f - coefficient) * target;
        gain[(size_t) i] = current;
    }

    return gain;
}

namespace
{
    /** Runs a target gain (unity or the floor per sample) through the one-pole smoother, in
        place, starting from the floor.
    */
    void smoothGateTarget (std::vector<float>& target, double sampleRate, float floorGain, float smoothingMs)
    {
        const auto coefficient = onePoleCoefficient ((float) sampleRate, smoothingMs);
        // Starting at the floor means a target of unity from sample 0 still ramps up over the
        // first milliseconds.
        auto current = floorGain;

        for (auto& value : target)
        {
            current = coefficient * current + (1.0f - coefficient) * value;
            value = current;
        }
    }

    double frameEnergy (const juce::AudioBuffer<float>& audio, int start, int end)
    {
        double energy = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);

            // The end is clamped to this buffer's length, so a frame running past the end sums
            // only the samples that exist.
            for (int i = start; i < juce::jmin (end, audio.getNumSamples()); ++i)
                energy += (double) samples[i] * (double) samples[i];
        }

        return energy;
    }
}

std::vector<float> computeOracleGateGain (int numSamples, const std::vector<juce::Range<int>>& ownTurns,
                                          double sampleRate, float floorGain, float smoothingMs)
{
    // A negative sample count gives an empty curve.
    std::vector<float> target ((size_t) juce::jmax (0, numSamples), floorGain);

    // Turns are clipped to [0, numSamples); overlapping or unsorted turns just set the same
    // samples again.
    for (const auto& turn : ownTurns)
        for (int i = juce::jmax (0, turn.getStart()); i < juce::jmin (numSamples, turn.getEnd()); ++i)
            target[(size_t) i] = 1.0f;

    smoothGateTarget (target, sampleRate, floorGain, smoothingMs);
    return target;
}

std::vector<float> computeIdealFrameGateGain (const juce::AudioBuffer<float>& direct, const juce::AudioBuffer<float>& bleed,
                                              double sampleRate, float floorGain, float smoothingMs)
{
    const auto numSamples = direct.getNumSamples();
    // 10 ms at 48 kHz is 480 samples; at least 1, so the loop always advances.
    const auto frameLength = juce::jmax (1, juce::roundToInt (idealGateFrameSeconds * sampleRate));
    std::vector<float> target ((size_t) numSamples, floorGain);

    for (int start = 0; start < numSamples; start += frameLength)
    {
        const auto end = juce::jmin (numSamples, start + frameLength);

        // The comparison is strict: a frame where both are silent (0 against 0) stays at the
        // floor.
        if (frameEnergy (direct, start, end) > frameEnergy (bleed, start, end))
            std::fill (target.begin() + start, target.begin() + end, 1.0f);
    }

    smoothGateTarget (target, sampleRate, floorGain, smoothingMs);
    return target;
}
