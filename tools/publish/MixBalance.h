#pragma once

#include <optional>
#include <vector>

/** What the mix balance needs to know of one track. */
struct TalkerMeasure
{
    /** Its talker's speech loudness in LUFS, as a LoudnessMeter reads it over that talker's
        stretches of the track; empty when none was measured.
    */
    std::optional<double> speechLoudness;

    /** The share of the session (0 to 1) in which its talker leads. */
    double leadFraction = 0.0;
};

/**
    The static mix gains that bring every talker's speech to the same loudness.

    Every talker is raised to the loudest talker's speech loudness, so the balance only ever boosts
    and never turns the loudest talker down; the loudness normalisation sets the level of the whole
    afterwards. A boost is capped at maxBoostDb. A track whose talker leads less than
    minLeadFraction of the session, or has no measured speech, keeps 0 dB: what little was measured
    there may be bleed or noise, which a boost would only raise; such tracks do not set the
    reference either.
*/
struct MixBalance
{
    double maxBoostDb = 12.0;
    double minLeadFraction = 0.02;

    /** One gain in dB per track, in the order given. */
    std::vector<double> gainsDb (const std::vector<TalkerMeasure>& tracks) const;

    /** Whether this track's talker counts in the balance. */
    bool isBalanced (const TalkerMeasure& track) const noexcept;
};
