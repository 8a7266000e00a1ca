#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** The passes of a render job, in the order it takes them; each runs only where the options ask for it. */
enum class RenderPass
{
    analysing,     /**< the first pass over the inputs: --auto, --balance, --analyze */
    measuring,     /**< each talker's speech loudness: --balance, --analyze */
    rendering,     /**< the session through the instances into the staged files */
    normalising    /**< the mix brought to its loudness target: --loudness */
};

/**
    What a render job tells whoever runs it, and how they stop it: the command line draws a
    progress bar on a terminal and stops on a signal; a window shows a bar per pass and stops
    on Cancel. Every call but runOnMessageThread() comes from the thread that runs the job.
*/
class RenderJobMonitor
{
public:
    virtual ~RenderJobMonitor() = default;

    /** A pass begins; sessionSeconds is the length of the audio it goes through. */
    virtual void passStarted (RenderPass pass, double sessionSeconds)    { juce::ignoreUnused (pass, sessionSeconds); }

    /** A pass moved on, fractionDone from 0 to 1; passes that cannot tell how far they are never call this. */
    virtual void passProgressed (RenderPass pass, double fractionDone)    { juce::ignoreUnused (pass, fractionDone); }

    /** A pass ended, whether it completed or not. */
    virtual void passFinished (RenderPass pass)    { juce::ignoreUnused (pass); }

    /** The render measured a track's next frame (frameSeconds of it, in order; tracks counted
        from 0): its input level and the gain it got (linear), and with --auto whether its talker
        talks in it, as gains.csv and gains.png get them. Called often: it must be quick.
    */
    virtual void frameMeasured (int track, float level, float gain, std::optional<bool> talking)    { juce::ignoreUnused (track, level, gain, talking); }

    /** Why the job must stop now ("interrupted by SIGINT; nothing was written"), or nothing to go on.
        Asked between blocks, so it must be quick.
    */
    virtual juce::String getStopReason() = 0;

    /** The exit code of a job that ended because getStopReason() gave a reason. */
    virtual int getStoppedExitCode() = 0;

    /** Runs work that hosting needs on the message thread (loading, setting up, preparing and
        unloading the instances) and returns when it is done. The command line runs the job on
        the message thread already, so the default runs it in place.
    */
    virtual void runOnMessageThread (const std::function<void()>& work)    { work(); }
};
