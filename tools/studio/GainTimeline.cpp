/*
 * Stores each track's per-frame level and gain, and whether its talker talks, in a bounded list of
 * columns, for the gain plot to query. add either starts a new column or merges the frame into the
 * last one. Once a track holds maxColumns full columns, they are halved pairwise and the frames
 * per column double. spanOf turns a time stretch into a dB range by interpolating between column
 * centres. talkingShare sums the talking counts of the whole columns the stretch touches.
 */
#include "GainTimeline.h"

#include <measure/GainFrames.h>
#include <render/GainPlotParts.h>

#include <cmath>

namespace
{
    /** Hundredths of a dB of a linear value, held within the plot's range as the plot holds it. */
    juce::int16 toCentiDecibels (float value) noexcept
    {
        using namespace GainPlotGeometry;
        // Stores dB as rounded hundredths in an int16, so -12.34 dB becomes -1234. Values beyond
        // the plot's range are clamped to its edge first.
        return (juce::int16) juce::roundToInt (juce::jlimit (bottomDb, topDb, amplitudeToDecibels (value)) * 100.0f);
    }
}

void GainTimeline::Column::merge (const Column& other) noexcept
{
    // Lows take the minimum, highs the maximum, and the counts add. Merging therefore gives the
    // same column whatever order the frames came in.
    levelLow = juce::jmin (levelLow, other.levelLow);
    levelHigh = juce::jmax (levelHigh, other.levelHigh);
    gainLow = juce::jmin (gainLow, other.gainLow);
    gainHigh = juce::jmax (gainHigh, other.gainHigh);
    talkingFrames += other.talkingFrames;
    markedFrames += other.markedFrames;
}

double GainTimeline::Track::getColumnSeconds() const noexcept
{
    return framesPerColumn * frameSeconds;
}

void GainTimeline::Track::halve()
{
    // Pair i is written to index i, which is never ahead of the 2i being read, so no column is
    // overwritten before it is read.
    for (size_t i = 0; i < columns.size() / 2; ++i)
    {
        auto merged = columns[2 * i];
        merged.merge (columns[2 * i + 1]);
        columns[i] = merged;
    }

    columns.resize (columns.size() / 2);
    framesPerColumn *= 2;
    // After halving, every column holds the doubled frame count, so the last one counts as full
    // and the next frame opens a new column.
    framesInLastColumn = framesPerColumn;
}

void GainTimeline::add (int track, float level, float gain, std::optional<bool> talking)
{
    if (track < 0)
        return;

    // A frame for a track beyond the last one adds empty tracks up to it.
    if ((size_t) track >= tracks.size())
        tracks.resize ((size_t) track + 1);

    auto& t = tracks[(size_t) track];
    const auto levelDb = toCentiDecibels (level), gainDb = toCentiDecibels (gain);
    // A single frame's low and high are the same value. talkingFrames is 1 only when the frame is
    // known to be talking, and markedFrames is 1 whenever talking is known at all.
    const Column frame { levelDb, levelDb, gainDb, gainDb, talking.value_or (false) ? 1u : 0u, talking.has_value() ? 1u : 0u };
    anyTalking = anyTalking || talking.has_value();

    // At maxColumns with 1 frame per column, the next frame halves the track to 65536 columns of 2
    // frames each and then appends itself as column 65537.
    if (t.columns.empty() || t.framesInLastColumn == t.framesPerColumn)
    {
        // Every column is full here, so merging pairs leaves whole columns.
        if (t.columns.size() == maxColumns)
            t.halve();

        t.columns.push_back (frame);
        t.framesInLastColumn = 1;
    }
    else
    {
        t.columns.back().merge (frame);
        ++t.framesInLastColumn;
    }

    ++t.frames;
}

size_t GainTimeline::getNumColumns (int track) const noexcept
{
    return track >= 0 && (size_t) track < tracks.size() ? tracks[(size_t) track].columns.size() : 0;
}

double GainTimeline::getSeconds() const noexcept
{
    juce::int64 longest = 0;

    for (const auto& t : tracks)
        longest = juce::jmax (longest, t.frames);

    // Lengths come from the frames counted, not the columns, so halving does not change them.
    return (double) longest * frameSeconds;
}

std::optional<GainTimeline::Span> GainTimeline::spanOf (int track, Trace trace, double start, double end) const noexcept
{
    if (track < 0 || (size_t) track >= tracks.size() || tracks[(size_t) track].columns.empty())
        return std::nullopt;

    const auto& t = tracks[(size_t) track];
    const auto& columns = t.columns;
    // Positions below are in columns counted from the first centre, so a start of 3 column lengths
    // maps to 2.5.
    const auto last = (double) (columns.size() - 1);

    // In columns, counted from the first one's centre (a long track's last column, which may
    // hold fewer frames, is placed as if it were full).
    auto from = start / t.getColumnSeconds() - 0.5, to = end / t.getColumnSeconds() - 0.5;

    // A stretch lying wholly before the first centre or after the last has no line under it.
    if (to < 0.0 || from > last)
        return std::nullopt;

    from = juce::jmax (0.0, from);
    to = juce::jmin (last, to);

    const auto levels = trace == Trace::level;
    const auto lowOf = [levels] (const Column& c) { return (float) (levels ? c.levelLow : c.gainLow); };
    const auto highOf = [levels] (const Column& c) { return (float) (levels ? c.levelHigh : c.gainHigh); };

    // The span starts inverted, so the first value included sets both of its ends.
    Span span { 1.0e9f, -1.0e9f };
    const auto include = [&span] (float low, float high)
    {
        span.lowestDb = juce::jmin (span.lowestDb, low);
        span.highestDb = juce::jmax (span.highestDb, high);
    };

    // The line between two centres, where the stretch begins and ends.
    for (const auto place : { from, to })
    {
        // A fractional place blends its two neighbouring columns: 2.25 takes a quarter of the way
        // from column 2 to column 3. At the last column, next stays on the same column.
        const auto i = (size_t) place;
        const auto next = juce::jmin (i + 1, columns.size() - 1);
        const auto along = (float) (place - (double) i);
        include (juce::jmap (along, lowOf (columns[i]), lowOf (columns[next])), juce::jmap (along, highOf (columns[i]), highOf (columns[next])));
    }

    // The centres within it.
    for (auto i = (size_t) std::ceil (from); (double) i <= to; ++i)
        include (lowOf (columns[i]), highOf (columns[i]));

    // The hundredths are turned back into dB.
    return Span { span.lowestDb * 0.01f, span.highestDb * 0.01f };
}

float GainTimeline::talkingShare (int track, double start, double end) const noexcept
{
    if (track < 0 || (size_t) track >= tracks.size() || tracks[(size_t) track].columns.empty())
        return 0.0f;

    const auto& t = tracks[(size_t) track];
    const auto count = (double) t.columns.size();
    // Unlike spanOf, this counts whole columns from the start of each column. With 1-second
    // columns, 2.5 s to 4 s covers columns 2 and 3.
    const auto from = juce::jmax (0.0, std::floor (start / t.getColumnSeconds()));

    if (from >= count || end <= 0.0)
        return 0.0f;

    // The upper column is clamped to at least from, so even a stretch shorter than one column
    // counts the column it lies in.
    const auto to = juce::jlimit (from, count - 1.0, std::ceil (end / t.getColumnSeconds()) - 1.0);
    juce::uint64 talking = 0, marked = 0;

    for (auto i = (size_t) from; (double) i <= to; ++i)
    {
        talking += t.columns[i].talkingFrames;
        marked += t.columns[i].markedFrames;
    }

    // No frame with known talking gives a share of 0 rather than a division by zero.
    return marked > 0 ? (float) talking / (float) marked : 0.0f;
}
