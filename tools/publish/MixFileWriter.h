#pragma once

#include "MixStreams.h"

class Mp3Encoder;

/**
    Writes a mix to a file in the format its name asks for: ".wav" as 32-bit float (the mix cannot
    clip), ".flac" as 24-bit FLAC, ".mp3" as a constant bit rate MP3 (Mp3Encoder); any other
    name is refused ("unsupported mix format").

    It writes exactly where it is told: the caller gives it the temporary file beside the target and
    renames it into place after finish() succeeded. The format follows formatName, which the caller
    sets to the target's name when that differs from the temporary file's.
*/
class MixFileWriter final : public MixSink
{
public:
    /** A writer of numChannels (1 or 2) at sampleRate to file, in the format that formatName's
        extension names. metadata goes into a WAV file (broadcast-WAV, iXML…) and is ignored for FLAC.
    */
    MixFileWriter (const juce::File& file, const juce::String& formatName, int numChannels, double sampleRate,
                   const juce::StringPairArray& metadata = {});
    ~MixFileWriter() override;

    /** Whether a file name names a format the mix can be written in; the error line if not. */
    static juce::Result checkFormatName (const juce::String& fileName);

    /** Whether this build writes FLAC (the Windows build has no FLAC library). */
    static bool canWriteFlac() noexcept;

    /** Whether this build writes MP3 (the Windows build has no LAME). */
    static bool canWriteMp3() noexcept;

    /** Whether a file name asks for an MP3. */
    static bool isMp3Name (const juce::String& fileName);

    /** For an MP3: its constant bit rate (kb/s) and title tag (none where empty). */
    void setMp3Settings (int kbps, const juce::String& title);

    /** Creates (or empties) the file and writes its header. */
    juce::Result begin() override;

    bool write (const float* const* channels, int numSamples) override;

    /** Completes the file, flushes it and checks that it reads back with every sample written. */
    juce::Result finish();

private:
    juce::File file;
    juce::String formatName;
    int numChannels;
    double sampleRate;
    juce::StringPairArray metadata;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<Mp3Encoder> mp3;
    int mp3BitRate = 0;
    juce::String mp3Title;
    juce::int64 samplesWritten = 0;
    bool failed = false;
};
