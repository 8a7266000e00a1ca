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

    changed.notify_all();
    worker.join();
}

void BackgroundLoudnessMeter::addPlanar (const float* const* channels, int numSamples)
{
    if (numSamples <= 0)
        return;

    juce::AudioBuffer<float> block (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        block.copyFrom (c, 0, channels[c], numSamples);

    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return queuedSamples < maxQueuedSamples; });
    queuedSamples += numSamples;
    queue.push_back (std::move (block));
    lock.unlock();
    changed.notify_all();
}

LoudnessMeasures BackgroundLoudnessMeter::getMeasures()
{
    std::unique_lock<std::mutex> lock (mutex);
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
        lock.unlock();

        meter.addPlanar (block.getArrayOfReadPointers(), block.getNumSamples());

        lock.lock();
        busy = false;
        queuedSamples -= block.getNumSamples();
        changed.notify_all();
    }
}
