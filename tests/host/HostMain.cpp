#include "HostedPlugin.h"

#include <HestrelBundle.h>
#include <CrashReport.h>
#include <JuceAssertionWatch.h>

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    /** Tests of the VST3 interfaces, and of what JUCE's VST3 host shows (the plug-in's own value
        texts, its mono layout); the Lv2 suites test an LV2 bundle's own.
    */
    constexpr const char* vst3OnlyTests = "Factory.*:ComponentState.*:Vst3Lifecycle.*:Controller.*:"
                                          "HostedInstance.ComponentStateIsTheBlobThenTheWrapperTrailer:"
                                          "HostedInstance.SixParametersInOrderThenTheBypass:"
                                          "HostedInstance.OnlyMatchingMonoOrStereoLayouts";
    constexpr const char* lv2OnlyTests = "Lv2*";

    /** Leaves out the other format's tests (and the tests of both formats when the other bundle is missing). */
    void filterByFormat()
    {
        const auto isLv2 = HestrelHost::getBundleFormat (HostedPlugin::bundle()) == HestrelHost::Format::lv2;
        juce::String filter (::testing::GTEST_FLAG (filter));

        if (! filter.contains ("-"))
            filter << "-";
        else
            filter << ":";

        filter << (isLv2 ? vst3OnlyTests : lv2OnlyTests);

        if (! HostedPlugin::otherBundle().isDirectory())
            filter << ":BothFormats.*";

        ::testing::GTEST_FLAG (filter) = filter.toStdString();
    }
}

// The message thread is this one: hosts create, restore and destroy instances there.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    JuceAssertionWatch::install();
    CrashReport::install();

    // What GoogleTest left: --plugin=PATH and --other-format=PATH, relative to the working directory.
    const juce::ArgumentList arguments (argc, argv);

    if (const auto plugin = arguments.getValueForOption ("--plugin"); plugin.isNotEmpty())
        HostedPlugin::bundle() = juce::File::getCurrentWorkingDirectory().getChildFile (plugin);

    if (const auto otherFormat = arguments.getValueForOption ("--other-format"); otherFormat.isNotEmpty())
        HostedPlugin::otherBundle() = juce::File::getCurrentWorkingDirectory().getChildFile (otherFormat);

    if (! HostedPlugin::bundle().isDirectory())
    {
        std::cerr << "hestrel_host_tests: no plug-in bundle at '" << HostedPlugin::bundle().getFullPathName()
                  << "' (pass --plugin=PATH/Hestrel.vst3 or PATH/Hestrel.lv2)" << std::endl;
        return 2;
    }

    filterByFormat();

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    // Which copy of the plug-in the tests ran: a host may load another bundle than the one named.
    std::cout << "hestrel_host_tests: the plug-in ran from "
              << HostedPlugin::librariesRun().joinIntoString (", ") << std::endl;

    return result;
}
