/*
 * Works out one static gain per track that raises every balanced talker to the loudest balanced
 * talker's speech loudness. gains() first asks loudestTalker() for the reference, then
 * noiseCeilingDb() for the level no raised noise floor may pass, and bounds each boost by that
 * ceiling and then by maxBoostDb. isBalanced() is the one gate all three use: a track without
 * finite speech loudness or with too small a lead share keeps 0 dB and never sets the reference.
 */
#include "MixBalance.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** The track's noise floor where one was measured. */
    std::optional<double> knownNoiseFloorDb (const TalkerMeasure& track) noexcept
    {
        // A NaN or infinite floor counts as unknown, so it neither raises the ceiling nor bounds a
        // boost.
        return track.noiseFloorDb.has_value() && std::isfinite (*track.noiseFloorDb) ? track.noiseFloorDb : std::nullopt;
    }
}

bool MixBalance::isBalanced (const TalkerMeasure& track) const noexcept
{
    return track.speechLoudness.has_value() && std::isfinite (*track.speechLoudness)
        && track.leadFraction >= minLeadFraction;
}

double MixBalance::noiseCeilingDb (const std::vector<TalkerMeasure>& tracks) const
{
    auto ceiling = minNoiseCeilingDb;

    for (const auto& track : tracks)
    {
        if (const auto floor = knownNoiseFloorDb (track))
            ceiling = std::max (ceiling, *floor);

        // Every known floor raises the ceiling, even an unbalanced track's; speech only raises it
        // where noiseUnderSpeechDb is set.
        if (noiseUnderSpeechDb && isBalanced (track))
            ceiling = std::max (ceiling, *track.speechLoudness - *noiseUnderSpeechDb);
    }

    return ceiling;
}

std::optional<double> MixBalance::loudestTalker (const std::vector<TalkerMeasure>& tracks) const
{
    std::optional<double> loudest;

    for (const auto& track : tracks)
        if (isBalanced (track))
            loudest = std::max (loudest.value_or (*track.speechLoudness), *track.speechLoudness);

    return loudest;
}

std::vector<BalanceGain> MixBalance::gains (const std::vector<TalkerMeasure>& tracks) const
{
    std::vector<BalanceGain> gains (tracks.size());
    const auto loudest = loudestTalker (tracks);

    // With no balanced talker there is no reference: every track keeps 0 dB, held by none.
    if (! loudest)
        return gains;

    const auto ceiling = noiseCeilingDb (tracks);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& track = tracks[t];

        if (! isBalanced (track))
            continue;

        auto& gain = gains[t];
        gain.db = *loudest - *track.speechLoudness;

        // Loudest -20 and track -30 give 10 dB; with a floor of -55 and a ceiling of -50 only 5 dB
        // fit, so the gain becomes 5 dB, held by noise.
        if (const auto floor = knownNoiseFloorDb (track); floor && gain.db > ceiling - *floor)
            gain = { std::max (0.0, ceiling - *floor), BoostBound::noise };

        // Checked after the noise bound, so it caps that result too: loudest -10 and track -40 ask
        // 30 dB, which becomes 24 dB, held by limit.
        if (gain.db > maxBoostDb)
            gain = { maxBoostDb, BoostBound::limit };
    }

    return gains;
}
