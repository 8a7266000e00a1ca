/*
 * Runs the window's jobs: startJob turns the choices, the advanced settings and the session's
 * files into a command line, checks it with parseRenderCommandLine and hands the options to a
 * RenderWorker that runs on its own thread. A 50 ms timer polls that worker, feeds the progress
 * panel and calls finishJob once per job, guarded by outcomeShown. finishJob then does one of
 * three things: it asks to replace earlier outputs and reruns with force, shows the error, or
 * shows the analysis table or the gain plot, the summary and the player. updateButtons follows
 * every change of the worker, so the controls track isBusy, and remember writes the choices and
 * the last folder to the settings file.
 */
#include "StudioComponent.h"

#include <measure/AudioTracks.h>
#include <render/RenderOptions.h>

#include <HestrelPalette.h>

namespace
{
    /** The report with what the render did first (per track, the mix, where it went) and how it was set up after. */
    juce::String summaryFirst (const juce::String& report, const juce::String& warnings)
    {
        auto lines = juce::StringArray::fromLines (report.trimEnd());
        int firstSummaryLine = 0;

        // The first line that contains ": open " starts the part saying what the render did, and
        // every line before it is setup; for example lines [setup, setup, "a: open ...", mix] give
        // firstSummaryLine 2.
        while (firstSummaryLine < lines.size() && ! lines[firstSummaryLine].contains (": open "))
            ++firstSummaryLine;

        // With no such line there is nothing to reorder, so the report and warnings are shown as
        // they came.
        if (firstSummaryLine == lines.size())
            return report + warnings;

        juce::StringArray ordered;

        for (int i = firstSummaryLine; i < lines.size(); ++i)
            ordered.add (lines[i]);

        // The engine's warnings, without the command line's name in front.
        for (const auto& warning : juce::StringArray::fromLines (warnings.trimEnd()))
            ordered.add (warning.startsWith ("hestrel-render: ") ? warning.fromFirstOccurrenceOf ("hestrel-render: ", false, false) : warning);
        // Blank lines are dropped from the summary and the warnings only; the setup lines added
        // below keep theirs, and the "" separator comes after this call so it stays.
        ordered.removeEmptyStrings();

        // A report whose very first line has ": open " has no setup part, so no heading is added.
        if (firstSummaryLine > 0)
        {
            ordered.add ("");
            ordered.add ("How it was set up:");

            for (int i = 0; i < firstSummaryLine; ++i)
                ordered.add (lines[i]);
        }

        // Lines are joined with "\n"; the original trailing whitespace of the report is already
        // trimmed.
        return ordered.joinIntoString ("\n");
    }
}

StudioComponent::StudioComponent (juce::PropertiesFile& settingsFile, juce::File bundle)
    : settings (settingsFile), pluginBundle (std::move (bundle))
{
    setLookAndFeel (&look);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    choices.restoreFrom (settings);
    // Falls back to the home directory when no folder was saved yet.
    tracks.lastFolder = juce::File (settings.getValue ("lastFolder", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()));
    // Every edit of the track list passes the new names to the advanced settings, re-checks
    // whether Render can be enabled and saves the settings.
    tracks.onChange = [this] { advanced.setTracks (session.getTrackNames()); updateButtons(); remember(); };
    choices.onChange = [this] { remember(); };
    // Return in the track list or in the choices goes through render(), so it obeys the Render
    // button's enabled state.
    tracks.onEnter = [this] { render(); };
    choices.onEnter = [this] { render(); };

    analyseButton.setComponentID ("analyse");
    renderButton.setComponentID ("render");
    cancelButton.setComponentID ("cancel");
    showButton.setComponentID ("showInFolder");
    advancedButton.setComponentID ("advanced");
    advancedButton.onClick = [this] { showAdvancedSettings(); };
    status.setComponentID ("status");
    summary.setComponentID ("summary");
    plot.setComponentID ("plot");
    player.setComponentID ("player");
    // Plot and player talk in fractions of the session (0 to 1), so a click on the plot seeks the
    // player and the player moves the plot's playhead.
    plot.onSeek = [this] (double fraction) { player.seek (fraction); };
    player.onPosition = [this] (double fraction) { plot.setPlayhead (fraction); };
    tracks.setComponentID ("tracks");

    analyseButton.onClick = [this] { analyse(); };
    renderButton.onClick = [this] { render(); };
    cancelButton.onClick = [this] { if (worker != nullptr) worker->cancel(); };
    showButton.onClick = [this] { choices.getOutputFolder().revealToUser(); };
    renderButton.setColour (juce::TextButton::buttonColourId, BColors::accentCyan.withAlpha (0.35f));

    status.setFont (StudioLook::labelFont());
    summary.setMultiLine (true, false);
    summary.setReadOnly (true);
    summary.setScrollbarsShown (true);
    summary.setFont (StudioLook::monoFont());
    summary.setTitle ("Summary");

    // The casts give the initializer list one element type, which the range-for needs.
    for (juce::Component* c : { (juce::Component*) &tracks, (juce::Component*) &choices, (juce::Component*) &analyseButton,
                                (juce::Component*) &renderButton, (juce::Component*) &cancelButton, (juce::Component*) &showButton, (juce::Component*) &advancedButton,
                                (juce::Component*) &status, (juce::Component*) &progress, (juce::Component*) &plot, (juce::Component*) &summary,
                                (juce::Component*) &player })
        addAndMakeVisible (c);

    // The analysis table starts hidden; it shares the summary's bounds and finishJob shows one or
    // the other.
    addChildComponent (analysisTable);

    setSize (1000, 720);
    updateButtons();
    // The timer is the only thing that notices a job has ended, so its 50 ms period sets how fast
    // the outcome appears.
    startTimer (50);
}

StudioComponent::~StudioComponent()
{
    // Stopped first so no timer callback reaches the worker while it is being destroyed.
    stopTimer();
    // The dialog only borrows advanced (setNonOwned), so it is deleted while that member still
    // exists.
    delete advancedWindow.getComponent();
    worker.reset();
    remember();
    // The look is a member and dies with this component, so no component may keep pointing at it.
    setLookAndFeel (nullptr);
}

void StudioComponent::render()
{
    // Going through the button's enabled state means nothing starts while a job runs or while the
    // session cannot render.
    if (renderButton.isEnabled())
        startJob (false, false);
}

void StudioComponent::analyse()
{
    if (analyseButton.isEnabled())
        startJob (true, false);
}

void StudioComponent::startJob (bool analyseOnly, bool force)
{
    juce::StringArray arguments;

    // An analysis gets only --analyze: the choices are neither checked nor passed, nor are the
    // advanced settings.
    if (analyseOnly)
        arguments.add ("--analyze");
    else if (const auto problem = choices.describeProblem(); problem.isNotEmpty())
    {
        showError (problem);
        return;
    }
    else
    {
        arguments = choices.getArguments();
        arguments.addArray (advanced.getArguments());
    }

    // Forced only by a rerun after the user agreed to replace earlier outputs.
    if (force)
        arguments.add ("--force");

    if (session.isSplit())
        arguments.add ("--split");

    // The session's files go last, as positional arguments after every option.
    for (const auto& file : session.getPaths())
        arguments.add (file.getFullPathName());

    // The command line's own reading: the window asks for exactly what hestrel-render would do.
    auto parsed = parseRenderCommandLine (arguments, choices.getOutputFolder());

    // A command line the parser rejects shows the parser's own message and starts no worker.
    if (parsed.failed())
    {
        showError (parsed.error);
        return;
    }

    // The mix goes into the output folder, which the engine wants to exist already; a folder
    // made here goes again when the job writes nothing into it.
    const auto folder = choices.getOutputFolder();
    // Only a render creates the folder, and the flag records it so removeFolderIfUnused can delete
    // the folder again when the job writes nothing.
    madeOutputFolder = ! analyseOnly && ! folder.exists();

    if (madeOutputFolder)
        if (const auto made = folder.createDirectory(); made.failed())
        {
            showError ("cannot create " + folder.getFullPathName() + ": " + made.getErrorMessage());
            return;
        }

    // An empty pluginBundle is passed through as it is.
    parsed.options.plugin = pluginBundle;
    // Replaces any earlier, finished worker, which is destroyed here.
    worker = std::make_unique<RenderWorker> (parsed.options);
    workerAnalyses = analyseOnly;
    workerForced = force;
    // Reset so the timer reports this job exactly once.
    outcomeShown = false;
    status.setText (analyseOnly ? "Analysing..." : "Rendering...", juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, BColors::textDim);
    worker->start();
    // After start, so isBusy is true and the controls are disabled.
    updateButtons();
}

void StudioComponent::timerCallback()
{
    if (worker == nullptr)
        return;

    // Updated on every tick, including after the job ended, until the worker is dropped.
    progress.show (worker.get());

    if (worker->isFinished() && ! outcomeShown)
    {
        outcomeShown = true;
        finishJob();
    }
}

void StudioComponent::finishJob()
{
    const auto outcome = worker->getOutcome();
    const auto cancelled = worker->wasCancelled();
    // Taken now because a rerun through askToReplace sets workerAnalyses again.
    const auto analysed = workerAnalyses;
    // The worker has finished, so isBusy is false and the controls come back on.
    updateButtons();

    // A failed job leaves no empty folder that it made itself.
    if (! outcome.result.succeeded())
        removeFolderIfUnused();

    // An earlier output stops an unforced render; the worker is dropped before the question, and
    // Replace starts a forced render of the same files.
    if (outcome.result.existingOutput != juce::File() && ! workerForced)
    {
        worker.reset();
        // Null clears the progress panel.
        progress.show (nullptr);
        updateButtons();
        askToReplace (outcome.result.existingOutput);
        return;
    }

    if (! outcome.result.succeeded())
    {
        showError (cancelled ? "Cancelled: nothing was written" : outcome.result.error);
        // On failure the report is shown raw, not reordered by summaryFirst.
        summary.setText (outcome.report + outcome.warnings, false);
        summary.setVisible (true);
        analysisTable.setVisible (false);
        updateButtons();

        if (onJobEnded != nullptr)
            onJobEnded (false);

        return;
    }

    status.setText (analysed ? "Analysed: the settings for Hestrel in a DAW are below"
                             : "Done: written to " + choices.getOutputFolder().getFullPathName(),
                    juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, BColors::accentGreen);
    summary.setText (summaryFirst (outcome.report, outcome.warnings), false);
    // After a render the summary is shown; after an analysis the table is shown in its place.
    summary.setVisible (! analysed);
    analysisTable.setVisible (analysed);

    if (analysed)
        analysisTable.show (outcome.report, session.getTrackNames());
    else
    {
        plot.show (outcome.gains, session.getTrackNames());
        // Loads the originals and the just-written cleaned files into the player for A/B
        // listening.
        listenToRender();
    }

    remember();
    updateButtons();

    if (onJobEnded != nullptr)
        onJobEnded (true);
}

void StudioComponent::askToReplace (const juce::File& existing)
{
    // The box is asynchronous and this window may be gone when it closes, which the SafePointer
    // detects.
    juce::Component::SafePointer<StudioComponent> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace the earlier outputs?",
                                        existing.getFullPathName() + " already exists, from an earlier render. Replace the outputs in "
                                            + choices.getOutputFolder().getFullPathName() + "?",
                                        "Replace", "Keep them", this,
                                        juce::ModalCallbackFunction::create ([safeThis] (int result)
                                        {
                                            if (safeThis == nullptr)
                                                return;

                                            // A nonzero result is the first button, Replace.
                                            if (result != 0)
                                                safeThis->startJob (false, true);
                                            else
                                                safeThis->showError ("Nothing was rendered: the earlier outputs are kept");
                                        }));
}

void StudioComponent::listenToRender()
{
    // Per input: the file as recorded and the one the render cleaned (named as the engine names it).
    juce::Array<juce::File> originals, cleaned;
    juce::StringArray names;

    for (const auto& file : session.getPaths())
    {
        originals.add (file);
        // The cleaned file's path comes from the output folder and the input's name without
        // extension, as the engine names it.
        cleaned.add (getCleanedFile (choices.getOutputFolder(), file.getFileNameWithoutExtension()));
        names.add (file.getFileNameWithoutExtension());
    }

    player.load (originals, cleaned, names);
}

void StudioComponent::showAdvancedSettings()
{
    // One dialog at a time: the SafePointer becomes null once the dialog is closed and deleted,
    // and a second click only brings the open one to the front.
    if (advancedWindow != nullptr)
    {
        advancedWindow->toFront (true);
        return;
    }

    juce::DialogWindow::LaunchOptions options;
    // Non-owned, so closing the dialog never deletes advanced and its settings stay for the next
    // job.
    options.content.setNonOwned (&advanced);
    options.dialogTitle = "Hestrel Studio: advanced settings";
    options.dialogBackgroundColour = BColors::bg;
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    advancedWindow = options.launchAsync();

    // The dialog is a separate window, so it needs the look set on it as well.
    if (advancedWindow != nullptr)
        advancedWindow->setLookAndFeel (&look);
}

void StudioComponent::removeFolderIfUnused()
{
    const auto folder = choices.getOutputFolder();

    // Deletes only a folder this component created and only while it holds nothing at all.
    if (madeOutputFolder && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();

    // Cleared in every case, so a later job never deletes a folder it did not make.
    madeOutputFolder = false;
}

void StudioComponent::showError (const juce::String& message)
{
    status.setText (message, juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, BColors::accentRed);
}

void StudioComponent::updateButtons()
{
    const auto busy = isBusy();
    // Render and Analyse need an idle window and a session that can render; Cancel is only on
    // while busy, and every editor is locked during a job.
    const auto ready = ! busy && session.canRender();
    renderButton.setEnabled (ready);
    analyseButton.setEnabled (ready);
    cancelButton.setEnabled (busy);
    tracks.setEnabled (! busy);
    choices.setEnabled (! busy);
    advanced.setEnabled (! busy);
}

void StudioComponent::remember()
{
    choices.saveTo (settings);
    settings.setValue ("lastFolder", tracks.lastFolder.getFullPathName());
}

void StudioComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (BColors::bg, 0.0f, 0.0f, BColors::bgBottom, 0.0f, (float) getHeight(), false));
    g.fillAll();

    g.setColour (BColors::accentCyan);
    // A 3-pixel accent strip along the top edge.
    g.fillRect (0, 0, getWidth(), 3);

    // The 44-pixel header sits above the layout's 12-pixel margin plus 36-pixel offset in resized.
    auto header = getLocalBounds().removeFromTop (44).reduced (16, 0);
    g.setColour (BColors::textBright);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("Hestrel Studio", header, juce::Justification::centredLeft);
    g.setColour (BColors::textDim);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText ("Clean a multi-mic recording, mix it and bring it to loudness", header, juce::Justification::centredRight);
}

void StudioComponent::resized()
{
    auto area = getLocalBounds().reduced (12);
    area.removeFromTop (36);

    // The top band takes a third of what is left but at least 226 pixels; for example at 720 high,
    // 660 remain and 660 / 3 = 220, so 226 is used.
    auto top = area.removeFromTop (juce::jmax (226, area.getHeight() / 3));
    // The choices get a fixed 480 pixels on the right and the track list takes the rest, less a
    // 10-pixel gap.
    auto right = top.removeFromRight (480);
    top.removeFromRight (10);
    tracks.setBounds (top);
    choices.setBounds (right);

    area.removeFromTop (8);
    auto buttons = area.removeFromTop (30);
    renderButton.setBounds (buttons.removeFromLeft (120));
    buttons.removeFromLeft (8);
    cancelButton.setBounds (buttons.removeFromLeft (90));
    buttons.removeFromLeft (8);
    analyseButton.setBounds (buttons.removeFromLeft (90));
    buttons.removeFromLeft (8);
    advancedButton.setBounds (buttons.removeFromLeft (100));
    buttons.removeFromLeft (8);
    showButton.setBounds (buttons.removeFromRight (130));
    // The status line takes whatever width is left between the Advanced and Show in folder
    // buttons.
    status.setBounds (buttons.reduced (8, 0));

    area.removeFromTop (8);
    auto middle = area.removeFromTop (130);
    progress.setBounds (middle.removeFromLeft (360));
    middle.removeFromLeft (10);
    summary.setBounds (middle);
    // Both get the same bounds; only the one finishJob made visible shows.
    analysisTable.setBounds (middle);

    area.removeFromTop (8);
    player.setBounds (area.removeFromTop (32));
    area.removeFromTop (6);
    // The plot takes all the height that is left.
    plot.setBounds (area);
}

bool StudioComponent::keyPressed (const juce::KeyPress& key)
{
    // Return acts as the Render button and does nothing while it is disabled.
    if (key == juce::KeyPress::returnKey && renderButton.isEnabled())
    {
        render();
        return true;
    }

    // Escape cancels only a running job; otherwise the key is left unhandled for the parents.
    if (key == juce::KeyPress::escapeKey && worker != nullptr && isBusy())
    {
        worker->cancel();
        return true;
    }

    return false;
}
