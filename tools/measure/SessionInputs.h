#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** One input file, open for reading block by block. */
struct InputFile
{
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;

    /** Set when the file's data ends before its header says it should (a cut-off recording). */
    std::shared_ptr<bool> endedEarly;

    int numChannels = 0;
    int bitsPerSample = 0;
    bool isFloatingPoint = false;
    juce::int64 length = 0;

    /** What was unfinished about a WAV file's header ("its data size is 0"), read to the end of
        the file all the same; empty for a finished file.
    */
    juce::String unfinishedWav;

    /** The file's own sample rate when it is resampled to the session's on its way in; 0 when not. */
    double resampledFrom = 0.0;

    /** The WAV file's metadata (broadcast-WAV chunk, iXML, cue points, ...); empty for others. */
    juce::StringPairArray wavMetadata;

    /** Samples that were not finite (NaN, infinite: a damaged float file), read as silence: how
        many, and the first one's position (-1 for none). Each position counts once, however
        often it is read.
    */
    juce::int64 nonFiniteSamples = 0, firstNonFinite = -1;
    juce::int64 checkedUpTo = 0;
};

/** One track of the render: a whole input file, or with --split one channel of it. */
struct SessionTrack
{
    int input = 0;

    /** The file's first channel that belongs to the track, and how many do. */
    int firstChannel = 0;
    int numChannels = 1;

    /** For tables, plots and output names: the file name, plus -ch<k> for a split channel. */
    juce::String name;
};

/** One buffer per track, and the pointers to them that reading and the render's stages take. */
struct TrackBlocks
{
    juce::OwnedArray<juce::AudioBuffer<float>> buffers;
    juce::Array<juce::AudioBuffer<float>*> pointers;

    /** Adds the next track's buffer. */
    void add (int numChannels, int numSamples);

    /** Resizes every buffer to numSamples, within the room it was made with. */
    void setNumSamples (int numSamples);

    juce::AudioBuffer<float>& operator[] (int track) const noexcept    { return *buffers.getUnchecked (track); }
};

/**
    The inputs of a render, opened and checked up front, then read one block at a time: memory
    does not grow with the session's length. Shorter files read as silence past their end, so
    every track has the session's length.
*/
class SessionInputs
{
public:
    SessionInputs();

    /** Opens every file and checks it can be used; with split, files of two or more channels give
        one mono track per channel. A file at a lower rate than the session's highest is
        resampled to it as it is read (its sample positions in the WAV metadata with it). Fails
        with one line for a missing, unreadable or unsupported file, a file of more than two
        channels without split, or a rate too far below the highest to resample.
    */
    juce::Result open (const juce::Array<juce::File>& files, bool split);

    const juce::OwnedArray<InputFile>& getFiles() const noexcept    { return files; }
    const std::vector<SessionTrack>& getTracks() const noexcept    { return tracks; }

    double getSampleRate() const noexcept    { return sampleRate; }

    /** The longest file's length in samples: the length of every output. */
    juce::int64 getLength() const noexcept    { return length; }

    /** Reads samples [start, start + numSamples) of every track into its buffer (which must have
        the track's channels and room for numSamples). Samples that are not finite read as
        silence (and are counted in their file). Fails when a file cannot be read or ends early.
    */
    juce::Result readBlock (juce::int64 start, int numSamples, const juce::Array<juce::AudioBuffer<float>*>& trackBlocks);

    /** One warning line per unfinished WAV file (a size 0 or past the end), read to its end. */
    juce::StringArray describeUnfinishedFiles() const;

    /** One line naming the files resampled on their way in and their own rates; empty when
        every file is at the session's rate.
    */
    juce::String describeResampling() const;

    /** One warning line per file that held samples that are not finite, in the order given. */
    juce::StringArray describeNonFiniteSamples() const;

private:
    juce::AudioFormatManager formats;
    juce::OwnedArray<InputFile> files;
    std::vector<SessionTrack> tracks;
    juce::OwnedArray<juce::AudioBuffer<float>> fileBlocks;
    double sampleRate = 0.0;
    juce::int64 length = 0;

    juce::Result openFile (const juce::File& file, InputFile& input);
    juce::Result resampleToSessionRate (InputFile& input);
    static void silenceNonFinite (InputFile& input, juce::AudioBuffer<float>& block, juce::int64 start, int numSamples) noexcept;
};

/**
    Reads the whole session once, block by block, into blocks (which must have room for
    blockSize samples of every track), handing each block on as it comes: use (start, numSamples).
    Stops with the read error, or when stopRequested() says why.
*/
juce::Result readWholeSession (SessionInputs& inputs, TrackBlocks& blocks, int blockSize,
                               const std::function<juce::String()>& stopRequested,
                               const std::function<void (juce::int64 start, int numSamples)>& use);

/** The same, for a use that can fail: the first failure stops the reading and is returned. */
juce::Result readWholeSessionUntilFailure (SessionInputs& inputs, TrackBlocks& blocks, int blockSize,
                                           const std::function<juce::String()>& stopRequested,
                                           const std::function<juce::Result (juce::int64 start, int numSamples)>& use);
