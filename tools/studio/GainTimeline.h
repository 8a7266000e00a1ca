#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/**
    Every track's input level and applied gain over the session, and when its talker talks, as
    the render measured them frame by frame: what the window's gain plot draws at any zoom.

    A track keeps every frame while it has at most maxColumns of them (about 22 minutes); a
    longer one merges its columns two by two whenever they fill up, each column then holding the
    lowest and highest value of its frames, so its size stays bounded whatever the length.
    Values are kept in hundredths of a dB within the plot's range.
*/
class GainTimeline
{
public:
    /** The most columns a track keeps: enough for a pixel each across the widest zoomed plot. */
    static constexpr size_t maxColumns = 1 << 17;

    /** Adds a track's next frame: its input level and applied gain (linear), and whether its
        talker talks in it where that is known.
    */
    void add (int track, float level, float gain, std::optional<bool> talking);

    int getNumTracks() const noexcept    { return (int) tracks.size(); }

    /** How many columns a track keeps now: its frames, or at most maxColumns. */
    size_t getNumColumns (int track) const noexcept;

    /** The longest track's length (frames times their length). */
    double getSeconds() const noexcept;

    /** Whether anyone said who talks in any track. */
    bool hasTalking() const noexcept    { return anyTalking; }

    /** The lowest and highest of a trace over a stretch of time, in dB. */
    struct Span
    {
        float lowestDb, highestDb;
    };

    enum class Trace { level, gain };

    /** The extent of the line through the trace's columns (at their centres) between two times
        in seconds; nothing where the line does not reach (before the first centre or after the last).
    */
    std::optional<Span> spanOf (int track, Trace trace, double start, double end) const noexcept;

    /** The share of the frames between two times (seconds) in which the track's talker talks;
        0 where nobody said.
    */
    float talkingShare (int track, double start, double end) const noexcept;

private:
    struct Column
    {
        juce::int16 levelLow, levelHigh, gainLow, gainHigh;   // hundredths of a dB
        juce::uint32 talkingFrames, markedFrames;

        void merge (const Column& other) noexcept;
    };

    struct Track
    {
        std::vector<Column> columns;
        int framesPerColumn = 1, framesInLastColumn = 0;
        juce::int64 frames = 0;

        double getColumnSeconds() const noexcept;
        void halve();
    };

    std::vector<Track> tracks;
    bool anyTalking = false;
};
