#include "LoudnessNormaliser.h"

#include "BackgroundLoudnessMeter.h"

#include <measure/DecibelText.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
    /** Scratch channels for one block. */
    struct Block
    {
        explicit Block (int numChannels) : buffer (numChannels, LoudnessNormaliser::blockSize) {}

        float* const* pointers() noexcept { return buffer.getArrayOfWritePointers(); }

        juce::AudioBuffer<float> buffer;
    };

    /** Reads the source from where it stands to its end, block by block, handing each block's
        sample count to use(); stops at the first read error or at use()'s first failure.
    */
    juce::Result readToEnd (MixSource& source, Block& block, const std::function<juce::Result (int count)>& use)
    {
        for (;;)
        {
            const auto count = source.read (block.pointers(), LoudnessNormaliser::blockSize);

            if (count < 0)
                return juce::Result::fail ("the mix could not be read");

            if (count == 0)
                return juce::Result::ok();

            if (const auto used = use (count); used.failed())
                return used;
        }
    }
}

juce::Result LoudnessTarget::check() const
{
    if (! (targetLufs >= -40.0 && targetLufs <= -5.0))
        return juce::Result::fail ("the loudness target must be from -40 to -5 LUFS, not " + formatDecibels (targetLufs, "LUFS"));

    if (! (ceilingDbtp <= 0.0 && ceilingDbtp >= -20.0))
        return juce::Result::fail ("the true-peak ceiling must be from -20 to 0 dBTP, not " + formatDecibels (ceilingDbtp, "dBTP"));

    return juce::Result::ok();
}

LoudnessNormaliser::LoudnessNormaliser (LoudnessTarget targetToReach, TruePeakLimiter::Settings limiter)
    : target (targetToReach), limiterSettings (limiter)
{
    limiterSettings.ceilingDbtp = target.ceilingDbtp;
}

juce::Result LoudnessNormaliser::measure (MixSource& source, LoudnessMeter::MonoWeighting mono, LoudnessMeasures& measures)
{
    if (const auto rewound = source.rewind(); rewound.failed())
        return rewound;

    if (source.getNumChannels() < 1 || source.getNumChannels() > 2 || ! (source.getSampleRate() >= 8000.0))
        return juce::Result::fail ("the mix must be mono or stereo at 8 kHz or more");

    BackgroundLoudnessMeter meter (source.getNumChannels(), source.getSampleRate(), mono);   // beside the reading
    Block block (source.getNumChannels());

    const auto read = readToEnd (source, block, [&] (int count)
    {
        meter.addPlanar (block.pointers(), count);
        return juce::Result::ok();
    });

    if (read.failed())
        return read;

    measures = meter.getMeasures();
    return juce::Result::ok();
}

std::optional<PeakCompressor::Settings> LoudnessNormaliser::compressionFor (const LoudnessMeasures& before, double gainDb) const
{
    const auto limiterCeilingDb = target.ceilingDbtp - TruePeakLimiter::safetyMarginDb;
    const auto predictedLimitingDb = before.truePeakDbtp + gainDb - limiterCeilingDb;

    if (! (predictedLimitingDb > limiterShareDb) || ! std::isfinite (before.samplePeakDbfs))
        return std::nullopt;

    // The detector reads samples; the limiter, true peaks a little higher: take the loudest true
    // peak down by what exceeds the limiter's share, at the level its samples reach.
    PeakCompressor::Settings settings;
    settings.ratio = compressionRatio;
    settings.kneeDb = compressionKneeDb;
    settings.attackMs = target.compressorAttackMs;
    settings.thresholdDb = juce::jmax (target.targetLufs + minThresholdOverTargetDb,
                                       PeakCompressor::thresholdFor (before.samplePeakDbfs + gainDb, predictedLimitingDb - limiterShareDb,
                                                                     compressionRatio, compressionKneeDb));
    return settings;
}

juce::Result LoudnessNormaliser::writePass (MixSource& source, MixSink& sink, double gainDb,
                                            const std::optional<PeakCompressor::Settings>& compression, NormalisationResult& result) const
{
    if (const auto rewound = source.rewind(); rewound.failed())
        return rewound;

    if (const auto begun = sink.begin(); begun.failed())
        return begun;

    const auto numChannels = source.getNumChannels();
    std::optional<PeakCompressor> compressor;

    if (compression)
        compressor.emplace (numChannels, source.getSampleRate(), *compression);

    // With a compressor the gain goes before it, so that its threshold holds whatever the gain.
    TruePeakLimiter limiter (numChannels, source.getSampleRate(), limiterSettings, compressor ? 0.0 : gainDb);
    BackgroundLoudnessMeter meter (numChannels, source.getSampleRate(), target.mono);   // beside the limiter, on another core
    Block input (numChannels), output (numChannels);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);
    auto compressorLatencyLeft = compressor ? compressor->getLatency() : 0;

    // Gains and compresses a block in place and hands the limiter what the compressor gave back,
    // less the first samples of its latency, which come before the mix.
    auto compressInto = [&] (int count)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (input.buffer.getWritePointer (c), gain, count);

        compressor->process (input.pointers(), count);
        const auto skipped = juce::jmin (compressorLatencyLeft, count);
        compressorLatencyLeft -= skipped;
        const float* from[2] { input.pointers()[0] + skipped, input.pointers()[numChannels - 1] + skipped };
        limiter.push (from, count - skipped);
    };

    auto drain = [&]
    {
        while (limiter.getNumReady() > 0)
        {
            const auto count = limiter.pull (output.pointers(), blockSize);
            meter.addPlanar (output.pointers(), count);

            if (! sink.write (output.pointers(), count))
                return false;
        }

        return true;
    };

    const auto read = readToEnd (source, input, [&] (int count)
    {
        if (compressor)
            compressInto (count);
        else
            limiter.push (input.pointers(), count);

        return drain() ? juce::Result::ok() : juce::Result::fail ("the mix could not be written");
    });

    if (read.failed())
        return read;

    // Silence after the end brings the compressor's last samples out.
    for (auto tail = compressor ? compressor->getLatency() : 0; tail > 0;)
    {
        const auto count = juce::jmin (tail, blockSize);
        input.buffer.clear();
        compressInto (count);
        tail -= count;
    }

    limiter.finish();

    if (! drain())
        return juce::Result::fail ("the mix could not be written");

    result.after = meter.getMeasures();
    result.limiterMaxReductionDb = limiter.getMaxReductionDb();
    result.compressorMaxReductionDb = compressor ? compressor->getMaxReductionDb() : 0.0;
    return juce::Result::ok();
}

juce::Result LoudnessNormaliser::normalise (MixSource& source, MixSink& sink, NormalisationResult& result) const
{
    if (const auto checked = target.check(); checked.failed())
        return checked;

    LoudnessMeasures before;

    if (const auto measured = measure (source, target.mono, before); measured.failed())
        return measured;

    return normalise (source, sink, before, result);
}

juce::Result LoudnessNormaliser::normalise (MixSource& source, MixSink& sink, const LoudnessMeasures& before, NormalisationResult& result) const
{
    if (const auto checked = target.check(); checked.failed())
        return checked;

    result = {};
    result.before = before;
    result.passes = 1;

    if (onPassFinished)
        onPassFinished (result.passes);

    if (! result.before.integratedLufs)
        return juce::Result::fail ("the mix has no integrated loudness (it is silent or shorter than 400 ms): it cannot be normalised");

    auto gainDb = target.targetLufs - *result.before.integratedLufs;
    const auto compressing = compressionFor (result.before, gainDb).has_value();
    std::optional<std::pair<double, double>> previous;   // the last pass's gain and loudness

    // Compression costs loudness for every dB of gain: bound the gain, or an unreachable target
    // would have the compressor crush the mix.
    const auto maxGainDb = compressing ? target.ceilingDbtp - TruePeakLimiter::safetyMarginDb + maxPeakReductionDb - result.before.truePeakDbtp
                                       : std::numeric_limits<double>::infinity();
    gainDb = std::min (gainDb, maxGainDb);

    for (int pass = 1; pass <= maxWritePasses; ++pass)
    {
        // Once compressing, the threshold follows the gain, so that the loudest peak meets the
        // limiter at its share however much loudness the compression took.
        auto compression = compressing ? compressionFor (result.before, gainDb) : std::nullopt;
        result.compressorThresholdDb = compression ? std::optional<double> (compression->thresholdDb) : std::nullopt;

        if (const auto written = writePass (source, sink, gainDb, compression, result); written.failed())
            return written;

        result.gainDb = gainDb;
        ++result.passes;

        if (onPassFinished)
            onPassFinished (result.passes);

        if (! result.after.integratedLufs)
            return juce::Result::fail ("the normalised mix has no integrated loudness");

        const auto loudness = *result.after.integratedLufs;
        const auto missing = target.targetLufs - loudness;

        if (std::abs (missing) <= tolerance)
            break;

        if (missing > 0.0 && (result.limiterMaxReductionDb >= maxLimitingDb || gainDb >= maxGainDb))
        {
            result.peakReductionExhausted = true;
            break;
        }

        // Where the limiter acts, the loudness rises by less than the gain: step by the slope
        // seen between the last two passes (a secant step), at first by 1 dB per dB.
        auto slope = 1.0;

        if (previous && std::abs (gainDb - previous->first) > 1.0e-6)
            slope = juce::jlimit (0.05, 1.0, (loudness - previous->second) / (gainDb - previous->first));

        previous = std::pair { gainDb, loudness };
        gainDb = std::min (gainDb + missing / slope, maxGainDb);
    }

    result.reachedTarget = std::abs (target.targetLufs - *result.after.integratedLufs) <= tolerance;
    result.limitedHeavily = result.limiterMaxReductionDb > heavyLimitingDb;
    return juce::Result::ok();
}
