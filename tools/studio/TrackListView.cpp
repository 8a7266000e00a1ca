/*
 * Shows the session's files as a list, one row per file with its number, name, a format line or
 * its error, and a peak overview, and edits the session through it: add by chooser or drop,
 * remove, move up or down. Each edit calls changed(), which refreshes the list and calls onChange.
 * Adding a file that needs splitting, while the session is not split, asks whether to take its
 * channels as separate tracks.
 */
#include "TrackListView.h"

#include "StudioLook.h"

#include <HestrelPalette.h>

namespace
{
    juce::String formatLength (juce::int64 samples, double sampleRate)
    {
        // With no known rate the length is left blank.
        if (sampleRate <= 0.0)
            return {};

        // Rounded to whole seconds; for example 5,400,000 samples at 48,000 Hz are 112.5 s, giving
        // 113 and then "1:53".
        const auto seconds = (juce::int64) std::round ((double) samples / sampleRate);
        return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
    }

    juce::String describeFormat (const SessionFile& entry)
    {
        // For example "stereo   1:53   48.0 kHz"; more than two channels show as a count such as
        // "4 ch".
        return juce::String (entry.numChannels == 1 ? "mono" : entry.numChannels == 2 ? "stereo" : juce::String (entry.numChannels) + " ch")
               + "   " + formatLength (entry.length, entry.sampleRate)
               + "   " + juce::String (entry.sampleRate / 1000.0, 1) + " kHz";
    }

    void drawOverview (juce::Graphics& g, const std::vector<float>& peaks, juce::Rectangle<float> area)
    {
        g.setColour (BColors::meterBg);
        g.fillRect (area);

        if (peaks.empty())
            return;

        g.setColour (BColors::accentGreen);
        // One column per peak, spread over the whole width.
        const auto columnWidth = area.getWidth() / (float) peaks.size();

        for (size_t i = 0; i < peaks.size(); ++i)
        {
            // dB scale from -60: quiet tracks still show where they talk.
            const auto db = juce::Decibels::gainToDecibels (peaks[i], -60.0f);
            // Heights are in dB from -60, which is floored to zero height, up to 0 dB for the full
            // height; -30 dB gives half.
            const auto height = area.getHeight() * (db + 60.0f) / 60.0f;
            // Bars are centred on the middle line, at least 1 pixel wide, with a 1-pixel gap
            // between columns when there is room.
            g.fillRect (area.getX() + columnWidth * (float) i, area.getCentreY() - height * 0.5f, juce::jmax (1.0f, columnWidth - 1.0f), height);
        }
    }
}

TrackListView::TrackListView (SessionFiles& files)
    : session (files)
{
    list.setRowHeight (40);
    list.setTitle ("Tracks");
    list.setWantsKeyboardFocus (true);
    list.setColour (juce::ListBox::backgroundColourId, BColors::panelBg);
    addAndMakeVisible (list);

    for (auto* button : { &addButton, &removeButton, &upButton, &downButton })
        addAndMakeVisible (button);

    addButton.setComponentID ("add");
    removeButton.setComponentID ("remove");
    upButton.setComponentID ("up");
    downButton.setComponentID ("down");

    addButton.onClick = [this] { chooseFiles(); };
    removeButton.onClick = [this] { session.remove (list.getSelectedRow()); changed(); };
    upButton.onClick = [this] { moveSelected (-1); };
    downButton.onClick = [this] { moveSelected (1); };
}

TrackListView::~TrackListView() = default;

void TrackListView::addFiles (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    juce::File multichannel;

    for (const auto& path : paths)
    {
        const juce::File file (path);
        files.add (file);

        // Only the first file that needs splitting is remembered, and none while the session is
        // already split.
        if (multichannel == juce::File() && ! session.isSplit() && SessionFiles::needsSplit (file))
            multichannel = file;
    }

    if (files.isEmpty())
        return;

    // The chooser opens next time in the folder of the first file added.
    lastFolder = files.getFirst().getParentDirectory();
    // The files are added before the question, so they stay even if the user keeps the file as it
    // is.
    session.add (files);
    changed();

    if (multichannel == juce::File())
        return;

    // A recorder's file: its channels are the tracks, if the user agrees (the engine's split).
    juce::Component::SafePointer<TrackListView> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Multichannel file",
                                        multichannel.getFileName() + " holds more than two channels. Take each channel as a separate track?",
                                        "Separate tracks", "Keep as it is", this,
                                        juce::ModalCallbackFunction::create ([safeThis] (int result)
                                        {
                                            // A nonzero result is Separate tracks; the split is
                                            // set for the session as a whole.
                                            if (safeThis != nullptr && result != 0)
                                            {
                                                safeThis->session.setSplit (true);
                                                safeThis->changed();
                                            }
                                        }));
}

bool TrackListView::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drag is accepted; the files go to the session as they are.
    return true;
}

void TrackListView::filesDropped (const juce::StringArray& files, int, int)
{
    dragging = false;
    addFiles (files);
}

void TrackListView::paint (juce::Graphics& g)
{
    // The hint is drawn in the list's place only while the session is empty.
    if (session.getFiles().empty())
    {
        g.setColour (BColors::textDim);
        g.setFont (StudioLook::labelFont());
        g.drawText ("Drop audio files here, or add them with \"Add tracks...\"", list.getBounds(), juce::Justification::centred);
    }
}

void TrackListView::resized()
{
    auto area = getLocalBounds();
    auto buttons = area.removeFromBottom (28);
    area.removeFromBottom (6);

    addButton.setBounds (buttons.removeFromLeft (120));

    // Placed from the right, so the order from left to right is Remove, Up, Down.
    for (auto* button : { &downButton, &upButton, &removeButton })
    {
        button->setBounds (buttons.removeFromRight (90));
        buttons.removeFromRight (6);
    }

    list.setBounds (area);
}

int TrackListView::getNumRows()
{
    return (int) session.getFiles().size();
}

void TrackListView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows outside the session are not drawn.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    const auto& entry = session.getFiles()[(size_t) row];
    juce::Rectangle<int> area (0, 0, width, height);

    if (selected)
    {
        g.setColour (BColors::accentCyan.withAlpha (0.15f));
        g.fillRect (area);
    }

    g.setColour (BColors::panelBorder);
    g.drawHorizontalLine (height - 1, 0.0f, (float) width);

    area = area.reduced (8, 4);
    // The overview takes at most 160 pixels or a quarter of the row width.
    auto overview = area.removeFromRight (juce::jmin (160, width / 4));
    drawOverview (g, entry.overview, overview.toFloat().reduced (0, 2));

    g.setFont (StudioLook::labelFont().boldened());
    g.setColour (BColors::textBright);
    // Rows are numbered from 1.
    g.drawText (juce::String (row + 1) + "  " + entry.file.getFileName(), area.removeFromTop (16), juce::Justification::centredLeft, true);

    g.setFont (StudioLook::labelFont());

    // An error takes the place of the format line.
    if (entry.error.isNotEmpty())
    {
        g.setColour (BColors::accentRed);
        g.drawFittedText (entry.error, area, juce::Justification::centredLeft, 1);
    }
    else
    {
        g.setColour (BColors::textDim);
        g.drawText (describeFormat (entry), area, juce::Justification::centredLeft);
    }
}

void TrackListView::deleteKeyPressed (int row)
{
    session.remove (row);
    changed();
}

void TrackListView::returnKeyPressed (int)
{
    // Return on the list asks the owner to render.
    if (onEnter != nullptr)
        onEnter();
}

juce::String TrackListView::getNameForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return {};

    const auto& entry = session.getFiles()[(size_t) row];
    // The accessible name carries the same facts as the painted row.
    return entry.file.getFileName() + ": " + (entry.error.isNotEmpty() ? "error: " + entry.error : describeFormat (entry));
}

void TrackListView::changed()
{
    list.updateContent();
    list.repaint();
    // Repaints this component as well, so the hint shows or goes with the list's contents.
    repaint();

    if (onChange != nullptr)
        onChange();
}

void TrackListView::chooseFiles()
{
    // Kept as a member so the chooser lives until its asynchronous callback runs; a cancelled
    // chooser gives no results, and addFiles then returns without changes.
    chooser = std::make_unique<juce::FileChooser> ("Add tracks", lastFolder, "*.wav;*.aif;*.aiff;*.flac;*.ogg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [this] (const juce::FileChooser& done)
                          {
                              juce::StringArray paths;

                              for (const auto& file : done.getResults())
                                  paths.add (file.getFullPathName());

                              addFiles (paths);
                          });
}

void TrackListView::moveSelected (int delta)
{
    const auto row = list.getSelectedRow();

    // Nothing happens when no row is selected.
    if (row < 0)
        return;

    session.move (row, delta);
    // The selection follows the moved row, clamped to the list, so moving row 0 up leaves row 0
    // selected.
    list.selectRow (juce::jlimit (0, getNumRows() - 1, row + delta));
    changed();
}
