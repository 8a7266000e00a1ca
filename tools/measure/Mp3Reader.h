#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/**
    An MP3 file read as 32-bit float, decoded by FFmpeg's libraries, block by block.

    FFmpeg reads the encoder's delay and padding from the file's LAME/Info tag and leaves them
    out, so an MP3 made from a WAV lines up with it sample for sample and has its length. Opening
    decodes the whole file once: that counts its samples exactly and finds a file that cannot be
    decoded before anything is written. Reading on from the last read continues the decoder; a
    read further back decodes again from the start.
*/
class Mp3Reader final : public juce::AudioFormatReader
{
public:
    /** Whether this build reads MP3 (the Windows build has no FFmpeg). */
    static bool isAvailable() noexcept;

    /** Whether a file is taken for an MP3 by its name (.mp3). */
    static bool isMp3File (const juce::File& file);

    /** Opens and checks file; on failure one line: "cannot read <path>: <why>". */
    static juce::Result open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

    ~Mp3Reader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;

    explicit Mp3Reader (const juce::File& file);

    juce::File file;
    std::unique_ptr<Decoder> decoder;
    juce::int64 nextSample = 0;           // the position of the first sample still pending
    juce::AudioBuffer<float> pending;     // the last decoded frame
    int pendingOffset = 0, pendingCount = 0;

    juce::String restart();
    bool decodeNext();   // the next frame into pending; false at the end or on an error
};
