/*
 * Plays a rendered session's inputs as one audio source, with each input's original and cleaned
 * files open side by side. open() sets up buffered readers that share one read-ahead thread, and
 * fixes the common sample rate and the longest length. The audio callback reads both files of
 * every input at the shared position, then mixes one version into the output, for all inputs or
 * only a soloed one. Position, solo and version are loaded once per chunk, so a switch takes
 * effect at the next chunk.
 */
#include "SessionPlayback.h"

namespace
{
    // How many samples each file keeps ready ahead of playback.
    constexpr int readAheadSamples = 1 << 16;

    std::unique_ptr<juce::AudioFormatReader> openBuffered (juce::AudioFormatManager& formats, const juce::File& file,
                                                           juce::TimeSliceThread& thread)
    {
        auto* reader = formats.createReaderFor (file);

        if (reader == nullptr)
            return nullptr;

        // Never waits on the audio thread: what is not read ahead yet plays as silence.
        auto buffered = std::make_unique<juce::BufferingAudioReader> (reader, thread, readAheadSamples);
        buffered->setReadTimeout (0);
        return buffered;
    }
}

SessionPlayback::SessionPlayback()
{
    formats.registerBasicFormats();
    readAhead.startThread();
}

SessionPlayback::~SessionPlayback()
{
    // The readers are destroyed before the read-ahead thread stops, since that thread serves them.
    inputs.clear();
    readAhead.stopThread (2000);
}

juce::Result SessionPlayback::open (const juce::Array<juce::File>& originals, const juce::Array<juce::File>& cleaned)
{
    playing = false;
    // The i-th cleaned file pairs with the i-th original, so cleaned needs at least as many
    // entries as originals.
    inputs.clear();
    length = 0;
    sampleRate = 0.0;

    for (int i = 0; i < originals.size(); ++i)
    {
        Input input;
        input.original = openBuffered (formats, originals[i], readAhead);
        input.cleaned = openBuffered (formats, cleaned[i], readAhead);

        for (const auto& [reader, file] : { std::pair { input.original.get(), originals[i] }, std::pair { input.cleaned.get(), cleaned[i] } })
        {
            if (reader == nullptr)
                return juce::Result::fail ("cannot play " + file.getFullPathName());

            // The first file fixes the rate. Any later file at another rate, such as 44100 after
            // 48000, fails the open.
            if (sampleRate > 0.0 && reader->sampleRate != sampleRate)
                return juce::Result::fail ("cannot play " + file.getFullPathName() + ": its sample rate differs from the session's");

            sampleRate = reader->sampleRate;
            // The session runs as long as its longest file.
            length = juce::jmax (length, reader->lengthInSamples);
        }

        // The channel count comes from the original file.
        input.numChannels = (int) input.original->numChannels;
        inputs.push_back (std::move (input));
    }

    setPosition (0);
    return juce::Result::ok();
}

void SessionPlayback::setPosition (juce::int64 sample) noexcept
{
    // Clamped to 0..length; length itself means the end.
    position = juce::jlimit ((juce::int64) 0, length, sample);
}

void SessionPlayback::prepareToPlay (int samplesPerBlockExpected, double)
{
    // The scratch buffers are as wide as the widest input and have at least one channel. For a
    // 512-sample block they hold 1088 samples.
    int channels = 1;

    for (const auto& input : inputs)
        channels = juce::jmax (channels, input.numChannels);

    // A resampler upstream may ask for a little more than it said it would.
    originalBlock.setSize (channels, samplesPerBlockExpected * 2 + 64);
    cleanedBlock.setSize (channels, samplesPerBlockExpected * 2 + 64);
}

void SessionPlayback::releaseResources()
{
}

void SessionPlayback::getNextAudioBlock (const juce::AudioSourceChannelInfo& block)
{
    block.clearActiveBufferRegion();

    // Before prepareToPlay the scratch buffers are empty, so the output stays silent.
    if (originalBlock.getNumSamples() == 0)
        return;

    // Filled in chunks no longer than the scratch buffers. When not playing, the cleared block is
    // left silent.
    for (int done = 0; done < block.numSamples && playing;)
    {
        const auto count = juce::jmin (block.numSamples - done, originalBlock.getNumSamples());
        const juce::AudioSourceChannelInfo chunk (block.buffer, block.startSample + done, count);
        const auto start = position.load();
        const auto soloed = solo.load();
        const auto cleaned = playingCleaned.load();

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            auto& input = inputs[i];

            // Both are read, heard or not, so that switching between them finds the next block ready.
            input.original->read (&originalBlock, 0, count, start, true, true);
            input.cleaned->read (&cleanedBlock, 0, count, start, true, true);

            // A negative solo plays every input; otherwise only the input at that index is heard.
            if (soloed < 0 || soloed == (int) i)
                addInput (cleaned ? cleanedBlock : originalBlock, input.numChannels, chunk);
        }

        done += count;
        position = start + count;

        // At the end, playback stops and rewinds to 0, and the rest of the block stays silent.
        if (start + count >= length)
        {
            playing = false;
            position = 0;
        }
    }
}

void SessionPlayback::addInput (const juce::AudioBuffer<float>& source, int numChannels, const juce::AudioSourceChannelInfo& block)
{
    const auto outputs = block.buffer->getNumChannels();

    // Example: a four-channel input into stereo is summed into each output at 0.25 gain. A stereo
    // input into a mono output sums both channels at full gain.
    for (int out = 0; out < outputs; ++out)
    {
        // Mono into every output; two channels as left and right; more summed into each.
        if (numChannels == 2 && outputs >= 2)
        {
            if (out < 2)
                block.buffer->addFrom (out, block.startSample, source, out, 0, block.numSamples);

            continue;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            block.buffer->addFrom (out, block.startSample, source, ch, 0, block.numSamples, numChannels > 2 ? 1.0f / (float) numChannels : 1.0f);
    }
}
