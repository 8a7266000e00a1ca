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

    /** The track's quiet level as recorded (dB of the 10th percentile of its frame levels). */
    float noiseFloorDb = -150.0f;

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

    /** The RMS Window for the tracks as they are (a DAW's), and the key's exponent for --auto. */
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

/** "mic2: trim +10.0 dB, Noise Floor -52.0 dB; measured noise floor -62.0 dB, speech -30.1 dB, ..." */
juce::String describeTrackAnalysis (const SessionAnalysis& analysis, const std::vector<SessionTrack>& tracks, size_t track);

/** "every track: RMS Window 50 ms, Bleed Rejection -6.0 dB (strongest bleed -12.3 dB)" */
juce::String describeSharedSettings (const SessionAnalysis& analysis);

/** "; on its key: Noise Floor -73.0 dB" where the key moves the floor, else nothing. */
juce::String describeKeyNoiseFloor (const TrackAnalysis& track, float keyNoiseFloorDb);

/** "every track heard through a key that triples level differences; ..." : what the stage does. */
juce::String describeAutoMixStage (const KeyExpansion& key, double shortestOpeningMs);
