#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's palette and type for the whole window: dark panels, cyan accents, bright text. */
class StudioLook  : public juce::LookAndFeel_V4
{
public:
    StudioLook();

    /** The type of headings, labels and values, as in the plug-in's window. */
    static juce::Font headingFont()    { return juce::Font (15.0f, juce::Font::bold); }
    static juce::Font labelFont()      { return juce::Font (13.0f, juce::Font::plain); }
    static juce::Font monoFont()       { return juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain); }

    /** Draws a titled panel behind a group of controls. */
    static void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);
};
