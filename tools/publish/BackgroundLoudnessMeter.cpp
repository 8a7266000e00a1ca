/*
 * Feeds a LoudnessMeter from a worker thread. On the caller's thread, addPlanar() copies audio
 * into a batch buffer, and handOverBatch() moves each full batch into a queue guarded by the
 * mutex. run() takes batches off the queue one at a time and measures each with the lock released.
 * The single condition variable signals every change: room in the queue, a new batch, the queue
 * drained, or stopping.
 */
#include "BackgroundLoudnessMeter.h"

BackgroundLoudnessMeter::BackgroundLoudnessMeter (int channels, double sampleRate, LoudnessMeter::MonoWeighting mono)
    : meter (channels, sampleRate, mono), numChannels (channels)
{
    worker = std::thread ([this] { run(); });
}

BackgroundLoudnessMeter::~BackgroundLoudnessMeter()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    // The worker returns at its next wake without measuring what is still queued.
    changed.notify_all();
    worker.join();
}

void BackgroundLoudnessMeter::addPlanar (const float* const* channels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        // A batch that has been handed over is left empty (size 0), so a fresh full-size buffer is
        // made before copying into it.
        if (batch.getNumSamples() == 0)
            batch.setSize (numChannels, samplesPerBatch, false, false, true);

        const auto count = juce::jmin (numSamples - done, samplesPerBatch - batchedSamples);

        for (int c = 0; c < numChannels; ++c)
            batch.copyFrom (c, batchedSamples, channels[c] + done, count);

        batchedSamples += count;
        done += count;

        if (batchedSamples == samplesPerBatch)
            handOverBatch();
    }
}

void BackgroundLoudnessMeter::handOverBatch()
{
    if (batchedSamples == 0)
        return;

    // The last, partial batch is shrunk to the samples it holds, keeping their contents: 1,000
    // gathered samples go over as a 1,000-sample block, with no trailing silence.
    batch.setSize (numChannels, batchedSamples, true, false, true);
    const auto count = batchedSamples;
    batchedSamples = 0;

    std::unique_lock<std::mutex> lock (mutex);
    // Blocks the caller while the queue is full. Batches are 2^14 samples and the cap is 2^16, so
    // a fifth batch waits until the worker finishes one.
    changed.wait (lock, [this] { return queuedSamples < maxQueuedSamples; });
    queuedSamples += count;
    queue.push_back (std::move (batch));
    lock.unlock();
    changed.notify_all();
    batch = {};
}

LoudnessMeasures BackgroundLoudnessMeter::getMeasures()
{
    handOverBatch();
    std::unique_lock<std::mutex> lock (mutex);
    // busy is checked as well because the worker pops a batch before measuring it: an empty queue
    // alone could mean a batch is still being measured.
    changed.wait (lock, [this] { return queue.empty() && ! busy; });
    return meter.getMeasures();
}

void BackgroundLoudnessMeter::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        changed.wait (lock, [this] { return stopping || ! queue.empty(); });

        if (stopping)
            return;

        auto block = std::move (queue.front());
        queue.pop_front();
        busy = true;
        // The meter runs with the lock released, so addPlanar() can keep queueing meanwhile.
        lock.unlock();

        meter.addPlanar (block.getArrayOfReadPointers(), block.getNumSamples());

        lock.lock();
        busy = false;
        queuedSamples -= block.getNumSamples();
        changed.notify_all();
    }
}
