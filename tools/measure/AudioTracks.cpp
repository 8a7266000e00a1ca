/*
 * Reads one audio file whole into an AudioTrack for the report, and names the cleaned files the
 * renderer writes. read() first opens the file through openAudioFileStream, so a directory, a
 * missing file and an unopenable one each get their own message. It then hands the stream to the
 * formats registered in the constructor. It rejects anything that has other than one or two
 * channels, holds no audio, or has more samples than an int counts.
 */
#include "AudioTracks.h"

juce::File getCleanedFile (const juce::File& outputDirectory, const juce::String& name)
{
    // For the name "talk" this is talk-hestrel.wav inside outputDirectory.
    return outputDirectory.getChildFile (name + "-hestrel.wav");
}

AudioTrackReader::AudioTrackReader()
{
    formats.registerBasicFormats();
}

juce::Result openAudioFileStream (const juce::File& file, std::unique_ptr<juce::FileInputStream>& stream)
{
    const auto path = file.getFullPathName();

    // A directory is caught before existsAsFile(), which is false for it as well, so it gets its
    // own message.
    if (file.isDirectory())
        return juce::Result::fail ("cannot read " + path + ": it is a directory");

    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read " + path + ": no such file");

    stream = file.createInputStream();

    if (stream == nullptr || stream->failedToOpen())
        return juce::Result::fail ("cannot read " + path + ": the file cannot be opened");

    return juce::Result::ok();
}

juce::String unsupportedAudioFileMessage (const juce::File& file)
{
   #if JUCE_WINDOWS
    return "cannot read " + file.getFullPathName() + ": not a supported audio file (WAV or AIFF)";
   #else
    return "cannot read " + file.getFullPathName() + ": not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis or MP3)";
   #endif
}

juce::Result AudioTrackReader::read (const juce::File& file, AudioTrack& track)
{
    const auto path = file.getFullPathName();
    std::unique_ptr<juce::FileInputStream> stream;

    if (const auto opened = openAudioFileStream (file, stream); opened.failed())
        return opened;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return juce::Result::fail (unsupportedAudioFileMessage (file));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail ("cannot use " + path + ": it has " + juce::String (reader->numChannels)
                                   + " channels; tracks must be mono or stereo");

    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return juce::Result::fail ("cannot use " + path + ": it holds no audio");

    // The buffer size and the read call count samples in int, so the length must fit.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("cannot use " + path + ": it is too long");

    const auto length = (int) reader->lengthInSamples;
    track.sampleRate = reader->sampleRate;
    track.audio.setSize ((int) reader->numChannels, length);

    if (! reader->read (&track.audio, 0, length, 0, true, true))
        return juce::Result::fail ("cannot read " + path + ": the audio data is damaged");

    return juce::Result::ok();
}
