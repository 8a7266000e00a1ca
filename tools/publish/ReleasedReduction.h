#pragma once

#include <algorithm>
#include <vector>

/**
    A gain reduction as limiters and compressors move it: down at once to what is asked for,
    back up through a release, and averaged over a window so that it comes down as a ramp. Its
    unit is the caller's (dB, nepers): the release and the average do not depend on it.

    The average is kept as a running sum with a count of the terms that are not zero, so that it
    is exactly 0 (and the signal passes bit-exact) as soon as every term in the window is.
*/
class ReleasedReduction
{
public:
    /** windowLength terms averaged (at least 1); each step the reduction keeps releaseFactor of
        itself, and under zeroBelow it is 0.
    */
    ReleasedReduction (int windowLength, double releaseFactorPerStep, double zeroBelow)
        : terms ((size_t) std::max (1, windowLength), 0.0), releaseFactor (releaseFactorPerStep), floor (zeroBelow)
    {
    }

    /** Takes the reduction asked for now; returns the averaged reduction, exactly 0 where none is left. */
    double next (double asked) noexcept
    {
        released = std::max (asked, released * releaseFactor);

        if (released < floor)
            released = 0.0;

        auto& slot = terms[position];
        numNonZero += (released != 0.0 ? 1 : 0) - (slot != 0.0 ? 1 : 0);
        sum += released - slot;
        slot = released;
        position = position + 1 == terms.size() ? 0 : position + 1;

        if (numNonZero == 0)
        {
            sum = 0.0;   // no rounding left over from earlier reductions
            return 0.0;
        }

        return sum / (double) terms.size();
    }

private:
    std::vector<double> terms;
    double releaseFactor, floor;
    double released = 0.0, sum = 0.0;
    size_t position = 0;
    int numNonZero = 0;
};
