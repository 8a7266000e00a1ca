#pragma once

#include "AdvancedSettings.h"
#include "AnalysisTable.h"
#include "GainPlotView.h"
#include "PassProgressPanel.h"
#include "PlayerBar.h"
#include "RenderChoices.h"
#include "RenderWorker.h"
#include "SessionFiles.h"
#include "StudioLook.h"
#include "TrackListView.h"

#include <juce_data_structures/juce_data_structures.h>

/**
    Hestrel Studio's window: the tracks, the choices, Analyse and Render with a bar per pass and
    Cancel, then the gain plot and the summary of what the engine did. The engine runs on a
    worker thread; this component only starts it, polls it and shows its outcome.
*/
class StudioComponent  : public juce::Component,
                         private juce::Timer
{
public:
    /** settings keeps the last folder and choices; pluginBundle empty means the engine's default bundle. */
    explicit StudioComponent (juce::PropertiesFile& settings, juce::File pluginBundle = {});
    ~StudioComponent() override;

    /** Adds tracks as dropping these files would. */
    void addTracks (const juce::StringArray& paths)    { tracks.addFiles (paths); }

    /** Starts the render, as the Render button does (nothing when it is disabled). */
    void render();

    /** Measures the session and shows what to dial into Hestrel in a DAW, as the Analyse button does. */
    void analyse();

    /** True while a job runs. */
    bool isBusy() const noexcept    { return worker != nullptr && ! worker->isFinished(); }

    /** The status line: what the window is doing, or how the last job ended. */
    juce::String getStatus() const    { return status.getText(); }

    /** Called when a job has ended and the window shows how, with whether it succeeded. */
    std::function<void (bool succeeded)> onJobEnded;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::PropertiesFile& settings;
    const juce::File pluginBundle;
    StudioLook look;

    SessionFiles session;
    TrackListView tracks { session };
    RenderChoices choices;
    juce::TextButton analyseButton { "Analyse" }, renderButton { "Render" }, cancelButton { "Cancel" }, showButton { "Show in folder" },
                     advancedButton { "Advanced..." };
    juce::Label status;
    PassProgressPanel progress;
    GainPlotView plot;
    PlayerBar player;
    juce::TextEditor summary;
    AnalysisTable analysisTable;
    AdvancedSettings advanced;
    juce::Component::SafePointer<juce::DialogWindow> advancedWindow;

    std::unique_ptr<RenderWorker> worker;
    bool workerAnalyses = false, workerForced = false, outcomeShown = false, madeOutputFolder = false;

    void timerCallback() override;

    /** Starts a job with these options added to the choices (or only these, for an analysis). */
    void startJob (bool analyseOnly, bool force);
    void finishJob();
    void askToReplace (const juce::File& existing);
    void removeFolderIfUnused();
    void showAdvancedSettings();
    void listenToRender();
    void showError (const juce::String& message);
    void updateButtons();
    void remember();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StudioComponent)
};
