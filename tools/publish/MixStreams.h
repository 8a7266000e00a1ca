#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/**
    Where a mix comes from, block by block, as often as it is asked for: the loudness normaliser
    reads it once to measure it and again to write it.
*/
class MixSource
{
public:
    virtual ~MixSource() = default;

    virtual int getNumChannels() const = 0;
    virtual double getSampleRate() const = 0;

    /** Goes back to the first sample; fails with a reason when it cannot. */
    virtual juce::Result rewind() = 0;

    /** Fills up to maxSamples of every channel with the next samples; returns how many (0 at the
        end, fewer than asked only at the end) or -1 when reading failed.
    */
    virtual int read (float* const* channels, int maxSamples) = 0;
};

/** Where a finished mix goes, block by block. */
class MixSink
{
public:
    virtual ~MixSink() = default;

    /** Starts (again) from nothing: anything written before is discarded. */
    virtual juce::Result begin() = 0;

    /** Appends numSamples of every channel; false when writing failed. */
    virtual bool write (const float* const* channels, int numSamples) = 0;
};

/** A mix read back from an audio file (the renderer's 32-bit float WAV of the mix, say). */
class AudioFileMixSource final : public MixSource
{
public:
    /** Opens the file; check getOpenResult() before reading. */
    explicit AudioFileMixSource (const juce::File& file);

    /** Reads file through a reader already open on it (an MP3's decoder, say). */
    AudioFileMixSource (const juce::File& file, std::unique_ptr<juce::AudioFormatReader> openReader);
    ~AudioFileMixSource() override;

    juce::Result getOpenResult() const { return openResult; }

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::Result rewind() override;
    int read (float* const* channels, int maxSamples) override;

private:
    juce::File file;
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
    juce::Result openResult { juce::Result::ok() };
};
