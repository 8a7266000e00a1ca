#include "FrameLevelStore.h"

#include <algorithm>

FrameLevelStore::FrameLevelStore (int tracks, int capacityInFrames)
    : numTracks (std::max (1, tracks)),
      capacity (std::max (2, capacityInFrames)),
      levels ((size_t) capacity * (size_t) numTracks)
{
}

void FrameLevelStore::add (const float* levelsDb)
{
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

        if ((offered - 1) % stride != 0)
            return;
    }

    std::copy_n (levelsDb, numTracks, levels.begin() + (std::ptrdiff_t) (count * numTracks));
    ++count;
}
