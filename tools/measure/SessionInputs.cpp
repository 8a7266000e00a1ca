/*
 * Opens every input of a session, gives each a reader and turns files into tracks: one per file,
 * or with split one per channel of a multichannel file. Inputs below the highest sample rate among
 * them are wrapped in a resampler, and the session's length is the longest input's. open() must
 * run first. readBlock() then reads one block of every file into reused buffers and copies each
 * track's channels out, and readWholeSession walks the whole length block by block. A cut-off WAV
 * or AIFF fails the read, and non-finite samples become silence and are counted for the report.
 */
#include "SessionInputs.h"

#include "AudioTracks.h"
#include "UnfinishedWav.h"

#if HESTREL_RESAMPLING
 #include "ResampledReader.h"
#endif

#if HESTREL_MP3
 #include "Mp3Reader.h"
#endif

#include <cmath>

namespace
{
    /** MP3 files go to FFmpeg's decoder, the others to JUCE's formats. */
    bool isMp3Name (const juce::File& file)
    {
        // Chosen by name alone, before any format is tried.
        return file.hasFileExtension ("mp3");
    }

    /** Passes reads through and notes any that come back short, which inside the audio data
        means the file was cut off: JUCE's readers fill the gap with silence and say nothing.
    */
    class ShortReadWatcher : public juce::InputStream
    {
    public:
        // The flag is shared, so it can still be read from the InputFile after the JUCE reader has
        // taken the watcher over.
        ShortReadWatcher (std::unique_ptr<juce::InputStream> sourceToUse, std::shared_ptr<bool> flag)
            : source (std::move (sourceToUse)), shortRead (std::move (flag)) {}

        juce::int64 getTotalLength() override    { return source->getTotalLength(); }
        bool isExhausted() override               { return source->isExhausted(); }
        juce::int64 getPosition() override        { return source->getPosition(); }
        bool setPosition (juce::int64 position) override    { return source->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto got = source->read (destination, maxBytes);

            // Once set, the flag stays set here; openFile() clears it after the header has been
            // read.
            if (got < maxBytes)
                *shortRead = true;

            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        std::shared_ptr<bool> shortRead;
    };

   #if HESTREL_RESAMPLING
    /** The WAV metadata's sample positions (the broadcast-WAV time reference, cue points and
        regions, loops) moved to a rate factor times the file's, so they mark the same instants.
    */
    juce::StringPairArray withSamplePositionsScaled (juce::StringPairArray metadata, double factor)
    {
        // Keys are matched by name; each value is read as an integer, scaled and rounded. Example:
        // a time reference of 44100 at factor 48000/44100 becomes 48000.
        for (const auto& key : metadata.getAllKeys())
        {
            const auto isPosition = key == juce::WavAudioFormat::bwavTimeReference
                                 || (key.startsWith ("Cue") && (key.endsWith ("Offset") || key.endsWith ("SampleLength")))
                                 || (key.startsWith ("Loop") && (key.endsWith ("Start") || key.endsWith ("End")));

            if (isPosition)
                metadata.set (key, juce::String ((juce::int64) std::llround ((double) metadata[key].getLargeIntValue() * factor)));
        }

        return metadata;
    }
   #endif

    /** Formats whose readers never read past the audio data, so a short read means a cut-off file. */
    bool readsExactly (const juce::AudioFormatReader& reader)
    {
        // A ResampledReader keeps its source's format name, so a resampled WAV or AIFF still
        // counts here.
        return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    }
}

SessionInputs::SessionInputs()
{
    formats.registerBasicFormats();
}

juce::Result SessionInputs::openFile (const juce::File& file, InputFile& input)
{
    const auto path = file.getFullPathName();
    std::unique_ptr<juce::FileInputStream> stream;

    // The stream is opened even for MP3, so that a directory or a missing or unopenable file gets
    // the shared messages.
    if (const auto opened = openAudioFileStream (file, stream); opened.failed())
        return opened;

    if (isMp3Name (file))
    {
        // Made for MP3 as well because it is cleared below for every input; readBlock only
        // consults it for WAV and AIFF.
        input.endedEarly = std::make_shared<bool> (false);
        // Mp3Reader opens the file by its path, so this stream is not needed.
        stream.reset();

       #if HESTREL_MP3
        if (const auto opened = Mp3Reader::open (file, input.reader); opened.failed())
            return opened;
       #else
        return juce::Result::fail ("cannot read " + path + ": MP3 is not available in this build");
       #endif
    }
    else
    {
        // A recording that never finished is read to the end of the file, as if its sizes were right.
        const auto unfinished = UnfinishedWav::inspect (*stream);
        // Empty for a finished file; describeUnfinishedFiles() lists the others.
        input.unfinishedWav = unfinished.describeFault();

        input.endedEarly = std::make_shared<bool> (false);
        // The chain is the file stream, then its repaired view, then the watcher, then whichever
        // registered format accepts it; a null reader means none did.
        input.reader.reset (formats.createReaderFor (std::make_unique<ShortReadWatcher> (unfinished.repairedStream (std::move (stream)),
                                                                                        input.endedEarly)));
    }

    auto* reader = input.reader.get();

    if (reader == nullptr)
        return juce::Result::fail (unsupportedAudioFileMessage (file));

    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0 || reader->numChannels < 1)
        return juce::Result::fail ("cannot use " + path + ": it holds no audio");

    // Reading the header may run into the end of the file; only the audio data counts.
    *input.endedEarly = false;

    input.file = file;
    input.numChannels = (int) reader->numChannels;
    input.bitsPerSample = (int) reader->bitsPerSample;
    input.isFloatingPoint = reader->usesFloatingPointData;
    input.length = reader->lengthInSamples;

    if (reader->getFormatName() == "WAV file")
    {
        // JUCE's reader lists an extensible header's channel mask among the metadata, and its
        // writer adds a sampler chunk whenever there is any: keep only what the file really carries.
        input.wavMetadata = reader->metadataValues;
        input.wavMetadata.remove ("ChannelMask");

        // When only the MetaDataSource entry is left, the file carried nothing else, and the
        // metadata is treated as empty.
        if (input.wavMetadata.size() == 1 && input.wavMetadata.containsKey ("MetaDataSource"))
            input.wavMetadata.clear();
    }

    return juce::Result::ok();
}

juce::Result SessionInputs::open (const juce::Array<juce::File>& inputFiles, bool split)
{
    // Everything from an earlier open is dropped first.
    files.clear();
    tracks.clear();
    fileBlocks.clear();
    sampleRate = 0.0;
    length = 0;

    for (const auto& file : inputFiles)
    {
        auto input = std::make_unique<InputFile>();

        if (const auto opened = openFile (file, *input); opened.failed())
            return opened;

        // A file of three or more channels is usable only when split.
        if (input->numChannels > 2 && ! split)
            return juce::Result::fail ("cannot use " + file.getFullPathName() + ": it has " + juce::String (input->numChannels)
                                       + " channels; tracks must be mono or stereo (--split takes one track per channel)");

        // The session runs at the highest rate among the inputs because resampling only raises a
        // rate.
        sampleRate = juce::jmax (sampleRate, input->reader->sampleRate);
        const auto name = file.getFileNameWithoutExtension();

        // Example: under split, a four-channel room.wav becomes room-ch1 to room-ch4, each one
        // channel at its own index, while a mono file stays one track. files.size() before the add
        // is this file's index.
        if (split && input->numChannels > 1)
        {
            for (int ch = 0; ch < input->numChannels; ++ch)
                tracks.push_back ({ files.size(), ch, 1, name + "-ch" + juce::String (ch + 1) });
        }
        else
        {
            tracks.push_back ({ files.size(), 0, input->numChannels, name });
        }

        files.add (std::move (input));
    }

    // This second pass is needed because the session rate is known only once every file is open.
    // The length is taken after resampling, so it counts samples at the session rate.
    for (auto* input : files)
    {
        if (input->reader->sampleRate != sampleRate)
            if (const auto resampled = resampleToSessionRate (*input); resampled.failed())
                return resampled;

        length = juce::jmax (length, input->length);
    }

    return juce::Result::ok();
}

juce::Result SessionInputs::resampleToSessionRate (InputFile& input)
{
    const auto rate = input.reader->sampleRate;

   #if ! HESTREL_RESAMPLING
    return juce::Result::fail ("sample rates differ: " + input.file.getFileName() + " is at " + juce::String (rate, 0) + " Hz, the session at "
                               + juce::String (sampleRate, 0) + " Hz (resampling is not available in this build)");
   #else
    if (! ResampledReader::canResample (rate, sampleRate))
        return juce::Result::fail ("cannot resample " + input.file.getFullPathName() + " from " + juce::String (rate, 0) + " Hz to the session's "
                                   + juce::String (sampleRate, 0) + " Hz: the ratio is out of range (at most "
                                   + juce::String (ResampledReader::maxRatio, 0) + ")");

    // A non-zero resampledFrom marks the file for describeResampling().
    input.resampledFrom = rate;
    input.reader = std::make_unique<ResampledReader> (std::move (input.reader), sampleRate);
    input.length = input.reader->lengthInSamples;
    // Metadata positions move by the same factor, for example 48000/44100 for a 44.1 kHz file in a
    // 48 kHz session.
    input.wavMetadata = withSamplePositionsScaled (input.wavMetadata, sampleRate / rate);
    return juce::Result::ok();
   #endif
}

juce::StringArray SessionInputs::describeUnfinishedFiles() const
{
    juce::StringArray lines;

    for (const auto* input : files)
        if (input->unfinishedWav.isNotEmpty())
            lines.add (input->file.getFileName() + " is an unfinished recording (" + input->unfinishedWav + "): read to the end of the file, "
                       + juce::String (input->reader->lengthInSamples) + " sample frames");

    return lines;
}

juce::String SessionInputs::describeResampling() const
{
    juce::StringArray resampled;

    for (const auto* input : files)
        if (input->resampledFrom > 0.0)
            resampled.add (input->file.getFileName() + " (" + juce::String (input->resampledFrom, 0) + " Hz)");

    if (resampled.isEmpty())
        return {};

    return "resampled to the session's " + juce::String (sampleRate, 0) + " Hz on the way in: " + resampled.joinIntoString (", ");
}

juce::Result SessionInputs::readBlock (juce::int64 start, int numSamples, const juce::Array<juce::AudioBuffer<float>*>& trackBlocks)
{
    jassert ((size_t) trackBlocks.size() == tracks.size());

    // Keeps one scratch buffer per file, created on first use and kept across calls; the setSize
    // below reuses its memory.
    while (fileBlocks.size() < files.size())
        fileBlocks.add (new juce::AudioBuffer<float>());

    for (int i = 0; i < files.size(); ++i)
    {
        auto& input = *files.getUnchecked (i);
        auto& block = *fileBlocks.getUnchecked (i);
        block.setSize (input.numChannels, numSamples, false, false, true);

        // Past the file's end the reader gives silence: the padding streams like the rest.
        if (start >= input.length)
            block.clear();
        else if (! input.reader->read (&block, 0, numSamples, start, true, true))
            return juce::Result::fail ("cannot read " + input.file.getFullPathName() + ": the audio data is damaged");

        // Checked after every read. The watcher's flag is set only when the stream came back
        // short, which for WAV and AIFF means the data ends before the declared audio does. Other
        // formats may read ahead, so their flag is ignored.
        if (readsExactly (*input.reader) && *input.endedEarly)
            return juce::Result::fail ("cannot read " + input.file.getFullPathName() + ": the file ends before its audio data does (cut off?)");

        // Integer samples always convert to finite ones.
        if (input.isFloatingPoint)
            silenceNonFinite (input, block, start, numSamples);
    }

    // Each track copies its channels out of its file's block starting at firstChannel. trackBlocks
    // must follow the order of tracks, and each needs room for numSamples.
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& track = tracks[t];
        auto& destination = *trackBlocks.getUnchecked ((int) t);

        for (int ch = 0; ch < track.numChannels; ++ch)
            destination.copyFrom (ch, 0, *fileBlocks.getUnchecked (track.input), track.firstChannel + ch, 0, numSamples);
    }

    return juce::Result::ok();
}

// Non-finite samples are zeroed on every read, but each position is counted once however many
// channels are bad, and only the first time it is read. Example: reading 0–511 twice counts a bad
// sample at 100 once, since checkedUpTo is 512 by the second read.
void SessionInputs::silenceNonFinite (InputFile& input, juce::AudioBuffer<float>& block, juce::int64 start, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        bool bad = false;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            if (! std::isfinite (block.getSample (ch, i)))
            {
                block.setSample (ch, i, 0.0f);
                bad = true;
            }
        }

        if (bad && start + i >= input.checkedUpTo)
        {
            if (input.nonFiniteSamples++ == 0)
                input.firstNonFinite = start + i;
        }
    }

    input.checkedUpTo = juce::jmax (input.checkedUpTo, start + numSamples);
}

juce::StringArray SessionInputs::describeNonFiniteSamples() const
{
    juce::StringArray lines;

    for (const auto* input : files)
        if (input->nonFiniteSamples > 0)
            lines.add (input->file.getFileName() + " holds " + juce::String (input->nonFiniteSamples)
                       + (input->nonFiniteSamples == 1 ? " sample that is not a number" : " samples that are not numbers") + " (NaN or infinite), the first at "
                       + juce::String ((double) input->firstNonFinite / sampleRate, 3) + " s (sample " + juce::String (input->firstNonFinite)
                       + "): read and written as silence");

    return lines;
}

void TrackBlocks::add (int numChannels, int numSamples)
{
    // buffers owns each block, and pointers lists the same blocks in order, the form readBlock()
    // takes.
    pointers.add (buffers.add (new juce::AudioBuffer<float> (numChannels, numSamples)));
}

void TrackBlocks::setNumSamples (int numSamples)
{
    // Every block gets the same sample count, which is shorter for a session's last block;
    // avoidReallocating keeps the memory.
    for (auto* block : buffers)
        block->setSize (block->getNumChannels(), numSamples, false, false, true);
}

juce::Result readWholeSession (SessionInputs& inputs, TrackBlocks& blocks, int blockSize,
                               const std::function<juce::String()>& stopRequested,
                               const std::function<void (juce::int64 start, int numSamples)>& use)
{
    // For a use that cannot fail: it is wrapped so that it always succeeds.
    return readWholeSessionUntilFailure (inputs, blocks, blockSize, stopRequested, [&use] (juce::int64 start, int numSamples)
    {
        use (start, numSamples);
        return juce::Result::ok();
    });
}

juce::Result readWholeSessionUntilFailure (SessionInputs& inputs, TrackBlocks& blocks, int blockSize,
                                           const std::function<juce::String()>& stopRequested,
                                           const std::function<juce::Result (juce::int64 start, int numSamples)>& use)
{
    const auto length = inputs.getLength();

    // Example: a length of 10000 with blockSize 4096 gives blocks of 4096, 4096 and 1808 samples.
    for (juce::int64 start = 0; start < length; start += blockSize)
    {
        // Asked before each block; any non-empty reason stops the walk and becomes the failure
        // message.
        if (const auto reason = stopRequested(); reason.isNotEmpty())
            return juce::Result::fail (reason);

        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, length - start);
        blocks.setNumSamples (numSamples);

        // A failed read or use ends the walk, and its result is returned as it is.
        if (const auto read = inputs.readBlock (start, numSamples, blocks.pointers); read.failed())
            return read;

        if (const auto used = use (start, numSamples); used.failed())
            return used;
    }

    return juce::Result::ok();
}
