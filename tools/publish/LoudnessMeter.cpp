#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
    // The true peak comes from TruePeakMax: libebur128 would interpolate every sample for it.
    constexpr int meterMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;
    constexpr int loudnessOnlyMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

    /** Samples interleaved per call to libebur128: bounds the scratch buffer. */
    constexpr int maxFramesPerCall = 4096;
}

struct LoudnessMeter::State
{
    explicit State (ebur128_state* s) noexcept : meter (s) {}
    ~State() { ebur128_destroy (&meter); }

    ebur128_state* meter;
};

double decibelsOf (double magnitude) noexcept
{
    return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -std::numeric_limits<double>::infinity();
}

LoudnessMeter::LoudnessMeter (int channels, double rate, MonoWeighting mono, Reading reading)
    : numChannels (channels), sampleRate (rate)
{
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument ("a loudness meter measures 1 or 2 channels");

    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        throw std::invalid_argument ("a loudness meter needs a sample rate from 8 to 768 kHz");

    auto* meter = ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate),
                                reading == Reading::everything ? meterMode : loudnessOnlyMode);

    if (meter == nullptr)
        throw std::bad_alloc();

    state = std::make_unique<State> (meter);

    if (numChannels == 1)
        ebur128_set_channel (state->meter, 0, mono == MonoWeighting::bothSpeakers ? EBUR128_DUAL_MONO : EBUR128_CENTER);

    if (reading == Reading::everything)
        truePeak.emplace (numChannels, sampleRate);

    interleaved.resize ((size_t) (maxFramesPerCall * numChannels));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addInterleaved (const float* samples, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (maxFramesPerCall, numSamples - done);
        const auto* frames = samples + (size_t) done * (size_t) numChannels;

        if (! keep (ebur128_add_frames_float (state->meter, frames, (size_t) count)))
            return;

        if (truePeak)
            for (int c = 0; c < numChannels; ++c)
                truePeak->add (c, frames + c, count, numChannels);

        done += count;
    }
}

void LoudnessMeter::addPlanar (const float* const* channels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (maxFramesPerCall, numSamples - done);
        const auto* frames = channels[0] + done;   // one channel is its own interleaving

        if (numChannels > 1)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < count; ++i)
                    interleaved[(size_t) (i * numChannels + c)] = channels[c][done + i];

            frames = interleaved.data();
        }

        if (! keep (ebur128_add_frames_float (state->meter, frames, (size_t) count)))
            return;

        if (truePeak)
            for (int c = 0; c < numChannels; ++c)
                truePeak->add (c, channels[c] + done, count);

        done += count;
    }
}

bool LoudnessMeter::keep (int libraryResult) noexcept
{
    if (libraryResult != EBUR128_SUCCESS && firstError == EBUR128_SUCCESS)
        firstError = libraryResult;

    return firstError == EBUR128_SUCCESS;
}

LoudnessMeasures LoudnessMeter::getMeasures() const
{
    // Audio the library refused is missing from every measure: no measure is better than a wrong one.
    if (firstError != EBUR128_SUCCESS)
        throw std::runtime_error ("the loudness meter (libebur128) refused the audio (error " + std::to_string (firstError) + ")");

    LoudnessMeasures measures;
    double value = 0.0;

    // libebur128 gives -HUGE_VAL when no block passed the gates.
    if (ebur128_loudness_global (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
    {
        measures.integratedLufs = value;

        if (ebur128_loudness_range (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
            measures.rangeLu = value;
    }

    double samplePeak = 0.0;

    for (unsigned int c = 0; c < (unsigned int) numChannels; ++c)
        if (ebur128_sample_peak (state->meter, c, &value) == EBUR128_SUCCESS)
            samplePeak = juce::jmax (samplePeak, value);

    measures.truePeakDbtp = decibelsOf (truePeak ? truePeak->getPeak() : 0.0);
    measures.samplePeakDbfs = decibelsOf (samplePeak);
    return measures;
}
