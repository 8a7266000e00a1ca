#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/**
    Another reader's audio at a higher sample rate, resampled as it is read (libsoxr, very high
    quality, linear phase), block by block: memory does not grow with the file's length.

    It reads as any reader does, 32-bit float at the new rate, and keeps the source's format name
    (so that a cut-off WAV is still told apart). Reading on from where the last read ended
    continues the resampler's stream; a read elsewhere starts it again a little before, at an
    instant where input and output samples coincide, so every read gives the same samples for
    the same positions whatever came before it, within the rounding of a restarted filter.
*/
class ResampledReader final : public juce::AudioFormatReader
{
public:
    /** The highest ratio of output to input rate it takes. */
    static constexpr double maxRatio = 256.0;

    /** Whether audio at fromRate can be brought to toRate: a rise by at most maxRatio. */
    static bool canResample (double fromRate, double toRate) noexcept;

    /** Takes source over and gives its audio at targetRate (which canResample() must allow). */
    ResampledReader (std::unique_ptr<juce::AudioFormatReader> source, double targetRate);
    ~ResampledReader() override;

    /** The source's rate. */
    double getSourceSampleRate() const noexcept    { return source->sampleRate; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Resampler;

    std::unique_ptr<juce::AudioFormatReader> source;
    std::unique_ptr<Resampler> resampler;

    // The rates' ratio in lowest terms where both are whole numbers (input samples per step,
    // output samples per step): a restart goes back to a whole number of steps. 0: only to the start.
    juce::int64 inputStep = 0, outputStep = 0;

    juce::int64 nextOutput = 0;   // the position the resampler's next sample has
    juce::int64 nextInput = 0;    // the source's next sample to feed it
    bool inputEnded = false;

    juce::AudioBuffer<float> input, output;
    int inputOffset = 0, inputCount = 0;   // what was read from the source and not yet taken

    bool restartBefore (juce::int64 position);
    bool skip (juce::int64 count);
    bool produce (int count);   // the next count samples into output
};
