#pragma once

#include "GainTimeline.h"

#include <render/RenderJob.h>

#include <array>
#include <atomic>

/** How far one pass of a running job is, as the window shows it. */
struct PassProgress
{
    enum class State { waiting, running, finished };

    State state = State::waiting;

    /** 0 to 1, or -1 while the pass cannot tell. */
    double fractionDone = -1.0;

    /** Seconds since the pass began. */
    double elapsedSeconds = 0.0;

    /** The estimated seconds left, or -1 when unknown. */
    double getSecondsLeft() const noexcept;
};

/**
    Runs one render job, the engine hestrel-render runs, on a thread of its own: the message
    thread only starts it, polls its progress and reads its outcome, and never waits for it
    (the hosting the job needs on the message thread is posted there). Cancel stops it between
    blocks, and the job leaves the disk as it was.
*/
class RenderWorker  : private juce::Thread,
                      private RenderJobMonitor
{
public:
    /** What the job printed and how it ended; complete once isFinished() says so. */
    struct Outcome
    {
        RenderJobResult result;
        juce::String report, warnings;

        /** Every track's level and gain frame by frame, for the gain plot; empty unless a render succeeded. */
        std::shared_ptr<const GainTimeline> gains;
    };

    explicit RenderWorker (RenderOptions options);

    /** Cancels the job and waits for it, letting the message thread run the hosting it still needs. */
    ~RenderWorker() override;

    /** Starts the job. */
    void start();

    /** Asks the job to stop at the next block; it ends as failed, having written nothing. */
    void cancel() noexcept    { cancelled = true; }

    bool wasCancelled() const noexcept    { return cancelled; }

    /** True once the job has ended and its outcome can be read. */
    bool isFinished() const noexcept    { return finished; }

    /** The outcome; read only once isFinished(). */
    const Outcome& getOutcome() const noexcept    { return outcome; }

    /** Where a pass stands now. */
    PassProgress getProgress (RenderPass pass) const noexcept;

    /** The message a cancelled job ends with. */
    static juce::String cancelledMessage()    { return "cancelled; nothing was written"; }

private:
    struct PassState
    {
        std::atomic<int> state { 0 };
        std::atomic<double> fraction { -1.0 };
        std::atomic<double> startedMs { 0.0 }, endedMs { 0.0 };
    };

    const RenderOptions options;
    std::atomic<bool> cancelled { false }, finished { false };
    std::array<PassState, 4> passes;
    Outcome outcome;
    std::shared_ptr<GainTimeline> gains = std::make_shared<GainTimeline>();   // filled by the job's thread

    void run() override;

    void passStarted (RenderPass pass, double sessionSeconds) override;
    void passProgressed (RenderPass pass, double fractionDone) override;
    void passFinished (RenderPass pass) override;
    void frameMeasured (int track, float level, float gain, std::optional<bool> talking) override;
    juce::String getStopReason() override;
    int getStoppedExitCode() override    { return 1; }
    void runOnMessageThread (const std::function<void()>& work) override;

    JUCE_DECLARE_NON_COPYABLE (RenderWorker)
};
