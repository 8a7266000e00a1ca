/*
 * Edits the engine's per-parameter settings on rotary knobs, for every track or for one track, and
 * turns them into command-line arguments. The values map is the one store: moving a knob writes
 * under the selected scope's key, showScope reads it back into the knobs without notification, and
 * getArguments serialises it. A knob shows its own scope's value, else (for a track) the
 * every-track value, else the parameter default. setTracks rebuilds the scope menu and drops the
 * settings of tracks whose names are gone.
 */
#include "AdvancedSettings.h"

#include "StudioLook.h"

#include <HestrelPalette.h>

namespace
{
    // Starts at 1 because a ComboBox item ID of 0 means no selection.
    constexpr int everyTrackItem = 1;   // the scope menu's first item; track n is item n + 1

    /** The value as the engine reads it back: enough decimals for every parameter's step. */
    juce::String asArgument (float value)
    {
        return juce::String (value, 2);
    }
}

AdvancedSettings::AdvancedSettings()
{
    scope.setComponentID ("settingsScope");
    scope.setTitle ("Settings for");
    scope.onChange = [this] { showScope(); };
    addAndMakeVisible (scope);
    scopeLabel.setFont (StudioLook::labelFont());
    addAndMakeVisible (scopeLabel);

    resetButton.setComponentID ("resetSettings");
    resetButton.onClick = [this] { resetScope(); };
    addAndMakeVisible (resetButton);

    // knobs is sized from hestrelParameters, so knob i edits parameter i.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        const auto& parameter = hestrelParameters[i];
        knob.parameter = &parameter;

        knob.slider.setComponentID (parameter.parameterID);
        knob.slider.setTitle (parameter.displayName);
        knob.slider.setRange (parameter.minimum, parameter.maximum, parameter.interval);
        knob.slider.setSkewFactor (parameter.skew);
        // Double-clicking returns to the default through onValueChange, so the default is then
        // stored as a given value.
        knob.slider.setDoubleClickReturnValue (true, parameter.defaultValue);
        knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
        knob.slider.setColour (juce::Slider::rotarySliderFillColourId, getKnobColour (parameter.knobColour));
        knob.slider.setColour (juce::Slider::rotarySliderOutlineColourId, BColors::knobTrack);
        knob.slider.setColour (juce::Slider::thumbColourId, BColors::textBright);
        knob.slider.setColour (juce::Slider::textBoxTextColourId, BColors::textBright);
        knob.slider.setColour (juce::Slider::textBoxBackgroundColourId, BColors::valueBg);
        knob.slider.setColour (juce::Slider::textBoxOutlineColourId, BColors::valueBorder);
        knob.slider.textFromValueFunction = [&parameter] (double value) { return formatValue (parameter, value); };
        knob.slider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
        // Every value change is recorded under the scope selected at that moment; showScope sets
        // knobs without notification, so showing a scope records nothing.
        knob.slider.onValueChange = [this, &knob] { values[getScopeKey()][knob.parameter->parameterID] = (float) knob.slider.getValue(); };
        addAndMakeVisible (knob.slider);

        knob.caption.setText (parameter.knobCaption, juce::dontSendNotification);
        knob.caption.setJustificationType (juce::Justification::centred);
        knob.caption.setFont (juce::Font (12.0f, juce::Font::plain));
        knob.caption.setColour (juce::Label::textColourId, BColors::textDim);
        addAndMakeVisible (knob.caption);
    }

    // Builds the menu with only "Every track" and shows the defaults.
    setTracks ({});
    setSize (420, 420);
}

juce::String AdvancedSettings::formatValue (const ParameterDefinition& parameter, double value)
{
    // Values at or below the optional limit print as minus infinity with the unit.
    if (parameter.text.minusInfinityAtOrBelow && value <= *parameter.text.minusInfinityAtOrBelow)
        return juce::String ("-inf") + parameter.text.unit;

    // As the plug-in's value box: one decimal, or a whole number cut towards zero.
    const auto number = parameter.text.decimals == 0 ? juce::String ((int) value) : juce::String (value, parameter.text.decimals);
    // With no decimals, 299.9 becomes "299" before the unit is appended.
    return number + parameter.text.unit;
}

void AdvancedSettings::setTracks (const juce::StringArray& trackNames)
{
    tracks = trackNames;

    // Settings are kept by track name: a track that moved keeps them and a renamed one loses them;
    // the every-track entry (empty key) always stays.
    for (auto it = values.begin(); it != values.end();)
        it = (it->first.isEmpty() || tracks.contains (it->first)) ? std::next (it) : values.erase (it);

    scope.clear (juce::dontSendNotification);
    scope.addItem ("Every track", everyTrackItem);

    // Track t gets item ID t + 2, the inverse of getScopeKey.
    for (int t = 0; t < tracks.size(); ++t)
        scope.addItem ("Track " + juce::String (t + 1) + ": " + tracks[t], everyTrackItem + 1 + t);

    // Selects every track silently and shows it directly, since the rebuilt menu may no longer
    // hold the previous selection.
    scope.setSelectedId (everyTrackItem, juce::dontSendNotification);
    showScope();
}

juce::StringArray AdvancedSettings::getArguments() const
{
    juce::StringArray arguments;

    // Every-track settings go first, then per-track ones in track order; within a scope std::map
    // yields the IDs in sorted order, and a track's number is its 1-based position in tracks.
    if (const auto every = values.find ({}); every != values.end())
        for (const auto& [id, value] : every->second)
            arguments.addArray ({ "--set", id + "=" + asArgument (value) });

    for (int t = 0; t < tracks.size(); ++t)
        if (const auto track = values.find (tracks[t]); track != values.end())
            for (const auto& [id, value] : track->second)
                arguments.addArray ({ "--set-track", juce::String (t + 1) + ":" + id + "=" + asArgument (value) });

    return arguments;
}

void AdvancedSettings::selectScope (int scopeIndex)
{
    // Uses the ComboBox's default notification, so onChange then runs showScope.
    scope.setSelectedId (everyTrackItem + scopeIndex);
}

void AdvancedSettings::setValue (const juce::String& parameterID, float value)
{
    // Synchronous notification records the value at once, as turning the knob would; an unknown ID
    // changes nothing.
    for (auto& knob : knobs)
        if (parameterID == knob.parameter->parameterID)
            knob.slider.setValue (value, juce::sendNotificationSync);
}

void AdvancedSettings::resetScope()
{
    // Only the shown scope's entry goes; for a track, the knobs then fall back to the every-track
    // values.
    values.erase (getScopeKey());
    showScope();
}

juce::String AdvancedSettings::getScopeKey() const
{
    const auto item = scope.getSelectedId();
    // ID 0 (nothing selected) and the every-track item both give the empty key; item 3 gives
    // tracks[1].
    return item > everyTrackItem ? tracks[item - everyTrackItem - 1] : juce::String();
}

void AdvancedSettings::showScope()
{
    const auto key = getScopeKey();
    const auto given = values.find (key);

    // A knob shows what was given for this scope, else (for a track) what every track was given, else the default.
    for (auto& knob : knobs)
    {
        const auto id = juce::String (knob.parameter->parameterID);
        auto value = knob.parameter->defaultValue;

        // Applies only to tracks; the every-track scope's own values come through the step below.
        if (const auto every = values.find ({}); key.isNotEmpty() && every != values.end() && every->second.count (id) != 0)
            value = every->second.at (id);

        if (given != values.end() && given->second.count (id) != 0)
            value = given->second.at (id);

        knob.slider.setValue (value, juce::dontSendNotification);
    }
}

void AdvancedSettings::paint (juce::Graphics& g)
{
    g.fillAll (BColors::bg);
    g.setColour (BColors::textDim);
    g.setFont (StudioLook::labelFont());
    // The note takes the bottom 34 px of the margin-reduced area, inside the 40 px that resized
    // leaves free below the knobs.
    g.drawFittedText ("A knob you turn sets that value for the render; the others keep what Clean automatically "
                      "measures, or the plug-in's default.", getLocalBounds().reduced (12).removeFromBottom (34),
                      juce::Justification::centredLeft, 2);
}

void AdvancedSettings::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto top = area.removeFromTop (26);
    scopeLabel.setBounds (top.removeFromLeft (90));
    resetButton.setBounds (top.removeFromRight (100));
    top.removeFromRight (8);
    scope.setBounds (top);
    area.removeFromTop (10);
    area.removeFromBottom (40);

    // Two rows of three, as in the plug-in's window.
    const auto rowHeight = area.getHeight() / 2;
    const auto columnWidth = area.getWidth() / 3;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // Knob i sits in column i % 3 and row i / 3, so i = 4 is in the middle of the second row.
        juce::Rectangle<int> cell (area.getX() + (int) (i % 3) * columnWidth, area.getY() + (int) (i / 3) * rowHeight, columnWidth, rowHeight);
        knobs[i].caption.setBounds (cell.removeFromTop (18));
        knobs[i].slider.setBounds (cell.reduced (6, 2));
    }
}
