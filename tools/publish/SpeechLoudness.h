#pragma once

#include "KWeighting.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The loudness of one track's talker: the K-weighted mean square of the track over the 10 ms
    frames where that talker leads, as dB in the loudness scale (-0.691 + 10 log10 of the mean
    square summed over channels, the same scale as LUFS, without the gates).

    It streams: feed the track block by block in any block sizes; at the end of each frame it asks
    whether that frame counts. Frames are numbered from 0 at the track's first sample and are
    frameLength samples long (the renderer's 10 ms frames: round (sampleRate / 100)).
*/
class SpeechLoudness
{
public:
    /** Whether the frame with this index (from 0) counts. */
    using FrameFilter = std::function<bool (juce::int64 frameIndex)>;

    /** Measures a track of numChannels (1 or more) in frames of frameLength samples. */
    SpeechLoudness (int numChannels, double sampleRate, int frameLength);

    /** The renderer's 10 ms frame length at this rate. */
    static int tenMillisecondFrameLength (double sampleRate) noexcept;

    /** Feeds the next numSamples of every channel; isCounted is asked once per frame completed. */
    void process (const float* const* channels, int numSamples, const FrameFilter& isCounted);

    /** Ends the track: a last, shorter frame is asked about too, and counts by its own length. */
    void finish (const FrameFilter& isCounted);

    /** The talker's loudness in dB; empty when no counted frame held any signal. */
    std::optional<double> getLoudness() const noexcept;

    /** How many frames counted. */
    juce::int64 getNumCountedFrames() const noexcept  { return countedFrames; }

private:
    std::vector<KWeighting> filters;
    int frameLength;
    juce::int64 frameIndex = 0;
    int samplesInFrame = 0;
    double frameEnergy = 0.0;
    double countedEnergy = 0.0;
    juce::int64 countedSamples = 0, countedFrames = 0;

    void endFrame (const FrameFilter& isCounted);
};
