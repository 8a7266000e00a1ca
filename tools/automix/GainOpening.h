#pragma once

#include <measure/SlidingExtremum.h>

/**
    Cleans one track's gain curve as it streams, with sliding windows of the lowest and highest
    gain (morphological filters, which move no edge that they keep):

    - a closing (the highest gain within closeHalfWidth on either side, then the lowest of those)
      fills every dip shorter than about twice closeHalfWidth: an open mic stays open through
      the short pauses inside its own talker's turn, and joins a first syllable to the rest;
    - an opening (the lowest within openHalfWidth, then the highest of those) removes every
      opening shorter than about twice openHalfWidth: a closed mic stays closed through the
      pauses inside another talker's turn;
    - a look-ahead (the highest gain of the next lookAhead samples, taken in the opening's last
      window) opens a mic up to lookAhead samples before it opened.

    A gain comes out getDelay() samples after it went in; finish() hands out the rest. With all
    widths 0 the curve passes as it is.
*/
class GainOpening
{
public:
    GainOpening (int closeHalfWidthSamples, int openHalfWidthSamples, int lookAheadSamples);

    /** Takes the next gain; returns true and sets decided when the oldest undecided gain is
        fixed by it (at most one per call).
    */
    bool push (float gain, float& decided) noexcept;

    /** Takes numGains gains in order and writes the gains they fix, oldest first, into decided
        (room for numGains); returns how many. The same as push() for each gain in turn.
    */
    int push (const float* gains, int numGains, float* decided) noexcept;

    /** The curve has ended: returns true and sets decided while gains are still held. */
    bool finish (float& decided) noexcept;

    /** How many samples a gain is held back. */
    int getDelay() const noexcept;

private:
    /** One sliding window [i - before, i + after] over the stream of the stage before it. */
    template <bool findMaximum>
    struct Window
    {
        int before = 0, after = 0;
        SlidingExtremum<findMaximum> extremum;
        juce::int64 received = 0, sent = 0;

        void setSpan (int samplesBefore, int samplesAfter);
        void push (float value) noexcept    { extremum.push (received++, value); }
        bool next (bool ended, float& value) noexcept;
    };

    Window<true> closeWiden;      // dilation of the closing
    Window<false> shrink;         // the closing's erosion and the opening's, in one window
    Window<true> openWiden;       // dilation of the opening, with the look-ahead

    bool advance (bool ended, float& decided) noexcept;
};
