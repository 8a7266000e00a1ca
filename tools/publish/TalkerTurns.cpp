#include "TalkerTurns.h"

#include <algorithm>
#include <limits>

TalkerTurns::TalkerTurns (int talkers, std::int64_t pointsPerTalker, int frames)
    : numTalkers (std::max (0, talkers)),
      numPoints (std::max<std::int64_t> (0, pointsPerTalker)),
      framesPerPoint (std::max (1, frames)),
      framesHeld ((size_t) (numTalkers * numPoints), 0),
      framesSeen ((size_t) numPoints, 0)
{
}

void TalkerTurns::addFrame (int firstTalker, int secondTalker) noexcept
{
    const auto point = framesAdded++ / framesPerPoint;

    // A talker alone holds the floor, and keeps it while nobody talks; two talking together
    // hold it neither, as either's mic may dip while the other talks.
    if (firstTalker >= 0 || secondTalker >= 0)
        holder = secondTalker < 0 ? firstTalker : firstTalker < 0 ? secondTalker : -1;

    if (point >= numPoints)
        return;

    ++framesSeen[(size_t) point];

    if (holder >= 0 && holder < numTalkers)
        ++framesHeld[(size_t) (holder * numPoints + point)];
}

std::vector<float> TalkerTurns::insideTurns (int talker, int rampPoints) const
{
    std::vector<float> inside ((size_t) numPoints, 0.0f);

    if (talker < 0 || talker >= numTalkers)
        return inside;

    const auto* held = framesHeld.data() + talker * numPoints;
    const auto isHeld = [&] (std::int64_t p) { return framesSeen[(size_t) p] > 0 && held[p] >= framesSeen[(size_t) p]; };

    // How many points away the nearest point not held throughout is (1 beside it), each way.
    const auto far = std::numeric_limits<std::int64_t>::max() / 4;
    std::vector<std::int64_t> distance ((size_t) numPoints, far);

    for (std::int64_t p = 0, last = -far; p < numPoints; ++p)
    {
        if (! isHeld (p))
            last = p;

        distance[(size_t) p] = p - last;
    }

    for (std::int64_t p = numPoints - 1, next = numPoints - 1 + far; p >= 0; --p)
    {
        if (! isHeld (p))
            next = p;

        distance[(size_t) p] = std::min (distance[(size_t) p], next - p);
    }

    const auto ramp = (double) std::max (1, rampPoints);

    for (std::int64_t p = 0; p < numPoints; ++p)
        inside[(size_t) p] = (float) std::clamp ((double) (distance[(size_t) p] - 1) / ramp, 0.0, 1.0);

    return inside;
}
