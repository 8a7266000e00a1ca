#include "MixPublishing.h"

#include <measure/DecibelText.h>
#include <publish/MixFileWriter.h>

#if HESTREL_MP3
 #include <measure/Mp3Reader.h>
#endif

#include <cmath>

namespace
{
    /** Times an MP3 is written at most, its limiter's ceiling lowered after each that peaked over. */
    constexpr int maxMp3Attempts = 6;

    /** How much further than the encoder's overshoot the limiter's ceiling goes down. */
    constexpr double mp3CeilingMarginDb = 0.2;

    /** Decoders and true-peak meters read an MP3's peaks a tenth of a dB or so apart (another
        player's may read it over the ceiling where ours reads it just under): a decoded MP3
        counts as under the ceiling only this far under it.
    */
    constexpr double decodedPeakMarginDb = 0.2;

    /** The loudness and true peak of the published mix as a player reads it (an MP3 decoded). */
    juce::Result measurePublishedMix (const MixToPublish& mix, LoudnessMeter::MonoWeighting mono, LoudnessMeasures& measures)
    {
        std::unique_ptr<AudioFileMixSource> decoded;

        if (const auto opened = openPublishedMix (mix, decoded); opened.failed())
            return opened;

        return LoudnessNormaliser::measure (*decoded, mono, measures);
    }

    /** A source read through a gain that moves over the session. */
    class CurvedMixSource final : public MixSource
    {
    public:
        CurvedMixSource (MixSource& sourceToRead, const MixGainCurve& gainCurve)
            : source (sourceToRead), curve (gainCurve)
        {
        }

        int getNumChannels() const override      { return source.getNumChannels(); }
        double getSampleRate() const override    { return source.getSampleRate(); }

        juce::Result rewind() override
        {
            position = 0;
            return source.rewind();
        }

        int read (float* const* channels, int maxSamples) override
        {
            const auto count = source.read (channels, maxSamples);

            for (int i = 0; i < count; ++i)
            {
                const auto gain = curve.at (position + i);

                for (int ch = 0; ch < getNumChannels(); ++ch)
                    channels[ch][i] *= gain;
            }

            position += juce::jmax (0, count);
            return count;
        }

    private:
        MixSource& source;
        const MixGainCurve& curve;
        juce::int64 position = 0;
    };

    /** A source that stops giving samples once a stop is requested, so that a pass ends early. */
    class StoppableMixSource final : public MixSource
    {
    public:
        StoppableMixSource (MixSource& sourceToRead, const std::function<juce::String()>& stop)
            : source (sourceToRead), stopRequested (stop)
        {
        }

        int getNumChannels() const override      { return source.getNumChannels(); }
        double getSampleRate() const override    { return source.getSampleRate(); }
        juce::Result rewind() override           { return source.rewind(); }

        int read (float* const* channels, int maxSamples) override
        {
            return stopRequested().isNotEmpty() ? -1 : source.read (channels, maxSamples);
        }

    private:
        MixSource& source;
        const std::function<juce::String()>& stopRequested;
    };
}

juce::Result publishMix (const MixToPublish& mix, const LoudnessTarget& target, const std::optional<LoudnessMeasures>& before,
                         NormalisationResult& result, Mp3Publishing& mp3, const std::function<juce::String()>& stopRequested)
{
    AudioFileMixSource file (mix.intermediate);

    if (const auto opened = file.getOpenResult(); opened.failed())
        return opened;

    CurvedMixSource curved (file, mix.gainCurve);
    StoppableMixSource source (mix.gainCurve.isEmpty() ? static_cast<MixSource&> (file) : curved, stopRequested);
    MixFileWriter writer (mix.staged, mix.target.getFileName(), file.getNumChannels(), file.getSampleRate(), mix.metadata);
    writer.setMp3Settings (mix.mp3BitRate, mix.title);
    auto limiting = target;
    auto worstOvershootDb = 0.0;   // how far an MP3's decoded true peak went over its limiter's ceiling
    const auto decodedCeilingDbtp = target.ceilingDbtp - decodedPeakMarginDb;
    mp3 = {};

    for (int attempt = 1;; ++attempt)
    {
        const LoudnessNormaliser normaliser (limiting);
        const auto measuredBefore = attempt > 1 ? std::optional<LoudnessMeasures> (result.before) : before;
        const auto normalised = measuredBefore ? normaliser.normalise (source, writer, *measuredBefore, result)
                                               : normaliser.normalise (source, writer, result);

        if (const auto reason = stopRequested(); reason.isNotEmpty())
            return juce::Result::fail (reason);

        if (normalised.failed())
            return normalised;

        if (const auto finished = writer.finish(); finished.failed())
            return finished;

        if (! MixFileWriter::isMp3Name (mix.target.getFileName()))
            return juce::Result::ok();

        // The encoder's filtering and quantisation raise the peaks: measure what a player decodes.
        if (const auto measured = measurePublishedMix (mix, target.mono, result.after); measured.failed())
            return measured;

        if (! result.after.integratedLufs)
            return juce::Result::fail ("the MP3 mix has no integrated loudness as decoded");

        // The encoder's low-pass takes some loudness too: aim the next attempt by what it lost.
        const auto missingLu = target.targetLufs - *result.after.integratedLufs;
        const auto excessDb = result.after.truePeakDbtp - decodedCeilingDbtp;
        const auto limitedOut = missingLu > 0.0 && (result.limiterMaxReductionDb >= LoudnessNormaliser::maxLimitingDb || result.peakReductionExhausted);
        const auto missesTarget = std::abs (missingLu) > LoudnessNormaliser::tolerance && ! limitedOut;
        result.reachedTarget = std::abs (missingLu) <= LoudnessNormaliser::tolerance;

        if (! (excessDb > 0.0) && ! missesTarget)
            return juce::Result::ok();

        if (attempt == maxMp3Attempts)
        {
            if (excessDb > 0.0)
                return juce::Result::fail ("the MP3's true peak stays above the ceiling (" + describeLoudness (result.after)
                                           + ") after " + juce::String (maxMp3Attempts) + " attempts");

            return juce::Result::ok();
        }

        // The encoder's overshoot grows as more peaks sit at the ceiling: keep the largest seen.
        worstOvershootDb = juce::jmax (worstOvershootDb, result.after.truePeakDbtp - limiting.ceilingDbtp);

        if (excessDb > 0.0)
            limiting.ceilingDbtp = decodedCeilingDbtp - worstOvershootDb - mp3CeilingMarginDb;

        if (missesTarget)
            limiting.targetLufs += missingLu;

        mp3.ceilingLoweredDb = target.ceilingDbtp - limiting.ceilingDbtp;
        mp3.attempts = attempt + 1;
    }
}

juce::Result openPublishedMix (const MixToPublish& mix, std::unique_ptr<AudioFileMixSource>& source)
{
    std::unique_ptr<juce::AudioFormatReader> reader;

   #if HESTREL_MP3
    if (MixFileWriter::isMp3Name (mix.target.getFileName()))
        if (const auto opened = Mp3Reader::open (mix.staged, reader); opened.failed())
            return opened;
   #endif

    source = reader != nullptr ? std::make_unique<AudioFileMixSource> (mix.staged, std::move (reader))
                               : std::make_unique<AudioFileMixSource> (mix.staged);
    return source->getOpenResult();
}

juce::String describeLoudness (const LoudnessMeasures& measures)
{
    const auto truePeak = std::isfinite (measures.truePeakDbtp) ? std::optional<double> (measures.truePeakDbtp) : std::nullopt;
    return "integrated " + formatDecibels (measures.integratedLufs, "LUFS") + ", range " + formatDecibels (measures.rangeLu, "LU")
         + ", true peak " + formatDecibels (truePeak, "dBTP");
}
