#pragma once

/**
    The gains of reductions in dB, each exactly (float) std::pow (10.0, -reductionDb / 20.0), and
    exactly 1 for a reduction of 0, at a fraction of pow's cost.

    Where the processor has AVX2, four gains at a time are computed by a short polynomial whose
    error (under 1e-13 of the gain) is far smaller than the distance to the nearest edge between
    two floats; a gain that lands within 2^-40 of such an edge, or a reduction outside the
    polynomial's range, is computed by std::pow. So every gain is the float pow rounds to, bit for
    bit (libm's pow is within an ulp of the exact power). Elsewhere it calls std::pow throughout.
*/
namespace DecibelGains
{
    /** gains[i] = (float) std::pow (10.0, -reductionsDb[i] / 20.0) for count values. */
    void ofReductions (const double* reductionsDb, float* gains, int count) noexcept;
}
