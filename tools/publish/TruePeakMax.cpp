#include "TruePeakMax.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    /** libebur128's interpolation: its filter's length, and how small a tap it leaves out. */
    constexpr unsigned int libraryTaps = 49;
    constexpr double almostZero = 0.000001;

    /** Head-room on the skipping bound for the rounding of the sums: far more than their error. */
    constexpr double boundMargin = 1.0 + 1.0e-9;

    /** Samples looked at together for a stretch that needs no interpolation. */
    constexpr int samplesPerStretch = 32;
}

TruePeakMax::TruePeakMax (int numChannels, double sampleRate)
{
    const auto rate = std::lround (sampleRate);
    const unsigned int factor = rate < 96000 ? 4 : (rate < 192000 ? 2 : 1);

    if (factor > 1)
    {
        constexpr double pi = 3.14159265358979323846;   // M_PI
        reach = (int) ((libraryTaps + factor - 1) / factor);
        points.resize (factor);

        // libebur128's taps by its own expressions, so that they are the same doubles.
        for (unsigned int j = 0; j < libraryTaps; ++j)
        {
            const double m = (double) j - (double) (libraryTaps - 1) / 2.0;
            double c = 1.0;

            if (std::fabs (m) > almostZero)
                c = std::sin (m * pi / factor) / (m * pi / factor);

            c *= 0.5 * (1 - std::cos (2 * pi * j / (libraryTaps - 1)));

            if (std::fabs (c) > almostZero)
            {
                points[j % factor].taps.push_back (c);
                points[j % factor].delays.push_back ((int) (j / factor));
            }
        }

        for (const auto& point : points)
        {
            double sum = 0.0;

            for (auto tap : point.taps)
                sum += std::fabs (tap);

            largestTapSum = std::fmax (largestTapSum, sum);
        }
    }

    channels.resize ((size_t) numChannels);

    for (auto& channel : channels)
    {
        channel.history.assign ((size_t) (2 * reach), 0.0f);
        channel.samplesSinceLoud = reach;   // the zeros before the first sample
    }
}

void TruePeakMax::add (int channelIndex, const float* samples, int numSamples, int stride) noexcept
{
    auto& channel = channels[(size_t) channelIndex];

    if (stride != 1 || points.empty())
    {
        addEach (channel, samples, numSamples, stride);
        return;
    }

    // A stretch of quiet samples after quiet ones lifts no point over the peak: only its last
    // samples need remembering, for the points after it.
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (samplesPerStretch, numSamples - done);
        const auto* stretch = samples + done;
        done += count;

        if (channel.samplesSinceLoud >= reach && count >= reach)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (stretch, count);

            if (std::fmax (-(double) range.getStart(), (double) range.getEnd()) <= quietLimit)
            {
                std::copy_n (stretch + count - reach, reach, channel.history.begin());
                std::copy_n (stretch + count - reach, reach, channel.history.begin() + reach);
                channel.position = 0;
                continue;
            }
        }

        addEach (channel, stretch, count, 1);
    }
}

void TruePeakMax::addEach (Channel& channel, const float* samples, int numSamples, int stride) noexcept
{
    auto* history = channel.history.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sample = samples[(size_t) i * (size_t) stride];
        const auto magnitude = std::fabs ((double) sample);

        // libebur128 reads the larger of the true peak and the sample peak.
        if (magnitude > peak)
            raisePeakTo (magnitude);

        if (points.empty())
            continue;

        history[channel.position] = sample;
        history[channel.position + reach] = sample;
        const auto* newest = history + channel.position + reach;
        channel.position = channel.position + 1 == reach ? 0 : channel.position + 1;

        if (magnitude > quietLimit)
            channel.samplesSinceLoud = 0;
        else if (channel.samplesSinceLoud < reach)
            ++channel.samplesSinceLoud;

        if (channel.samplesSinceLoud >= reach)
            continue;   // no point here can exceed the peak

        for (const auto& point : points)
        {
            double sum = 0.0;

            for (size_t t = 0; t < point.taps.size(); ++t)
                sum += (double) newest[-point.delays[t]] * point.taps[t];

            // Rounded to float as libebur128 stores its points (which flushes denormals to 0).
            const auto rounded = std::fabs ((double) (float) sum);

            if (rounded > peak && rounded >= FLT_MIN)
                raisePeakTo (rounded);
        }
    }
}

void TruePeakMax::raisePeakTo (double magnitude) noexcept
{
    peak = magnitude;
    quietLimit = largestTapSum > 0.0 ? peak / (largestTapSum * boundMargin) : peak;
}
