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

    /** Whether nothing is left: next (0.0) then returns 0 and changes nothing that matters (the
        window's terms are all 0, so where it stands does not), and need not be called. */
    bool isIdle() const noexcept    { return released == 0.0 && numNonZero == 0; }

    /** next() for count reductions asked in turn, each result in averaged (the same numbers),
        with the state in registers rather than in memory the results might overlap. */
    void next (const double* asked, double* averaged, int count) noexcept
    {
        auto nowReleased = released, nowSum = sum;
        auto nowPosition = position;
        auto nowNonZero = numNonZero;
        auto* slots = terms.data();
        const auto size = terms.size();

        for (int i = 0; i < count; ++i)
        {
            if (asked[i] == 0.0 && nowReleased == 0.0 && nowNonZero == 0)
            {
                averaged[i] = 0.0;   // idle: see isIdle()
                continue;
            }

            nowReleased = std::max (asked[i], nowReleased * releaseFactor);

            if (nowReleased < floor)
                nowReleased = 0.0;

            const auto slot = slots[nowPosition];
            nowNonZero += (nowReleased != 0.0 ? 1 : 0) - (slot != 0.0 ? 1 : 0);
            nowSum += nowReleased - slot;
            slots[nowPosition] = nowReleased;
            nowPosition = nowPosition + 1 == size ? 0 : nowPosition + 1;

            if (nowNonZero == 0)
                nowSum = 0.0;

            averaged[i] = nowNonZero == 0 ? 0.0 : nowSum / (double) size;
        }

        released = nowReleased;
        sum = nowSum;
        position = nowPosition;
        numNonZero = nowNonZero;
    }

private:
    std::vector<double> terms;
    double releaseFactor, floor;
    double released = 0.0, sum = 0.0;
    size_t position = 0;
    int numNonZero = 0;
};
