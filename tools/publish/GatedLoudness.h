#pragma once

#include <array>
#include <vector>

/**
    Integrated loudness, loudness range and sample peak of 1 or 2 channels exactly as libebur128
    (1.2.6, in its histogram mode) measures them, at about half its cost: the same K-weighting
    filter, 400 ms blocks every 100 ms and 3 s blocks every second, the same gates and percentiles.

    Both measures depend on the blocks only through the 0.1 LU bin of a histogram that each
    block's energy falls into. libebur128 sums every block's squared samples anew, one addition
    after the other, seven additions per sample in all. Here each 100 ms part is summed once,
    beside the filter, and a block's energy is the sum of its parts, which rounds differently by
    far less than a millionth of the energy: where that leaves a block so close to the edge of a
    bin that the rounding could matter, the block is summed again as libebur128 sums it. So every
    block lands in libebur128's bin and the measures are the same numbers.
*/
class GatedLoudness
{
public:
    /** For numChannels (1 or 2) at sampleRate (taken to the whole Hz); a mono channel counted
        twice where countMonoTwice (libebur128's dual mono); the loudness range measured where
        withRange.
    */
    GatedLoudness (int numChannels, double sampleRate, bool countMonoTwice, bool withRange);

    /** Adds numFrames frames of interleaved samples. */
    void addInterleaved (const float* frames, int numFrames) noexcept;

    /** The gated integrated loudness in LUFS; -HUGE_VAL where no block passed the gates. */
    double getIntegratedLufs() const noexcept;

    /** The loudness range in LU (0 where there is none, as libebur128 says). */
    double getRangeLu() const noexcept;

    /** The largest sample magnitude over the channels. */
    double getSamplePeak() const noexcept    { return samplePeak; }

private:
    static constexpr int numBins = 1000;
    static constexpr int partsKept = 32;   // more than the 30 parts of a 3 s block

    int numChannels;
    bool countMonoTwice, withRange;
    long samplesIn100ms;
    long ringFrames;                       // the filtered samples kept, as libebur128 keeps them
    std::vector<double> ring;
    long ringIndex = 0;                    // in samples (frames times channels), as libebur128's
    long neededFrames;
    long shortTermCounter = 0;

    double a[5] {}, b[5] {};
    std::array<std::array<double, 5>, 2> filterState {};

    long framesIntoPart = 0;
    long long partsDone = 0;
    std::array<double, 2> partSums {};
    std::array<std::array<double, partsKept>, 2> parts {};

    std::vector<unsigned long> blockHistogram, shortTermHistogram;
    double samplePeak = 0.0;

    void filter (const float* frames, long numFrames) noexcept;

    /** The energy of the last numParts parts, from their sums: close to libebur128's. */
    double energyOfParts (int numParts) const noexcept;

    /** The energy of the last numFrames filtered frames summed as libebur128 sums them. */
    double exactEnergy (long numFrames) const noexcept;

    /** Counts a block whose energy is close to approximateEnergy into histogram. */
    void count (std::vector<unsigned long>& histogram, double approximateEnergy, long numFrames) const noexcept;
};
