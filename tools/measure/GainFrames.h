#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** The length of every frame the renderer measures in: the rows of gains.csv, the points of
    gains.png, the summary line's shares and the --auto analysis.
*/
inline constexpr double frameSeconds = 0.01;

/** A track's input level and applied gain frame by frame, for gains.csv, gains.png and the
    summary line.
*/
struct GainFrames
{
    /** Input RMS level of each frame (linear, all channels). */
    std::vector<float> level;

    /** Mean applied gain of each frame (linear). */
    std::vector<float> gain;

    size_t size() const noexcept    { return level.size(); }
};

/**
    Cuts a track and its per-sample gain into frames of frameSeconds as the blocks come,
    handing each finished frame on: (input RMS level, mean gain), both linear.
*/
class GainFrameBuilder
{
public:
    using FrameCallback = std::function<void (float level, float gain)>;

    GainFrameBuilder (double sampleRate, FrameCallback onFrame);

    /** Adds the first numSamples of a block and its gains. */
    void add (const juce::AudioBuffer<float>& input, const float* gains, int numSamples);

    /** Hands on the last, shorter frame, if one is open. */
    void finish();

    /** Samples per frame at this sample rate (at least one). */
    static int frameLengthFor (double sampleRate) noexcept;

private:
    FrameCallback onFrame;
    int frameLength;
    int channels = 1;
    int count = 0;
    double sumOfSquares = 0.0, sumOfGains = 0.0;
};

/** Decibels of a linear amplitude, never below floorDb. */
float amplitudeToDecibels (float amplitude, float floorDb = -120.0f) noexcept;
