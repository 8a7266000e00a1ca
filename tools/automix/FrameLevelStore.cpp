/*
 * Keeps per-track frame levels in one buffer allocated at construction, thinning them by doubling
 * a stride each time it fills; trackLevels and percentile then summarise the kept frames.
 */
#include "FrameLevelStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

FrameLevelStore::FrameLevelStore (int tracks, int capacityInFrames)
    : numTracks (std::max (1, tracks)),
      capacity (std::max (2, capacityInFrames)),
      levels ((size_t) capacity * (size_t) numTracks)
{
}

void FrameLevelStore::add (const float* levelsDb)
{
    // offered counts every frame, so kept frame k is session frame k * stride.
    if (offered++ % stride != 0)
        return;

    if (count == capacity)
    {
        // Keep every other frame and take every other one from now on: the kept frames stay
        // evenly spread over the whole session.
        for (int k = 0; k < count / 2; ++k)
            std::copy_n (levels.begin() + (std::ptrdiff_t) (2 * k * numTracks), numTracks,
                         levels.begin() + (std::ptrdiff_t) (k * numTracks));

        count /= 2;
        stride *= 2;

        // The current frame is session frame offered - 1: with capacity 4, frame 4 finds frames 0
        // to 3 kept, keeps 0 and 2, and, being a multiple of the new stride 2, is stored at index
        // 2.
        if ((offered - 1) % stride != 0)
            return;
    }

    std::copy_n (levelsDb, numTracks, levels.begin() + (std::ptrdiff_t) (count * numTracks));
    ++count;
}

std::vector<float> trackLevels (const FrameLevelStore& frames, int track)
{
    std::vector<float> levels;
    levels.reserve ((size_t) frames.size());

    for (int k = 0; k < frames.size(); ++k)
        if (const auto level = frames.level (k, track); ! std::isnan (level))
            levels.push_back (level);

    return levels;
}

float percentile (std::vector<float> values, double fraction)
{
    if (values.empty())
        return std::numeric_limits<float>::quiet_NaN();

    // Rounds to the nearest index: five values at 0.9 give 3.6 + 0.5, so index 4.
    const auto index = (size_t) std::clamp (std::floor (fraction * (double) (values.size() - 1) + 0.5), 0.0, (double) values.size() - 1.0);
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}
