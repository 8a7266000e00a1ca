/*
 * Runs a render from command-line arguments: it parses them, prints the usage when help is asked
 * for and parsing succeeded, and otherwise runs the job with a terminal monitor while termination
 * signals are watched. The monitor shows a progress bar only during the rendering pass and, once a
 * watched signal has arrived, names it as the stop reason with an exit code of 128 plus the
 * signal's number. A parse failure becomes a result with exit code 2, so it takes the same
 * error-printing path as a failed job.
 */
#include "RenderJob.h"

#include "InterruptGuard.h"
#include "ProgressBar.h"

#include <memory>
#include <ostream>

namespace
{
    /** The command line's monitor: a progress bar on a terminal while the session renders, and
        a stop when SIGINT, SIGTERM or SIGHUP arrives.
    */
    class TerminalMonitor  : public RenderJobMonitor
    {
    public:
        void passStarted (RenderPass pass, double sessionSeconds) override
        {
            if (pass == RenderPass::rendering)
                progressBar = std::make_unique<ProgressBar> (sessionSeconds);
        }

        void passProgressed (RenderPass pass, double fractionDone) override
        {
            if (pass == RenderPass::rendering && progressBar != nullptr)
                progressBar->update (fractionDone);
        }

        void passFinished (RenderPass pass) override
        {
            if (pass == RenderPass::rendering)
                progressBar.reset();
        }

        juce::String getStopReason() override
        {
            const auto signal = InterruptGuard::getSignal();
            return signal != 0 ? "interrupted by " + InterruptGuard::getSignalName (signal) + "; nothing was written" : juce::String();
        }

        int getStoppedExitCode() override
        {
            return 128 + InterruptGuard::getSignal();
        }

    private:
        std::unique_ptr<ProgressBar> progressBar;
    };
}

int runRenderJob (const juce::StringArray& arguments, const juce::File& workingDirectory,
                  std::ostream& out, std::ostream& err)
{
    const auto parsed = parseRenderCommandLine (arguments, workingDirectory);

    if (! parsed.failed() && parsed.options.showHelp)
    {
        out << getRenderUsage();
        return 0;
    }

    // The guard is created before the job runs and lives until this function returns, so the first
    // watched signal during rendering is noted instead of ending the process.
    const InterruptGuard interruptGuard;
    TerminalMonitor monitor;
    const auto result = parsed.failed() ? RenderJobResult { 2, parsed.error, {} }
                                        : runRenderJob (parsed.options, out, err, monitor);

    if (result.succeeded())
        return 0;

    err << "hestrel-render: error: " << result.error << std::endl;
    return result.exitCode;
}
