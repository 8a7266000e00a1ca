#include "PeakCompressor.h"

#include "DecibelGains.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
    /** The largest of from and count values, four running maxima side by side (the order does
        not change a maximum, and a reduction of 0 never raises one that starts at 0 or more). */
    double largestOf (const double* values, int count, double from) noexcept
    {
        double largest[4] { from, from, from, from };
        int i = 0;

        for (; i + 4 <= count; i += 4)
            for (int lane = 0; lane < 4; ++lane)
                largest[lane] = std::max (largest[lane], values[i + lane]);

        for (; i < count; ++i)
            largest[0] = std::max (largest[0], values[i]);

        return std::max (std::max (largest[0], largest[1]), std::max (largest[2], largest[3]));
    }
}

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

    const auto ringSize = (int) juce::nextPowerOfTwo (attack + chunkSize);
    delayMask = ringSize - 1;
    delayLine.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));
    heldLevel.setWindowLength (window);
    chunkReductionsDb.resize ((size_t) chunkSize);
    chunkLevels.resize ((size_t) chunkSize);
    chunkAskedDb.resize ((size_t) chunkSize);
    chunkGains.resize ((size_t) chunkSize);
}

void PeakCompressor::process (float* const* channels, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (chunkSize, numSamples - done);
        float* chunk[2] { channels[0] + done, channels[numChannels - 1] + done };
        processChunk (chunk, count);
        done += count;
    }
}

void PeakCompressor::processChunk (float* const* channels, int numSamples) noexcept
{
    const auto first = processed;
    processed += numSamples;
    auto* heldAs = chunkLevels.data();

    for (int i = 0; i < numSamples; ++i)
    {
        float level = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto sample = channels[c][i];
            delayLine[(size_t) c][(size_t) ((first + i) & delayMask)] = sample;
            level = std::max (level, std::abs (sample));
        }

        // Every level under the knee asks for nothing: as one, they leave the queue short.
        heldAs[i] = level > kneeStart ? level : 0.0f;
    }

    // What the window holds for each sample, then that released and averaged over the attack:
    // the gain comes down at once to what the window holds, back up with the release, and
    // ramps down in dB so that it arrives as the peak does.
    auto* asked = chunkAskedDb.data();

    for (int i = 0; i < numSamples;)
    {
        const auto n = first + i;

        // Nothing held (0 is then the queue's only value): the levels under the knee ask nothing.
        if (heldAs[i] == 0.0f && heldLevelNow == 0.0f)
        {
            auto end = i + 1;

            while (end < numSamples && heldAs[end] == 0.0f)
                ++end;

            heldLevel.push (n + (end - i - 1), 0.0f);
            std::fill (asked + i, asked + end, 0.0);
            i = end;
            continue;
        }

        heldLevel.push (n, heldAs[i]);
        heldLevel.dropBefore (n - window + 1);

        if (const auto loudest = heldLevel.front(); loudest != heldLevelNow)
        {
            heldLevelNow = loudest;
            heldReductionDb = loudest > 0.0f ? reductionDb (20.0 * std::log10 ((double) loudest), settings) : 0.0;
        }

        asked[i] = heldReductionDb;
        ++i;
    }

    smoothed.next (asked, chunkReductionsDb.data(), numSamples);

    maxReductionDb = largestOf (chunkReductionsDb.data(), numSamples, maxReductionDb);

    DecibelGains::ofReductions (chunkReductionsDb.data(), chunkGains.data(), numSamples);
    const auto latency = getLatency();

    // The delay line holds a chunk more than the latency, so the chunk's first outgoing sample
    // is still there.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* line = delayLine[(size_t) c].data();
        auto* out = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = line[(first + i - latency) & delayMask];
            out[i] = chunkReductionsDb[(size_t) i] == 0.0 ? sample : sample * chunkGains[(size_t) i];
        }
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
