#include "GainOpening.h"

#include <limits>

namespace
{
    /** Row by row, the extremum of an earlier and a later gain: the later unless the earlier
        outranks it. A loop over the tracks that the compiler turns into vector operations.
    */
    template <bool findMaximum>
    void combineRows (const float* __restrict earlier, const float* __restrict later, float* __restrict out, int numTracks) noexcept
    {
        for (int t = 0; t < numTracks; ++t)
            out[t] = (findMaximum ? earlier[t] > later[t] : earlier[t] < later[t]) ? earlier[t] : later[t];
    }
}

template <bool findMaximum>
void GainOpening::Window<findMaximum>::setSpan (int tracks, int samplesBefore, int samplesAfter)
{
    numTracks = juce::jmax (0, tracks);
    before = juce::jmax (0, samplesBefore);
    after = juce::jmax (0, samplesAfter);
    width = before + after + 1;

    // A window reaches back at most a block and a half past the newest row: two blocks hold it.
    const auto rows = (size_t) juce::nextPowerOfTwo (2 * width + 2);
    values.assign (rows * (size_t) numTracks, 0.0f);
    prefixes.assign (values.size(), 0.0f);
    suffixes.assign (values.size(), 0.0f);
    mask = (juce::int64) rows - 1;
    padded = received = sent = 0;
    inBlock = sentInBlock = 0;
    partialEnd = -1;

    // The part of the first windows before the stream's start: gains that never win.
    neverWins.assign ((size_t) numTracks, findMaximum ? -std::numeric_limits<float>::infinity()
                                                      : std::numeric_limits<float>::infinity());

    for (int i = 0; i < before; ++i)
        append (neverWins.data());
}

template <bool findMaximum>
void GainOpening::Window<findMaximum>::copyRow (const float* from, float* to) const noexcept
{
    combineRows<findMaximum> (neverWins.data(), from, to, numTracks);
}

template <bool findMaximum>
void GainOpening::Window<findMaximum>::append (const float* row) noexcept
{
    auto* value = rowOf (values, padded);
    copyRow (row, value);
    combineRows<findMaximum> (inBlock == 0 ? neverWins.data() : rowOf (prefixes, padded - 1), value, rowOf (prefixes, padded), numTracks);

    ++padded;

    if (++inBlock == width)
    {
        // The block is complete: the extremum from each of its rows to its end.
        inBlock = 0;
        makeSuffixes (padded - width, padded - 1);
    }
}

template <bool findMaximum>
void GainOpening::Window<findMaximum>::makeSuffixes (juce::int64 first, juce::int64 last) noexcept
{
    copyRow (rowOf (values, last), rowOf (suffixes, last));

    for (auto q = last - 1; q >= first; --q)
        combineRows<findMaximum> (rowOf (values, q), rowOf (suffixes, q + 1), rowOf (suffixes, q), numTracks);
}

template <bool findMaximum>
void GainOpening::Window<findMaximum>::extremumFrom (juce::int64 first, float* row) noexcept
{
    // The window runs from first to the newest row: a whole block, or the end of first's
    // block and the start of the next, or (at the stream's end) part of one block.
    const auto last = padded - 1;
    const auto lastBlockStart = last - (inBlock == 0 ? width - 1 : inBlock - 1);

    if (sentInBlock == 0)
    {
        copyRow (rowOf (prefixes, last), row);
        return;
    }

    if (lastBlockStart > first)
    {
        combineRows<findMaximum> (rowOf (suffixes, first), rowOf (prefixes, last), row, numTracks);
        return;
    }

    // Within a block that is still open: its suffixes up to the newest row, made once for each newest row.
    if (inBlock != 0 && partialEnd != last)
    {
        makeSuffixes (lastBlockStart, last);
        partialEnd = last;
    }

    copyRow (rowOf (suffixes, first), row);
}

template <bool findMaximum>
bool GainOpening::Window<findMaximum>::next (bool ended, float* row) noexcept
{
    // The next row once its window has arrived (at the ends, the part inside the curves).
    if (sent >= received || ! (ended || sent + after < received))
        return false;

    // In the stream, the window of row sent starts at sent (the start's rows come first).
    jassert (padded - sent <= width);
    extremumFrom (sent, row);
    ++sent;

    if (++sentInBlock == width)
        sentInBlock = 0;

    return true;
}

GainOpening::GainOpening (int numTracks, int closeHalfWidthSamples, int openHalfWidthSamples, int lookAheadSamples)
    : between ((size_t) juce::jmax (0, numTracks))
{
    const auto close = juce::jmax (0, closeHalfWidthSamples), open = juce::jmax (0, openHalfWidthSamples);
    closeWiden.setSpan (numTracks, close, close);
    shrink.setSpan (numTracks, close + open, close + open);
    openWiden.setSpan (numTracks, open, open + juce::jmax (0, lookAheadSamples));
}

int GainOpening::getDelay() const noexcept
{
    return closeWiden.after + shrink.after + openWiden.after;
}

bool GainOpening::push (const float* gains, float* decided) noexcept
{
    closeWiden.push (gains);
    return advance (false, decided);
}

bool GainOpening::finish (float* decided) noexcept
{
    return advance (true, decided);
}

bool GainOpening::advance (bool ended, float* decided) noexcept
{
    // One row through each window per call keeps every stage one row behind the one before.
    if (closeWiden.next (ended, between.data()))
        shrink.push (between.data());

    if (shrink.next (ended, between.data()))
        openWiden.push (between.data());

    return openWiden.next (ended, decided);
}
