#pragma once

#include "Avx2Support.h"

#include <vector>

/**
    The true peak of one channel, sample interval by sample interval: the signal is interpolated
    between two samples and the largest magnitude of the two samples and the points between taken.

    It interpolates twice and keeps the larger reading: at 8x with a long Kaiser-windowed sinc
    (tapsPerPhase taps per point, near the reconstruction a converter makes; 8x rather than the
    meters' 4x, because meters that resample to 192 kHz see peaks that fall between the 4x points
    at 44.1 and 48 kHz), and at 4x with the short Hann-windowed sinc of 49 taps that common loudness
    meters use (libebur128's), which reads dense, heavily limited material up to about 0.2 dB
    higher. A limiter that holds both readings under a ceiling satisfies either kind of meter.

    It streams with a fixed delay: after the sample with index m is pushed, it returns the peak of
    the interval from sample m - latency to the next sample. Samples before the first are zeros.
*/
class TruePeakInterpolator
{
public:
    /** Taps of each point of the long interpolation; it looks half of them ahead. */
    static constexpr int tapsPerPhase = 48;

    /** Samples between the newest sample pushed and the interval whose peak push() returns. */
    static constexpr int latency = tapsPerPhase / 2;

    /** The long interpolation's oversampling. */
    static constexpr int longFactor = 8;

    /** The meters' interpolation: its oversampling and taps per point. */
    static constexpr int shortFactor = 4;
    static constexpr int shortTapsPerPhase = 12;

    TruePeakInterpolator();

    /** Lets push() skip the interpolation where the peak cannot exceed level: while no sample
        within the interpolation's reach is large enough for the taps to lift it over level (their
        absolute sum bounds the gain), or the loud ones stand where the taps weigh too little to
        (a bound run by run over the reach), push() returns the larger of the interval's two
        samples, which is then at most level too. A limiter that only asks whether a peak exceeds its
        ceiling gets the same answers, and quiet stretches cost next to nothing. At 0 (the default)
        it skips only where every sample within reach is 0, whose peak is exactly 0.
    */
    void setSkipBelow (double level) noexcept;

    /** Takes the next sample and returns the peak magnitude of the interval latency samples back. */
    double push (float sample) noexcept;

    /** Takes numSamples samples, as push() takes each, and writes what push() would return for
        each to peaks. */
    void push (const float* samples, int numSamples, double* peaks) noexcept;

    /** The taps of one interpolated point: taps[i] weighs the sample (firstOffset + i) samples
        after the interval's start. */
    struct Phase
    {
        int firstOffset = 0;
        std::vector<double> taps;
    };

private:
    /** What push() does, inline in the loop over a block. */
    double next (float sample) noexcept;

    /** The points of both interpolations. */
    static const std::vector<Phase>& phases();

    // Each sample is written twice, tapsPerPhase apart, so the last tapsPerPhase samples are always
    // contiguous from position.
    std::vector<double> history;
    int position = 0;

    double skipLevel = 0.0;
    double quietLimit = 0.0;          // a sample above this may lift a peak over the skip level
    int samplesSinceLoud = 0;         // how many of the newest samples are at most quietLimit

    /** The largest magnitude in each run of samplesPerRun samples, by the samples' index, for
        the last runsKept runs (a power of two, more than the window covers). */
    static constexpr int samplesPerRun = 4;
    static constexpr int runsInReach = tapsPerPhase / samplesPerRun + 1;
    static constexpr unsigned int runsKept = 32;
    static constexpr int weighedRuns = 16;   // runsInReach, padded with runs of no weight
    static_assert (runsInReach <= weighedRuns && runsKept + weighedRuns <= 2 * runsKept);
    double runPeaks[2 * runsKept] {};        // each written twice, runsKept apart, so that a window's runs are contiguous
    unsigned int pushed = 0;          // wraps, as a multiple of runsKept * samplesPerRun does

    /** The largest absolute sum of the taps of any point. */
    static double largestTapSum();

    /** For each place of the window's first sample in its run, how much each run the window
        covers can weigh in any point (the largest absolute sum of a point's taps over it; the
        interval's two samples count as points of one tap): the peak is at most the sum of each
        run's largest magnitude times this. */
    struct RunWeights
    {
        double byStart[samplesPerRun][weighedRuns];
    };

    static const RunWeights& runWeights();
    const RunWeights* weightsByRun;

    /** Each interpolation's taps, tap by tap, every point's side by side (for two-lane registers). */
    struct PairedTaps
    {
        double longTaps[longFactor * tapsPerPhase];          // 7 points, padded to 8
        double shortTaps[shortFactor * shortTapsPerPhase];   // 3 points, padded to 4
        int shortFirstOffset = 0;
    };

    static const PairedTaps& pairedTaps();

    /** The samples around the interval whose points are summed exactly in the second bound
        (nearCount from the window's nearFirst), and what each other sample of the window can
        weigh in any point at most (0 for the near ones). */
    static constexpr int nearFirst = latency - 2, nearCount = 4;
    static const double* farWeights();

   #if HESTREL_WITH_AVX2
    static const bool hasAvx2;

    /** push() over a block, compiled for AVX2. */
    void pushAvx2 (const float* samples, int numSamples, double* peaks) noexcept;

    /** The larger of peak and every point's magnitude, four points to a register. */
    static double interpolatedPeakAvx2 (const double* window, const PairedTaps& paired, double peak) noexcept;

    /** A bound on peak and every point's magnitude, at about a fifth of the cost of the points:
        the near samples' part of each point summed, the largest taken, and each other sample's
        magnitude times the most it weighs added. */
    static double nearAndFarBoundAvx2 (const double* window, const PairedTaps& paired, double peak) noexcept;
   #endif
};
