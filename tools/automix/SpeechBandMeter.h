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

    /** Ends the frame: writes every track's band level (dB, mean square over the samples it was
        given, -150 for nothing, NaN for damaged data) into levelsDb, and starts the next.
    */
    void endFrame (float* levelsDb) noexcept;

private:
    /** A second-order section (transposed direct form II), in double so that long silences
        neither drift nor turn denormal.
    */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct Track
    {
        Biquad highPass, lowPass;
        double sumOfSquares = 0.0;
        int count = 0;
    };

    std::vector<Track> tracks;
};
