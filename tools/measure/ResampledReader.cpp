#include "ResampledReader.h"

#include <soxr.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
    /** Source samples taken per read, and output samples made per call to the resampler. */
    constexpr int chunkSize = 4096;

    /** How far before a read elsewhere the resampler starts again, in output samples per second
        of the output rate: more than the very-high-quality filter's reach, so that what the
        restart leaves out is below the filter's own rounding.
    */
    constexpr double restartLeadSeconds = 0.25;

    bool isWholeNumber (double rate) noexcept
    {
        return rate == std::floor (rate) && rate < 1.0e12;
    }
}

/** One libsoxr stream: split 32-bit float in and out, very high quality, linear phase. */
struct ResampledReader::Resampler
{
    Resampler (double fromRate, double toRate, int numChannels)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
        const auto runtime = soxr_runtime_spec (1);   // one thread: the same samples every time
        soxr_error_t error = nullptr;
        stream = soxr_create (fromRate, toRate, (unsigned) numChannels, &error, &io, &quality, &runtime);

        if (error != nullptr)
        {
            soxr_delete (stream);
            stream = nullptr;
        }
    }

    ~Resampler()
    {
        soxr_delete (stream);
    }

    soxr_t stream = nullptr;
};

bool ResampledReader::canResample (double fromRate, double toRate) noexcept
{
    return fromRate > 0.0 && toRate >= fromRate && toRate <= fromRate * maxRatio;
}

ResampledReader::ResampledReader (std::unique_ptr<juce::AudioFormatReader> sourceToRead, double targetRate)
    : juce::AudioFormatReader (nullptr, sourceToRead->getFormatName()),
      source (std::move (sourceToRead))
{
    jassert (canResample (source->sampleRate, targetRate));

    sampleRate = targetRate;
    numChannels = source->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    metadataValues = source->metadataValues;

    if (isWholeNumber (source->sampleRate) && isWholeNumber (targetRate))
    {
        const auto from = (juce::int64) source->sampleRate, to = (juce::int64) targetRate;
        const auto divisor = std::gcd (from, to);
        inputStep = from / divisor;
        outputStep = to / divisor;
        lengthInSamples = (source->lengthInSamples * outputStep + inputStep / 2) / inputStep;
    }
    else
    {
        lengthInSamples = (juce::int64) std::llround ((double) source->lengthInSamples * targetRate / source->sampleRate);
    }

    input.setSize ((int) numChannels, chunkSize);
    output.setSize ((int) numChannels, chunkSize);
    restartBefore (0);
}

ResampledReader::~ResampledReader() = default;

bool ResampledReader::restartBefore (juce::int64 position)
{
    // Input sample k * inputStep and output sample k * outputStep are the same instant, so a
    // stream started at the first is exactly in step with one started at 0.
    juce::int64 steps = 0;

    if (inputStep > 0)
        steps = juce::jmax ((juce::int64) 0, (position - (juce::int64) (restartLeadSeconds * sampleRate)) / outputStep);

    resampler = std::make_unique<Resampler> (source->sampleRate, sampleRate, (int) numChannels);
    nextInput = steps * inputStep;
    nextOutput = steps * outputStep;
    inputEnded = false;
    inputOffset = inputCount = 0;

    return resampler->stream != nullptr && skip (position - nextOutput);
}

bool ResampledReader::skip (juce::int64 count)
{
    while (count > 0)
    {
        const auto chunk = (int) juce::jmin ((juce::int64) chunkSize, count);

        if (! produce (chunk))
            return false;

        count -= chunk;
    }

    return true;
}

bool ResampledReader::produce (int count)
{
    const auto channels = (int) numChannels;
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);
    int done = 0;

    while (done < count)
    {
        if (inputCount == 0 && ! inputEnded)
        {
            const auto toRead = (int) juce::jmin ((juce::int64) chunkSize, source->lengthInSamples - nextInput);

            if (toRead <= 0)
            {
                inputEnded = true;
            }
            else
            {
                if (! source->read (&input, 0, toRead, nextInput, true, true))
                    return false;

                // A sample that is not a number would spread over the filter's whole reach.
                if (source->usesFloatingPointData)
                    for (int ch = 0; ch < channels; ++ch)
                        for (auto* sample = input.getWritePointer (ch); sample != input.getWritePointer (ch) + toRead; ++sample)
                            if (! std::isfinite (*sample))
                                *sample = 0.0f;

                nextInput += toRead;
                inputOffset = 0;
                inputCount = toRead;
            }
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            in[(size_t) ch] = input.getReadPointer (ch, inputOffset);
            out[(size_t) ch] = output.getWritePointer (ch, done);
        }

        size_t used = 0, made = 0;

        // No input at all tells the resampler the source has ended: it gives out what it holds.
        if (soxr_process (resampler->stream, inputEnded ? nullptr : in.data(), (size_t) inputCount, &used,
                          out.data(), (size_t) (count - done), &made) != nullptr)
            return false;

        inputOffset += (int) used;
        inputCount -= (int) used;
        done += (int) made;
        nextOutput += (juce::int64) made;

        if (inputEnded && made == 0)
        {
            // Past the last sample the resampler gives: silence, as past any file's end.
            for (int ch = 0; ch < channels; ++ch)
                output.clear (ch, done, count - done);

            nextOutput += count - done;
            done = count;
        }
    }

    return true;
}

bool ResampledReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto leadSamples = (juce::int64) (restartLeadSeconds * sampleRate);

    if (startSampleInFile != nextOutput)
    {
        const auto ahead = startSampleInFile - nextOutput;
        const auto moved = ahead > 0 && ahead <= leadSamples ? skip (ahead) : restartBefore (startSampleInFile);

        if (! moved)
            return false;
    }

    while (numSamples > 0)
    {
        const auto chunk = juce::jmin (numSamples, chunkSize);

        if (! produce (chunk))
            return false;

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && ch < (int) numChannels)
                juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer,
                                                   output.getReadPointer (ch), chunk);

        startOffsetInDestBuffer += chunk;
        numSamples -= chunk;
    }

    return true;
}
