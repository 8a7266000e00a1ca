#include "TruePeakInterpolator.h"

#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if HESTREL_WITH_AVX2
 #include <immintrin.h>
#endif

namespace
{
    /** The zeroth-order modified Bessel function of the first kind (Kaiser window). */
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-17)
                break;
        }

        return sum;
    }
}

const std::vector<TruePeakInterpolator::Phase>& TruePeakInterpolator::phases()
{
    static const auto table = []
    {
        constexpr double pi = 3.14159265358979323846;
        std::vector<Phase> result;

        auto sinc = [] (double x) { return std::sin (pi * x) / (pi * x); };   // never at 0 here

        // The long interpolation: Kaiser-windowed sinc, unity gain at DC.
        for (int k = 1; k < longFactor; ++k)
        {
            const auto fraction = k / (double) longFactor;
            {
                constexpr double beta = 8.0, halfWidth = tapsPerPhase / 2;
                auto& phase = result.emplace_back();
                phase.firstOffset = -(latency - 1);
                double sum = 0.0;

                for (int i = 0; i < tapsPerPhase; ++i)
                {
                    const auto distance = fraction - (double) (phase.firstOffset + i);
                    const auto ratio = distance / halfWidth;
                    const auto tap = sinc (distance) * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (beta);
                    phase.taps.push_back (tap);
                    sum += tap;
                }

                for (auto& tap : phase.taps)
                    tap /= sum;
            }
        }

        // The meters' interpolation: 49 taps at the 4x rate, Hann-windowed sinc, as it is
        // (unnormalised). Its tap j (0 to 48) weighs the sample (j - 24) / 4 from the point.
        for (int k = 0; k < 3; ++k)
        {
            const auto fraction = (k + 1) / 4.0;
            {
                auto& phase = result.emplace_back();
                phase.firstOffset = -5;

                for (int offset = -5; offset <= 6; ++offset)
                {
                    const auto j = 24 + (k + 1) - 4 * offset;
                    const auto window = 0.5 * (1.0 - std::cos (2.0 * pi * j / 48.0));
                    phase.taps.push_back (sinc (fraction - offset) * window);
                }
            }
        }

        return result;
    }();

    return table;
}

const TruePeakInterpolator::PairedTaps& TruePeakInterpolator::pairedTaps()
{
    static const auto table = []
    {
        PairedTaps result {};
        const auto& all = phases();

        // Tap by tap, every point's tap side by side (a last lane of zeros).
        const auto interleave = [&all] (double* destination, int firstPhase, int numPoints, int numTaps, int lanes)
        {
            for (int point = 0; point < numPoints; ++point)
                for (int i = 0; i < numTaps; ++i)
                    destination[i * lanes + point] = all[(size_t) (firstPhase + point)].taps[(size_t) i];
        };

        interleave (result.longTaps, 0, longFactor - 1, tapsPerPhase, longFactor);
        interleave (result.shortTaps, longFactor - 1, shortFactor - 1, shortTapsPerPhase, shortFactor);
        result.shortFirstOffset = all[(size_t) longFactor - 1].firstOffset;
        return result;
    }();

    return table;
}

const double* TruePeakInterpolator::farWeights()
{
    struct Weights
    {
        alignas (32) double byPosition[tapsPerPhase] {};
    };

    static const auto table = []
    {
        Weights weights;

        for (const auto& phase : phases())
        {
            for (size_t i = 0; i < phase.taps.size(); ++i)
            {
                const auto position = (latency - 1) + phase.firstOffset + (int) i;

                if (position < nearFirst || position >= nearFirst + nearCount)
                    weights.byPosition[position] = std::max (weights.byPosition[position], std::abs (phase.taps[i]));
            }
        }

        return weights;
    }();

    return table.byPosition;
}

TruePeakInterpolator::TruePeakInterpolator()
    : history ((size_t) (2 * tapsPerPhase), 0.0), weightsByRun (&runWeights())
{
}

double TruePeakInterpolator::largestTapSum()
{
    static const auto largest = []
    {
        double result = 1.0;

        for (const auto& phase : phases())
        {
            double sum = 0.0;

            for (auto tap : phase.taps)
                sum += std::abs (tap);

            result = std::max (result, sum);
        }

        return result;
    }();

    return largest;
}

const TruePeakInterpolator::RunWeights& TruePeakInterpolator::runWeights()
{
    static const auto table = []
    {
        RunWeights weights {};
        const auto& all = phases();

        for (int start = 0; start < samplesPerRun; ++start)
        {
            // Each point's weight on each run, its taps' magnitudes summed there.
            const auto weigh = [start] (int windowIndex, double weight, double (&runs)[runsInReach])
            {
                runs[(start + windowIndex) / samplesPerRun] += weight;
            };

            const auto keepLargest = [&weights, start] (const double (&runs)[runsInReach])
            {
                for (int run = 0; run < runsInReach; ++run)
                    weights.byStart[start][run] = std::max (weights.byStart[start][run], runs[run]);
            };

            for (const auto& phase : all)
            {
                double runs[runsInReach] {};

                for (size_t i = 0; i < phase.taps.size(); ++i)
                    weigh ((latency - 1) + phase.firstOffset + (int) i, std::abs (phase.taps[i]), runs);

                keepLargest (runs);
            }

            for (const auto intervalSample : { latency - 1, latency })
            {
                double runs[runsInReach] {};
                weigh (intervalSample, 1.0, runs);
                keepLargest (runs);
            }
        }

        return weights;
    }();

    return table;
}

void TruePeakInterpolator::setSkipBelow (double level) noexcept
{
    // A little under the exact bound, so that the sums' rounding cannot reach the level either.
    skipLevel = std::max (0.0, level) / (1.0 + 1.0e-9);
    quietLimit = skipLevel / largestTapSum();
    samplesSinceLoud = 0;
}

#if HESTREL_WITH_AVX2
const bool TruePeakInterpolator::hasAvx2 = processorHasAvx2();

__attribute__ ((target ("avx2")))
double TruePeakInterpolator::interpolatedPeakAvx2 (const double* window, const PairedTaps& paired, double peak) noexcept
{
    // As the SSE2 sums, four points to a register: each lane sums its point tap by tap in the
    // same order, with no fused multiply-add, so every sum is the same number.
    __m256d longSums[longFactor / 4] { _mm256_setzero_pd(), _mm256_setzero_pd() };
    auto shortSums = _mm256_setzero_pd();

    for (int i = 0; i < tapsPerPhase; ++i)
    {
        const auto tapSample = _mm256_set1_pd (window[i]);

        for (int quad = 0; quad < longFactor / 4; ++quad)
            longSums[quad] = _mm256_add_pd (longSums[quad], _mm256_mul_pd (_mm256_loadu_pd (paired.longTaps + i * longFactor + 4 * quad), tapSample));
    }

    const auto* shortWindow = window + (latency - 1) + paired.shortFirstOffset;

    for (int i = 0; i < shortTapsPerPhase; ++i)
        shortSums = _mm256_add_pd (shortSums, _mm256_mul_pd (_mm256_loadu_pd (paired.shortTaps + i * shortFactor), _mm256_set1_pd (shortWindow[i])));

    double values[longFactor + shortFactor];
    _mm256_storeu_pd (values, longSums[0]);
    _mm256_storeu_pd (values + 4, longSums[1]);
    _mm256_storeu_pd (values + longFactor, shortSums);

    // The last lane of each is padding.
    for (int point = 0; point < longFactor + shortFactor; ++point)
        if (point != longFactor - 1 && point != longFactor + shortFactor - 1)
            peak = std::max (peak, std::abs (values[point]));

    return peak;
}
#endif

#if HESTREL_WITH_AVX2
__attribute__ ((target ("avx2")))
double TruePeakInterpolator::nearAndFarBoundAvx2 (const double* window, const PairedTaps& paired, double peak) noexcept
{
    // The near samples' part of every point (their taps in the points' lanes; the padding lanes
    // weigh nothing).
    __m256d nearSums[3] { _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd() };
    const auto shortStart = nearFirst - ((latency - 1) + paired.shortFirstOffset);

    for (int j = 0; j < nearCount; ++j)
    {
        const auto sample = _mm256_set1_pd (window[nearFirst + j]);
        const auto* longTaps = paired.longTaps + (nearFirst + j) * longFactor;
        nearSums[0] = _mm256_add_pd (nearSums[0], _mm256_mul_pd (_mm256_loadu_pd (longTaps), sample));
        nearSums[1] = _mm256_add_pd (nearSums[1], _mm256_mul_pd (_mm256_loadu_pd (longTaps + 4), sample));
        nearSums[2] = _mm256_add_pd (nearSums[2], _mm256_mul_pd (_mm256_loadu_pd (paired.shortTaps + (shortStart + j) * shortFactor), sample));
    }

    const auto signBit = _mm256_set1_pd (-0.0);
    const auto nearLargest = _mm256_max_pd (_mm256_andnot_pd (signBit, nearSums[0]),
                                            _mm256_max_pd (_mm256_andnot_pd (signBit, nearSums[1]), _mm256_andnot_pd (signBit, nearSums[2])));

    // Every other sample's magnitude times the most it weighs.
    const auto* weights = farWeights();
    auto far = _mm256_setzero_pd();

    for (int j = 0; j < tapsPerPhase; j += 4)
        far = _mm256_add_pd (far, _mm256_mul_pd (_mm256_andnot_pd (signBit, _mm256_loadu_pd (window + j)), _mm256_load_pd (weights + j)));

    double lanes[8];
    _mm256_storeu_pd (lanes, nearLargest);
    _mm256_storeu_pd (lanes + 4, far);

    for (int lane = 0; lane < 4; ++lane)
        peak = std::max (peak, lanes[lane]);

    return peak + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}
#endif

double TruePeakInterpolator::push (float sample) noexcept
{
    return next (sample);
}

#if HESTREL_WITH_AVX2
// The loop with next() inlined and compiled for AVX2: the runs' bound four to a register, and no
// call per sample.
__attribute__ ((target ("avx2")))
void TruePeakInterpolator::pushAvx2 (const float* samples, int numSamples, double* peaks) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        peaks[i] = next (samples[i]);
}
#endif

void TruePeakInterpolator::push (const float* samples, int numSamples, double* peaks) noexcept
{
   #if HESTREL_WITH_AVX2
    if (hasAvx2)
    {
        pushAvx2 (samples, numSamples, peaks);
        return;
    }
   #endif

    for (int i = 0; i < numSamples; ++i)
        peaks[i] = next (samples[i]);
}

#if defined (__GNUC__)
__attribute__ ((always_inline))
#endif
inline double TruePeakInterpolator::next (float sample) noexcept
{
    history[(size_t) position] = sample;
    history[(size_t) (position + tapsPerPhase)] = sample;
    position = position + 1 == tapsPerPhase ? 0 : position + 1;   // no division in the chain from sample to sample

    const auto run = (pushed / samplesPerRun) % runsKept;
    const auto magnitude = std::abs ((double) sample);
    runPeaks[run] = pushed % samplesPerRun == 0 ? magnitude : std::max (runPeaks[run], magnitude);
    runPeaks[run + runsKept] = runPeaks[run];
    ++pushed;

    // The last tapsPerPhase samples, oldest first.
    const auto* window = history.data() + position;
    auto peak = std::max (std::abs (window[latency - 1]), std::abs (window[latency]));

    // Every point interpolates from samples among the last tapsPerPhase: when all of them are
    // quiet, no point can exceed the skip level.
    samplesSinceLoud = magnitude <= quietLimit ? std::min (samplesSinceLoud + 1, tapsPerPhase) : 0;

    if (samplesSinceLoud >= tapsPerPhase)
        return peak;

    // A loud sample far from the interval weighs little: bound the points run by run.
    {
        const auto first = pushed - (unsigned int) tapsPerPhase;
        const auto* weights = weightsByRun->byStart[first % samplesPerRun];
        const auto* runs = runPeaks + (first / samplesPerRun) % runsKept;

        // Four sums side by side: any order rounds far less than the skip level's margin.
        double sums[4] {};

        for (int r = 0; r < weighedRuns; r += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += runs[r + lane] * weights[r + lane];

        if ((sums[0] + sums[1]) + (sums[2] + sums[3]) <= skipLevel)
            return peak;
    }

   #if HESTREL_WITH_AVX2
    if (hasAvx2)
    {
        // Most windows that the runs' bound lets through still cannot reach the level: a tighter
        // bound before the points.
        const auto& paired = pairedTaps();

        if (nearAndFarBoundAvx2 (window, paired, peak) <= skipLevel)
            return peak;

        return interpolatedPeakAvx2 (window, paired, peak);
    }
   #endif

   #if defined (__SSE2__)
    // Two points side by side in one register, each summed tap by tap in the same order as
    // alone (the same sums), and the pairs summed together, so that no sum waits for another.
    const auto& paired = pairedTaps();
    __m128d longSums[longFactor / 2] {}, shortSums[shortFactor / 2] {};

    for (int i = 0; i < tapsPerPhase; ++i)
    {
        const auto tapSample = _mm_set1_pd (window[i]);

        for (int pair = 0; pair < longFactor / 2; ++pair)
            longSums[pair] = _mm_add_pd (longSums[pair], _mm_mul_pd (_mm_loadu_pd (paired.longTaps + i * longFactor + 2 * pair), tapSample));
    }

    const auto* shortWindow = window + (latency - 1) + paired.shortFirstOffset;

    for (int i = 0; i < shortTapsPerPhase; ++i)
    {
        const auto tapSample = _mm_set1_pd (shortWindow[i]);

        for (int pair = 0; pair < shortFactor / 2; ++pair)
            shortSums[pair] = _mm_add_pd (shortSums[pair], _mm_mul_pd (_mm_loadu_pd (paired.shortTaps + i * shortFactor + 2 * pair), tapSample));
    }

    const auto largestOf = [&peak] (const __m128d* sums, int numPoints)
    {
        for (int point = 0; point < numPoints; point += 2)
        {
            double values[2];
            _mm_storeu_pd (values, sums[point / 2]);
            peak = std::max (peak, std::abs (values[0]));

            if (point + 1 < numPoints)
                peak = std::max (peak, std::abs (values[1]));
        }
    };

    largestOf (longSums, longFactor - 1);
    largestOf (shortSums, shortFactor - 1);
   #else
    for (const auto& phase : phases())
    {
        const auto* first = window + (latency - 1) + phase.firstOffset;
        double value = 0.0;

        for (size_t i = 0; i < phase.taps.size(); ++i)
            value += phase.taps[i] * first[i];

        peak = std::max (peak, std::abs (value));
    }
   #endif

    return peak;
}
