/*
 * Builds the render settings panel and turns its toggles, boxes and menus into the engine's
 * command-line arguments. Every control's change goes through changed(), which first works out
 * which controls are enabled and then calls onChange. Enter in a text box calls onEnter instead.
 * getArguments and describeProblem read the controls as they stand. restoreFrom and saveTo carry
 * the same state through a properties file under one key per control, each key equal to that
 * control's component ID. The output folder lives in a member, and the path label only mirrors it.
 */
#include "RenderChoices.h"

#include "StudioLook.h"

#include <HestrelPalette.h>

namespace
{
    // JUCE combo boxes use ID 0 for "nothing selected", so Off is 1. The three presets take IDs 2
    // to 4 in list order, and the own-number item comes right after them at 5.
    enum LoudnessItem { loudnessOff = 1, firstPreset = 2, customItem = 5 };   // ComboBox item IDs

    /** A number typed into a box, as the engine will read it (trimmed). */
    juce::String typed (const juce::TextEditor& editor)
    {
        // Only surrounding whitespace is removed. The text is never parsed here, so "-16.5"
        // reaches the engine as that exact string.
        return editor.getText().trim();
    }
}

const std::vector<LoudnessPreset>& RenderChoices::getLoudnessPresets()
{
    // Built once, on the first call, and shared after that. Its order fixes the menu order, and so
    // which item ID maps to which target.
    static const std::vector<LoudnessPreset> presets {
        { "Podcast stereo -16 LUFS", -16.0 },
        { "Podcast mono -19 LUFS", -19.0 },
        { "Broadcast -23 LUFS", -23.0 },
    };

    return presets;
}

RenderChoices::RenderChoices()
{
    // The first three toggles start on, so a fresh window cleans, mixes and balances.
    for (auto* toggle : { &cleanToggle, &mixToggle, &balanceToggle })
    {
        addAndMakeVisible (toggle);
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->onClick = [this] { changed(); };
    }

    cleanToggle.setComponentID ("clean");
    mixToggle.setComponentID ("mix");
    balanceToggle.setComponentID ("balance");

    // Leveling is new to a saved window: off until asked for.
    addAndMakeVisible (levelToggle);
    levelToggle.setComponentID ("level");
    levelToggle.onClick = [this] { changed(); };

    mixName.setComponentID ("mixName");
    mixName.setTitle ("Mix file name");
    mixName.setText ("mix", false);
    mixName.onTextChange = [this] { changed(); };

    mixFormat.setComponentID ("mixFormat");
    mixFormat.setTitle ("Mix format");
    mixFormat.addItem ("WAV (32-bit float)", 1);
    mixFormat.addItem ("FLAC (24-bit)", 2);
    mixFormat.setSelectedId (1, juce::dontSendNotification);
    mixFormat.onChange = [this] { changed(); };

    loudness.setComponentID ("loudness");
    loudness.setTitle ("Loudness");
    loudness.addItem ("Off", loudnessOff);

    for (size_t i = 0; i < getLoudnessPresets().size(); ++i)
        loudness.addItem (getLoudnessPresets()[i].name, firstPreset + (int) i);

    loudness.addItem ("A number of your own", customItem);
    // Starts on the first preset rather than Off, which is why the true-peak box begins enabled.
    loudness.setSelectedId (firstPreset, juce::dontSendNotification);
    loudness.onChange = [this] { changed(); };

    customLoudness.setComponentID ("customLoudness");
    customLoudness.setTitle ("Loudness target (LUFS)");
    customLoudness.setText ("-16", false);
    // Up to six characters from digits, minus and point, enough for values like "-16.5".
    customLoudness.setInputRestrictions (6, "-.0123456789");
    customLoudness.onTextChange = [this] { changed(); };

    truePeak.setComponentID ("truePeak");
    truePeak.setTitle ("True-peak ceiling (dBTP)");
    truePeak.setText ("-1", false);
    truePeak.setInputRestrictions (6, "-.0123456789");
    truePeak.onTextChange = [this] { changed(); };

    // Enter in any of the three boxes asks the window to render; it does not report a change.
    for (auto* box : { &mixName, &customLoudness, &truePeak })
        box->onReturnKey = [this] { if (onEnter != nullptr) onEnter(); };

    folderButton.setComponentID ("outputFolder");
    folderButton.onClick = [this] { chooseFolder(); };
    folderPath.setColour (juce::Label::textColourId, BColors::textDim);
    folderPath.setMinimumHorizontalScale (0.6f);

    // The casts give the initializer list a single element type. The toggles were already added
    // above.
    for (juce::Component* c : { (juce::Component*) &mixName, (juce::Component*) &mixFormat, (juce::Component*) &loudness,
                                (juce::Component*) &customLoudness, (juce::Component*) &truePeak, (juce::Component*) &folderButton,
                                (juce::Component*) &loudnessLabel, (juce::Component*) &customLabel,
                                (juce::Component*) &truePeakLabel, (juce::Component*) &folderLabel, (juce::Component*) &folderPath })
        addAndMakeVisible (c);

    for (auto* label : { &loudnessLabel, &customLabel, &truePeakLabel, &folderLabel, &folderPath })
        label->setFont (StudioLook::labelFont());

    // The default is a Hestrel folder in the user's documents; restoreFrom may replace it.
    // updateEnablement then runs once so the initial greying matches these defaults.
    setOutputFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Hestrel"));
    updateEnablement();
}

juce::StringArray RenderChoices::getArguments() const
{
    // With every default (clean, mix named "mix" as WAV, balance, stereo podcast preset) this
    // yields --auto --mix <folder>/mix.wav --balance --loudness -16 --true-peak -1 --out <folder>.
    juce::StringArray arguments;

    if (cleanToggle.getToggleState())
        arguments.add ("--auto");

    const auto loudnessItem = loudness.getSelectedId();

    if (mixToggle.getToggleState())
    {
        // Only ID 2 writes FLAC. Any other ID, including none, writes WAV.
        const auto extension = mixFormat.getSelectedId() == 2 ? ".flac" : ".wav";
        arguments.addArray ({ "--mix", outputFolder.getChildFile (typed (mixName) + extension).getFullPathName() });

        // Leveling takes precedence over balancing: with both ticked, only --level is passed. This
        // matches updateEnablement greying the balance toggle while leveling is on.
        if (levelToggle.getToggleState())
            arguments.add ("--level");
        else if (balanceToggle.getToggleState())
            arguments.add ("--balance");

        // A preset ID maps back to its index by subtracting 2. ID 3 gives index 1, the mono
        // preset, written with no decimals as "-19".
        if (loudnessItem >= firstPreset && loudnessItem < customItem)
            arguments.addArray ({ "--loudness", juce::String (getLoudnessPresets()[(size_t) (loudnessItem - firstPreset)].targetLufs, 0) });
        else if (loudnessItem == customItem)
            arguments.addArray ({ "--loudness", typed (customLoudness) });

        // The ceiling goes with any loudness choice, a preset or one's own number, and only then.
        if (loudnessItem != loudnessOff)
            arguments.addArray ({ "--true-peak", typed (truePeak) });
    }

    // --out is always passed, even when no mix is written.
    arguments.addArray ({ "--out", outputFolder.getFullPathName() });
    return arguments;
}

juce::String RenderChoices::describeProblem() const
{
    const auto name = typed (mixName);

    // This is checked only while a mix is written. Names such as "", "a/b", "x\y" or ".mix" are
    // refused, because the name is joined straight onto the output folder.
    if (mixToggle.getToggleState() && (name.isEmpty() || name.containsAnyOf ("/\\") || name.startsWithChar ('.')))
        return "the mix needs a file name, without a folder (it goes into the output folder)";

    return {};
}

void RenderChoices::setOutputFolder (const juce::File& folder)
{
    outputFolder = folder;
    folderPath.setText (folder.getFullPathName(), juce::dontSendNotification);
    folderPath.setTooltip (folder.getFullPathName());
}

void RenderChoices::selectLoudness (int item)
{
    // Maps a zero-based menu position to its ID by adding 1: 0 becomes Off and 4 the own-number
    // item. Unlike restoring, this selection sends a change notification, so the usual onChange
    // path runs.
    loudness.setSelectedId (loudnessOff + item);
}

void RenderChoices::restoreFrom (const juce::PropertiesFile& settings)
{
    // Notifications are off while restoring, so nothing reaches onChange; enablement is brought up
    // to date once at the end instead. Missing keys fall back to the constructor's defaults.
    cleanToggle.setToggleState (settings.getBoolValue ("clean", true), juce::dontSendNotification);
    mixToggle.setToggleState (settings.getBoolValue ("mix", true), juce::dontSendNotification);
    balanceToggle.setToggleState (settings.getBoolValue ("balance", true), juce::dontSendNotification);
    levelToggle.setToggleState (settings.getBoolValue ("level", false), juce::dontSendNotification);
    mixName.setText (settings.getValue ("mixName", "mix"), false);
    mixFormat.setSelectedId (settings.getIntValue ("mixFormat", 1), juce::dontSendNotification);
    loudness.setSelectedId (settings.getIntValue ("loudness", firstPreset), juce::dontSendNotification);
    customLoudness.setText (settings.getValue ("customLoudness", "-16"), false);
    truePeak.setText (settings.getValue ("truePeak", "-1"), false);

    // An empty or relative stored path keeps the current folder, which on a fresh window is the
    // documents default.
    if (const auto folder = settings.getValue ("outputFolder"); juce::File::isAbsolutePath (folder))
        setOutputFolder (juce::File (folder));

    updateEnablement();
}

void RenderChoices::saveTo (juce::PropertiesFile& settings) const
{
    // Each value is stored under the key restoreFrom reads. The boxes' raw text is kept, not the
    // trimmed form used for arguments.
    settings.setValue ("clean", cleanToggle.getToggleState());
    settings.setValue ("mix", mixToggle.getToggleState());
    settings.setValue ("balance", balanceToggle.getToggleState());
    settings.setValue ("level", levelToggle.getToggleState());
    settings.setValue ("mixName", mixName.getText());
    settings.setValue ("mixFormat", mixFormat.getSelectedId());
    settings.setValue ("loudness", loudness.getSelectedId());
    settings.setValue ("customLoudness", customLoudness.getText());
    settings.setValue ("truePeak", truePeak.getText());
    settings.setValue ("outputFolder", outputFolder.getFullPathName());
}

void RenderChoices::paint (juce::Graphics& g)
{
    StudioLook::drawPanel (g, getLocalBounds(), "Choices");
}

void RenderChoices::resized()
{
    // A 10-pixel margin all round, then 20 more pixels skipped at the top before the first row.
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (20);

    // Each call takes the next 26-pixel row plus a 3-pixel gap, so the six rows use 174 pixels.
    const auto row = [&area]
    {
        auto r = area.removeFromTop (26);
        area.removeFromTop (3);
        return r;
    };

    cleanToggle.setBounds (row().removeFromLeft (220));

    auto mixRow = row();
    mixToggle.setBounds (mixRow.removeFromLeft (120));
    mixName.setBounds (mixRow.removeFromLeft (140));
    mixRow.removeFromLeft (8);
    mixFormat.setBounds (mixRow.removeFromLeft (170));

    auto balanceRow = row();
    balanceToggle.setBounds (balanceRow.removeFromLeft (220));
    levelToggle.setBounds (balanceRow.removeFromLeft (260));

    auto loudnessRow = row();
    loudnessLabel.setBounds (loudnessRow.removeFromLeft (80));
    loudness.setBounds (loudnessRow.removeFromLeft (220));
    loudnessRow.removeFromLeft (8);
    customLoudness.setBounds (loudnessRow.removeFromLeft (60));
    customLabel.setBounds (loudnessRow.removeFromLeft (50));

    auto peakRow = row();
    truePeakLabel.setBounds (peakRow.removeFromLeft (180));
    truePeak.setBounds (peakRow.removeFromLeft (60));

    auto folderRow = row();
    folderLabel.setBounds (folderRow.removeFromLeft (100));
    folderButton.setBounds (folderRow.removeFromRight (90));
    // The path label gets whatever width remains between its label and the button.
    folderPath.setBounds (folderRow);
}

void RenderChoices::changed()
{
    // Enablement is updated before onChange, so the greyed controls are already current when the
    // listener runs.
    updateEnablement();

    if (onChange != nullptr)
        onChange();
}

void RenderChoices::updateEnablement()
{
    const auto mixing = mixToggle.getToggleState();
    const auto loudnessOn = loudness.getSelectedId() != loudnessOff;

    // Without a mix, every mix-only control is greyed. Balance is set again just below, because
    // leveling also rules it out.
    for (juce::Component* c : { (juce::Component*) &mixName, (juce::Component*) &mixFormat, (juce::Component*) &balanceToggle,
                                (juce::Component*) &levelToggle, (juce::Component*) &loudness })
        c->setEnabled (mixing);

    // Leveling balances the talkers too.
    balanceToggle.setEnabled (mixing && ! levelToggle.getToggleState());

    // The own-number box is live only for item 5, and the ceiling box whenever loudness is on.
    // Both also require mixing.
    customLoudness.setEnabled (mixing && loudness.getSelectedId() == customItem);
    truePeak.setEnabled (mixing && loudnessOn);
}

void RenderChoices::chooseFolder()
{
    // Kept in a member because the asynchronous dialog needs the chooser alive after this returns.
    // Opening the dialog again replaces the previous chooser.
    chooser = std::make_unique<juce::FileChooser> ("Output folder", outputFolder);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this] (const juce::FileChooser& done)
                          {
                              // A dismissed dialog returns an empty File, which leaves the folder
                              // unchanged and sends no change.
                              if (done.getResult() != juce::File())
                              {
                                  setOutputFolder (done.getResult());
                                  changed();
                              }
                          });
}
