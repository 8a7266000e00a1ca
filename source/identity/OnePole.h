#pragma once

#include <cmath>

/** The coefficient of a one-pole smoother with a time constant of timeMs at sampleRate: each
    sample keeps this share of the smoothed value and takes the rest from the input. The plug-in's
    level detector and gain smoothing use it, and so do the tools that model them.

    A rate or time that is not positive and finite (a sample rate a host should never send: 0,
    negative, NaN) gives 0: no smoothing, never an unstable filter.
*/
inline float onePoleCoefficient (float sampleRate, float timeMs) noexcept
{
    const auto timeInSamples = sampleRate * timeMs * 0.001f;
    return timeInSamples > 0.0f && std::isfinite (timeInSamples) ? std::exp (-1.0f / timeInSamples) : 0.0f;
}
