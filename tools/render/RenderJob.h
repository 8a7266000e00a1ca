#pragma once

#include "RenderJobMonitor.h"
#include "RenderOptions.h"

#include <iosfwd>

/** How a render job ended. */
struct RenderJobResult
{
    /** The process's exit code: 0 on success, 1 on an error, 2 on a bad command line, or the
        monitor's stopped exit code when it was stopped.
    */
    int exitCode = 0;

    /** What went wrong, in one line (without the program's name); empty on success. */
    juce::String error;

    /** Set when the job refused to start because this output exists and force was not given:
        the caller may ask the user and run again with force.
    */
    juce::File existingOutput;

    /** Whether the job did all it was asked. */
    bool succeeded() const noexcept    { return exitCode == 0; }
};

/**
    The whole of a render, in stages: check the destinations, open the inputs, host one Hestrel
    instance per track, render the session round robin block by block while measuring the
    gains, write the cleaned files, the mix, gains.csv and gains.png to temporary files, move them
    into place only when all are complete, then summarise per track on out (warnings on err).
    A failure, or a stop the monitor asks for, at any point leaves the disk as it was.

    Runs on any thread, with a juce::ScopedJuceInitialiser_GUI alive; the monitor runs the
    hosting on the message thread.
*/
RenderJobResult runRenderJob (const RenderOptions& options, std::ostream& out, std::ostream& err,
                              RenderJobMonitor& monitor);

/**
    hestrel-render: reads the command line, then runs the job with a progress bar on a
    terminal, stopping cleanly on SIGINT, SIGTERM or SIGHUP; a failure ends in one line on err.

    Must run on the message thread, with a juce::ScopedJuceInitialiser_GUI alive.
    Returns the process's exit code: 0 on success, 1 on an error, 2 on a bad command line,
    128 + the signal's number when interrupted.
*/
int runRenderJob (const juce::StringArray& arguments, const juce::File& workingDirectory,
                  std::ostream& out, std::ostream& err);
