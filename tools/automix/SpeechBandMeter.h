#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    Each track's level in the speech band (200 Hz to 4 kHz), frame by frame: what tells talkers
    apart across the mics. Below the band lie hum, rumble and the room's modes, which every mic
    hears alike; above it, hiss. A stereo track is measured as the mean of its channels.

    Add each track's samples of a frame, then take the frame's levels; the filters carry on
    across frames and blocks, so the levels do not depend on how the session is cut.
*/
class SpeechBandMeter
{
public:
    SpeechBandMeter (int numTracks, double sampleRate);

    /** Adds numSamples of a track, from startSample of its block, to the current frame. */
    void add (int track, const juce::AudioBuffer<float>& block, int startSample, int numSamples) noexcept;

    /** Adds numSamples of every track at once (blocks holds at least one block per track, in
        track order), from startSample of each: the same levels as adding them one by one, in
        a fraction of the time, since the tracks' filters run side by side.
    */
    void add (const juce::Array<juce::AudioBuffer<float>*>& blocks, int startSample, int numSamples) noexcept;

    /** Ends the frame: writes every track's band level (dB, mean square over the samples it was
        given, -150 for nothing, NaN for damaged data) into levelsDb, and starts the next.
    */
    void endFrame (float* levelsDb) noexcept;

    /** The coefficients of a second-order section (transposed direct form II), in double so
        that long silences neither drift nor turn denormal.
    */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

private:
    /** Every track's filter state and sums, one array per quantity, so that one sample of all
        tracks is a run of neighbouring values.
    */
    struct States
    {
        std::vector<double> highS1, highS2, lowS1, lowS2, sumOfSquares;
    };

    Section highPass, lowPass;
    int numTracks;
    States states;
    std::vector<int> counts;

    /** Samples of every track, interleaved (sample by sample), waiting for the filters. */
    std::vector<double> interleaved;

    void filterInterleaved (int numSamples) noexcept;
};
