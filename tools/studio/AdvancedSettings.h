#pragma once

#include <HestrelIdentity.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/**
    The plug-in's six settings, for every track or for one, on knobs that read as the plug-in's
    own (caption, range, steps and value text from the parameter table): what hestrel-render's
    --set and --set-track do. A setting given for a track wins over the one for every track; a
    knob never moved leaves the engine's choice (--auto's, or the plug-in's default).
*/
class AdvancedSettings  : public juce::Component
{
public:
    AdvancedSettings();

    /** The tracks that settings can be given for, by name; settings of tracks no longer there are dropped. */
    void setTracks (const juce::StringArray& trackNames);

    /** The engine's arguments for what was set: --set ID=VALUE, then --set-track N:ID=VALUE. */
    juce::StringArray getArguments() const;

    /** Shows the settings of every track (0) or of track n (1 and up). */
    void selectScope (int scope);

    /** Gives a setting, as turning its knob does. */
    void setValue (const juce::String& parameterID, float value);

    /** Forgets what was set for the shown scope. */
    void resetScope();

    /** A value as the plug-in's value box shows it ("300 ms", "-12.5 dB", "-inf dB"). */
    static juce::String formatValue (const ParameterDefinition& parameter, double value);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Knob
    {
        const ParameterDefinition* parameter = nullptr;
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
        juce::Label caption;
    };

    juce::ComboBox scope;
    juce::Label scopeLabel { {}, "Settings for" };
    juce::TextButton resetButton { "Reset these" };
    std::array<Knob, hestrelParameters.size()> knobs;
    juce::StringArray tracks;

    /** Per scope ("" for every track, else the track's name): the values given, by parameter ID. */
    std::map<juce::String, std::map<juce::String, float>> values;

    juce::String getScopeKey() const;
    void showScope();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedSettings)
};
