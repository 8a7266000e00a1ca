/*
 * Reads a demo session's recorded tracks and, for each one, the cleaned render from one render
 * directory (or two with --auto). It measures the gain each render applied against the recording
 * and prints the quality report to stdout. Any usage error, read failure or thrown exception
 * prints one "hestrel-report: error:" line to stderr and exits with 1.
 */
#include <measure/AudioTracks.h>
#include <measure/AppliedGainMeter.h>
#include <report/QualityReport.h>
#include <report/SessionComponents.h>

#include <exception>
#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "hestrel-report: error: " << message << std::endl;
        return 1;
    }

    /** hestrel-report SESSION_DIR RENDER_DIR [--auto AUTO_RENDER_DIR]: the quality report of a demo
        session rendered by hestrel-render into RENDER_DIR (and with --auto into AUTO_RENDER_DIR).
    */
    int runReport (int argc, char* argv[])
    {
        // Accepts exactly two positional arguments, or four when the third is "--auto"; three
        // arguments, or four without "--auto", get the usage line.
        if (! (argc == 3 || (argc == 5 && juce::String (argv[3]) == "--auto")))
            return fail ("usage: hestrel-report SESSION_DIR RENDER_DIR [--auto AUTO_RENDER_DIR]");

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto sessionDirectory = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));

        DemoSession session;

        if (const auto read = readDemoSession (sessionDirectory, session); read.failed())
            return fail (read.getErrorMessage());

        // renders[r] pairs with renderDirectories[r]: index 0 is the plain render and index 1,
        // when present, the --auto render.
        std::vector<RenderedGains> renders { { "Hestrel", {} } };
        juce::Array<juce::File> renderDirectories { cwd.getChildFile (juce::String::fromUTF8 (argv[2])) };

        if (argc == 5)
        {
            renders.push_back ({ "Hestrel --auto", {} });
            renderDirectories.add (cwd.getChildFile (juce::String::fromUTF8 (argv[4])));
        }

        AudioTrackReader reader;

        for (size_t m = 0; m < session.mics.size(); ++m)
        {
            AudioTrack recorded;
            const auto& input = session.trackFiles[(int) m];

            if (const auto read = reader.read (input, recorded); read.failed())
                return fail (read.getErrorMessage());

            for (size_t r = 0; r < renders.size(); ++r)
            {
                AudioTrack rendered;

                // The render's track is looked up by the recorded file's name without its
                // extension, inside that render's directory.
                if (const auto read = reader.read (getCleanedFile (renderDirectories[(int) r], input.getFileNameWithoutExtension()), rendered); read.failed())
                    return fail (read.getErrorMessage());

                // Gains are pushed in mic order, so each render's gains line up with session.mics
                // when the report is built.
                renders[r].gains.push_back (measureAppliedGain (recorded.audio, rendered.audio));
            }
        }

        std::cout << formatQualityReport (buildQualityReport (session.mics, renders)) << std::flush;
        return 0;
    }
}

int main (int argc, char* argv[])
{
    try
    {
        return runReport (argc, argv);
    }
    catch (const std::exception& e)
    {
        // Exceptions end the same way as other failures: one error line and exit code 1.
        return fail (juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        return fail ("an unexpected failure");
    }
}
