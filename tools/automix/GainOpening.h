#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Cleans the gain curves of a session's tracks as they stream, all tracks side by side, with
    sliding windows of the lowest and highest gain (morphological filters, which move no edge
    that they keep):

    - a closing (the highest gain within closeHalfWidth on either side, then the lowest of those)
      fills every dip shorter than about twice closeHalfWidth: an open mic stays open through
      the short pauses inside its own talker's turn, and joins a first syllable to the rest;
    - an opening (the lowest within openHalfWidth, then the highest of those) removes every
      opening shorter than about twice openHalfWidth: a closed mic stays closed through the
      pauses inside another talker's turn;
    - a look-ahead (the highest gain of the next lookAhead samples, taken in the opening's last
      window) opens a mic up to lookAhead samples before it opened.

    A gain comes out getDelay() samples after it went in; finish() hands out the rest. With all
    widths 0 the curves pass as they are. Gains are numbers (no NaN); of equal gains (+0 and
    -0), the latest in a window is the one that comes out.
*/
class GainOpening
{
public:
    GainOpening (int numTracks, int closeHalfWidthSamples, int openHalfWidthSamples, int lookAheadSamples);

    /** Takes the next gain of every track (numTracks of them, in track order); returns true and
        writes every track's oldest undecided gain into decided (room for numTracks) when this
        fixes it (at most one per track and call).
    */
    bool push (const float* gains, float* decided) noexcept;

    /** The curves have ended: returns true and writes the next gain of every track into
        decided while gains are still held.
    */
    bool finish (float* decided) noexcept;

    /** How many samples a gain is held back. */
    int getDelay() const noexcept;

private:
    /**
        One sliding window [i - before, i + after] over the stream of the stage before it, for
        every track: the highest (or lowest) gain in it, cut at the stream's ends.

        In blocks as wide as the window (van Herk, Gil and Werman): every window spans the end
        of one block and the start of the next, so that its extremum is that of a suffix and a
        prefix kept as the gains come, whatever the width. The stream starts with before rows
        of gains that never win. A sample's gains of every track lie side by side in a row, so
        that each step takes all tracks in a few vector operations.
    */
    template <bool findMaximum>
    struct Window
    {
        int numTracks = 0, before = 0, after = 0, width = 1;
        std::vector<float> values, prefixes, suffixes;   // rings of rows over the stream, start included
        std::vector<float> neverWins;                    // a row of gains that lose to every other
        juce::int64 mask = 0;
        juce::int64 padded = 0;       // rows in the stream, the start's included
        juce::int64 received = 0, sent = 0;
        int inBlock = 0;              // where the next row falls in its block
        int sentInBlock = 0;          // where the next window's first row lies in its block
        juce::int64 partialEnd = -1;  // the last row the suffixes of an open block reach, once made

        void setSpan (int tracks, int samplesBefore, int samplesAfter);
        void push (const float* row) noexcept    { append (row); ++received; }
        bool next (bool ended, float* row) noexcept;

        float* rowOf (std::vector<float>& rows, juce::int64 index) noexcept    { return rows.data() + (size_t) (index & mask) * (size_t) numTracks; }
        void append (const float* row) noexcept;

        /** A row as it is: the later of it and a row that never wins (a loop, where a copy
            of a few floats would be a call).
        */
        void copyRow (const float* from, float* to) const noexcept;
        void makeSuffixes (juce::int64 first, juce::int64 last) noexcept;
        void extremumFrom (juce::int64 first, float* row) noexcept;
    };

    Window<true> closeWiden;      // dilation of the closing
    Window<false> shrink;         // the closing's erosion and the opening's, in one window
    Window<true> openWiden;       // dilation of the opening, with the look-ahead
    std::vector<float> between;   // a row on its way from one window to the next

    bool advance (bool ended, float* decided) noexcept;
};
