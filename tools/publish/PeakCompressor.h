#pragma once

#include "ReleasedReduction.h"

#include <measure/SlidingExtremum.h>

#include <vector>

/**
    A gentle look-ahead compressor for the peaks of speech, set in front of the true-peak limiter
    so that the limiter has little left to do.

    The detector reads the larger sample magnitude of the channels (linked) and a soft-knee gain
    curve turns it into a reduction in dB. That reduction is held for the look-ahead and the hold
    after each sample (the hold is longer than a voice's pitch period, so the gain does not follow
    the waveform and distort it), recovers with an exponential release in dB, and is averaged over
    the look-ahead: the gain ramps down in dB over the attack and reaches its full reduction when
    the peak arrives. Where nothing reaches the knee the gain is exactly 1 and the samples pass
    unchanged.

    process() works in place, sample by sample in what it computes (in chunks of chunkSize samples:
    the reductions, then their gains four at a time, then the samples), so the output does not
    depend on how the input is cut into blocks; it lags the input by getLatency() samples (zeros
    first). Memory is fixed when it is made: processing allocates nothing.
*/
class PeakCompressor
{
public:
    struct Settings
    {
        /** The middle of the knee, in dBFS. */
        double thresholdDb = 0.0;

        /** Input dB over the threshold per output dB, above the knee. */
        double ratio = 3.0;

        /** The width of the soft knee in dB, centred on the threshold. */
        double kneeDb = 6.0;

        /** How long before a peak the gain starts to come down, in ms (the look-ahead). */
        double attackMs = 5.0;

        /** How long after a peak its reduction holds before the release, in ms. */
        double holdMs = 15.0;

        /** The time constant of the recovery, in ms. */
        double releaseMs = 150.0;
    };

    /** A compressor for numChannels (1 or 2) at this rate. Throws std::invalid_argument for other
        channel counts, a rate that is not positive or a ratio under 1. */
    PeakCompressor (int numChannels, double sampleRate, Settings settings);

    /** Compresses numSamples of every channel in place; what comes out lags what went in by
        getLatency() samples. */
    void process (float* const* channels, int numSamples) noexcept;

    /** Samples between a sample going in and the same sample coming out. */
    int getLatency() const noexcept    { return attack - 1; }

    /** The largest gain reduction applied so far, in dB (positive; 0 when it never acted). */
    double getMaxReductionDb() const noexcept    { return maxReductionDb; }

    /** The reduction the gain curve asks for at this level, in dB (positive). */
    static double reductionDb (double levelDb, const Settings& settings) noexcept;

    /** The threshold at which the gain curve takes reductionDb off a peak at levelDb, for this
        ratio and knee (the inverse of reductionDb() in the threshold). */
    static double thresholdFor (double levelDb, double reductionDb, double ratio, double kneeDb) noexcept;

    /** Samples computed together at most. */
    static constexpr int chunkSize = 1024;

private:
    Settings settings;
    int numChannels;
    int attack;   // look-ahead in samples, also the averaging length
    int window;   // samples a reduction is held: the look-ahead and the hold
    float kneeStart;   // the magnitude under which the curve asks for nothing

    std::vector<std::vector<float>> delayLine;   // per channel, ring of the input, a chunk longer than the latency
    int delayMask = 0;
    juce::int64 processed = 0;   // samples processed so far

    // The curve rises with the level, so the most it asks for in the window is what it asks for
    // at the window's loudest level: the hold slides over levels, and the curve (a log) is
    // computed only where that level changes.
    SlidingExtremum<true, float> heldLevel;
    float heldLevelNow = 0.0f;
    double heldReductionDb = 0.0;

    ReleasedReduction smoothed;   // released, averaged over the attack

    double maxReductionDb = 0.0;

    std::vector<float> chunkLevels;   // each sample's level, or 0 under the knee
    std::vector<double> chunkAskedDb;  // the reduction the window holds for each sample
    std::vector<double> chunkReductionsDb;
    std::vector<float> chunkGains;

    void processChunk (float* const* channels, int numSamples) noexcept;
};
