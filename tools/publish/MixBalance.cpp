#include "MixBalance.h"

#include <algorithm>
#include <cmath>

bool MixBalance::isBalanced (const TalkerMeasure& track) const noexcept
{
    return track.speechLoudness.has_value() && std::isfinite (*track.speechLoudness)
        && track.leadFraction >= minLeadFraction;
}

std::vector<double> MixBalance::gainsDb (const std::vector<TalkerMeasure>& tracks) const
{
    std::vector<double> gains (tracks.size(), 0.0);
    std::optional<double> loudest;

    for (const auto& track : tracks)
        if (isBalanced (track))
            loudest = std::max (loudest.value_or (*track.speechLoudness), *track.speechLoudness);

    if (! loudest)
        return gains;

    for (size_t t = 0; t < tracks.size(); ++t)
        if (isBalanced (tracks[t]))
            gains[t] = std::min (maxBoostDb, *loudest - *tracks[t].speechLoudness);

    return gains;
}
