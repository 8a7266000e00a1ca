#pragma once

#include "FrameLevelStore.h"
#include "KeyExpansion.h"
#include "TalkerModel.h"

#include <measure/SessionInputs.h>

#include <HestrelIdentity.h>

#include <limits>
#include <vector>

/** What the first pass measured on one track, and what it chose for it. */
struct TrackAnalysis
{
    /** Nothing above digital silence: nothing to measure, so the track keeps the defaults. */
    bool silent = false;

    /** The track's quiet level as recorded, measured (dB of the 10th percentile of its frame
        levels): its hiss and room tone, not the plug-in's Noise Floor setting (thresholdDb).
    */
    float quietLevelDb = -150.0f;

    /** Its own talker's level as recorded (dB, the loud frames of the frames it clearly leads). */
    float speechDb = -150.0f;

    /** How much of the session (0 to 1) the track clearly leads every other track. */
    double leadShare = 0.0;

    /** The loudest other talker on this mic, in dB relative to that talker on their own mic once
        both are trimmed; NaN when no other track led long enough to tell.
    */
    float loudestBleedDb = std::numeric_limits<float>::quiet_NaN();

    /** The track that loudestBleedDb comes from, or -1. */
    int loudestBleedFrom = -1;

    /** How much later that bleed arrives than the talker's own mic (ms); NaN when not measured. */
    float bleedDelayMs = std::numeric_limits<float>::quiet_NaN();

    /** The gain (dB) that brings the track's talker to the level of the others. */
    float trimDb = 0.0f;

    /** The Noise Floor (dB) for the instance, which hears the trimmed track. */
    float thresholdDb = getParameterDefinition (ParameterIDs::threshold).defaultValue;
};

/** The first pass's findings for a whole session, and the shared settings chosen from them. */
struct SessionAnalysis
{
    std::vector<TrackAnalysis> tracks;

    /** The bleed closest to its talker's level over all pairs of tracks (dB, trimmed); NaN if none. */
    float strongestBleedDb = std::numeric_limits<float>::quiet_NaN();

    /** The RMS Window for the tracks as they are (a DAW's, as --analyze prints it; --auto's render
        puts the key's in its place before it prints), and the key's exponent for --auto.
    */
    float rmsWindowMs = getParameterDefinition (ParameterIDs::rmsWindow).defaultValue;
    int keyExponent = 0;

    float bleedRejectDb = getParameterDefinition (ParameterIDs::bleedReject).defaultValue;

    /** Per track, the kept frames (FrameLevelStore indices) in which it clearly leads. */
    std::vector<std::vector<int>> ledFrames;

    /** The session frame that kept frame k stands for is k * frameStride (FrameLevelStore's stride). */
    int frameStride = 1;

    /** Who talks, learnt from all mics together (--auto's decision of who may open). */
    TalkerModel talkers;
};

/**
    Measures the tracks and chooses the settings from their frame levels (dB, one per track and
    frame); pure, so it can be tested on made-up frames.
*/
SessionAnalysis analyseFrameLevels (const FrameLevelStore& frames);

/** "mic2: trim +10.0 dB, Noise Floor -60.6 dB; measured: noise floor -80.6 dB, talker -31.5 dB, leads
    20 % of the time, loudest bleed -12.0 dB (mic3, 2.5 ms late)", or that the track is silent.
*/
juce::String describeTrackAnalysis (const SessionAnalysis& analysis, const std::vector<SessionTrack>& tracks, size_t track);

/** What the decision of who talks found on a track's mic, to end its line: "; its talker talks
    13 % of the session, own mic stands out 4.2 dB", or that no talker of its own was found;
    nothing for a silent track or where the decision cannot run.
*/
juce::String describeTalkerOnMic (const SessionAnalysis& analysis, size_t track);

/** "every track: RMS Window 20 ms, Bleed Rejection -3.0 dB (strongest bleed -12.0 dB)" */
juce::String describeSharedSettings (const SessionAnalysis& analysis);

/** "; on its key: Noise Floor -73.0 dB" where the key moves the floor, else nothing. */
juce::String describeKeyNoiseFloor (const TrackAnalysis& track, float keyNoiseFloorDb);

/** "every instance hears a key of its track with level differences tripled (level -54.0 dB
    unchanged); every mic held while nobody talks; its dips and openings shorter than 200 ms
    removed": what the stage does.
*/
juce::String describeAutoMixStage (const KeyExpansion& key, double shortestDipMs, double shortestOpeningMs);
