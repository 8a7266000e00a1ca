#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A plain noise gate, the tool a user would otherwise reach for. */
struct NoiseGateSettings
{
    /** The gate opens while the input's sample peak is above this. */
    float thresholdDb = -40.0f;

    /** Time constants of the gain moving up (attack) and down (release), and how long the gate
        stays open after the input last crossed the threshold.
    */
    float attackMs = 1.0f, holdMs = 100.0f, releaseMs = 200.0f;

    /** The gain while closed (0: shut). */
    float floorGain = 0.0f;
};

/** The gain a noise gate applies to a track, one value per sample. */
std::vector<float> computeNoiseGateGain (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const NoiseGateSettings& settings);

/** The gain of a gate that knows who talks: unity during the mic's own talker's turns, the floor
    otherwise, through a one-pole smoother of the given time constant.
*/
std::vector<float> computeOracleGateGain (int numSamples, const std::vector<juce::Range<int>>& ownTurns,
                                          double sampleRate, float floorGain = 0.0f, float smoothingMs = 5.0f);

/** How long a frame of the ideal frame gate is, in seconds. */
inline constexpr double idealGateFrameSeconds = 0.010;

/** The gain of a gate that knows the mic's components frame by frame: unity in every frame of
    idealGateFrameSeconds (the last one may be shorter) where the mic's own talker (direct) carries
    more energy than its bleed, the floor otherwise, through the same one-pole smoother as the
    oracle gate. Unlike the oracle it closes in the pauses inside a turn and opens for a word
    spoken over another talker.
*/
std::vector<float> computeIdealFrameGateGain (const juce::AudioBuffer<float>& direct, const juce::AudioBuffer<float>& bleed,
                                              double sampleRate, float floorGain = 0.0f, float smoothingMs = 5.0f);
