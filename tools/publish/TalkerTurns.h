#pragma once

#include <cstdint>
#include <vector>

/**
    Where each talker holds the floor, point by point (a point is a run of framesPerPoint frames):
    in the frames in which they alone talk, and in the frames in which nobody talks after they
    did, as --auto keeps the last talker's mic open through a pause. A talker's mic can open or
    close (or dip while another talks too) only in or beside a point they do not hold throughout.

    Fed with the decision of who talks, frame by frame and in order; memory is fixed by the number
    of points. Deterministic.
*/
class TalkerTurns
{
public:
    TalkerTurns (int numTalkers, std::int64_t numPoints, int framesPerPoint);

    /** The next frame's decision: the talkers who talk in it (-1 for none). */
    void addFrame (int firstTalker, int secondTalker) noexcept;

    /** Per point, how far inside the talker's turns it lies, from 0 to 1: 0 in every point they
        do not hold throughout and in the points beside one, rising in a straight line to 1 over
        rampPoints more points. Past the session's ends counts as inside.
    */
    std::vector<float> insideTurns (int talker, int rampPoints) const;

    int getNumTalkers() const noexcept          { return numTalkers; }
    std::int64_t getNumPoints() const noexcept  { return numPoints; }

private:
    int numTalkers;
    std::int64_t numPoints;
    int framesPerPoint;
    std::int64_t framesAdded = 0;
    int holder = -1;   // who holds the floor now, or -1
    std::vector<std::uint32_t> framesHeld;   // talker by talker, numPoints each
    std::vector<std::uint32_t> framesSeen;   // per point
};
