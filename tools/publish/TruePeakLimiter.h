#pragma once

#include "ReleasedReduction.h"
#include "TruePeakInterpolator.h"

#include <measure/SlidingExtremum.h>

#include <juce_core/juce_core.h>

#include <vector>

/**
    An offline look-ahead limiter that holds a mix's true peak under a ceiling.

    The input (1 or 2 channels, linked) is first multiplied by a static gain. For every sample the
    gain that keeps the true peak of the intervals on both sides of it under the ceiling is found
    (TruePeakInterpolator: the larger of its readings at 8x and at 4x). A sliding minimum over the
    look-ahead window (and the interpolator's reach on both sides) followed by a moving average over
    the look-ahead, in dB, turns that into a gain that ramps down in dB over the look-ahead, reaches
    its target by the time the peak arrives and stays there while the interpolator sees the peak;
    it recovers with an exponential release in dB. Where nothing comes near the ceiling the gain is
    exactly 1 and the samples pass unchanged (times the static gain).

    No latency reaches the result: the limiter delays the signal internally and gives it back aligned
    sample for sample with what was pushed. Push blocks of any size, pull what is ready, call
    finish() after the last block and pull the rest: the output has exactly as many samples as the
    input, and does not depend on how the input was cut into blocks. Memory is fixed.
*/
class TruePeakLimiter
{
public:
    struct Settings
    {
        /** The ceiling in dBTP (at most 0). */
        double ceilingDbtp = -1.0;

        /** How long before a peak the gain starts to come down, in ms. */
        double lookAheadMs = 5.0;

        /** The time constant of the recovery after a peak, in ms. */
        double releaseMs = 80.0;
    };

    /** The limiter aims this far below the ceiling, so that the float output and other meters'
        interpolators also read at most the ceiling. */
    static constexpr double safetyMarginDb = 0.1;

    /** A limiter for numChannels (1 or 2) at this rate, applying staticGainDb before limiting. */
    TruePeakLimiter (int numChannels, double sampleRate, Settings settings, double staticGainDb = 0.0);

    /** Takes the next numSamples of every channel. */
    void push (const float* const* input, int numSamples);

    /** Marks the end of the input: the samples still held become ready. Push nothing after it. */
    void finish();

    /** How many output samples can be pulled. */
    int getNumReady() const noexcept;

    /** Copies up to maxSamples ready samples of every channel out; returns how many. */
    int pull (float* const* output, int maxSamples);

    /** The largest gain reduction so far, in dB (positive; 0 when the limiter never acted). */
    double getMaxReductionDb() const noexcept;

    /** Samples the limiter holds back internally (given back by the time finish() returns). */
    int getInternalDelay() const noexcept { return delay; }

    /** Samples worked through together at most: the static gain, then each channel's peaks, then the limiting gain. */
    static constexpr int chunkSize = 512;

private:
    int numChannels;
    int window;      // look-ahead in samples
    int hold;        // samples on either side of a peak held at its gain, for the interpolator's reach
    int delay;       // from the newest sample pushed to the sample that leaves
    double ceiling;
    float staticGain;
    double releaseCoefficient;

    std::vector<TruePeakInterpolator> interpolators;
    std::vector<std::vector<float>> delayLine;   // per channel, ring of the gained input, a chunk longer than the delay
    int delayMask;

    std::vector<std::vector<float>> gained;      // per channel, a chunk of the gained input
    std::vector<std::vector<double>> peaks;      // per channel, its interpolator's peaks over the chunk
    std::vector<double> required;                // the gain each sample of the chunk must stay under

    juce::int64 pushed = 0;    // samples pushed so far (including the zeros finish() adds)
    juce::int64 length = -1;   // the input's length, once finish() was called

    double previousRequired = 1.0;
    double lastMinimum = 1.0, lastMinimumLog = 0.0;   // the window's minimum for the last sample, and its log

    // Sliding minimum of the required gain over the look-ahead window and the hold on both sides.
    SlidingExtremum<false, double> requiredMinimum;

    // Attenuation (nepers) after the release, averaged over the window.
    ReleasedReduction smoothed;

    double smallestGain = 1.0;

    std::vector<std::vector<float>> ready;   // per channel: samples readyStart to readyEnd are ready
    int readyStart = 0, readyEnd = 0;

    /** Takes a chunk of gained frames (at most chunkSize) from gained. */
    void pushGained (int numSamples);
    void emit (juce::int64 index, double gain) noexcept;

    /** Emits numSamples samples from firstIndex at a gain of 1. */
    void passUnchanged (juce::int64 firstIndex, int numSamples) noexcept;
};
