#pragma once

#include <juce_core/juce_core.h>

/** What the tests get from CTest: the built hestrel-render and bundle, the demo session's script, and where to keep the screenshot. */
struct StudioTestPaths
{
    static juce::File tool, plugin, demoScript, screenshot;
};
