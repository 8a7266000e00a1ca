/*
 * Starts JUCE's GUI support and GoogleTest, installs the assertion and crash hooks, and reads the
 * tool and plugin paths into RenderTestPaths before running every test.
 */
#include "RenderTestSupport.h"

#include <CrashReport.h>
#include <JuceAssertionWatch.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <iostream>

/** Runs the render tests: hestrel_render_tests [gtest flags] --tool=PATH --plugin=PATH.vst3 */
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    JuceAssertionWatch::install();
    CrashReport::install();

    // What GoogleTest left: --tool=PATH and --plugin=PATH, relative to the working directory.
    const juce::ArgumentList arguments (argc, argv);

    // InitGoogleTest has already stripped its own flags from argc and argv, so only the tool and
    // plugin options are left to be read.
    if (const auto tool = arguments.getValueForOption ("--tool"); tool.isNotEmpty())
        RenderTestPaths::tool = juce::File::getCurrentWorkingDirectory().getChildFile (tool);

    if (const auto plugin = arguments.getValueForOption ("--plugin"); plugin.isNotEmpty())
        RenderTestPaths::plugin = juce::File::getCurrentWorkingDirectory().getChildFile (plugin);

    // The plugin is a .vst3 bundle, hence a directory check rather than a file check; exit code 2
    // reports bad usage without running any test.
    if (! RenderTestPaths::tool.existsAsFile() || ! RenderTestPaths::plugin.isDirectory())
    {
        std::cerr << "usage: hestrel_render_tests --tool=PATH/hestrel-render --plugin=PATH/Hestrel.vst3" << std::endl;
        return 2;
    }

    return RUN_ALL_TESTS();
}
