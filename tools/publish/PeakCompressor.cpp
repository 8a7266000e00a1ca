#include "PeakCompressor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <stdexcept>

PeakCompressor::PeakCompressor (int channels, double sampleRate, Settings compressorSettings)
    : settings (compressorSettings),
      numChannels (channels),
      attack (juce::jmax (1, juce::roundToInt (compressorSettings.attackMs * 0.001 * sampleRate))),
      window (attack + juce::jmax (0, juce::roundToInt (compressorSettings.holdMs * 0.001 * sampleRate))),
      kneeStart ((float) std::pow (10.0, (compressorSettings.thresholdDb - compressorSettings.kneeDb / 2.0) / 20.0)),
      smoothed (attack, std::exp (-1.0 / juce::jmax (1.0, compressorSettings.releaseMs * 0.001 * sampleRate)), 1.0e-6)
{
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument ("the compressor takes 1 or 2 channels");

    if (! (sampleRate > 0.0) || ! (settings.ratio >= 1.0) || ! (settings.kneeDb >= 0.0) || ! std::isfinite (settings.thresholdDb))
        throw std::invalid_argument ("the compressor needs a sample rate, a ratio of at least 1, a knee and a finite threshold");

    const auto ringSize = (int) juce::nextPowerOfTwo (attack + 1);
    delayMask = ringSize - 1;
    delayLine.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));
    heldReduction.setWindowLength (window);
}

void PeakCompressor::process (float* const* channels, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto latency = getLatency();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto n = processed++;
        float level = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto sample = channels[c][i];
            delayLine[(size_t) c][(size_t) (n & delayMask)] = sample;
            level = std::max (level, std::abs (sample));
        }

        const auto wanted = level > kneeStart ? reductionDb (20.0 * std::log10 ((double) level), settings) : 0.0;
        heldReduction.push (n, wanted);
        heldReduction.dropBefore (n - window + 1);

        // Down at once to what the window holds, back up with the release, averaged over the
        // attack: the gain ramps down in dB and arrives as the peak does.
        const auto reduction = smoothed.next (heldReduction.front());
        const auto outgoing = (size_t) ((n - latency) & delayMask);

        if (reduction == 0.0)
        {
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = delayLine[(size_t) c][outgoing];

            continue;
        }

        maxReductionDb = std::max (maxReductionDb, reduction);
        const auto gain = (float) std::pow (10.0, -reduction / 20.0);

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = delayLine[(size_t) c][outgoing] * gain;
    }
}

double PeakCompressor::reductionDb (double levelDb, const Settings& settings) noexcept
{
    const auto over = levelDb - settings.thresholdDb;
    const auto slope = 1.0 - 1.0 / settings.ratio;
    const auto halfKnee = settings.kneeDb / 2.0;

    if (over <= -halfKnee)
        return 0.0;

    if (over >= halfKnee)
        return slope * over;

    // Quadratic through the knee: meets both straight parts with their slopes.
    const auto intoKnee = over + halfKnee;
    return slope * intoKnee * intoKnee / (2.0 * settings.kneeDb);
}

double PeakCompressor::thresholdFor (double levelDb, double reduction, double ratio, double kneeDb) noexcept
{
    const auto slope = 1.0 - 1.0 / ratio;

    if (! (reduction > 0.0) || ! (slope > 0.0))
        return levelDb + kneeDb / 2.0;

    if (reduction >= slope * kneeDb / 2.0)
        return levelDb - reduction / slope;

    return levelDb + kneeDb / 2.0 - std::sqrt (2.0 * kneeDb * reduction / slope);
}
