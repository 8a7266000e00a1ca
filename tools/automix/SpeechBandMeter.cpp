#include "SpeechBandMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double lowEdgeHz = 200.0, highEdgeHz = 4000.0;

    /** Samples of every track filtered side by side per pass. */
    constexpr int interleavedSamples = 256;

    using Section = SpeechBandMeter::Section;

    /** Butterworth sections (Q = 1/sqrt 2), from the bilinear transform's usual recipes. */
    Section makeSection (double sampleRate, double cutoffHz, bool highPass)
    {
        const auto w0 = juce::MathConstants<double>::twoPi * juce::jmin (cutoffHz, 0.45 * sampleRate) / sampleRate;
        const auto alpha = std::sin (w0) / juce::MathConstants<double>::sqrt2;   // sin w0 / 2Q, Q = 1 / sqrt 2
        const auto cosW0 = std::cos (w0);
        const auto a0 = 1.0 + alpha;

        Section section;

        if (highPass)
        {
            section.b0 = (1.0 + cosW0) / 2.0 / a0;
            section.b1 = -(1.0 + cosW0) / a0;
        }
        else
        {
            section.b0 = (1.0 - cosW0) / 2.0 / a0;
            section.b1 = (1.0 - cosW0) / a0;
        }

        section.b2 = section.b0;
        section.a1 = -2.0 * cosW0 / a0;
        section.a2 = (1.0 - alpha) / a0;
        return section;
    }

    /** One sample through a section (transposed direct form II). */
    inline double runSection (const Section& section, double x, double& s1, double& s2) noexcept
    {
        const auto y = section.b0 * x + s1;
        s1 = section.b1 * x - section.a1 * y + s2;
        s2 = section.b2 * x - section.a2 * y;
        return y;
    }

    /** A sample of the track, its channels' mean; damaged samples (NaN, infinities) would poison
        the filters for good: they count as silence.
    */
    inline double monoSample (const juce::AudioBuffer<float>& block, int i) noexcept
    {
        const auto numChannels = block.getNumChannels();
        double sum = 0.0;

        for (int ch = 0; ch < numChannels; ++ch)
            sum += (double) block.getSample (ch, i);

        if (! std::isfinite (sum))
            sum = 0.0;

        return sum / juce::jmax (1, numChannels);
    }

    /** Interleaved samples of numTracks tracks through their filters, summing the squares. Each
        track's samples take the same operations in the same order as one track's alone; only
        the tracks run side by side, which the compiler turns into vector operations (a free
        function, with every array apart, so that it can see that they do not overlap).
    */
    void filterSideBySide (const Section high, const Section low, const double* __restrict samples, int numSamples, int numTracks,
                           double* __restrict highS1, double* __restrict highS2, double* __restrict lowS1,
                           double* __restrict lowS2, double* __restrict sumsOfSquares) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto* x = samples + (size_t) i * (size_t) numTracks;

            for (int t = 0; t < numTracks; ++t)
            {
                const auto y = runSection (low, runSection (high, x[t], highS1[t], highS2[t]), lowS1[t], lowS2[t]);
                sumsOfSquares[t] += y * y;
            }
        }
    }
}

SpeechBandMeter::SpeechBandMeter (int tracksToMeasure, double sampleRate)
    : highPass (makeSection (sampleRate, lowEdgeHz, true)),
      lowPass (makeSection (sampleRate, highEdgeHz, false)),
      numTracks (juce::jmax (0, tracksToMeasure)),
      counts ((size_t) numTracks, 0),
      interleaved ((size_t) numTracks * (size_t) interleavedSamples)
{
    for (auto* values : { &states.highS1, &states.highS2, &states.lowS1, &states.lowS2, &states.sumOfSquares })
        values->assign ((size_t) numTracks, 0.0);
}

void SpeechBandMeter::add (int index, const juce::AudioBuffer<float>& block, int startSample, int numSamples) noexcept
{
    const auto t = (size_t) index;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto y = runSection (lowPass, runSection (highPass, monoSample (block, i), states.highS1[t], states.highS2[t]),
                                   states.lowS1[t], states.lowS2[t]);
        states.sumOfSquares[t] += y * y;
    }

    counts[t] += numSamples;
}

void SpeechBandMeter::add (const juce::Array<juce::AudioBuffer<float>*>& blocks, int startSample, int numSamples) noexcept
{
    jassert (blocks.size() >= numTracks);

    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, interleavedSamples);

        for (int t = 0; t < numTracks; ++t)
        {
            const auto& block = *blocks.getUnchecked (t);
            auto* out = interleaved.data() + t;

            if (block.getNumChannels() == 1)
            {
                // What monoSample() gives for one channel (0.0 + x turns -0 into +0, as there).
                const auto* samples = block.getReadPointer (0, startSample + done);

                for (int i = 0; i < count; ++i)
                {
                    const auto sum = 0.0 + (double) samples[i];
                    out[(size_t) i * (size_t) numTracks] = std::isfinite (sum) ? sum : 0.0;
                }
            }
            else
            {
                for (int i = 0; i < count; ++i)
                    out[(size_t) i * (size_t) numTracks] = monoSample (block, startSample + done + i);
            }

            counts[(size_t) t] += count;
        }

        filterInterleaved (count);
        done += count;
    }
}

void SpeechBandMeter::filterInterleaved (int numSamples) noexcept
{
    filterSideBySide (highPass, lowPass, interleaved.data(), numSamples, numTracks, states.highS1.data(), states.highS2.data(),
                      states.lowS1.data(), states.lowS2.data(), states.sumOfSquares.data());
}

void SpeechBandMeter::endFrame (float* levelsDb) noexcept
{
    for (size_t t = 0; t < (size_t) numTracks; ++t)
    {
        const auto meanSquare = counts[t] > 0 ? states.sumOfSquares[t] / counts[t] : 0.0;

        if (! std::isfinite (meanSquare))
        {
            // Samples too large to square: the frame holds damaged data, and the filters start afresh.
            levelsDb[t] = std::numeric_limits<float>::quiet_NaN();
            states.highS1[t] = states.highS2[t] = states.lowS1[t] = states.lowS2[t] = 0.0;
        }
        else
        {
            levelsDb[t] = meanSquare > 1.0e-15 ? (float) (10.0 * std::log10 (meanSquare)) : -150.0f;
        }

        states.sumOfSquares[t] = 0.0;
        counts[t] = 0;
    }
}
