#pragma once

#include "LoudnessMeter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/**
    A LoudnessMeter that measures on a thread of its own: add() copies the block and returns, and
    the meter runs beside whatever produces the audio, on another core. Blocks are gathered into
    batches of samplesPerBatch before they are handed over, so that the thread wakes once per
    batch rather than once per (often small) block. The meter sees the same samples in the same
    order, so the measures are exactly a LoudnessMeter's. At most maxQueuedSamples wait at a time
    (add() waits for room), so memory stays fixed.
*/
class BackgroundLoudnessMeter
{
public:
    /** As LoudnessMeter's constructor (and throws as it does). */
    BackgroundLoudnessMeter (int numChannels, double sampleRate, LoudnessMeter::MonoWeighting mono = LoudnessMeter::MonoWeighting::oneChannel);

    /** Stops the thread, dropping whatever still waits. */
    ~BackgroundLoudnessMeter();

    BackgroundLoudnessMeter (const BackgroundLoudnessMeter&) = delete;
    BackgroundLoudnessMeter& operator= (const BackgroundLoudnessMeter&) = delete;

    /** Queues numSamples samples of each channel, one pointer per channel. */
    void addPlanar (const float* const* channels, int numSamples);

    /** Waits until everything queued is measured, then returns the measures. */
    LoudnessMeasures getMeasures();

    /** Samples waiting for the thread at most, and gathered before they are handed to it. */
    static constexpr int maxQueuedSamples = 1 << 16;
    static constexpr int samplesPerBatch = 1 << 14;

private:
    LoudnessMeter meter;
    int numChannels;
    juce::AudioBuffer<float> batch;
    int batchedSamples = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<juce::AudioBuffer<float>> queue;
    int queuedSamples = 0;
    bool busy = false, stopping = false;
    std::thread worker;

    void run();

    /** Queues the batch gathered so far and starts another. */
    void handOverBatch();
};
