/*
 * Streams a track through one K-weighting filter per channel, adding every channel's squared
 * output to the current frame's energy. The frame position carries across process calls, so blocks
 * need not line up with frames. When a frame fills, or finish ends a shorter one, endFrame asks
 * the caller's filter about that frame's index and adds a counted frame to running totals, which
 * getLoudness turns into dB.
 */
#include "SpeechLoudness.h"

#include <cmath>
#include <stdexcept>

SpeechLoudness::SpeechLoudness (int numChannels, double sampleRate, int length)
    : filters ((size_t) juce::jmax (0, numChannels), KWeighting (sampleRate)),
      frameLength (length)
{
    if (numChannels < 1 || frameLength < 1)
        throw std::invalid_argument ("speech loudness needs a channel and a frame length");
}

int SpeechLoudness::tenMillisecondFrameLength (double sampleRate) noexcept
{
    return juce::jmax (1, juce::roundToInt (sampleRate * 0.01));
}

void SpeechLoudness::process (const float* const* channels, int numSamples, const FrameFilter& isCounted)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Channels add up unweighted, as a stereo track's left and right do in the loudness sum.
        for (size_t c = 0; c < filters.size(); ++c)
        {
            const auto y = filters[c].process ((double) channels[c][i]);
            frameEnergy += y * y;
        }

        if (++samplesInFrame == frameLength)
            endFrame (isCounted);
    }
}

void SpeechLoudness::finish (const FrameFilter& isCounted)
{
    if (samplesInFrame > 0)
        endFrame (isCounted);
}

void SpeechLoudness::endFrame (const FrameFilter& isCounted)
{
    if (isCounted (frameIndex))
    {
        countedEnergy += frameEnergy;
        countedSamples += samplesInFrame;
        ++countedFrames;
    }

    ++frameIndex;
    samplesInFrame = 0;
    frameEnergy = 0.0;
}

std::optional<double> SpeechLoudness::getLoudness() const noexcept
{
    if (countedSamples == 0 || ! (countedEnergy > 0.0))
        return std::nullopt;

    // The energy is divided by counted samples rather than frames, so a short last frame weighs by
    // its own length.
    return -0.691 + 10.0 * std::log10 (countedEnergy / (double) countedSamples);
}
