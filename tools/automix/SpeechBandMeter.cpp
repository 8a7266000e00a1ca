#include "SpeechBandMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double lowEdgeHz = 200.0, highEdgeHz = 4000.0;

    /** Butterworth sections (Q = 1/sqrt 2), from the bilinear transform's usual recipes. */
    template <typename Section>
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
}

SpeechBandMeter::SpeechBandMeter (int numTracks, double sampleRate)
    : tracks ((size_t) juce::jmax (0, numTracks))
{
    for (auto& track : tracks)
    {
        track.highPass = makeSection<Biquad> (sampleRate, lowEdgeHz, true);
        track.lowPass = makeSection<Biquad> (sampleRate, highEdgeHz, false);
    }
}

void SpeechBandMeter::add (int index, const juce::AudioBuffer<float>& block, int startSample, int numSamples) noexcept
{
    auto& track = tracks[(size_t) index];
    const auto numChannels = block.getNumChannels();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        double sum = 0.0;

        for (int ch = 0; ch < numChannels; ++ch)
            sum += (double) block.getSample (ch, i);

        // Damaged samples (NaN, infinities) would poison the filters for good: they count as silence.
        if (! std::isfinite (sum))
            sum = 0.0;

        const auto y = track.lowPass.process (track.highPass.process (sum / juce::jmax (1, numChannels)));
        track.sumOfSquares += y * y;
    }

    track.count += numSamples;
}

void SpeechBandMeter::endFrame (float* levelsDb) noexcept
{
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        const auto meanSquare = track.count > 0 ? track.sumOfSquares / track.count : 0.0;

        if (! std::isfinite (meanSquare))
        {
            // Samples too large to square: the frame holds damaged data, and the filters start afresh.
            levelsDb[t] = std::numeric_limits<float>::quiet_NaN();
            track.highPass.s1 = track.highPass.s2 = track.lowPass.s1 = track.lowPass.s2 = 0.0;
        }
        else
        {
            levelsDb[t] = meanSquare > 1.0e-15 ? (float) (10.0 * std::log10 (meanSquare)) : -150.0f;
        }

        track.sumOfSquares = 0.0;
        track.count = 0;
    }
}
