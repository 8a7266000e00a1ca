#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Writes an MP3 file with LAME: constant bit rate, joint stereo or mono, and a LAME/Info tag
    holding the encoder's delay and padding, so that decoders which read it (FFmpeg among them)
    give back exactly the samples that went in. A title goes into an ID3v2 tag (and ID3v1 where
    it fits there).
*/
class Mp3Encoder
{
public:
    /** The sample rates MP3 holds, and the bit rates (kb/s) at a rate; false where it holds neither. */
    static bool isSampleRateAllowed (double sampleRate) noexcept;
    static bool isBitRateAllowed (int kbps, double sampleRate) noexcept;

    /** Every bit rate an MP3 may have at some rate, for the command line's check. */
    static bool isAnyMp3BitRate (int kbps) noexcept;

    /** The bit rate used when none is given: 128 kb/s mono, 192 kb/s stereo (160 where the rate
        is below 32 kHz and 192 is not allowed).
    */
    static int defaultBitRate (int numChannels, double sampleRate) noexcept;

    Mp3Encoder();
    ~Mp3Encoder();

    /** Starts the file (replacing it): numChannels (1 or 2) at sampleRate, kbps constant, the
        title tag where title is not empty. One line on failure.
    */
    juce::Result begin (const juce::File& file, int numChannels, double sampleRate, int kbps, const juce::String& title);

    /** Encodes numSamples of every channel (nominal range ±1). */
    bool write (const float* const* channels, int numSamples);

    /** Encodes what LAME still holds, writes the tags and closes the file. */
    juce::Result finish();

private:
    struct Lame;
    std::unique_ptr<Lame> lame;
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::File file;
    juce::HeapBlock<unsigned char> buffer;
    size_t bufferSize = 0;
    juce::int64 firstFramePosition = 0;
    int numChannels = 0;
    bool failed = false;

    bool writeOut (size_t numBytes);
};
