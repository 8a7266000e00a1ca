/*
 * Reads and replaces the plug-in's state blob inside the Turtle text that JUCE's LV2 host saves
 * for an instance. Both functions fetch the whole state as text and find the StateString literal
 * between its quotes. getBlob() decodes that base64 text, and setBlob() splices in new base64 text
 * and restores the edited state. Everything else in the Turtle stays as saved.
 */
#include "Lv2State.h"

#include <HestrelIdentity.h>

namespace
{
    /** Where the StateString literal's text starts and ends in a saved state, or -1s. */
    juce::Range<int> findStateText (const juce::String& turtle)
    {
        // Matches the end of the property's full IRI, so the text found is the StateString
        // property itself.
        const auto property = turtle.indexOf (juce::String (hestrelLv2Uri) + ":StateString>");

        if (property < 0)
            return { -1, -1 };

        const auto open = turtle.indexOfChar (property, '"');
        const auto close = open >= 0 ? turtle.indexOfChar (open + 1, '"') : -1;
        // The literal ends at the next quote, since base64 text contains no '"'. Without both
        // quotes the range is (-1, -1).
        return close > open ? juce::Range<int> (open + 1, close) : juce::Range<int> (-1, -1);
    }

    juce::String getTurtle (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        // JUCE's LV2 host gives the state as Turtle text, so the bytes are read as a string.
        return state.toString();
    }
}

juce::MemoryBlock HestrelHost::Lv2State::getBlob (juce::AudioPluginInstance& instance)
{
    const auto turtle = getTurtle (instance);
    const auto text = findStateText (turtle);
    juce::MemoryBlock blob;

    if (text.getStart() >= 0)
        blob.fromBase64Encoding (turtle.substring (text.getStart(), text.getEnd()));

    return blob;
}

void HestrelHost::Lv2State::setBlob (juce::AudioPluginInstance& instance, const juce::MemoryBlock& blob)
{
    const auto turtle = getTurtle (instance);
    const auto text = findStateText (turtle);

    // When the state has no StateString property, nothing is restored.
    if (text.getStart() < 0)
        return;

    const auto replaced = turtle.replaceSection (text.getStart(), text.getLength(), blob.toBase64Encoding());
    // The length passed is the UTF-8 byte count, not the character count.
    instance.setStateInformation (replaced.toRawUTF8(), (int) replaced.getNumBytesAsUTF8());
}
