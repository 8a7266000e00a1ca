/*
 * Checks the channel count and rate, then feeds every sample to a GatedLoudness and, for
 * Reading::everything, to a TruePeakMax per channel. Planar stereo is interleaved for the loudness
 * through a scratch of maxFramesPerCall frames. getMeasures turns the readings into optionals and
 * decibels.
 */
#include "LoudnessMeter.h"

#include <cmath>
#include <stdexcept>

namespace
{
    /** Samples interleaved at a time: bounds the scratch buffer. */
    constexpr int maxFramesPerCall = 4096;
}

double decibelsOf (double magnitude) noexcept
{
    // Zero, negative or NaN magnitudes give -inf; 0.5 gives about -6.02 dB.
    return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -std::numeric_limits<double>::infinity();
}

LoudnessMeter::LoudnessMeter (int channels, double rate, MonoWeighting mono, Reading readingWanted)
    : numChannels (channels), sampleRate (rate), reading (readingWanted)
{
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument ("a loudness meter measures 1 or 2 channels");

    // The negated test rejects a NaN rate too.
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        throw std::invalid_argument ("a loudness meter needs a sample rate from 8 to 768 kHz");

    loudness.emplace (numChannels, sampleRate, mono == MonoWeighting::bothSpeakers, reading == Reading::everything);

    if (reading == Reading::everything)
        truePeak.emplace (numChannels, sampleRate);

    // Mono needs no scratch, since one planar channel is already interleaved.
    if (numChannels > 1)
        interleaved.resize ((size_t) (maxFramesPerCall * numChannels));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addInterleaved (const float* samples, int numSamples)
{
    loudness->addInterleaved (samples, numSamples);

    if (truePeak)
        for (int c = 0; c < numChannels; ++c)
            truePeak->add (c, samples + c, numSamples, numChannels);
}

void LoudnessMeter::addPlanar (const float* const* channels, int numSamples)
{
    if (truePeak)
        for (int c = 0; c < numChannels; ++c)
            truePeak->add (c, channels[c], numSamples);

    if (numChannels == 1)
    {
        loudness->addInterleaved (channels[0], numSamples);   // one channel is its own interleaving
        return;
    }

    // 10000 stereo frames go in as 4096, 4096 and 1808.
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (maxFramesPerCall, numSamples - done);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                interleaved[(size_t) (i * numChannels + c)] = channels[c][done + i];

        loudness->addInterleaved (interleaved.data(), count);
        done += count;
    }
}

LoudnessMeasures LoudnessMeter::getMeasures() const
{
    LoudnessMeasures measures;

    // No integrated loudness where no block passed the gates, and then no range either.
    if (const auto integrated = loudness->getIntegratedLufs(); std::isfinite (integrated))
    {
        measures.integratedLufs = integrated;

        if (reading == Reading::everything)
            if (const auto range = loudness->getRangeLu(); std::isfinite (range))
                measures.rangeLu = range;
    }

    // truePeak exists only for Reading::everything, hence the same test.
    if (reading == Reading::everything)
    {
        measures.truePeakDbtp = decibelsOf (truePeak->getPeak());
        measures.samplePeakDbfs = decibelsOf (loudness->getSamplePeak());
    }

    return measures;
}
