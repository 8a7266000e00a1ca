// Hestrel Studio against hestrel-render on one session: the wall time of a render started from
// the window (Render clicked until the window shows the outcome) and of the same render by the
// command line, run after run in turn, and how late a 10 ms timer on the window's message thread
// came at worst while the window rendered. Run by benchmarks/studio-benchmark.sh under Xvfb.
//
//   hestrel_studio_benchmark --tool=hestrel-render --plugin=Hestrel.vst3 --work=DIR --runs=N FILE...

#include <studio/StudioComponent.h>

#include <HestrelPalette.h>

#include <algorithm>
#include <iostream>

namespace
{
    struct Settings
    {
        juce::File tool, plugin, work;
        int runs = 3;
        juce::StringArray files;
    };

    double now()    { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    /** Records the longest delay of a 10 ms timer on the message thread beyond its period, and
        when it ended (seconds after the watch began), which tells the render's stages apart.
    */
    class StallWatch  : private juce::Timer
    {
    public:
        StallWatch()     { start = last = now(); startTimer (10); }
        ~StallWatch() override    { stopTimer(); }

        double getLongestStallMs() const noexcept    { return longest * 1000.0; }
        double getLongestStallEnd() const noexcept   { return longestEnd; }

    private:
        double start, last, longest = 0.0, longestEnd = 0.0;

        void timerCallback() override
        {
            const auto t = now();

            if (t - last - 0.010 > longest)
            {
                longest = t - last - 0.010;
                longestEnd = t - start;
            }

            last = t;
        }
    };

    /** The window's render of the podcast preset into a fresh folder: seconds, and the longest stall. */
    std::pair<double, double> renderFromWindow (const Settings& settings)
    {
        const auto output = settings.work.getChildFile ("studio-out");
        output.deleteRecursively();

        juce::PropertiesFile properties (settings.work.getChildFile ("studio.settings"), juce::PropertiesFile::Options());
        properties.setValue ("outputFolder", output.getFullPathName());

        juce::DocumentWindow window ("Hestrel Studio", BColors::bg, 0);
        auto* studio = new StudioComponent (properties, settings.plugin);
        window.setContentOwned (studio, true);
        window.setVisible (true);
        studio->addTracks (settings.files);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        const StallWatch watch;
        const auto start = now();
        studio->render();

        // Until the window shows the outcome (the plot, the summary, the player).
        auto* status = dynamic_cast<juce::Label*> (studio->findChildWithID ("status"));

        while (studio->isBusy() || ! status->getText().startsWith ("Done"))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        const auto seconds = now() - start;
        const auto stall = watch.getLongestStallMs();
        std::cout << "  the window's longest stall ended " << watch.getLongestStallEnd() << " s into its " << seconds << " s render" << std::endl;
        output.deleteRecursively();
        return { seconds, stall };
    }

    /** The same render by hestrel-render: seconds. */
    double renderFromCommandLine (const Settings& settings)
    {
        const auto output = settings.work.getChildFile ("cli-out");
        output.deleteRecursively();
        output.createDirectory();

        juce::StringArray command { settings.tool.getFullPathName(), "--plugin", settings.plugin.getFullPathName(), "--auto",
                                    "--mix", output.getChildFile ("mix.wav").getFullPathName(), "--balance", "--loudness", "-16",
                                    "--true-peak", "-1", "--out", output.getFullPathName() };
        command.addArray (settings.files);

        juce::ChildProcess process;
        const auto start = now();

        if (! process.start (command, 0) || ! process.waitForProcessToFinish (-1) || process.getExitCode() != 0)
        {
            std::cerr << "hestrel-render failed" << std::endl;
            std::exit (1);
        }

        const auto seconds = now() - start;
        output.deleteRecursively();
        return seconds;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    juce::String spread (const std::vector<double>& values, int decimals)
    {
        const auto [lowest, highest] = std::minmax_element (values.begin(), values.end());
        return juce::String (median (values), decimals) + " (" + juce::String (*lowest, decimals) + "-" + juce::String (*highest, decimals) + ")";
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Settings settings;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--tool="))         settings.tool = juce::File (argument.fromFirstOccurrenceOf ("=", false, false));
        else if (argument.startsWith ("--plugin="))  settings.plugin = juce::File (argument.fromFirstOccurrenceOf ("=", false, false));
        else if (argument.startsWith ("--work="))    settings.work = juce::File (argument.fromFirstOccurrenceOf ("=", false, false));
        else if (argument.startsWith ("--runs="))    settings.runs = argument.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else                                         settings.files.add (argument);
    }

    if (! settings.tool.existsAsFile() || ! settings.plugin.isDirectory() || settings.work == juce::File() || settings.files.isEmpty() || settings.runs < 1)
    {
        std::cerr << "usage: hestrel_studio_benchmark --tool=hestrel-render --plugin=Hestrel.vst3 --work=DIR [--runs=N] FILE..." << std::endl;
        return 2;
    }

    settings.work.createDirectory();
    std::vector<double> window, commandLine, ratios, stalls;

    // In turn, the order swapped every run, so that drift in the machine's load falls on both.
    for (int run = 0; run < settings.runs; ++run)
    {
        double windowSeconds = 0.0, commandLineSeconds = 0.0, stall = 0.0;

        if (run % 2 == 0)
        {
            std::tie (windowSeconds, stall) = renderFromWindow (settings);
            commandLineSeconds = renderFromCommandLine (settings);
        }
        else
        {
            commandLineSeconds = renderFromCommandLine (settings);
            std::tie (windowSeconds, stall) = renderFromWindow (settings);
        }

        window.push_back (windowSeconds);
        commandLine.push_back (commandLineSeconds);
        ratios.push_back (windowSeconds / commandLineSeconds);
        stalls.push_back (stall);
        std::cerr << "run " << run + 1 << ": window " << windowSeconds << " s, hestrel-render " << commandLineSeconds
                  << " s, longest stall " << stall << " ms" << std::endl;
    }

    std::cout << "| runs | window (s), median (min-max) | hestrel-render (s), median (min-max) | window / hestrel-render, median (min-max) | longest message-thread stall (ms), median (min-max) |\n"
              << "| ---: | ---: | ---: | ---: | ---: |\n"
              << "| " << settings.runs << " | " << spread (window, 1) << " | " << spread (commandLine, 1) << " | "
              << spread (ratios, 3) << " | " << spread (stalls, 1) << " |" << std::endl;
    return 0;
}
