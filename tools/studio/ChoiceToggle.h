#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle that leaves Enter to the window, where it renders; Space and clicks still toggle it. */
class ChoiceToggle  : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    bool keyPressed (const juce::KeyPress& key) override
    {
        return key != juce::KeyPress::returnKey && juce::ToggleButton::keyPressed (key);
    }
};
