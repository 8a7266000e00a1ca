#pragma once

#include <cstddef>
#include <vector>

/**
    The frame levels of every track of a session, kept in a fixed amount of memory whatever the
    session's length: every frame while they fit, then every second, fourth, ... frame (each
    time the store fills, it drops every other frame it holds and keeps half as many from then
    on). Statistics over the kept frames stand for the whole session.
*/
class FrameLevelStore
{
public:
    /** Room for capacity frames of numTracks levels each, allocated once here. */
    FrameLevelStore (int numTracks, int capacity);

    /** Offers the next frame of the session: one level (dB) per track, in track order (NaN where
        a track holds damaged data). */
    void add (const float* levelsDb);

    int getNumTracks() const noexcept    { return numTracks; }

    /** How many frames are kept. */
    int size() const noexcept    { return count; }

    /** The session frame that kept frame k stands for is k * getStride(). */
    int getStride() const noexcept    { return stride; }

    /** Track t's level (dB) in kept frame k. */
    float level (int frame, int track) const noexcept    { return levels[(size_t) frame * (size_t) numTracks + (size_t) track]; }

    /** Kept frame k's levels, one per track in track order. */
    const float* frame (int k) const noexcept    { return levels.data() + (size_t) k * (size_t) numTracks; }

private:
    int numTracks, capacity;
    std::vector<float> levels;
    int count = 0, stride = 1;
    long long offered = 0;
};

/** A track's kept frame levels, less the frames of damaged data (NaN). */
std::vector<float> trackLevels (const FrameLevelStore& frames, int track);

/** The value at fraction (0 to 1) of the way through the sorted values; NaN for none. */
float percentile (std::vector<float> values, double fraction);
