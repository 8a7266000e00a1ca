/*
 * Turns per-sample gains read from each track's processed and trimmed buffers into gains applied
 * to the delayed input, so that a track's gain never dips ahead of time. push() reads the gains,
 * scales the participating tracks' gains so their squares sum to 1, clamps them, stores each input
 * sample in a ring, and feeds a per-track queue that tracks the largest gain over the coming
 * lookAhead samples. decideNext() fixes one sample's gain from that queue, and pull() hands
 * decided samples out in order. Call push() per block, pull() what is ready, then finish() and
 * pull() the rest.
 */
#include "AutoMixStage.h"

#include <cmath>

void AutoMixStage::PeakQueue::setCapacity (size_t atLeast)
{
    // A power-of-two size lets the ring index with a mask instead of a modulo.
    ring.resize ((size_t) juce::nextPowerOfTwo ((int) atLeast));
    mask = ring.size() - 1;
}

AutoMixStage::AutoMixStage (const juce::Array<int>& channelsPerTrack, const std::vector<float>& trimsDb,
                            int participating, int lookAheadSamples, int blockSize)
    : tracks ((size_t) channelsPerTrack.size()),
      numParticipating (juce::jlimit (0, channelsPerTrack.size(), participating)),
      lookAhead (juce::jmax (0, lookAheadSamples)),
      capacity (juce::nextPowerOfTwo (blockSize + juce::jmax (0, lookAheadSamples))),
      slotMask (capacity - 1),
      gains ((size_t) channelsPerTrack.size(), std::vector<float> ((size_t) blockSize))
{
    jassert ((size_t) channelsPerTrack.size() == trimsDb.size());

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        // Trims at or below -200 dB become a gain of exactly 0.
        tracks[t].trim = juce::Decibels::decibelsToGain (trimsDb[t], -200.0f);
        tracks[t].held.setSize (channelsPerTrack[(int) t], capacity);
        tracks[t].held.clear();
        tracks[t].heldGains.resize ((size_t) capacity);

        // A window holds the sample being decided and the lookAhead after it, and one more
        // arrives before the oldest is decided.
        tracks[t].peaks.setCapacity ((size_t) lookAhead + 2);
    }
}

void AutoMixStage::trim (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                         const juce::Array<juce::AudioBuffer<float>*>& trimmed, int numSamples) const
{
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& input = *inputs.getUnchecked ((int) t);
        auto& output = *trimmed.getUnchecked ((int) t);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, 0, input.getReadPointer (ch), numSamples, tracks[t].trim);
    }
}

void AutoMixStage::push (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                         const juce::Array<juce::AudioBuffer<float>*>& trimmed,
                         const juce::Array<juce::AudioBuffer<float>*>& processed, int numSamples)
{
    // The ring holds every sample pushed but not yet pulled, so pulling must keep up with pushing.
    jassert (numSamples <= (int) gains.front().size() && pushed - pulled + numSamples <= capacity);

    // The gain each instance applied, read back as output over input.
    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t].meter.measure (*trimmed.getUnchecked ((int) t), *processed.getUnchecked ((int) t), numSamples, gains[t].data());

    for (int i = 0; i < numSamples; ++i)
    {
        double powerSum = 0.0;

        // Only the first numParticipating tracks share the power: with gains 0.5 and 0.5 the sum
        // is 0.5, makeUp is about 1.414, and each gain becomes about 0.707.
        for (int t = 0; t < numParticipating; ++t)
            powerSum += (double) gains[(size_t) t][(size_t) i] * gains[(size_t) t][(size_t) i];

        // Instances never all close at once (with nobody above their floors they all stay open),
        // but a sum this small has nothing to make up.
        const auto makeUp = powerSum > 1.0e-12 ? (float) (1.0 / std::sqrt (powerSum)) : 1.0f;

        for (int t = 0; t < numParticipating; ++t)
            gains[(size_t) t][(size_t) i] *= makeUp;
    }

    // Sample by sample, so that a sample's window holds exactly the lookAhead samples after it.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto slot = (int) (pushed & slotMask);

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            auto& track = tracks[t];
            const auto& input = *inputs.getUnchecked ((int) t);
            const auto made = gains[t][(size_t) i];
            // A NaN gain closes the track, and no gain may boost above 1.
            const auto gain = std::isnan (made) ? 0.0f : juce::jlimit (0.0f, 1.0f, made);

            // Dropping smaller or equal gains from the back keeps the queue falling from front to
            // back, so its front is the largest gain still in the window.
            while (! track.peaks.empty() && track.peaks.back().gain <= gain)
                track.peaks.popBack();

            track.peaks.pushBack ({ pushed, gain });

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                track.held.setSample (ch, slot, input.getSample (ch, i));
        }

        // Once the sample lookAhead after decided is in, decided's window is complete; with
        // lookAhead 2 and gains 0.3, 0.9, 0.5, sample 0 gets 0.9.
        if (++pushed - decided > lookAhead)
            decideNext();
    }
}

void AutoMixStage::finish()
{
    // At the end the last windows are shorter, covering only the samples actually pushed.
    while (decided < pushed)
        decideNext();
}

void AutoMixStage::decideNext()
{
    const auto slot = (size_t) (decided & slotMask);

    for (auto& track : tracks)
    {
        // The newest pushed entry is never dropped here, so the queue stays non-empty while
        // decided is below pushed.
        while (track.peaks.front().index < decided)
            track.peaks.popFront();

        track.heldGains[slot] = track.peaks.front().gain;
    }

    ++decided;
}

int AutoMixStage::getNumReady() const noexcept
{
    return (int) (decided - pulled);
}

int AutoMixStage::pull (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                        const juce::Array<juce::AudioBuffer<float>*>& cleaned, int maxSamples)
{
    const auto count = juce::jmin (maxSamples, getNumReady());

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        auto& input = *inputs.getUnchecked ((int) t);
        auto& output = *cleaned.getUnchecked ((int) t);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = (int) ((pulled + i) & slotMask);
            const auto gain = track.heldGains[(size_t) slot];

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
            {
                const auto sample = track.held.getSample (ch, slot);
                // The delayed input is written back over inputs, so callers see the input aligned
                // with the cleaned output.
                input.setSample (ch, i, sample);
                output.setSample (ch, i, sample * gain);
            }
        }
    }

    pulled += count;
    return count;
}
