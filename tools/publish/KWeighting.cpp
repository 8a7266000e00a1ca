/*
 * Derives the two biquads of K-weighting for a rate by the bilinear transform, with k = tan(pi f0
 * / fs) for each prototype. The filter runs one sample at a time, shelf first, through direct form
 * II with two delays per stage, which reset clears.
 */
#include "KWeighting.h"

#include <cmath>

KWeighting::KWeighting (double sampleRate) noexcept
    : c (coefficientsFor (sampleRate))
{
}

KWeighting::Coefficients KWeighting::coefficientsFor (double sampleRate) noexcept
{
    Coefficients c;
    constexpr double pi = 3.14159265358979323846;

    // High shelf.
    {
        constexpr double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // The same analog prototypes serve every rate; only k changes.
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto vh = std::pow (10.0, gainDb / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / q + k * k;

        c.b0[0] = (vh + vb * k / q + k * k) / a0;
        c.b1[0] = 2.0 * (k * k - vh) / a0;
        c.b2[0] = (vh - vb * k / q + k * k) / a0;
        c.a1[0] = 2.0 * (k * k - 1.0) / a0;
        c.a2[0] = (1.0 - k / q + k * k) / a0;
    }

    // High pass (its numerator is left unnormalised, as the tabulated coefficients are).
    {
        constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto a0 = 1.0 + k / q + k * k;

        // The numerator stays 1, -2, 1, not divided by a0 as the denominator is.
        c.b0[1] = 1.0;
        c.b1[1] = -2.0;
        c.b2[1] = 1.0;
        c.a1[1] = 2.0 * (k * k - 1.0) / a0;
        c.a2[1] = (1.0 - k / q + k * k) / a0;
    }

    return c;
}

void KWeighting::reset() noexcept
{
    for (int i = 0; i < 2; ++i)
        s1[i] = s2[i] = 0.0;
}
