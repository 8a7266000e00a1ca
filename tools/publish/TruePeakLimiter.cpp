#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

TruePeakLimiter::TruePeakLimiter (int channels, double sampleRate, Settings settings, double staticGainDb)
    : numChannels (channels),
      window (juce::jmax (1, juce::roundToInt (settings.lookAheadMs * 0.001 * sampleRate))),
      hold (TruePeakInterpolator::latency),
      delay (TruePeakInterpolator::latency + window - 1 + hold),
      ceiling (std::pow (10.0, (settings.ceilingDbtp - safetyMarginDb) / 20.0)),
      staticGain ((float) std::pow (10.0, staticGainDb / 20.0)),
      releaseCoefficient (1.0 - std::exp (-1.0 / juce::jmax (1.0, settings.releaseMs * 0.001 * sampleRate))),
      interpolators ((size_t) juce::jmax (0, channels)),
      smoothed (window, 1.0 - releaseCoefficient, 1.0e-9)
{
    if (numChannels < 1 || numChannels > 2)
        throw std::invalid_argument ("the limiter takes 1 or 2 channels");

    if (! (settings.ceilingDbtp <= 0.0) || ! (sampleRate > 0.0) || ! std::isfinite (staticGainDb))
        throw std::invalid_argument ("the limiter needs a ceiling of at most 0 dBTP, a sample rate and a finite gain");

    const auto ringSize = (int) juce::nextPowerOfTwo (delay + 2 + chunkSize);
    delayMask = ringSize - 1;
    delayLine.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));
    gained.assign ((size_t) numChannels, std::vector<float> ((size_t) chunkSize, 0.0f));
    peaks.assign ((size_t) numChannels, std::vector<double> ((size_t) chunkSize, 0.0));
    required.resize ((size_t) chunkSize);

    // Only whether a peak exceeds the ceiling matters where none does.
    for (auto& interpolator : interpolators)
        interpolator.setSkipBelow (ceiling);

    requiredMinimum.setWindowLength (window + 2 * hold);
    ready.resize ((size_t) numChannels);
}

void TruePeakLimiter::push (const float* const* input, int numSamples)
{
    jassert (length < 0);

    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (chunkSize, numSamples - done);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                gained[(size_t) c][(size_t) i] = input[c][done + i] * staticGain;

        pushGained (count);
        done += count;
    }
}

void TruePeakLimiter::finish()
{
    if (length >= 0)
        return;

    length = pushed;

    for (auto& channel : gained)
        std::fill (channel.begin(), channel.end(), 0.0f);

    // The signal is silent after its end, as it is before its start.
    for (int left = delay; left > 0;)
    {
        const auto count = juce::jmin (chunkSize, left);
        pushGained (count);
        left -= count;
    }
}

void TruePeakLimiter::pushGained (int numSamples)
{
    const auto first = pushed;
    pushed += numSamples;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = gained[(size_t) c].data();
        auto* line = delayLine[(size_t) c].data();

        for (int i = 0; i < numSamples; ++i)
            line[(first + i) & delayMask] = samples[i];

        interpolators[(size_t) c].push (samples, numSamples, peaks[(size_t) c].data());

        if (ready[(size_t) c].size() < (size_t) (readyEnd + numSamples))
            ready[(size_t) c].resize ((size_t) (readyEnd + numSamples));
    }

    // What each sample must respect: the interval from it to the next and the one before.
    auto* sampleRequired = required.data();

    for (int i = 0; i < numSamples; ++i)
    {
        double peak = 0.0;

        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, peaks[(size_t) c][(size_t) i]);

        const auto intervalRequires = peak > ceiling ? ceiling / peak : 1.0;
        sampleRequired[i] = std::min (intervalRequires, previousRequired);
        previousRequired = intervalRequires;
    }

    // Sample n's interval is known once sample n + latency is pushed.
    for (auto i = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, TruePeakInterpolator::latency - first); i < numSamples;)
    {
        const auto n = first + i - TruePeakInterpolator::latency;
        const auto target = n - (window - 1 + hold);

        // Nothing asked in the window (its minimum, 1, is then the queue's only value) and nothing
        // left to release: the samples that ask nothing either pass at a gain of 1.
        if (sampleRequired[i] == 1.0 && lastMinimum == 1.0 && smoothed.isIdle())
        {
            auto end = i + 1;

            while (end < numSamples && sampleRequired[end] == 1.0)
                ++end;

            requiredMinimum.push (n + (end - i - 1), 1.0);
            passUnchanged (target, end - i);
            i = end;
            continue;
        }

        // The samples before the first are smoothed too (they are silent), so that the gain has come
        // down by the first sample when the signal starts at a peak.
        requiredMinimum.push (n, sampleRequired[i]);
        requiredMinimum.dropBefore (n - (window + 2 * hold) + 1);
        const auto windowMinimum = requiredMinimum.front();

        // The minimum holds for stretches: its log is taken once for each.
        if (windowMinimum != lastMinimum)
        {
            lastMinimum = windowMinimum;
            lastMinimumLog = std::log (windowMinimum);
        }

        // Attenuation in nepers: down at once, back up with the release, and averaged over the
        // window in the log domain, so that the gain comes down as a ramp in dB, which changes the
        // gain by the same small ratio from sample to sample however deep it goes.
        // (-log (1) is -0, which the reduction takes as it takes 0: skip the log where nothing is asked.)
        const auto attenuation = smoothed.next (windowMinimum == 1.0 ? 0.0 : -lastMinimumLog);
        emit (target, attenuation == 0.0 ? 1.0 : std::exp (-attenuation));
        ++i;
    }
}

void TruePeakLimiter::passUnchanged (juce::int64 firstIndex, int numSamples) noexcept
{
    // A gain of 1 leaves the smallest gain as it is: only the samples of the input are copied.
    const auto from = juce::jmax ((juce::int64) 0, firstIndex);
    const auto to = length >= 0 ? juce::jmin (firstIndex + numSamples, length) : firstIndex + numSamples;

    if (to <= from)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* line = delayLine[(size_t) c].data();
        auto* out = ready[(size_t) c].data() + readyEnd;

        for (auto index = from; index < to; ++index)
            *out++ = line[index & delayMask];
    }

    readyEnd += (int) (to - from);
}

void TruePeakLimiter::emit (juce::int64 index, double gain) noexcept
{
    if (index < 0 || (length >= 0 && index >= length))
        return;

    smallestGain = std::min (smallestGain, gain);
    const auto sampleGain = (float) gain;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto sample = delayLine[(size_t) c][(size_t) (index & delayMask)];
        ready[(size_t) c][(size_t) readyEnd] = gain == 1.0 ? sample : sample * sampleGain;
    }

    ++readyEnd;
}

int TruePeakLimiter::getNumReady() const noexcept
{
    return readyEnd - readyStart;
}

int TruePeakLimiter::pull (float* const* output, int maxSamples)
{
    const auto count = juce::jmin (maxSamples, getNumReady());

    for (int c = 0; c < numChannels; ++c)
    {
        const auto& samples = ready[(size_t) c];
        std::copy_n (samples.begin() + readyStart, count, output[c]);
    }

    readyStart += count;

    // Move what is left to the front once most of the buffer was pulled, so the buffer stays as
    // large as a block.
    if (readyStart > 0 && readyStart * 2 >= readyEnd)
    {
        for (auto& samples : ready)
            std::copy (samples.begin() + readyStart, samples.begin() + readyEnd, samples.begin());

        readyEnd -= readyStart;
        readyStart = 0;
    }

    return count;
}

double TruePeakLimiter::getMaxReductionDb() const noexcept
{
    return smallestGain < 1.0 ? -20.0 * std::log10 (smallestGain) : 0.0;
}
