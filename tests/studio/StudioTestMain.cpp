/*
 * Runs the studio tests. Arguments with a known prefix set the matching StudioTestPaths file, and
 * the watchers are installed before the GUI runtime starts.
 */
#include "StudioTestPaths.h"

#include <CrashReport.h>
#include <JuceAssertionWatch.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

juce::File StudioTestPaths::tool, StudioTestPaths::plugin, StudioTestPaths::demoScript, StudioTestPaths::screenshot;

// --tool=hestrel-render --plugin=Hestrel.vst3 --demo-script=make-demo-session.sh --screenshot=PATH
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // InitGoogleTest has already removed its own flags from argv.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        // An argument that matches no prefix is ignored. A repeated prefix keeps the last value,
        // and unset paths stay as an empty juce::File.
        for (auto [prefix, file] : { std::pair { "--tool=", &StudioTestPaths::tool }, std::pair { "--plugin=", &StudioTestPaths::plugin },
                                     std::pair { "--demo-script=", &StudioTestPaths::demoScript }, std::pair { "--screenshot=", &StudioTestPaths::screenshot } })
            if (argument.startsWith (prefix))
                *file = juce::File (argument.fromFirstOccurrenceOf (prefix, false, false));
    }

    JuceAssertionWatch::install();
    CrashReport::install();
    // Kept alive through RUN_ALL_TESTS, because the tests open windows and pump the message loop.
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
