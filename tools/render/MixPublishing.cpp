#include "MixPublishing.h"

#include <measure/DecibelText.h>
#include <publish/MixFileWriter.h>

namespace
{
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
                         NormalisationResult& result, const std::function<juce::String()>& stopRequested)
{
    AudioFileMixSource file (mix.intermediate);

    if (const auto opened = file.getOpenResult(); opened.failed())
        return opened;

    StoppableMixSource source (file, stopRequested);
    MixFileWriter writer (mix.staged, mix.target.getFileName(), file.getNumChannels(), file.getSampleRate(), mix.metadata);
    const LoudnessNormaliser normaliser (target);
    const auto normalised = before ? normaliser.normalise (source, writer, *before, result)
                                   : normaliser.normalise (source, writer, result);

    if (const auto reason = stopRequested(); reason.isNotEmpty())
        return juce::Result::fail (reason);

    if (normalised.failed())
        return normalised;

    return writer.finish();
}

juce::String describeLoudness (const LoudnessMeasures& measures)
{
    const auto truePeak = std::isfinite (measures.truePeakDbtp) ? std::optional<double> (measures.truePeakDbtp) : std::nullopt;
    return "integrated " + formatDecibels (measures.integratedLufs, "LUFS") + ", range " + formatDecibels (measures.rangeLu, "LU")
         + ", true peak " + formatDecibels (truePeak, "dBTP");
}
