#include "MixFileWriter.h"

namespace
{
    bool isWav (const juce::String& name)  { return juce::File::createFileWithoutCheckingPath (name).hasFileExtension ("wav"); }
    bool isFlac (const juce::String& name) { return juce::File::createFileWithoutCheckingPath (name).hasFileExtension ("flac"); }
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

juce::Result MixFileWriter::checkFormatName (const juce::String& fileName)
{
    if (isFlac (fileName) && ! canWriteFlac())
        return juce::Result::fail ("unsupported mix format: " + fileName + " (this build writes no FLAC: the mix can be .wav)");

    if (isWav (fileName) || isFlac (fileName))
        return juce::Result::ok();

    return juce::Result::fail ("unsupported mix format: " + fileName + " (the mix can be .wav or .flac)");
}

juce::Result MixFileWriter::begin()
{
    writer.reset();
    samplesWritten = 0;
    failed = true;

    if (const auto check = checkFormatName (formatName); check.failed())
        return check;

    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the mix must be mono or stereo");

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
        created = wav.createWriterFor (stream.get(), sampleRate, layout, 32, metadata, 0);
    }
   #if JUCE_USE_FLAC
    else
    {
        juce::FlacAudioFormat flac;
        created = flac.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0);
    }
   #endif

    if (created == nullptr)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the format does not take "
                                   + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");

    stream.release();   // the writer owns it now
    writer.reset (created);
    failed = false;
    return juce::Result::ok();
}

bool MixFileWriter::write (const float* const* channels, int numSamples)
{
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
    if (writer == nullptr || failed)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": writing failed");

    writer.reset();   // completes the header and closes the file

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));

    if (reader == nullptr || reader->lengthInSamples != samplesWritten || (int) reader->numChannels != numChannels)
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the file does not read back as written (is the disk full?)");

    return juce::Result::ok();
}
