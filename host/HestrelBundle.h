#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Finding, checking and scanning a Hestrel bundle (Hestrel.vst3 or Hestrel.lv2), as a host
    does before it creates instances.
*/
namespace HestrelHost
{
    /** The plug-in formats that Hestrel is built in. */
    enum class Format
    {
        vst3,
        lv2
    };

    /** The bundle's format, from its extension: ".lv2" is LV2, anything else VST3. */
    Format getBundleFormat (const juce::File& bundle);

    /** The format of a plug-in that JUCE's scan described. */
    Format getDescribedFormat (const juce::PluginDescription&);

    /** "VST3" or "LV2", for messages. */
    juce::String getFormatName (Format);

    /** JUCE's hosting of a format, one for the whole process (used on the message thread). */
    juce::AudioPluginFormat& getFormat (Format);

    /** Where the plug-in is looked for when no bundle is named: ~/.vst3, then where the Debian
        package installs it (/usr/lib/vst3), then the bundle that this build tree makes. The
        first that exists, or the first one. On Windows the one place hosts install to,
        C:\Program Files\Common Files\VST3.
    */
    juce::File findDefaultBundle();

    /** The bundle's shared library: for a VST3, Contents/<machine>-linux/<name>.so, found
        through the machine's architecture as JUCE's VST3 host does, or Contents/x86_64-win/<name>.vst3
        on 64-bit Windows; for an LV2, the binary that its manifest names. Empty where that does
        not apply.
    */
    juce::File getBundleLibrary (const juce::File& bundle);

    /** Checks that the bundle's library opens and offers its format's entry point (and, for an
        LV2, that the bundle has a manifest), so that a broken bundle gets a message of its own
        (with the system's reason) instead of a scan that finds nothing.
    */
    juce::Result checkBundleLibrary (const juce::File& bundle);

    /** The plug-ins that JUCE's scan finds in the bundle (one for a good Hestrel bundle). An LV2
        bundle is scanned with its directory added to JUCE's LV2 search path.
    */
    juce::OwnedArray<juce::PluginDescription> scanBundle (const juce::File& bundle);

    /** The libraries of the bundle library's file name that this process has loaded now,
        wherever they come from (the bundle's own among them): where the plug-in's code runs.
        Empty where that cannot be told (only Linux can).
    */
    juce::StringArray findLoadedCopies (const juce::File& bundle);

    /** Fails when this process has loaded another library of the bundle library's name than
        the bundle's own: the plug-in's code then runs from there. JUCE's LV2 host reads ~/.lv2,
        /usr/lib/lv2 and /usr/local/lib/lv2 before any other folder, and of two bundles with the
        same URI it keeps the first: a Hestrel.lv2 installed there shadows every other one.
    */
    juce::Result checkLoadedFromBundle (const juce::File& bundle);
}
