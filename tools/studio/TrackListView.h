#pragma once

#include "SessionFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    The session's tracks: dropped onto the window or added with a file chooser, one row each
    with its name, channels, length, sample rate, a small level overview and the engine's error
    where it refuses the file; rows can be removed and moved up or down.
*/
class TrackListView  : public juce::Component,
                       public juce::FileDragAndDropTarget,
                       private juce::ListBoxModel
{
public:
    explicit TrackListView (SessionFiles& files);
    ~TrackListView() override;

    /** Called after the list changed. */
    std::function<void()> onChange;

    /** Called when Enter is pressed in the list: the window renders. */
    std::function<void()> onEnter;

    /** Where the file chooser opens. */
    juce::File lastFolder;

    /** Adds files as a drop would: a file of more than two channels first asks whether to take its channels as tracks. */
    void addFiles (const juce::StringArray& paths);

    /** The row the user selected, or -1. */
    int getSelectedRow() const    { return list.getSelectedRow(); }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    SessionFiles& session;
    juce::ListBox list { "Tracks", this };
    juce::TextButton addButton { "Add tracks..." }, removeButton { "Remove" }, upButton { "Move up" }, downButton { "Move down" };
    std::unique_ptr<juce::FileChooser> chooser;
    bool dragging = false;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void deleteKeyPressed (int row) override;
    void returnKeyPressed (int row) override;
    juce::String getNameForRow (int row) override;

    void changed();
    void chooseFiles();
    void moveSelected (int delta);

    void fileDragEnter (const juce::StringArray&, int, int) override    { dragging = true; repaint(); }
    void fileDragExit (const juce::StringArray&) override               { dragging = false; repaint(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackListView)
};
