#include "TruePeakLimiter.h"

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

    const auto ringSize = (int) juce::nextPowerOfTwo (delay + 2);
    delayMask = ringSize - 1;
    delayLine.assign ((size_t) numChannels, std::vector<float> ((size_t) ringSize, 0.0f));

    // Only whether a peak exceeds the ceiling matters where none does.
    for (auto& interpolator : interpolators)
        interpolator.setSkipBelow (ceiling);

    requiredMinimum.setWindowLength (window + 2 * hold);
    ready.resize ((size_t) numChannels);
}

void TruePeakLimiter::push (const float* const* input, int numSamples)
{
    jassert (length < 0);
    float frame[2];

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] = input[c][i] * staticGain;

        pushFrame (frame);
    }
}

void TruePeakLimiter::finish()
{
    if (length >= 0)
        return;

    length = pushed;
    const float silence[2] {};

    // The signal is silent after its end, as it is before its start.
    for (int i = 0; i < delay; ++i)
        pushFrame (silence);
}

void TruePeakLimiter::pushFrame (const float* frame)
{
    const auto newest = pushed++;
    double peak = 0.0;

    for (int c = 0; c < numChannels; ++c)
    {
        delayLine[(size_t) c][(size_t) (newest & delayMask)] = frame[c];
        peak = std::max (peak, interpolators[(size_t) c].push (frame[c]));
    }

    // The interval from sample n to n + 1 is known now; sample n must respect it and the one before.
    const auto n = newest - TruePeakInterpolator::latency;
    const auto required = peak > ceiling ? ceiling / peak : 1.0;
    const auto sampleRequired = std::min (required, previousRequired);
    previousRequired = required;

    if (n < 0)
        return;

    // The samples before the first are smoothed too (they are silent), so that the gain has come
    // down by the first sample when the signal starts at a peak.
    requiredMinimum.push (n, sampleRequired);
    requiredMinimum.dropBefore (n - (window + 2 * hold) + 1);
    const auto windowMinimum = requiredMinimum.front();
    const auto target = n - (window - 1 + hold);

    // Attenuation in nepers: down at once, back up with the release, and averaged over the
    // window in the log domain, so that the gain comes down as a ramp in dB, which changes the
    // gain by the same small ratio from sample to sample however deep it goes.
    // (-log (1) is -0, which the reduction takes as it takes 0: skip the log where nothing is asked.)
    const auto attenuation = smoothed.next (windowMinimum == 1.0 ? 0.0 : -std::log (windowMinimum));
    emit (target, attenuation == 0.0 ? 1.0 : std::exp (-attenuation));
}

void TruePeakLimiter::emit (juce::int64 index, double gain)
{
    if (index < 0 || (length >= 0 && index >= length))
        return;

    smallestGain = std::min (smallestGain, gain);
    const auto sampleGain = (float) gain;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto sample = delayLine[(size_t) c][(size_t) (index & delayMask)];
        ready[(size_t) c].push_back (gain == 1.0 ? sample : sample * sampleGain);
    }
}

int TruePeakLimiter::getNumReady() const noexcept
{
    return (int) ready[0].size() - readyStart;
}

int TruePeakLimiter::pull (float* const* output, int maxSamples)
{
    const auto count = juce::jmin (maxSamples, getNumReady());

    for (int c = 0; c < numChannels; ++c)
    {
        auto& samples = ready[(size_t) c];
        std::copy_n (samples.begin() + readyStart, count, output[c]);
    }

    readyStart += count;

    // Drop what was pulled once it is most of the buffer, so the buffer stays as large as a block.
    if (readyStart > 0 && readyStart * 2 >= (int) ready[0].size())
    {
        for (auto& samples : ready)
            samples.erase (samples.begin(), samples.begin() + readyStart);

        readyStart = 0;
    }

    return count;
}

double TruePeakLimiter::getMaxReductionDb() const noexcept
{
    return smallestGain < 1.0 ? -20.0 * std::log10 (smallestGain) : 0.0;
}
