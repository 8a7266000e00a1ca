#pragma once

#include <cstdint>
#include <vector>

/** How the speech leveler measures a talker and how fast its gain may move. */
struct SpeechLevelerSettings
{
    /** The talker's short-term loudness is measured over this much of their own speech
        (seconds of the frames in which they talk, however far apart), centred on each moment.
    */
    double windowSeconds = 3.0;

    /** The gain follows that loudness through a smoothing of this time constant, run forwards
        and backwards over the talker's speech so that it moves as early as it moves late.
    */
    double smoothingSeconds = 1.5;

    /** The gain stays within these bounds around the talker's own level (dB). */
    double maxCutDb = 9.0, maxBoostDb = 9.0;

    /** Frames are 10 ms. */
    double frameSeconds = 0.01;
};

/**
    A slow gain per talker that brings the short-term loudness of their speech to the level of
    their speech over the whole session: a talker who leans back, turns away or drops their voice
    comes back up, one who leans in comes down.

    Fed with each talker's K-weighted power in the frames in which they talk (their own mic, as
    recorded), it keeps one sum per talker and point (a point is a run of framesPerPoint frames),
    so memory is fixed by the number of points. The gain is measured in the talker's own time:
    only their speech counts, so the gain moves while they talk and holds still while they do not
    (it never raises their pauses, bleed or another talker); across a pause it carries on from
    where it was. Deterministic.
*/
class SpeechLeveler
{
public:
    SpeechLeveler (int numTalkers, std::int64_t numPoints, int framesPerPoint, SpeechLevelerSettings settings = {});

    /** Adds one frame in which talker talks: its K-weighted mean square. */
    void addFrame (int talker, std::int64_t frame, double meanSquare) noexcept;

    /** Per point, the talker's gain (dB): 0 throughout for a talker who never talked; boosts at
        most maxBoostDb (which a caller may lower below the settings' bound, for the noise a
        boost raises).
    */
    std::vector<float> gainsDb (int talker, double maxBoostDb) const;

    /** Whether the talker talked at all. */
    bool hasSpeech (int talker) const noexcept;

    /** How many of the talker's frames fell in a point (0 where they did not talk there). */
    std::uint32_t getFrames (int talker, std::int64_t point) const noexcept;

    int getNumTalkers() const noexcept               { return numTalkers; }

    int getFramesPerPoint() const noexcept           { return framesPerPoint; }
    std::int64_t getNumPoints() const noexcept       { return numPoints; }
    const SpeechLevelerSettings& getSettings() const noexcept    { return settings; }

private:
    struct Point
    {
        float sum = 0.0f;
        std::uint32_t count = 0;
    };

    int numTalkers;
    std::int64_t numPoints;
    int framesPerPoint;
    SpeechLevelerSettings settings;
    std::vector<Point> points;   // talker by talker, numPoints each
};
