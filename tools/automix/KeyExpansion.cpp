#include "KeyExpansion.h"

#include <HestrelIdentity.h>

#include <algorithm>
#include <cmath>

namespace
{
    /** The margin, in the key, that a talker's mic should keep over the strongest bleed: the
        bleed then sits well below the 12 dB fade under the Bleed Rejection.
    */
    constexpr float wantedKeyMarginDb = 27.0f;

    constexpr int largestExponent = 2;
}

int chooseKeyExponent (float strongestBleedDb) noexcept
{
    if (std::isnan (strongestBleedDb))
        return 0;

    // The margin times (1 + exponent) should reach the wanted one; a margin measured at or
    // above 0 dB (a mic louder for another's talker than for its own) gets the largest.
    const auto margin = -strongestBleedDb;
    const auto wanted = margin > 0.0f ? std::ceil (wantedKeyMarginDb / margin - 1.0f) : (float) largestExponent;
    return (int) std::clamp (wanted, 1.0f, (float) largestExponent);
}

KeyExpansion placeKey (int exponent, const std::vector<float>& heardNoiseFloorsDb)
{
    KeyExpansion key;

    if (exponent <= 0 || heardNoiseFloorsDb.empty())
        return key;

    // The floors spread (1 + exponent) times as far in the key: centre them in the range.
    key.exponent = exponent;
    const auto& noiseFloor = getParameterDefinition (ParameterIDs::threshold);
    const auto [lowest, highest] = std::minmax_element (heardNoiseFloorsDb.begin(), heardNoiseFloorsDb.end());
    const auto middle = 0.5f * (*lowest + *highest);
    const auto keyMiddle = 0.5f * (noiseFloor.minimum + noiseFloor.maximum);
    key.referenceDb = (key.getFactor() * middle - keyMiddle) / (float) key.exponent;
    return key;
}
