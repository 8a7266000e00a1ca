/*
 * Measures loudness in the way the header describes. addInterleaved cuts the input at 100 ms part
 * boundaries, and filter runs one fourth-order K-weighting section into a ring of filtered samples
 * while summing each part's squares. Each finished 400 ms or 3 s block is binned by count from its
 * part sums, and only near a bin edge from a fresh sum over the ring. The getters read just the
 * two histograms and the shared Bins table, so a block must be counted before the ring moves on
 * past it.
 */
#include "GatedLoudness.h"
#include "KWeighting.h"

#include <cmath>

#if defined (__SSE2__)
 #include <xmmintrin.h>
#endif

namespace
{
    /** How close to a bin's edge, relative to the energy, a block is summed again: the two
        ways of summing differ by at most about the number of samples times 1.1e-16 (positive
        terms), under 3e-10 even for 3 s at 768 kHz.
    */
    constexpr double edgeMargin = 1.0e-8;

    /** libebur128's bins: 0.1 LU wide from -70 LUFS, each one's energy and its lower edge, by
        its own expressions (the same numbers from the same libm).
    */
    struct Bins
    {
        // Bin i covers 0.1 LU as mean-square energy: for i = 0, from edges[0] at -70 LUFS to
        // edges[1] at -69.9, with energies[0] at -69.95. edges[1000] closes the top bin at +30.
        double energies[1000];
        double edges[1001];

        Bins()
        {
            edges[0] = std::pow (10.0, (-70.0 + 0.691) / 10.0);

            for (int i = 0; i < 1000; ++i)
                energies[i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + 0.691) / 10.0);

            for (int i = 1; i < 1001; ++i)
                edges[i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + 0.691) / 10.0);
        }
    };

    const Bins& bins()
    {
        // Built once, on first use, by a function-local static.
        static const Bins table;
        return table;
    }

    /** libebur128's find_histogram_index: the bin of an energy at or above the lowest edge. */
    int binOf (double energy) noexcept
    {
        // Keeps edges[lowest] <= energy < edges[highest]; middle never reaches 1000, so energies
        // above edges[1000] give 999 and energies below edges[0] give 0.
        const auto& edges = bins().edges;
        int lowest = 0, highest = 1000;

        do
        {
            const auto middle = (lowest + highest) / 2;

            if (energy >= edges[middle])
                lowest = middle;
            else
                highest = middle;
        }
        while (highest - lowest != 1);

        return lowest;
    }

    double loudnessOf (double energy) noexcept
    {
        // Inverts the +0.691 in the bins' exponents.
        return 10 * (std::log (energy) / std::log (10.0)) - 0.691;
    }

    /** libebur128 filters with denormal results flushed to zero. */
    class FlushDenormalResults
    {
    public:
       #if defined (__SSE2__)
        // Sets flush-to-zero for this object's lifetime and restores the caller's MXCSR after;
        // without SSE2 the class is empty.
        FlushDenormalResults() noexcept : saved (_mm_getcsr())    { _mm_setcsr (saved | _MM_FLUSH_ZERO_ON); }
        ~FlushDenormalResults()                                    { _mm_setcsr (saved); }

    private:
        unsigned int saved;
       #endif
    };
}

GatedLoudness::GatedLoudness (int channels, double sampleRate, bool monoTwice, bool range)
    : numChannels (channels), countMonoTwice (monoTwice && channels == 1), withRange (range),
      blockHistogram ((size_t) numBins, 0), shortTermHistogram ((size_t) numBins, 0)
{
    // 44100 Hz gives 4410 frames per part; 44105 Hz gives (44105 + 5) / 10 = 4411. The first block
    // waits for four parts.
    const auto rate = (unsigned long) std::lround (sampleRate);
    samplesIn100ms = (long) ((rate + 5) / 10);
    neededFrames = samplesIn100ms * 4;

    // libebur128 keeps 3 s for the range, 400 ms for the integrated loudness alone.
    ringFrames = (long) (rate * (withRange ? 3000 : 400) / 1000);

    // Padded to whole parts so ringIndex lands exactly on the end: at 44101 Hz with the range,
    // 132303 frames become 136710, 31 parts of 4410.
    if (ringFrames % samplesIn100ms != 0)
        ringFrames = (ringFrames + samplesIn100ms) - (ringFrames % samplesIn100ms);

    ring.assign ((size_t) (ringFrames * numChannels), 0.0);

    // The K-weighting filter's two stages as one of fourth order, as libebur128 derives it
    // (the same coefficients, to the bit, at the rate rounded as it rounds it).
    const auto stages = KWeighting::coefficientsFor ((double) rate);
    // Multiplies the shelf's polynomials by the high pass's into one fourth-order section, with
    // the high-pass numerator taken as 1, -2, 1.
    const double pb[3] = { stages.b0[0], stages.b1[0], stages.b2[0] };
    const double pa[3] = { 1.0, stages.a1[0], stages.a2[0] };
    const double rb[3] = { 1.0, -2.0, 1.0 };
    const double ra[3] = { 1.0, stages.a1[1], stages.a2[1] };

    b[0] = pb[0] * rb[0];
    b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    b[4] = pb[2] * rb[2];

    a[0] = pa[0] * ra[0];
    a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    a[4] = pa[2] * ra[2];
}

void GatedLoudness::addInterleaved (const float* frames, int numFrames) noexcept
{
    // libebur128's ebur128_add_frames: a 400 ms block after every 100 ms past the first 400 ms,
    // and a 3 s block every second past the first 3 s.
    for (long left = numFrames; left > 0;)
    {
        // A remainder short of the next block end is filtered and kept in neededFrames, so blocks
        // fall on the same frames however calls split the input.
        if (left < neededFrames)
        {
            filter (frames, left);
            ringIndex += left * numChannels;
            shortTermCounter += withRange ? left : 0;
            neededFrames -= left;
            return;
        }

        filter (frames, neededFrames);
        frames += neededFrames * numChannels;
        left -= neededFrames;
        ringIndex += neededFrames * numChannels;

        // Counted before ringIndex wraps, so exactEnergy can still read back from it.
        count (blockHistogram, energyOfParts (4), samplesIn100ms * 4);

        if (withRange)
        {
            shortTermCounter += neededFrames;

            // 30 parts is 3 s; restarting at 20 puts each later 3 s block 10 parts, 1 s, after the
            // last.
            if (shortTermCounter == samplesIn100ms * 30)
            {
                count (shortTermHistogram, energyOfParts (30), samplesIn100ms * 30);
                shortTermCounter = samplesIn100ms * 20;
            }
        }

        neededFrames = samplesIn100ms;

        // Each chunk ends on a part boundary and the ring holds whole parts, so ringIndex meets
        // its end exactly.
        if (ringIndex == ringFrames * numChannels)
            ringIndex = 0;
    }
}

void GatedLoudness::filter (const float* frames, long numFrames) noexcept
{
    const FlushDenormalResults flushed;
    auto* filtered = ring.data() + ringIndex;

    for (int c = 0; c < numChannels; ++c)
    {
        double peak = 0.0;
        auto partSum = partSums[(size_t) c];
        // Every channel advances the part position identically, so only the last channel writes it
        // back.
        auto intoPart = framesIntoPart;
        auto done = partsDone;

        // The filter's memory in locals, which the stores of its output cannot alias.
        auto& state = filterState[(size_t) c];
        double v1 = state[1], v2 = state[2], v3 = state[3], v4 = state[4];
        const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
        const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];

        for (long i = 0; i < numFrames; ++i)
        {
            const auto x = (double) frames[i * numChannels + c];
            const auto magnitude = std::fabs (x);
            // The sample peak is of the raw input, not the K-weighted output.
            peak = magnitude > peak ? magnitude : peak;

            const auto v0 = x - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
            const auto out = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
            filtered[i * numChannels + c] = out;
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;

            partSum += out * out;

            if (++intoPart == samplesIn100ms)
            {
                // parts is circular over partsKept entries, indexed by the running partsDone.
                parts[(size_t) c][(size_t) (done++ % partsKept)] = partSum;
                partSum = 0.0;
                intoPart = 0;
            }
        }

        // v1 to v4 go back to indices 1 to 4, where the next call reads them.
        state = { v1, v1, v2, v3, v4 };
        partSums[(size_t) c] = partSum;
        samplePeak = peak > samplePeak ? peak : samplePeak;

        if (c == numChannels - 1)
        {
            framesIntoPart = intoPart;
            partsDone = done;
        }
    }
}

// Mean square of the last numParts parts across channels; 32 kept slots keep all 30 parts of a 3 s
// block intact.
double GatedLoudness::energyOfParts (int numParts) const noexcept
{
    double sum = 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        double channelSum = 0.0;

        for (auto part = partsDone - numParts; part < partsDone; ++part)
            channelSum += parts[(size_t) c][(size_t) (part % partsKept)];

        sum += countMonoTwice ? channelSum * 2.0 : channelSum;
    }

    return sum / (double) (samplesIn100ms * numParts);
}

// When fewer than numFrames frames precede ringIndex the block wraps: a 19200-frame block ending
// at frame 9600 of a 144000-frame ring sums frames 0 to 9599, then 134400 to 143999.
double GatedLoudness::exactEnergy (long numFrames) const noexcept
{
    // libebur128's ebur128_calc_gating_block, term for term.
    double sum = 0.0;
    const auto frameIndex = ringIndex / numChannels;

    for (int c = 0; c < numChannels; ++c)
    {
        double channelSum = 0.0;
        const auto square = [this, c] (long i) { return ring[(size_t) (i * numChannels + c)] * ring[(size_t) (i * numChannels + c)]; };

        if (ringIndex < numFrames * numChannels)
        {
            for (long i = 0; i < frameIndex; ++i)
                channelSum += square (i);

            for (long i = ringFrames - (numFrames - frameIndex); i < ringFrames; ++i)
                channelSum += square (i);
        }
        else
        {
            for (long i = frameIndex - numFrames; i < frameIndex; ++i)
                channelSum += square (i);
        }

        if (countMonoTwice)
            channelSum *= 2.0;

        sum += channelSum;
    }

    return sum / (double) numFrames;
}

// The interval within edgeMargin of the approximate energy decides: wholly under edges[0] the
// block is dropped, wholly inside one bin it is counted there. Only a straddling block is summed
// exactly.
void GatedLoudness::count (std::vector<unsigned long>& histogram, double approximateEnergy, long numFrames) const noexcept
{
    const auto& edges = bins().edges;
    const auto low = approximateEnergy * (1.0 - edgeMargin), high = approximateEnergy * (1.0 + edgeMargin);

    if (high < edges[0])
        return;   // under the absolute gate either way

    if (low >= edges[0])
    {
        const auto bin = binOf (approximateEnergy);

        // The top bin has no upper edge to test.
        if (low >= edges[bin] && (bin == numBins - 1 || high < edges[bin + 1]))
        {
            ++histogram[(size_t) bin];
            return;
        }
    }

    const auto energy = exactEnergy (numFrames);

    if (energy >= edges[0])
        ++histogram[(size_t) binOf (energy)];
}

// The mean of the blocks' bin-centre energies, times 0.1, is the relative gate. Gated bins start
// at the gate's bin, or the next one when the gate lies above that bin's centre.
double GatedLoudness::getIntegratedLufs() const noexcept
{
    // libebur128's ebur128_gated_loudness over the histogram.
    const auto& table = bins();
    double relativeThreshold = 0.0;
    unsigned long aboveThreshold = 0;

    for (int i = 0; i < numBins; ++i)
    {
        relativeThreshold += (double) blockHistogram[(size_t) i] * table.energies[i];
        aboveThreshold += blockHistogram[(size_t) i];
    }

    if (aboveThreshold == 0)
        return -HUGE_VAL;

    relativeThreshold /= (double) aboveThreshold;
    relativeThreshold *= 0.1;   // the relative gate, -10 LU
    aboveThreshold = 0;
    int start = 0;

    if (! (relativeThreshold < table.edges[0]))
    {
        start = binOf (relativeThreshold);

        if (relativeThreshold > table.energies[start])
            ++start;
    }

    double gated = 0.0;

    for (int j = start; j < numBins; ++j)
    {
        gated += (double) blockHistogram[(size_t) j] * table.energies[j];
        aboveThreshold += blockHistogram[(size_t) j];
    }

    if (aboveThreshold == 0)
        return -HUGE_VAL;

    gated /= (double) aboveThreshold;
    return loudnessOf (gated);
}

// The same gate search runs over the 3 s blocks at a hundredth of their mean. The 10th and 95th
// percentile blocks are then found by walking cumulative counts.
double GatedLoudness::getRangeLu() const noexcept
{
    // libebur128's ebur128_loudness_range_multiple over the histogram.
    const auto& table = bins();
    unsigned long blocks = 0;
    double power = 0.0;

    for (int j = 0; j < numBins; ++j)
    {
        blocks += shortTermHistogram[(size_t) j];
        power += (double) shortTermHistogram[(size_t) j] * table.energies[j];
    }

    if (blocks == 0)
        return 0.0;

    power /= (double) blocks;
    const auto integrated = 0.01 * power;   // the gate, -20 LU
    int index = 0;

    if (! (integrated < table.edges[0]))
    {
        index = binOf (integrated);

        if (integrated > table.energies[index])
            ++index;
    }

    blocks = 0;

    for (int j = index; j < numBins; ++j)
        blocks += shortTermHistogram[(size_t) j];

    if (blocks == 0)
        return 0.0;

    // Rounded zero-based indices: 21 gated blocks give 2 and 19, so the walks stop in the bins
    // holding the third and twentieth blocks.
    const auto percentileLow = (unsigned long) ((double) (blocks - 1) * 0.1 + 0.5);
    const auto percentileHigh = (unsigned long) ((double) (blocks - 1) * 0.95 + 0.5);

    blocks = 0;
    auto j = index;

    while (blocks <= percentileLow)
        blocks += shortTermHistogram[(size_t) j++];

    // j ends one past the bin that crossed the percentile; the second walk resumes from there.
    const auto lowEnergy = table.energies[j - 1];

    while (blocks <= percentileHigh)
        blocks += shortTermHistogram[(size_t) j++];

    const auto highEnergy = table.energies[j - 1];
    return loudnessOf (highEnergy) - loudnessOf (lowEnergy);
}
