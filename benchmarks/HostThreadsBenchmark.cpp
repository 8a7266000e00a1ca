// The built bundle as a multi-threaded host runs it: N stereo instances at 48 kHz split over T
// audio threads; in every period each thread processes its own instances' blocks, then all
// threads meet at a barrier before the next period, as a DAW's parallel graph does. The whole
// matrix runs several times in one process so that every ratio compares figures of one run.
//
//   hestrel_host_benchmark --plugin=PATH.vst3 [--repeats=N] [--seconds=S] [--markdown=FILE]

#include "HostThreadsTiming.h"
#include "HostedInstances.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // Every period lasts blockSize / 48000 seconds: a 256-sample block gives about 5.33 ms, the
    // budget that every share below is measured against.
    constexpr double sampleRate = 48000.0;

    /** Threads meet here at the end of every period; the last to arrive notes the time, so the
        gap between two notes is the period's wall time in the host.
    */
    class PeriodBarrier
    {
    public:
        // Room for one end time per period (the caller passes warm-up plus measured periods), so
        // the push in arriveAndWait() does not reallocate while the audio threads wait on the
        // lock.
        explicit PeriodBarrier (int numThreads, int numPeriods)
            : expected (numThreads)
        {
            periodEnds.reserve ((size_t) numPeriods + 1);
        }

        void arriveAndWait()
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Taken under the lock before counting in: waiters leave when the generation moves on,
            // not when the count changes, so the count can be reset for the next period at once
            // and a spurious wake-up keeps waiting.
            const auto myGeneration = generation;

            // The last thread of the period notes the time, resets the count and wakes the others,
            // then goes on without waiting itself.
            if (++arrived == expected)
            {
                periodEnds.push_back (Clock::now());
                arrived = 0;
                ++generation;
                wake.notify_all();
                return;
            }

            wake.wait (lock, [&] { return generation != myGeneration; });
        }

        // Written only by the last arriver under the lock, and read by runOnce() after every
        // thread has been joined.
        std::vector<Clock::time_point> periodEnds;

    private:
        std::mutex mutex;
        std::condition_variable wake;
        const int expected;
        int arrived = 0;
        long generation = 0;
    };

    // CPU time of the calling thread alone, so time it spends blocked or preempted is not counted;
    // 1 s and 500000000 ns give 1.5.
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Noise at a different level on every track, so that the shares and the bleed test vary. */
    juce::AudioBuffer<float> makeInput (int index, int blockSize)
    {
        juce::AudioBuffer<float> input (2, blockSize);
        // Seeded by the track's index, so every run feeds a track the same noise; levels repeat
        // every five tracks (index 0 gives 1.0, index 3 gives 0.25, index 5 gives 1.0 again), with
        // samples in [-level, level).
        juce::Random random (index + 1);
        const auto level = 1.0f / (float) (1 + index % 5);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

        return input;
    }

    /** Audio threads run at real-time priority in a DAW (SCHED_FIFO, as JACK and Ardour's ALSA
        back-end run them); without the right to it, the thread keeps its normal priority.
    */
    bool makeCurrentThreadRealtime()
    {
        sched_param parameters {};
        parameters.sched_priority = 70;
        // Returns whether the call succeeded; runOnce() counts the successes to report whether
        // every audio thread got real-time priority.
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
    }

    Measurement runOnce (const juce::File& bundle, const Scenario& scenario, double seconds, juce::String& error)
    {
        const auto periodSeconds = scenario.blockSize / sampleRate;
        // At least 50 measured periods however short the run, plus a tenth of that for warm-up,
        // which is therefore at least 5: 2 s of 256-sample blocks give 375 periods and 37 warm-up
        // periods.
        const auto numPeriods = juce::jmax (50, (int) (seconds / periodSeconds));
        const auto warmUpPeriods = numPeriods / 10;

        HestrelHost::Instances instances;
        juce::Array<int> stereo;
        stereo.insertMultiple (0, 2, scenario.instances);

        // On failure the message goes back through error, and main() reports it when the result is
        // not valid.
        if (auto result = instances.load (bundle, scenario.instances, sampleRate, scenario.blockSize); result.failed())
        {
            error = result.getErrorMessage();
            return {};
        }

        if (auto result = instances.prepare (stereo, sampleRate, scenario.blockSize); result.failed())
        {
            error = result.getErrorMessage();
            return {};
        }

        std::vector<juce::AudioBuffer<float>> inputs, buffers;

        for (int i = 0; i < scenario.instances; ++i)
        {
            inputs.push_back (makeInput (i, scenario.blockSize));
            // All buffers exist before the threads start, so the audio threads allocate no audio
            // memory; instance i is processed only by thread i modulo the thread count, so each
            // slot has one user.
            buffers.emplace_back (2, scenario.blockSize);
        }

        PeriodBarrier barrier (scenario.threads, warmUpPeriods + numPeriods);
        // One list and one CPU total per thread, each written only by its own thread, so the
        // threads share nothing but the atomic below.
        std::vector<std::vector<double>> callSeconds ((size_t) scenario.threads);
        std::vector<double> cpuSeconds ((size_t) scenario.threads);
        std::atomic<int> realtimeThreads { 0 };

        auto audioThread = [&] (int t)
        {
            juce::MidiBuffer midi;
            auto& calls = callSeconds[(size_t) t];
            // instances / threads + 1 bounds how many instances one thread takes (10 over 4
            // threads gives at most 3), so recording a call does not allocate during measuring.
            calls.reserve ((size_t) (numPeriods * (scenario.instances / scenario.threads + 1)));
            const auto realtime = makeCurrentThreadRealtime();
            double cpuUsed = 0.0;

            for (int period = 0; period < warmUpPeriods + numPeriods; ++period)
            {
                // Warm-up periods do the same work and meet at the same barrier but record
                // nothing.
                const auto measuring = period >= warmUpPeriods;

                // The plug-ins' CPU time only: what the barrier costs is the host's, not theirs.
                const auto cpuStart = threadCpuSeconds();

                // Round robin: with 5 instances on 2 threads, thread 0 processes 0, 2 and 4, and
                // thread 1 processes 1 and 3.
                for (int i = t; i < scenario.instances; i += scenario.threads)
                {
                    auto& buffer = buffers[(size_t) i];
                    // processBlock() writes its output into the buffer, so the input is copied
                    // back every period; without it each block would process the previous block's
                    // output.
                    buffer.makeCopyOf (inputs[(size_t) i], true);

                    const auto start = Clock::now();
                    instances[i].processBlock (buffer, midi);
                    const auto end = Clock::now();

                    if (measuring)
                        calls.push_back (std::chrono::duration<double> (end - start).count());
                }

                // Covers this thread's copies and calls for the whole period, but not its wait at
                // the barrier below.
                if (measuring)
                    cpuUsed += threadCpuSeconds() - cpuStart;

                // Every thread arrives once per period, warm-up included, so the barrier notes
                // exactly warmUpPeriods + numPeriods end times.
                barrier.arriveAndWait();
            }

            cpuSeconds[(size_t) t] = cpuUsed;
            realtimeThreads += realtime ? 1 : 0;
        };

        std::vector<std::thread> threads;

        for (int t = 0; t < scenario.threads; ++t)
            threads.emplace_back (audioThread, t);

        // Joining makes every thread's writes to callSeconds, cpuSeconds and periodEnds visible
        // from here on.
        for (auto& thread : threads)
            thread.join();

        instances.unload();

        std::vector<double> allCalls;

        for (auto& calls : callSeconds)
            allCalls.insert (allCalls.end(), calls.begin(), calls.end());

        const auto& ends = barrier.periodEnds;
        // From the end of the last warm-up period to the end of the last period, which spans
        // exactly the numPeriods measured periods; warmUpPeriods is at least 5, so the index is
        // valid.
        const auto wallSeconds = std::chrono::duration<double> (ends.back() - ends[(size_t) warmUpPeriods - 1]).count();
        const auto samplesPerInstance = (double) numPeriods * scenario.blockSize;

        double totalCpu = 0.0;

        for (auto c : cpuSeconds)
            totalCpu += c;

        Measurement m;
        m.valid = true;
        m.realtimePriority = realtimeThreads == scenario.threads;
        // 0.3 s of CPU for 375 periods of 256 samples on 8 instances is 0.3e9 / 768000, about 391
        // ns.
        m.cpuNsPerSamplePerInstance = totalCpu * 1.0e9 / (samplesPerInstance * scenario.instances);
        // Mean wall time of a period against its audio length: 1.0 s over 375 periods of 5.33 ms
        // gives 0.5; above 1 the host falls behind real time.
        m.wallShareOfPeriod = wallSeconds / numPeriods / periodSeconds;
        // Single calls from all threads pooled, as shares of the period: a 0.4 ms median call in a
        // 5.33 ms period gives 0.075.
        m.callMedianShare = percentile (allCalls, 0.5) / periodSeconds;
        m.callP99Share = percentile (allCalls, 0.99) / periodSeconds;
        m.callMaxShare = percentile (allCalls, 1.0) / periodSeconds;
        return m;
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::ArgumentList arguments (argc, argv);
    const auto pluginPath = arguments.getValueForOption ("--plugin");
    // A relative path is taken from the working directory; an absolute one is kept as given.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath);
    const auto repeatsGiven = arguments.getValueForOption ("--repeats").getIntValue();
    // A missing, unparsable or non-positive count gives 3, and larger ones are capped, so
    // --repeats=500 runs 100 times.
    const auto repeats = juce::jlimit (1, 100, repeatsGiven > 0 ? repeatsGiven : 3);
    const auto secondsGiven = arguments.getValueForOption ("--seconds");
    // A value that does not parse gives 0.0, which the check below refuses.
    const auto seconds = secondsGiven.isNotEmpty() ? secondsGiven.getDoubleValue() : 2.0;
    const auto markdownPath = arguments.getValueForOption ("--markdown");

    if (pluginPath.isEmpty() || ! bundle.isDirectory())
    {
        std::fprintf (stderr, "hestrel_host_benchmark: give the bundle with --plugin=PATH.vst3 (not found: %s)\n",
                      bundle.getFullPathName().toRawUTF8());
        return 2;
    }

    // Written as a negation so that a NaN, for which both comparisons fail, is refused too.
    if (! (seconds > 0.0 && seconds <= 600.0))
    {
        std::fprintf (stderr, "hestrel_host_benchmark: --seconds must be between 0 and 600\n");
        return 2;
    }

    const auto scenarios = makeScenarios();
    std::vector<std::vector<Measurement>> runs;

    // Each repeat runs the whole matrix, so runs[r][s] holds scenario s in repeat r.
    for (int r = 0; r < repeats; ++r)
    {
        std::vector<Measurement> run;

        for (auto& scenario : scenarios)
        {
            juce::String error;
            run.push_back (runOnce (bundle, scenario, seconds, error));

            // One failed load or prepare ends the benchmark with exit code 1, and no table is
            // printed.
            if (! run.back().valid)
            {
                std::fprintf (stderr, "hestrel_host_benchmark: %s\n", error.toRawUTF8());
                return 1;
            }

            // Progress goes to stderr, leaving stdout to the table alone.
            std::fprintf (stderr, "run %d/%d: %s\n", r + 1, repeats, describe (scenario, run.back()).toRawUTF8());
        }

        runs.push_back (std::move (run));
    }

    const auto table = summarise (scenarios, runs, seconds);
    std::printf ("%s", table.toRawUTF8());

    // The table is already printed when the file cannot be written; only the message and the exit
    // code tell of that.
    if (markdownPath.isNotEmpty() && ! juce::File::getCurrentWorkingDirectory().getChildFile (markdownPath).replaceWithText (table))
    {
        std::fprintf (stderr, "hestrel_host_benchmark: cannot write %s\n", markdownPath.toRawUTF8());
        return 1;
    }

    return 0;
}
