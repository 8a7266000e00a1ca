#pragma once

#include "SlidingExtremum.h"

/**
    Cleans one track's gain curve as it streams, in two sliding windows:

    - an opening (the lowest gain within halfWidth on either side, then the highest of those
      within halfWidth on either side) removes every opening shorter than about twice
      halfWidth, and leaves longer ones, their edges included, as they were: a closed mic stays
      closed through the short pauses inside another talker's turn;
    - a look-ahead (the highest gain of the next lookAhead samples, taken in the same window as
      the opening's second half) opens a mic up to lookAhead samples before it opened.

    A gain comes out 2 * halfWidth + lookAhead samples after it went in; finish() hands out the
    rest. With halfWidth 0 only the look-ahead is left, and with both 0 the curve passes as it is.
*/
class GainOpening
{
public:
    GainOpening (int halfWidthSamples, int lookAheadSamples);

    /** Takes the next gain; returns true and sets decided when the oldest undecided gain is
        fixed by it (at most one per call).
    */
    bool push (float gain, float& decided) noexcept;

    /** The curve has ended: returns true and sets decided while gains are still held. */
    bool finish (float& decided) noexcept;

    /** How many samples a gain is held back. */
    int getDelay() const noexcept    { return 2 * halfWidth + lookAhead; }

private:
    int halfWidth, lookAhead;
    SlidingExtremum<false> lowest;
    SlidingExtremum<true> highest;
    juce::int64 received = 0, eroded = 0, decidedCount = 0;

    bool advance (bool ended, float& decided) noexcept;
};
