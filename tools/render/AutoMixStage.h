#pragma once

#include "GainTrace.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/**
    What --auto does around the instances. Each instance hears its track times the track's trim,
    so that its decisions compare talkers at one level; what is written is the original track
    times the gain the instance chose, with that gain

    - made up: the participating tracks' gains rescaled so that their power sum is unity at
      every sample (a lone talker's mic at unity, two talkers sharing it), never above 1;
    - opened early: the gain at a sample is the highest made-up gain of the next lookAhead
      samples, so a mic opens up to lookAhead before its talker starts and closes as the
      instance closed it.

    The look-ahead delays the cleaned audio by lookAhead samples: rounds go in with push(), and
    aligned (original, cleaned) samples come out with pull() once their future is known, the
    rest after finish(). Memory is fixed by the block size and the look-ahead.
*/
class AutoMixStage
{
public:
    /** trimsDb: one per track. The first numParticipating tracks share the make-up; the others
        (tracks no instance slot was left for) keep the gain their instance gave.
    */
    AutoMixStage (const juce::Array<int>& channelsPerTrack, const std::vector<float>& trimsDb,
                  int numParticipating, int lookAheadSamples, int blockSize);

    /** Writes every track's first numSamples, times its trim, into what its instance will process. */
    void trim (const juce::Array<juce::AudioBuffer<float>*>& inputs,
               const juce::Array<juce::AudioBuffer<float>*>& trimmed, int numSamples) const;

    /** Takes one round: the original blocks, their trimmed copies and what the instances made of
        those. At most blockSize samples, and no more than pull() has left room for.
    */
    void push (const juce::Array<juce::AudioBuffer<float>*>& inputs,
               const juce::Array<juce::AudioBuffer<float>*>& trimmed,
               const juce::Array<juce::AudioBuffer<float>*>& processed, int numSamples);

    /** The session has ended: the samples still held need no more look-ahead. */
    void finish();

    /** Samples that pull() can hand out now. */
    int getNumReady() const noexcept;

    /** Hands out up to maxSamples aligned samples of every track: the original into inputs, the
        cleaned into cleaned (both with the track's channels). Returns how many.
    */
    int pull (const juce::Array<juce::AudioBuffer<float>*>& inputs,
              const juce::Array<juce::AudioBuffer<float>*>& cleaned, int maxSamples);

private:
    struct Peak
    {
        juce::int64 index;
        float gain;
    };

    /** The samples of a window whose gains fall from front to back, so the front is the
        window's highest; a ring sized once (a power of two) for the longest window.
    */
    struct PeakQueue
    {
        std::vector<Peak> ring;
        size_t mask = 0, head = 0, count = 0;

        void setCapacity (size_t atLeast);
        bool empty() const noexcept                { return count == 0; }
        const Peak& front() const noexcept         { return ring[head]; }
        const Peak& back() const noexcept          { return ring[(head + count - 1) & mask]; }
        void popFront() noexcept                   { head = (head + 1) & mask; --count; }
        void popBack() noexcept                    { --count; }
        void pushBack (Peak peak) noexcept         { ring[(head + count++) & mask] = peak; }
    };

    struct Track
    {
        float trim = 1.0f;
        AppliedGainMeter meter;
        juce::AudioBuffer<float> held;   // the original samples not yet handed out, as a ring
        std::vector<float> heldGains;    // their gains once their look-ahead window is complete, as a ring
        PeakQueue peaks;
    };

    std::vector<Track> tracks;
    int numParticipating, lookAhead;

    /** Samples held per track: room for a round beyond the look-ahead, a power of two so that a
        sample's place in the rings is its index masked.
    */
    int capacity;
    juce::int64 slotMask;
    juce::int64 pushed = 0, pulled = 0, decided = 0;
    std::vector<std::vector<float>> gains;

    /** Fixes the gain of the oldest undecided sample from the window that starts there. */
    void decideNext();
};
