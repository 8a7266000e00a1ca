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
        return step (asked, state);
    }

    /** Whether nothing is left: next (0.0) then returns 0 and changes nothing that matters (the
        window's terms are all 0, so where it stands does not), and need not be called. */
    bool isIdle() const noexcept    { return state.isIdle(); }

    /** next() for count reductions asked in turn, each result in averaged (the same numbers),
        with the state in registers rather than in memory the results might overlap. */
    void next (const double* asked, double* averaged, int count) noexcept
    {
        auto now = state;

        for (int i = 0; i < count; ++i)
            averaged[i] = asked[i] == 0.0 && now.isIdle() ? 0.0 : step (asked[i], now);

        state = now;
    }

private:
    struct State
    {
        double released = 0.0, sum = 0.0;
        size_t position = 0;
        int numNonZero = 0;

        bool isIdle() const noexcept    { return released == 0.0 && numNonZero == 0; }
    };

    std::vector<double> terms;
    double releaseFactor, floor;
    State state;

    /** One step on the state given (the object's own, or a copy a loop keeps in registers). */
    double step (double asked, State& now) noexcept
    {
        now.released = std::max (asked, now.released * releaseFactor);

        if (now.released < floor)
            now.released = 0.0;

        auto& slot = terms[now.position];
        now.numNonZero += (now.released != 0.0 ? 1 : 0) - (slot != 0.0 ? 1 : 0);
        now.sum += now.released - slot;
        slot = now.released;
        now.position = now.position + 1 == terms.size() ? 0 : now.position + 1;

        if (now.numNonZero == 0)
        {
            now.sum = 0.0;   // no rounding left over from earlier reductions
            return 0.0;
        }

        return now.sum / (double) terms.size();
    }
};
