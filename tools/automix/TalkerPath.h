#pragma once

#include "OverlapBridge.h"
#include "TalkerModel.h"
#include "TalkersInFrame.h"

#include <cstdint>
#include <vector>

/**
    Decides, frame by frame, who is talking, from every mic's speech-band level at once: each
    frame's pattern is compared with every talker's signature, with every pair of talkers at
    once, and with nobody (a quiet frame), and a path through those choices that pays for every
    change (a Viterbi path) follows a conversation without switching on every syllable.

    The path is decided a fixed number of frames late (a fixed-lag decoder), so its memory does
    not grow with the session; the signatures follow a talker who moves, drifting towards the
    frames decided as theirs. Its short dips inside an overlap are bridged (OverlapBridge) before
    the frames are handed out. Deterministic.
*/
class TalkerPath
{
public:
    /** The model must be usable. */
    explicit TalkerPath (const TalkerModel& model);

    /** Takes the next frame's speech-band levels (dB, one per mic). Returns true and sets
        decided when the frame getDelay() frames back is decided (one per call once it has begun).
    */
    bool push (const float* levelsDb, TalkersInFrame& decided);

    /** The session has ended: returns true and sets decided while frames are still undecided. */
    bool finish (TalkersInFrame& decided);

    /** How many frames late a frame is decided. */
    static int getDelay() noexcept;

private:
    struct State
    {
        int a = -1, b = -1;   // signatures: none (nobody), one, or two
    };

    TalkerModel model;
    int numMics;
    std::vector<State> states;
    std::vector<std::vector<int>> pairsWith;           // per signature: the pair states that hold it
    std::vector<std::vector<float>> pairTemplates;     // per pair state: its patterns at a few balances
    std::vector<bool> drifted;                         // per signature: moved since its pairs were made

    std::vector<float> rawLevels;                      // the last two frames as they came, for the smoothing
    int rawCount = 0;

    std::vector<double> scores, nextScores;
    std::vector<std::uint16_t> backPointers;           // a ring of frames, states per frame
    std::vector<float> patterns, activities;           // a ring of the frames' patterns, for the drift
    std::vector<float> pattern, smoothed;
    juce::int64 stepped = 0, decidedFrames = 0;
    std::vector<TalkersInFrame> tail;
    OverlapBridge bridge;
    size_t tailRead = 0;
    bool finished = false;

    void makePairTemplates (size_t pairState);
    void smoothRawFrames (int firstRow) noexcept;
    void step (const float* levelsDb);
    int bestState() const noexcept;
    int stateAt (juce::int64 frame, int stateAtLatest) const noexcept;
    TalkersInFrame talkersOf (int state) const noexcept;
    void follow (juce::int64 frame, int state);
    void refreshDriftedPairs();
};
