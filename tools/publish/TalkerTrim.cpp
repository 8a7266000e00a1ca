/*
 * Uses a SpeechLeveler's per-point frame counts as a map of who talks where. measureSoloTalkers
 * rereads the mix from its start, cuts each block at point boundaries and feeds each run to the
 * gated meter of the only talker in that point, skipping points where nobody or several talk.
 * talkerTrimCurveDb turns one trim per talker into a per-point gain curve from the same counts.
 */
#include "TalkerTrim.h"

#include <memory>

namespace
{
    /** The one talker who talks in a point; -1 where nobody or several do. */
    int soloTalker (const SpeechLeveler& talkers, std::int64_t point) noexcept
    {
        auto solo = -1;

        for (int t = 0; t < talkers.getNumTalkers(); ++t)
        {
            if (talkers.getFrames (t, point) == 0)
                continue;

            if (solo >= 0)
                return -1;

            solo = t;
        }

        return solo;
    }
}

juce::Result measureSoloTalkers (MixSource& source, const SpeechLeveler& talkers, juce::int64 samplesPerPoint,
                                 LoudnessMeter::MonoWeighting mono, std::vector<std::optional<double>>& loudness,
                                 double minSoloSeconds)
{
    if (const auto rewound = source.rewind(); rewound.failed())
        return rewound;

    const auto numChannels = source.getNumChannels();
    const auto pointLength = juce::jmax ((juce::int64) 1, samplesPerPoint);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<juce::int64> soloSamples ((size_t) talkers.getNumTalkers(), 0);

    for (int t = 0; t < talkers.getNumTalkers(); ++t)
        meters.push_back (std::make_unique<LoudnessMeter> (numChannels, source.getSampleRate(), mono, LoudnessMeter::Reading::loudnessOnly));

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::int64 position = 0;

    for (;;)
    {
        const auto count = source.read (block.getArrayOfWritePointers(), blockSize);

        if (count < 0)
            return juce::Result::fail ("the mix could not be read");

        if (count == 0)
            break;

        // Runs of samples within one point, each to the meter of its solo talker.
        for (int done = 0; done < count;)
        {
            const auto point = (position + done) / pointLength;
            // A run stops at the end of its point or of the block: with pointLength 480, position
            // 4096 and done 0, the point is 8 and the run is min(4096, 9 * 480 - 4096) = 224
            // samples.
            const auto run = (int) juce::jmin ((juce::int64) (count - done), (point + 1) * pointLength - (position + done));

            if (const auto talker = soloTalker (talkers, point); talker >= 0)
            {
                // Only the first and last channels are passed, so a mono mix passes channel 0
                // twice.
                const float* channels[2] { block.getReadPointer (0, done), block.getReadPointer (numChannels - 1, done) };
                meters[(size_t) talker]->addPlanar (channels, run);
                soloSamples[(size_t) talker] += run;
            }

            done += run;
        }

        position += count;
    }

    loudness.clear();

    for (size_t t = 0; t < meters.size(); ++t)
        loudness.push_back ((double) soloSamples[t] >= minSoloSeconds * source.getSampleRate() ? meters[t]->getMeasures().integratedLufs
                                                                                               : std::nullopt);

    return juce::Result::ok();
}

std::vector<float> talkerTrimCurveDb (const SpeechLeveler& talkers, const std::vector<double>& trimsDb)
{
    const auto numPoints = talkers.getNumPoints();
    std::vector<float> curve ((size_t) numPoints, 0.0f);
    std::optional<float> held;

    for (std::int64_t p = 0; p < numPoints; ++p)
    {
        double sum = 0.0, frames = 0.0;

        // Talkers beyond the size of trimsDb are left out of the mean.
        for (int t = 0; t < talkers.getNumTalkers() && (size_t) t < trimsDb.size(); ++t)
        {
            const auto count = (double) talkers.getFrames (t, p);
            sum += count * trimsDb[(size_t) t];
            frames += count;
        }

        if (frames > 0.0)
        {
            // Before the first talker, their trim.
            if (! held.has_value())
                std::fill (curve.begin(), curve.begin() + p, (float) (sum / frames));

            held = (float) (sum / frames);
        }

        curve[(size_t) p] = held.value_or (0.0f);
    }

    return curve;
}
