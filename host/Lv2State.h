#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's state blob inside the LV2 state of an instance hosted by JUCE's LV2 host.

    JUCE's LV2 wrapper stores the blob that the processor saves as base64 text (JUCE's own
    MemoryBlock form) in one property, <plug-in URI>:StateString; JUCE's LV2 host saves and
    restores the whole LV2 state as Turtle text.
*/
namespace HestrelHost::Lv2State
{
    /** The blob in the instance's saved state; empty when the state has none. */
    juce::MemoryBlock getBlob (juce::AudioPluginInstance&);

    /** Restores the instance's saved state with its blob replaced by this one. */
    void setBlob (juce::AudioPluginInstance&, const juce::MemoryBlock& blob);
}
