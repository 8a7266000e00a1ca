#pragma once

#include <vector>

/**
    How the instances hear the session under --auto: each track (trimmed) times a power of its
    own short-term level, so that every level difference between tracks, in dB, is multiplied by
    1 + exponent. A talker 9 dB above their bleed on another mic then stands 27 dB above it at
    exponent 2, where one Bleed Rejection closes the bleed fully; the instance's gain is still
    read as output over key and applied to the track itself.

    The referenceDb level is left where it was; it is chosen so that the instances' Noise Floors
    map into the parameter's range.
*/
struct KeyExpansion
{
    /** 0: the instances hear the trimmed tracks themselves. */
    int exponent = 0;

    /** The level (dB, trimmed) that the key leaves unchanged. */
    float referenceDb = 0.0f;

    /** Level differences are multiplied by this. */
    float getFactor() const noexcept    { return 1.0f + (float) exponent; }

    /** Where a level of the trimmed track (dB) lies in the key. */
    float toKeyDb (float heardDb) const noexcept    { return heardDb + (float) exponent * (heardDb - referenceDb); }
};

/** The exponent for a session whose strongest bleed stands strongestBleedDb (negative; NaN when
    none was measured) below its talker: the narrower the margin, the larger; 0 without bleed.
*/
int chooseKeyExponent (float strongestBleedDb) noexcept;

/** The key of that exponent for the Noise Floors the instances would use on the trimmed tracks:
    its reference placed so that those floors land in the middle of the parameter's range.
*/
KeyExpansion placeKey (int exponent, const std::vector<float>& heardNoiseFloorsDb);

/** The RMS Window for instances that hear an expanded key: the key's levels move (1 + exponent)
    times as far, so their detector must follow faster than on the track itself, or a talker who
    takes over waits for the last one's level to fall three times as far.
*/
inline constexpr float keyRmsWindowMs = 20.0f;
