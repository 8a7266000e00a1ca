#pragma once

#include "FrameLevelStore.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    Who talks in a session, learnt from the session itself: every talker leaves a pattern across
    the mics (their speech-band levels relative to one another) that is their own, because their
    own mic hears them from closer than it hears anyone else. The patterns are found by
    clustering the frames with speech, and each is given to the mic where it stands out most
    against how that mic hears the others: not to the loudest mic, which a hot preamp or a wall
    can make the same for several talkers.
*/
struct TalkerModel
{
    /** Per mic: its quiet level in the speech band (dB). */
    std::vector<float> noiseFloorsDb;

    /** Per signature: the pattern a talker leaves (dB per mic, less the mean across the mics). */
    std::vector<std::vector<float>> signatures;

    /** Per signature: its talker's mic, or -1 where it stands out on none (laughter, the room).
        A talker may have more than one signature (one who moves, or turns); each mic's first
        signature is its talker's main pattern.
    */
    std::vector<int> micOf;

    /** How far frames lie from their signature (mean squared dB per mic): the unit of distance. */
    float spread = 1.0f;

    /** Per mic: how far its talker's pattern stands out on it (dB), NaN where no talker was found. */
    std::vector<float> standOutDb;

    /** Per mic: the share of the session (0 to 1) in which its talker talks, as the first pass saw it. */
    std::vector<double> talkShare;

    /** Why the session cannot be read this way; empty when it can. */
    juce::String unusableReason;

    bool isUsable() const noexcept    { return unusableReason.isEmpty(); }
    int getNumMics() const noexcept   { return (int) noiseFloorsDb.size(); }
};

/**
    A frame's pattern: every mic's level with its own noise taken out (power subtracted, at most
    10 dB under the noise), less the mean of those across the mics. Returns the frame's
    activity: how far (dB) its most active mic stands above its own noise floor.
*/
float makeTalkerPattern (const float* levelsDb, const std::vector<float>& noiseFloorsDb, float* pattern) noexcept;

/** The mean power, in dB, of count levels (dB) stride floats apart, damaged ones (NaN) left
    out; NaN where none is left. How frames are smoothed before they become patterns.
*/
float meanPowerDb (const float* levelsDb, int count, int stride) noexcept;

/**
    Learns the talkers from a session's speech-band frame levels (one per mic and frame, in
    order; a bounded, evenly spread sample of a long session is enough). Deterministic.
*/
TalkerModel learnTalkers (const FrameLevelStore& bandFrames);

/** One line on how --auto decides who talks: from all mics at once, or, where the session
    cannot be read that way, each mic on its own, and why.
*/
juce::String describeTalkerDecision (const TalkerModel& model);
