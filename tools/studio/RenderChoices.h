#pragma once

#include "ChoiceToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

/** A loudness preset: its name in the menu and its target (LUFS); custom ones take a number. */
struct LoudnessPreset
{
    juce::String name;
    double targetLufs;
};

/**
    What the render does, with defaults a podcaster can keep: clean automatically, write a mix
    (name and format), balance the talkers, bring the mix to a loudness under a true-peak
    ceiling, and where the outputs go. Turns them into hestrel-render's arguments, so the
    window asks the engine exactly what the command line would.
*/
class RenderChoices  : public juce::Component
{
public:
    RenderChoices();

    /** The menu's loudness presets after "Off": podcast stereo, podcast mono, broadcast. */
    static const std::vector<LoudnessPreset>& getLoudnessPresets();

    /** Called whenever a choice changes. */
    std::function<void()> onChange;

    /** Called when Enter is pressed in one of the boxes: the window renders. */
    std::function<void()> onEnter;

    /** The arguments for these choices, without the inputs: --auto, --mix, --balance or --level, --loudness, --true-peak, --out. */
    juce::StringArray getArguments() const;

    /** What stops these choices from making a command line, in one line, or nothing. */
    juce::String describeProblem() const;

    /** Where the outputs go. */
    juce::File getOutputFolder() const    { return outputFolder; }
    void setOutputFolder (const juce::File& folder);

    /** Picks the loudness menu's item: 0 Off, 1 to 3 the presets, 4 a number of one's own. */
    void selectLoudness (int item);

    /** Restores the choices from the settings file, and keeps them there. */
    void restoreFrom (const juce::PropertiesFile& settings);
    void saveTo (juce::PropertiesFile& settings) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ChoiceToggle cleanToggle { "Clean automatically" }, mixToggle { "Write a mix" }, balanceToggle { "Balance talkers" },
                 levelToggle { "Level each talker over time" };
    juce::TextEditor mixName, customLoudness, truePeak;
    juce::ComboBox mixFormat, loudness;
    juce::Label loudnessLabel { {}, "Loudness" }, customLabel { {}, "LUFS" },
                truePeakLabel { {}, "True-peak ceiling (dBTP)" }, folderLabel { {}, "Output folder" }, folderPath;
    juce::TextButton folderButton { "Choose..." };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File outputFolder;

    void changed();
    void updateEnablement();
    void chooseFolder();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderChoices)
};
