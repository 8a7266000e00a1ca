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

    /** The share of the session (0 to 1) in which its talker leads (or, where talkersDecided,
        in which they talk, as the decision of who talks found).
    */
    double leadFraction = 0.0;

    /** The track's noise floor as recorded (dBFS: its hiss and room tone), empty where unknown. */
    std::optional<double> noiseFloorDb;

    /** Whether the speech was measured over the frames a decision of who talks gave the talker. */
    bool talkersDecided = false;
};

/** What stopped a track's boost short of the loudest talker, if anything. */
enum class BoostBound
{
    none,      ///< raised all the way (or not raised: too little speech of its own)
    noise,     ///< its noise, raised, would have come above the mix's noise ceiling
    limit      ///< the largest boost allowed at all
};

/** A track's mix gain and what held it. */
struct BalanceGain
{
    double db = 0.0;
    BoostBound heldBy = BoostBound::none;
};

/**
    The static mix gains that bring every talker's speech to the same loudness.

    Every talker is raised to the loudest talker's speech loudness, so the balance only ever boosts
    and never turns the loudest talker down; the loudness normalisation sets the level of the whole
    afterwards. A boost is bounded by what it does to the track's noise, not by a fixed cap: the
    track's noise floor, raised, stays at or under the mix's noise ceiling (the loudest noise floor
    among the tracks, or minNoiseCeilingDb where all are quieter), so a quiet talker on a clean mic
    comes up as far as needed while a noisy mic is not raised above the others' hiss; and no boost
    exceeds maxBoostDb. A track whose talker leads less than minLeadFraction of the session, or has
    no measured speech, keeps 0 dB: what little was measured there may be bleed or noise, which a
    boost would only raise; such tracks do not set the reference either.

    That ceiling never lets the noisiest mic come up at all, however far its talker's speech
    stands above its noise. Where every talker is to reach one level (the leveled mix),
    noiseUnderSpeechDb raises the ceiling to that far under the loudest talker's speech loudness:
    a talker comes up as long as their mic's noise stays that far under everyone's speech.
*/
struct MixBalance
{
    double maxBoostDb = 24.0;
    double minLeadFraction = 0.02;
    double minNoiseCeilingDb = -60.0;

    /** How far under the loudest talker's speech loudness (LU) a boosted noise floor may come,
        where the ceiling may rise that far; empty to keep to the loudest noise floor.
    */
    std::optional<double> noiseUnderSpeechDb;

    /** One gain per track, in the order given, with what held it. */
    std::vector<BalanceGain> gains (const std::vector<TalkerMeasure>& tracks) const;

    /** The level (dBFS) no boosted track's noise floor may rise above. */
    double noiseCeilingDb (const std::vector<TalkerMeasure>& tracks) const;

    /** Whether this track's talker counts in the balance. */
    bool isBalanced (const TalkerMeasure& track) const noexcept;

    /** The loudest balanced talker's speech loudness, which the others are raised to; empty
        where no talker counts.
    */
    std::optional<double> loudestTalker (const std::vector<TalkerMeasure>& tracks) const;
};
