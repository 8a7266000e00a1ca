#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** One audio file, read whole into memory (for the quality report's short demo session). */
struct AudioTrack
{
    /** The samples. */
    juce::AudioBuffer<float> audio;

    double sampleRate = 0.0;
};

/** Where the renderer writes the cleaned audio of an input or a split channel, and where the
    report reads it: <name>-hestrel.wav, name being the input's file name without its extension
    or the split channel's track name.
*/
juce::File getCleanedFile (const juce::File& outputDirectory, const juce::String& name);

/** Opens an audio file for reading, or fails with "cannot read <path>: <why>" when it is a
    directory, missing or cannot be opened.
*/
juce::Result openAudioFileStream (const juce::File& file, std::unique_ptr<juce::FileInputStream>& stream);

/** The message for a file that no registered audio format can read. */
juce::String unsupportedAudioFileMessage (const juce::File& file);

/** Reads tracks with JUCE's audio formats (WAV, AIFF, FLAC, Ogg Vorbis). */
class AudioTrackReader
{
public:
    AudioTrackReader();

    /** Reads one mono or stereo file; fails with a one-line message for anything else. */
    juce::Result read (const juce::File& file, AudioTrack& track);

private:
    juce::AudioFormatManager formats;
};

