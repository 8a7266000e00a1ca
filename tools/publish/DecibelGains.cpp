#include "DecibelGains.h"
#include "Avx2Support.h"

#include <cmath>

#if HESTREL_WITH_AVX2
 #include <immintrin.h>
#endif

namespace
{
    float powGain (double reductionDb) noexcept
    {
        return (float) std::pow (10.0, -reductionDb / 20.0);
    }

   #if HESTREL_WITH_AVX2
    const bool hasAvx2 = processorHasAvx2();

    /** The gains of the first count - count % 4 reductions; returns how many it did. */
    __attribute__ ((target ("avx2")))
    int fourAtATime (const double* reductionsDb, float* gains, int count) noexcept
    {
        // 10^(-r / 20) = 2^k * e^t with y = -r log2 (10) / 20, k the nearest whole number to y and
        // t = (y - k) ln 2, |t| <= 0.347, where e^t's Taylor series to t^12 is within 3e-16 (its
        // even and odd terms summed side by side). With the rounding of y and of the series, each
        // gain is within 2e-14 of the power for reductions up to 200 dB; the floats 2^-40 either
        // side of it round alike only where the power and pow's answer (within an ulp of it) round
        // to the same float too.
        constexpr double yPerDb = -3.32192809488736234787 / 20.0, ln2 = 0.69314718055994530942;
        constexpr double margin = 1.0 / 1099511627776.0;   // 2^-40
        constexpr double lowestDb = -20.0, highestDb = 200.0;
        constexpr double evenTerms[] { 1.0 / 479001600.0, 1.0 / 3628800.0, 1.0 / 40320.0, 1.0 / 720.0, 1.0 / 24.0, 1.0 / 2.0, 1.0 };
        constexpr double oddTerms[] { 1.0 / 39916800.0, 1.0 / 362880.0, 1.0 / 5040.0, 1.0 / 120.0, 1.0 / 6.0, 1.0 };

        const auto below = _mm256_set1_pd (1.0 - margin), above = _mm256_set1_pd (1.0 + margin);
        const auto exponentBias = _mm256_set1_epi64x (1023);
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            const auto r = _mm256_loadu_pd (reductionsDb + i);
            const auto y = _mm256_mul_pd (r, _mm256_set1_pd (yPerDb));
            const auto k = _mm256_round_pd (y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const auto t = _mm256_mul_pd (_mm256_sub_pd (y, k), _mm256_set1_pd (ln2));
            const auto tt = _mm256_mul_pd (t, t);
            auto even = _mm256_set1_pd (evenTerms[0]), odd = _mm256_set1_pd (oddTerms[0]);

            for (int term = 1; term < 7; ++term)
            {
                even = _mm256_add_pd (_mm256_mul_pd (even, tt), _mm256_set1_pd (evenTerms[term]));

                if (term < 6)
                    odd = _mm256_add_pd (_mm256_mul_pd (odd, tt), _mm256_set1_pd (oddTerms[term]));
            }

            const auto series = _mm256_add_pd (even, _mm256_mul_pd (odd, t));

            // 2^k from its exponent bits (k is within -34 to 4 here).
            const auto powerOfTwo = _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_cvtepi32_epi64 (_mm256_cvtpd_epi32 (k)), exponentBias), 52);
            const auto gain = _mm256_mul_pd (series, _mm256_castsi256_pd (powerOfTwo));

            const auto sameFloat = _mm_cmpeq_ps (_mm256_cvtpd_ps (_mm256_mul_pd (gain, below)), _mm256_cvtpd_ps (_mm256_mul_pd (gain, above)));
            const auto inRange = _mm256_and_pd (_mm256_cmp_pd (r, _mm256_set1_pd (lowestDb), _CMP_GE_OQ),
                                                _mm256_cmp_pd (r, _mm256_set1_pd (highestDb), _CMP_LE_OQ));
            _mm_storeu_ps (gains + i, _mm256_cvtpd_ps (gain));

            if (const auto sure = _mm_movemask_ps (sameFloat) & _mm256_movemask_pd (inRange); sure != 0xf)
                for (int lane = 0; lane < 4; ++lane)
                    if ((sure & (1 << lane)) == 0)
                        gains[i + lane] = powGain (reductionsDb[i + lane]);
        }

        return i;
    }
   #endif
}

void DecibelGains::ofReductions (const double* reductionsDb, float* gains, int count) noexcept
{
    int done = 0;

   #if HESTREL_WITH_AVX2
    if (hasAvx2)
        done = fourAtATime (reductionsDb, gains, count);
   #endif

    for (int i = done; i < count; ++i)
        gains[i] = powGain (reductionsDb[i]);
}
