#pragma once

#include <automix/SpeechBandMeter.h>
#include <automix/TalkerPath.h>
#include <measure/SessionInputs.h>
#include <publish/KWeighting.h>
#include <publish/LoudnessMeter.h>
#include <publish/SpeechLeveler.h>
#include <publish/TalkerTurns.h>

#include <memory>
#include <optional>
#include <vector>

/**
    Follows each talker's speech as the session is read, in 10 ms frames, each frame given to the
    talkers who talk in it. Who talks is decided as --auto decides it, from all mics at once (the
    same path over the same speech-band levels, so the same frames), where the talkers were
    learnt; elsewhere each frame belongs to the track whose talker the first pass found leading
    near it.

    - For the speech leveler (where one is given): every track K-weighted and measured on its own
      mic; frames at the mic's own noise are left out, as the leveler measures speech, not the
      pauses inside a turn.
    - For the talkers' turns (where given): who holds the floor in every frame, speech or not.
    - Where the decision runs: each talker's speech loudness (BS.1770, gated) over the frames
      decided as theirs, on their own mic as recorded, for the mix's balance: in a room where
      every mic hears everyone no mic leads for long, and the frames a talker leads are too few
      to measure.
*/
class SpeechLevelTracker
{
public:
    /** talkers: the learnt talkers, one mic per track of the first talkers->getNumMics(); or
        nullptr to follow owners (per kept frame of ownerStride frames: its track, or -1).
        gatesDb: per track, the K-weighted frame level (dB) a frame must reach to count for the
        leveler; leveler and turns may be nullptr.
    */
    SpeechLevelTracker (const juce::Array<int>& channelsPerTrack, double sampleRate, const TalkerModel* talkers,
                        std::vector<int> owners, int ownerStride, std::vector<float> gatesDb, SpeechLeveler* leveler,
                        TalkerTurns* turns = nullptr);
    ~SpeechLevelTracker();

    /** The next numSamples of every track. */
    void add (const TrackBlocks& blocks, int numSamples);

    /** The session has ended: the last frame and the frames still undecided. */
    void finish();

    /** Whether talkers are decided from all mics at once. */
    bool isDeciding() const noexcept    { return path.has_value(); }

    /** Where the decision runs, once finished: each decided talker's speech loudness (LUFS), one
        per learnt mic, empty where none was measured.
    */
    std::vector<std::optional<double>> getDecidedLoudness() const;

private:
    struct Track
    {
        std::vector<KWeighting> filters;   // one per channel
        double sumOfSquares = 0.0;
        juce::AudioBuffer<float> recentSamples;   // where the decision runs: the frames not yet decided, as a ring
    };

    std::vector<Track> tracks;
    std::vector<float> gatesDb;
    SpeechLeveler* leveler;
    TalkerTurns* turns;
    std::vector<std::unique_ptr<LoudnessMeter>> talkerMeters;   // where the decision runs: one per learnt mic
    std::vector<int> recentFrameLengths;
    int frameLength, inFrame = 0;
    juce::int64 framesEnded = 0, framesDecided = 0;

    std::optional<SpeechBandMeter> bandMeter;
    std::optional<TalkerPath> path;
    std::vector<float> bandLevels;
    std::vector<double> recentLevels;   // a ring of frames not yet decided, one mean square per track
    int ringFrames = 1;

    std::vector<int> owners;
    int ownerStride;

    void endFrame();
    void give (const TalkersInFrame& talkers);
};
