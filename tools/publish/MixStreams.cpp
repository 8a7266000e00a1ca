/*
 * Reads a mono or stereo mix back from an audio file as a block source that can be rewound. Each
 * constructor records in openResult why the file cannot be used, and rewind() and read() then
 * report that failure instead of touching the reader. A sample position counts from the start, so
 * the normaliser can pass over the same file twice.
 */
#include "MixStreams.h"

AudioFileMixSource::AudioFileMixSource (const juce::File& fileToRead)
    : file (fileToRead)
{
    formats.registerBasicFormats();
    // By content, not by name: the renderer's temporary files have names of their own.
    reader.reset (formats.createReaderFor (file.createInputStream()));

    // A reader that opened but has no channels or more than two is kept, yet the open result
    // fails, so read() returns -1 and rewind() returns this reason.
    if (reader == nullptr)
        openResult = juce::Result::fail ("cannot read the mix " + file.getFullPathName());
    else if (reader->numChannels < 1 || reader->numChannels > 2)
        openResult = juce::Result::fail ("the mix " + file.getFullPathName() + " is neither mono nor stereo");
}

AudioFileMixSource::AudioFileMixSource (const juce::File& fileToRead, std::unique_ptr<juce::AudioFormatReader> openReader)
    : file (fileToRead), reader (std::move (openReader))
{
    if (reader == nullptr)
        openResult = juce::Result::fail ("cannot read the mix " + file.getFullPathName());
    else if (reader->numChannels < 1 || reader->numChannels > 2)
        openResult = juce::Result::fail ("the mix " + file.getFullPathName() + " is neither mono nor stereo");
}

AudioFileMixSource::~AudioFileMixSource() = default;

int AudioFileMixSource::getNumChannels() const
{
    return reader != nullptr ? (int) reader->numChannels : 0;
}

double AudioFileMixSource::getSampleRate() const
{
    return reader != nullptr ? reader->sampleRate : 0.0;
}

juce::Result AudioFileMixSource::rewind()
{
    position = 0;
    // The reader reads by absolute position, so resetting the position is all a rewind needs;
    // returning openResult makes a source that failed to open fail here too.
    return openResult;
}

int AudioFileMixSource::read (float* const* channels, int maxSamples)
{
    if (openResult.failed())
        return -1;

    // With 1000 samples left and 4096 asked for, count is 1000; at or past the end it is 0.
    const auto count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxSamples, reader->lengthInSamples - position);

    if (count == 0)
        return 0;

    // A float file gives its samples unchanged; integer files are scaled to +-1.
    if (! reader->read (channels, getNumChannels(), position, count))
        return -1;

    position += count;
    return count;
}
