/*
 * Runs a render job on its own thread and reports back through the monitor callbacks the job
 * calls. Those callbacks write per-pass atomics, which getProgress reads from the message thread.
 * They also fill a gain timeline, which run hands to the outcome only on success. Work the job
 * needs on the message thread is posted there and waited for. Both the destructor and that wait
 * make sure a worker that must end while the message thread blocks on it can still finish.
 */
#include "RenderWorker.h"

#include <juce_events/juce_events.h>

#include <sstream>

namespace
{
    /** Work posted to the message thread, run once by whichever thread claims it first: the
        message thread, or the worker itself when it must end while the message thread waits for it.
    */
    struct PostedWork
    {
        explicit PostedWork (const std::function<void()>& w)  : work (w) {}

        // exchange returns the old flag, so only the first caller gets true. The work therefore
        // runs exactly once, on whichever thread claimed it.
        bool claim() noexcept    { return ! claimed.exchange (true); }

        std::function<void()> work;
        std::atomic<bool> claimed { false };
        juce::WaitableEvent done;
    };
}

double PassProgress::getSecondsLeft() const noexcept
{
    // Below 0.2 s, or before any fraction is known, there is too little to go on, so the estimate
    // is -1.
    if (state != State::running || fractionDone <= 0.0 || elapsedSeconds < 0.2)
        return -1.0;

    // Scales the elapsed time by the share still to do. For example, 30 s at 0.25 done gives 30 ×
    // 0.75 / 0.25 = 90 s.
    return elapsedSeconds * (1.0 - fractionDone) / fractionDone;
}

RenderWorker::RenderWorker (RenderOptions jobOptions)
    : juce::Thread ("hestrel render"), options (std::move (jobOptions))
{
}

RenderWorker::~RenderWorker()
{
    cancel();
    signalThreadShouldExit();

    // The job may still need the message thread to unload its instances: let it run meanwhile.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    // Up to 500 rounds of 20 ms, about ten seconds. On the message thread each round pumps
    // messages so posted hosting work can run; elsewhere, or when the loop cannot be pumped, it
    // just sleeps.
    for (int i = 0; i < 500 && isThreadRunning(); ++i)
        if (messages == nullptr || ! messages->isThisTheMessageThread() || ! messages->runDispatchLoopUntil (20))
            juce::Thread::sleep (20);

    // Then waits with no time limit for the thread to end.
    stopThread (-1);
}

void RenderWorker::start()
{
    startThread();
}

PassProgress RenderWorker::getProgress (RenderPass pass) const noexcept
{
    const auto& state = passes[(size_t) pass];
    PassProgress progress;
    progress.state = (PassProgress::State) state.state.load();
    progress.fractionDone = state.fraction.load();

    if (progress.state != PassProgress::State::waiting)
    {
        // A finished pass's time is frozen at its end; a running one keeps counting up to now.
        const auto end = progress.state == PassProgress::State::finished ? state.endedMs.load() : juce::Time::getMillisecondCounterHiRes();
        progress.elapsedSeconds = (end - state.startedMs.load()) * 0.001;
    }

    return progress;
}

void RenderWorker::run()
{
    std::ostringstream out, err;
    outcome.result = runRenderJob (options, out, err, *this);
    outcome.report = juce::String::fromUTF8 (out.str().c_str());
    outcome.warnings = juce::String::fromUTF8 (err.str().c_str());

    // The timeline reaches the outcome only for a successful render that measured at least one
    // track. Otherwise outcome.gains stays null.
    if (outcome.result.succeeded() && gains->getNumTracks() > 0)
        outcome.gains = std::move (gains);

    // Set last, so a caller that sees isFinished() return true finds the result, report and
    // warnings already written.
    finished = true;
}

void RenderWorker::passStarted (RenderPass pass, double)
{
    auto& state = passes[(size_t) pass];
    state.startedMs = juce::Time::getMillisecondCounterHiRes();
    // The fraction goes back to unknown until the first progress call. The state is stored last,
    // so a poll that sees running also sees the start time.
    state.fraction = -1.0;
    state.state = (int) PassProgress::State::running;
}

void RenderWorker::passProgressed (RenderPass pass, double fractionDone)
{
    // Clamped, so 1.2 reads as 1 and any negative value as 0.
    passes[(size_t) pass].fraction = juce::jlimit (0.0, 1.0, fractionDone);
}

void RenderWorker::passFinished (RenderPass pass)
{
    auto& state = passes[(size_t) pass];
    state.endedMs = juce::Time::getMillisecondCounterHiRes();
    state.state = (int) PassProgress::State::finished;
}

void RenderWorker::frameMeasured (int track, float level, float gain, std::optional<bool> talking)
{
    gains->add (track, level, gain, talking);
}

juce::String RenderWorker::getStopReason()
{
    // A reason is given only after cancel(); until then the string is empty.
    return cancelled ? cancelledMessage() : juce::String();
}

void RenderWorker::runOnMessageThread (const std::function<void()>& work)
{
    // Shared, so the posted lambda keeps the work alive even after this method has returned.
    auto posted = std::make_shared<PostedWork> (work);

    juce::MessageManager::callAsync ([posted]
    {
        if (posted->claim())
            posted->work();

        // Signals whether or not it ran the work, so the worker's wait ends either way.
        posted->done.signal();
    });

    // Waits in 20 ms steps, so a request to exit is noticed while the message thread has not yet
    // taken the work.
    while (! posted->done.wait (20))
    {
        // Ending while the message thread waits for this thread: nobody else will run it.
        if (threadShouldExit() && posted->claim())
        {
            work();
            return;
        }
    }
}
