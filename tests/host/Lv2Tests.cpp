// What an LV2 host reads from Hestrel.lv2: the plug-in's URI and description in the bundle's
// Turtle files, then the instance as JUCE's LV2 host presents it.

#include "HostedPlugin.h"

#include <HestrelBundle.h>
#include <HostedInstances.h>
#include <HostedParameters.h>
#include <HestrelIdentity.h>

#include <gtest/gtest.h>

namespace
{
    // Reads a file at the top of the bundle as text; the tests search it with contains and indexOf
    // rather than parsing the Turtle, so spaces, tabs and newlines in the expected strings must
    // match the file exactly.
    juce::String readBundleFile (const char* name)
    {
        return HostedPlugin::bundle().getChildFile (name).loadFileAsString();
    }
}

TEST (Lv2Bundle, ManifestNamesThePluginByItsUri)
{
    // The URI is the plug-in's identity in every saved session: it must never change.
    EXPECT_STREQ (hestrelLv2Uri, "https://velmoraaudio.com/plugins/hestrel");

    const auto manifest = readBundleFile ("manifest.ttl");
    // The subject line is matched with its newline and tab, so the URI must open the plug-in's
    // block in exactly this layout.
    EXPECT_TRUE (manifest.contains ("<" + juce::String (hestrelLv2Uri) + ">\n\ta lv2:Plugin ;")) << manifest;
    // The binary named in the manifest must be the library the host library finds in the bundle,
    // and the next check requires that file to exist.
    EXPECT_TRUE (manifest.contains ("lv2:binary <" + HestrelHost::getBundleLibrary (HostedPlugin::bundle()).getFileName() + ">"));
    EXPECT_TRUE (HestrelHost::getBundleLibrary (HostedPlugin::bundle()).existsAsFile());

    const auto dsp = readBundleFile ("dsp.ttl");
    // The plug: prefix is the URI followed by a colon, so parameter subjects such as the plug:
    // blocks checked below resolve under the plug-in's URI.
    EXPECT_TRUE (dsp.contains ("@prefix plug:  <" + juce::String (hestrelLv2Uri) + ":> ."));
    EXPECT_TRUE (dsp.contains ("<" + juce::String (hestrelLv2Uri) + ">\n\tui:ui <" + juce::String (hestrelLv2Uri) + ":UI> ;\n"
                               "\ta lv2:Plugin , doap:Project ;\n\tdoap:name \"Hestrel\" ;"));
    // HESTREL_PROJECT_VERSION is pasted in by string literal concatenation, so the revision in
    // dsp.ttl must equal the build's version.
    EXPECT_TRUE (dsp.contains ("doap:revision \"" HESTREL_PROJECT_VERSION "\""));
}

TEST (Lv2Bundle, DescriptionListsTheSixParametersInOrderWithTheirRanges)
{
    const auto dsp = readBundleFile ("dsp.ttl");

    // Numbers are written as dsp.ttl spells them, such as "0.5" for the smoothing minimum and
    // "-12" for the bleed rejection default; the same value formatted differently fails the match.
    const struct { const char* id; const char* name; const char* defaultValue; const char* minimum; const char* maximum; } expected[] = {
        { ParameterIDs::rmsWindow,   "RMS Window",      "300", "10",  "1000" },
        { ParameterIDs::bleedReject, "Bleed Rejection", "-12", "-30", "-3" },
        { ParameterIDs::threshold,   "Noise Floor",     "-60", "-80", "0" },
        { ParameterIDs::smoothing,   "Smoothing",       "5",   "0.5", "100" },
        { ParameterIDs::weight,      "Weight",          "100", "0",   "200" },
        { ParameterIDs::maxAtten,    "Max Attenuation", "-60", "-60", "0" },
    };

    // Rows are compared with hestrelParameters by index, so the counts must match before the loop
    // reads both.
    ASSERT_EQ (std::size (expected), hestrelParameters.size());
    // Each block must be found after the previous one. Starting at -1 lets the first block sit
    // anywhere, and a missing block, where indexOf gives -1, always fails because -1 is never
    // greater than the previous position.
    int previous = -1;

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        EXPECT_STREQ (e.id, hestrelParameters[i].parameterID);

        // One parameter's whole Turtle block, from subject to final full stop; the first row, for
        // example, ends in lv2:default 300 ; lv2:minimum 10 ; lv2:maximum 1000 .
        const auto block = juce::String ("plug:") + e.id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + e.name
                         + "\" ;\n\trdfs:range atom:Float ;\n\tlv2:default " + e.defaultValue
                         + " ;\n\tlv2:minimum " + e.minimum + " ;\n\tlv2:maximum " + e.maximum + " .";
        const auto at = dsp.indexOf (block);
        EXPECT_GT (at, previous) << block;
        previous = at;
    }
}

TEST (Lv2Instance, ScanShowsOneEffectByItsUri)
{
    // An LV2 host identifies the plug-in by its URI, so fileOrIdentifier is compared with the URI,
    // not a file path.
    const auto description = HostedPlugin::describe();

    EXPECT_EQ (description.name, "Hestrel");
    EXPECT_EQ (description.manufacturerName, "VelmoraAudio");
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.fileOrIdentifier, hestrelLv2Uri);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (Lv2Instance, SixParametersWithTheirDefaultsThenTheBypass)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    // JUCE's LV2 host lists the parameters by URI (the bundle keeps the plug-in's order, tested
    // above) and shows plain numbers, without the plug-in's units.
    const auto& parameters = instance->getParameters();
    // Seven entries: the six plug-in parameters and the bypass, which is checked after the loop.
    ASSERT_EQ (parameters.size(), 7);
    // Defaults as the host shows them, in hestrelParameters order; they are the same values as the
    // lv2:default entries tested above.
    const char* texts[] = { "300", "-12", "-60", "5", "100", "-60" };

    for (size_t i = 0; i < hestrelParameters.size(); ++i)
    {
        auto* parameter = HestrelHost::findParameter (*instance, hestrelParameters[i].parameterID);
        ASSERT_NE (parameter, nullptr) << hestrelParameters[i].parameterID;
        // The ID the host builds is "des:", the plug-in URI, a colon and the plug-in's own
        // parameter ID.
        EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter)->getParameterID(),
                   "des:https://velmoraaudio.com/plugins/hestrel:" + juce::String (hestrelParameters[i].parameterID));
        // A limit of 100 characters lets the full display name through for comparison.
        EXPECT_EQ (parameter->getName (100), hestrelParameters[i].displayName);
        EXPECT_EQ (parameter->getCurrentValueAsText(), texts[i]) << hestrelParameters[i].displayName;
    }

    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_TRUE (parameters.contains (instance->getBypassParameter()));
    HostedPlugin::expectPlainEffect (*instance);
}

TEST (Lv2Instance, StereoPortsOnlyAndAMonoTrackThroughBoth)
{
    auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    // JUCE's LV2 wrapper gives the plug-in the fixed ports of its default layout.
    using Set = juce::AudioChannelSet;
    // Each row gives a name, the input set, the output set and whether the instance must accept
    // that layout; only stereo to stereo is accepted.
    HostedPlugin::expectLayouts (*instance, {
        { "stereo to stereo",  Set::stereo(),        Set::stereo(),        true },
        { "mono to mono",      Set::mono(),          Set::mono(),          false },
        { "mono to stereo",    Set::mono(),          Set::stereo(),        false },
        { "5.1 to 5.1",        Set::create5point1(), Set::create5point1(), false },
    });

    // The host library puts a mono track on both ports instead.
    EXPECT_TRUE (HestrelHost::setChannelLayout (*instance, 1).wasOk());
    // After the mono request both sides still report two channels, the fixed stereo ports.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}
