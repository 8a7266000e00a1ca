/*
 * Writes a mix as WAV, FLAC or MP3, chosen by the extension of formatName rather than of the file
 * written. The calls go begin(), then write() once per block, then finish(). begin() clears any
 * earlier state and marks the writer failed until a JUCE writer or the Mp3Encoder is ready;
 * write() counts the samples that went out and latches any failure. finish() closes the file and
 * reads it back to check that its length and channel count match what was counted. Without
 * HESTREL_MP3 every MP3 path compiles away.
 */
#include "MixFileWriter.h"

#if HESTREL_MP3
 #include "Mp3Encoder.h"
 #include <measure/Mp3Reader.h>
#else
 // An empty complete type, so that the unique_ptr member can still be declared and destroyed in a
 // build without MP3.
 class Mp3Encoder {};
#endif

namespace
{
    // The name need not be a full path: only its extension is looked at.
    bool isWav (const juce::String& name)  { return juce::File::createFileWithoutCheckingPath (name).hasFileExtension ("wav"); }
    bool isFlac (const juce::String& name) { return juce::File::createFileWithoutCheckingPath (name).hasFileExtension ("flac"); }

    /** Reads a written file back: an MP3 through its decoder, the others through JUCE's formats. */
    std::unique_ptr<juce::AudioFormatReader> readBack (const juce::File& file, bool isMp3)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;

       #if HESTREL_MP3
        // An MP3 reads back through Mp3Reader; WAV and FLAC go through JUCE's basic formats.
        if (isMp3)
        {
            Mp3Reader::open (file, reader);
            return reader;
        }
       #else
        juce::ignoreUnused (isMp3);
       #endif

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The reader is null where no registered format recognises the file, which finish()
        // reports as a failed write.
        reader.reset (formats.createReaderFor (file.createInputStream()));
        return reader;
    }
}

MixFileWriter::MixFileWriter (const juce::File& fileToWrite, const juce::String& nameOfFormat, int channels, double rate,
                              const juce::StringPairArray& metadataToWrite)
    : file (fileToWrite), formatName (nameOfFormat), numChannels (channels), sampleRate (rate), metadata (metadataToWrite)
{
}

MixFileWriter::~MixFileWriter() = default;

bool MixFileWriter::canWriteFlac() noexcept
{
    return JUCE_USE_FLAC != 0;
}

bool MixFileWriter::canWriteMp3() noexcept
{
    return HESTREL_MP3 != 0;
}

bool MixFileWriter::isMp3Name (const juce::String& fileName)
{
    return juce::File::createFileWithoutCheckingPath (fileName).hasFileExtension ("mp3");
}

void MixFileWriter::setMp3Settings (int kbps, const juce::String& title)
{
    mp3BitRate = kbps;
    mp3Title = title;
}

juce::Result MixFileWriter::checkFormatName (const juce::String& fileName)
{
    // Checked before the generic case, so a .flac or .mp3 name in a build that cannot write it
    // says why.
    if (isFlac (fileName) && ! canWriteFlac())
        return juce::Result::fail ("unsupported mix format: " + fileName + " (this build writes no FLAC: the mix can be .wav)");

    if (isMp3Name (fileName) && ! canWriteMp3())
        return juce::Result::fail ("unsupported mix format: " + fileName + " (MP3 is not available in this build: the mix can be .wav)");

    if (isWav (fileName) || isFlac (fileName) || isMp3Name (fileName))
        return juce::Result::ok();

    return juce::Result::fail ("unsupported mix format: " + fileName + " (the mix can be .wav, .flac or .mp3)");
}

juce::Result MixFileWriter::begin()
{
    writer.reset();
    samplesWritten = 0;
    // Stays true on every early return below, so write() refuses samples until begin() has
    // succeeded.
    failed = true;
   #if HESTREL_MP3
    mp3.reset();
   #endif

    if (const auto check = checkFormatName (formatName); check.failed())
        return check;

    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the mix must be mono or stereo");

   #if HESTREL_MP3
    if (isMp3Name (formatName))
    {
        mp3 = std::make_unique<Mp3Encoder>();
        // A bit rate of 0 or less, which is what it is unless setMp3Settings() gave one, falls
        // back to the encoder's default for these channels and this rate.
        const auto kbps = mp3BitRate > 0 ? mp3BitRate : Mp3Encoder::defaultBitRate (numChannels, sampleRate);

        if (const auto begun = mp3->begin (file, numChannels, sampleRate, kbps, mp3Title); begun.failed())
            return begun;

        failed = false;
        return juce::Result::ok();
    }
   #endif

    // JUCE's FileOutputStream appends to an existing file, so an old mix must go first or the new
    // one would follow it.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the file cannot be replaced");

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the file cannot be created");

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioFormatWriter* created = nullptr;

    if (isWav (formatName))
    {
        juce::WavAudioFormat wav;
        // 32 bits here means float samples, so a WAV mix keeps values over full scale.
        created = wav.createWriterFor (stream.get(), sampleRate, layout, 32, metadata, 0);
    }
   #if JUCE_USE_FLAC
    else
    {
        // Only a .flac name reaches this branch, because checkFormatName refused every other name
        // and MP3 returned earlier; metadata is not passed on.
        juce::FlacAudioFormat flac;
        created = flac.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0);
    }
   #endif

    // Without FLAC support a FLAC name was already refused, so a null here is only a format that
    // rejects these channels or this rate.
    if (created == nullptr)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the format does not take "
                                   + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");

    // Released only once a writer exists; on the failed path above, the unique_ptr still deletes
    // the stream.
    stream.release();   // the writer owns it now
    writer.reset (created);
    failed = false;
    return juce::Result::ok();
}

bool MixFileWriter::write (const float* const* channels, int numSamples)
{
   #if HESTREL_MP3
    if (mp3 != nullptr)
    {
        // Once failed, the short-circuit skips the encoder, and no later block is counted.
        failed = failed || ! mp3->write (channels, numSamples);
        samplesWritten += failed ? 0 : numSamples;
        return ! failed;
    }
   #endif

    if (failed || writer == nullptr)
        return false;

    // JUCE's float-to-integer conversion clips at full scale: only reached for a FLAC mix, whose
    // true peak the limiter keeps below it.
    if (! writer->writeFromFloatArrays (channels, numChannels, numSamples))
        failed = true;
    else
        samplesWritten += numSamples;

    return ! failed;
}

juce::Result MixFileWriter::finish()
{
   #if HESTREL_MP3
    // The encoder is only finished after a run with no failed write.
    if (mp3 != nullptr && ! failed)
        if (const auto finished = mp3->finish(); finished.failed())
            return finished;

    // Clearing mp3 here means a second finish() does not finish the encoder again.
    const auto wroteMp3 = std::exchange (mp3, nullptr) != nullptr;
   #else
    const auto wroteMp3 = false;
   #endif

    if ((writer == nullptr && ! wroteMp3) || failed)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": writing failed");

    writer.reset();   // completes the header and closes the file

    // Reading back catches a file the disk cut short: its length then differs from samplesWritten.
    const auto reader = readBack (file, wroteMp3);

    if (reader == nullptr || reader->lengthInSamples != samplesWritten || (int) reader->numChannels != numChannels)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the file does not read back as written (is the disk full?)");

    return juce::Result::ok();
}
