// Hestrel Studio as a user meets it: the real window on a virtual X screen, driven through its
// own components (the track list's drop entry point, buttons, menus and keys), with the renders
// it makes checked against hestrel-render's.

#include "StudioTestPaths.h"

#include <ColourMatch.h>
#include <JuceAssertionWatch.h>

#include <measure/SessionInputs.h>
#include <render/RenderOptions.h>
#include <studio/RenderChoices.h>
#include <studio/SessionPlayback.h>
#include <studio/StudioComponent.h>

#include <HestrelPalette.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
    /** A fresh folder, removed with everything in it. */
    struct ScratchFolder
    {
        juce::File folder = juce::File::createTempFile ("hestrel-studio");

        ScratchFolder()     { folder.createDirectory(); }
        ~ScratchFolder()    { folder.deleteRecursively(); }

        juce::File operator/ (const juce::String& name) const    { return folder.getChildFile (name); }
    };

    /** Runs a program to its end and returns its exit code (-1 when it did not start or end). */
    int runProgram (const juce::StringArray& command, juce::String* output = nullptr)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return -1;

        const auto printed = process.readAllProcessOutput();

        if (output != nullptr)
            *output = printed;

        return process.waitForProcessToFinish (600000) ? (int) process.getExitCode() : -1;
    }

    /** The demo session (three talkers on three mics), made once per run. */
    const juce::StringArray& demoSession()
    {
        static const ScratchFolder folder;
        static juce::StringArray mics;

        if (mics.isEmpty())
        {
            const auto made = runProgram ({ "bash", StudioTestPaths::demoScript.getFullPathName(), folder.folder.getFullPathName() });
            EXPECT_EQ (made, 0) << "the demo session could not be made";

            for (const auto* name : { "mic1.wav", "mic2.wav", "mic3.wav" })
                mics.add ((folder / name).getFullPathName());
        }

        return mics;
    }

    /** Every file below a folder, by its path there, with its bytes: equal maps mean nothing changed. */
    std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> contents;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            entry.getFile().loadFileAsData (bytes);
            contents[entry.getFile().getRelativePathFrom (folder)] = bytes;
        }

        return contents;
    }

    void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Lets the window run until the condition holds; false if it never did (a hang, not a time limit). */
    bool pumpUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 60000 && ! condition(); ++i)
            pumpMessages (10);

        return condition();
    }

    template <typename ComponentType>
    ComponentType* find (juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            if (auto* found = dynamic_cast<ComponentType*> (&root))
                return found;

        for (auto* child : root.getChildren())
            if (auto* found = find<ComponentType> (*child, id))
                return found;

        return nullptr;
    }

    template <typename ComponentType>
    ComponentType* findFirst (juce::Component& root)
    {
        if (auto* found = dynamic_cast<ComponentType*> (&root))
            return found;

        for (auto* child : root.getChildren())
            if (auto* found = findFirst<ComponentType> (*child))
                return found;

        return nullptr;
    }

    /** The window on screen, its settings remembering the output folder as a user's earlier session would. */
    class StudioOnScreen
    {
    public:
        explicit StudioOnScreen (const juce::File& outputFolder)
        {
            settings = std::make_unique<juce::PropertiesFile> (scratch / "studio.settings", juce::PropertiesFile::Options());
            settings->setValue ("outputFolder", outputFolder.getFullPathName());

            studio = new StudioComponent (*settings, StudioTestPaths::plugin);
            window = std::make_unique<juce::DocumentWindow> ("Hestrel Studio", BColors::bg, 0);
            window->setUsingNativeTitleBar (true);
            window->setContentOwned (studio, true);
            window->setTopLeftPosition (0, 0);
            window->setVisible (true);

            // The X server gives the window the keyboard a moment later; until the window has seen
            // that happen, its first focus event would move the focus to the window itself,
            // whatever had it.
            window->grabKeyboardFocus();
            pumpUntil ([this] { return window->getPeer()->isFocused() && window->isActiveWindow(); });
            pumpMessages (200);
        }

        ~StudioOnScreen()
        {
            window.reset();
            pumpMessages (50);
        }

        StudioComponent& get()    { return *studio; }

        juce::Button& button (const juce::String& id)    { return *find<juce::Button> (*studio, id); }

        /** Drops files onto the track list, through its own drop entry point. */
        void drop (const juce::StringArray& files)
        {
            auto* target = find<TrackListView> (*studio, "tracks");
            ASSERT_NE (target, nullptr);
            target->filesDropped (files, 10, 10);
            pumpMessages (50);
        }

        /** What the track list tells a screen reader about each row. */
        juce::StringArray rowNames()
        {
            juce::StringArray names;
            auto* list = findFirst<juce::ListBox> (*studio);

            for (int row = 0; row < list->getModel()->getNumRows(); ++row)
                names.add (list->getModel()->getNameForRow (row));

            return names;
        }

        void click (const juce::String& id)
        {
            button (id).triggerClick();
            pumpMessages (50);
        }

        /** A left click at a point of the window's content, through the window's peer as the mouse gives it. */
        void clickAt (juce::Point<int> pointInStudio)
        {
            auto* peer = window->getPeer();
            const auto inPeer = peer->getComponent().getLocalPoint (studio, pointInStudio).toFloat();
            const auto now = juce::Time::currentTimeMillis();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::ModifierKeys::leftButtonModifier,
                                    juce::MouseInputSource::defaultPressure, 0.0f, now);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, 0.0f, now + 50);
            pumpMessages (50);
        }

        void pressKey (const juce::KeyPress& key)
        {
            window->getPeer()->handleKeyPress (key);
            pumpMessages (20);
        }

        /** Waits for the running job to end and returns the status line. */
        juce::String waitForTheJob()
        {
            EXPECT_TRUE (pumpUntil ([this] { return ! studio->isBusy(); }));
            pumpMessages (200);
            return find<juce::Label> (*studio, "status")->getText();
        }

        juce::DocumentWindow& getWindow()    { return *window; }

        /** Gives the component the keyboard and waits until it keeps it: the X server's own focus
            event may come later than the window's request, and the window then gives the
            keyboard to itself once.
        */
        bool settleKeyboardOn (juce::Component& component)
        {
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                component.grabKeyboardFocus();
                pumpMessages (300);

                if (component.hasKeyboardFocus (false))
                    return true;
            }

            return false;
        }

        /** What the window keeps for next time. */
        juce::PropertiesFile& getSettings()    { return *settings; }

    private:
        ScratchFolder scratch;
        std::unique_ptr<juce::PropertiesFile> settings;
        StudioComponent* studio = nullptr;
        std::unique_ptr<juce::DocumentWindow> window;
    };

    /** The whole X screen, as ImageMagick sees it; kept where the run asked unless keep is false. */
    juce::Image screenshot (bool keep = true)
    {
        const ScratchFolder folder;
        const auto file = folder / "screen.png";
        runProgram ({ "import", "-window", "root", file.getFullPathName() });

        if (keep && StudioTestPaths::screenshot != juce::File())
            file.copyFileTo (StudioTestPaths::screenshot);

        return juce::ImageFileFormat::loadFrom (file);
    }

    /** How many pixels of the area are within a few steps of the colour. */
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (channelDistance (image.getPixelAt (x, y), colour) <= 24)
                    ++count;

        return count;
    }
}

TEST (StudioWindow, RendersThePodcastPresetToTheSameBytesAsTheCommandLine)
{
    const ScratchFolder scratch;
    const auto fromWindow = scratch / "studio", fromCommandLine = scratch / "cli";

    StudioOnScreen studio (fromWindow);
    studio.drop (demoSession());
    find<juce::ComboBox> (studio.get(), "loudness")->setSelectedId (2);   // Podcast stereo -16 LUFS
    ASSERT_TRUE (studio.button ("render").isEnabled());

    studio.click ("render");
    EXPECT_TRUE (studio.get().isBusy()) << "the render runs on its own thread";
    EXPECT_TRUE (studio.waitForTheJob().startsWith ("Done")) << find<juce::TextEditor> (studio.get(), "summary")->getText();

    juce::StringArray command { StudioTestPaths::tool.getFullPathName(), "--plugin", StudioTestPaths::plugin.getFullPathName(),
                                "--auto", "--mix", fromCommandLine.getChildFile ("mix.wav").getFullPathName(), "--balance", "--loudness", "-16",
                                "--out", fromCommandLine.getFullPathName() };
    command.addArray (demoSession());
    fromCommandLine.createDirectory();   // hestrel-render writes the mix only into a folder that exists
    juce::String printed;
    ASSERT_EQ (runProgram (command, &printed), 0) << printed;

    const auto windowFiles = contentsOf (fromWindow), commandLineFiles = contentsOf (fromCommandLine);
    EXPECT_EQ (windowFiles.size(), 7u) << "three cleaned tracks, the mix, gains.csv, gains.png and mix-loudness.json";

    for (const auto& [name, bytes] : commandLineFiles)
    {
        ASSERT_EQ (windowFiles.count (name), 1u) << name;
        EXPECT_TRUE (windowFiles.at (name) == bytes) << name << " differs from hestrel-render's";
    }

    EXPECT_EQ (windowFiles.size(), commandLineFiles.size());

    // The choices are kept for next time, as the window shows them.
    EXPECT_EQ (studio.getSettings().getIntValue ("loudness"), 2);
    EXPECT_TRUE (studio.getSettings().getBoolValue ("balance"));
    EXPECT_EQ (studio.getSettings().getValue ("outputFolder"), fromWindow.getFullPathName());
    EXPECT_EQ (studio.getSettings().getValue ("lastFolder"), juce::File (demoSession()[0]).getParentDirectory().getFullPathName());

    // The picture after the render: the plot's gain and level traces, and the summary's text.
    auto* plot = find<GainPlotView> (studio.get(), "plot");
    auto* summary = find<juce::TextEditor> (studio.get(), "summary");
    ASSERT_TRUE (plot->hasPlot());
    EXPECT_TRUE (summary->getText().contains ("mix loudness after:")) << summary->getText();

    // Listening: a click on the plot is where the player starts; without an audio device it says so.
    auto* player = find<PlayerBar> (studio.get(), "player");
    const auto plotCentre = studio.get().getLocalArea (plot, plot->getLocalBounds()).getCentre();
    studio.clickAt (plotCentre);
    EXPECT_NEAR (player->getPositionFraction(), 0.5, 0.1) << "the click in the middle of the plot's time axis";

    if (! player->hasAudioDevice())
    {
        EXPECT_TRUE (find<juce::Label> (studio.get(), "playerMessage")->getText().startsWith ("No audio device"));
        EXPECT_FALSE (studio.button ("play").isEnabled());
    }

    const auto screen = screenshot();
    ASSERT_TRUE (screen.isValid());
    const auto plotArea = plot->getScreenBounds().getIntersection (screen.getBounds());
    const auto summaryArea = summary->getScreenBounds().getIntersection (screen.getBounds());
    EXPECT_GT (countPixels (screen, plotArea, juce::Colour (0xffd9480f)), 200) << "the gain traces are drawn";
    EXPECT_GT (countPixels (screen, plotArea, juce::Colour (0xff7aa6d6)), 200) << "the level traces are drawn";
    EXPECT_GT (countPixels (screen, summaryArea, BColors::textBright), 200) << "the summary's text is drawn";
}

TEST (StudioWindow, ZoomedInTheGainPlotDrawsAGainStepSharpFromTheFrames)
{
    const ScratchFolder scratch;
    StudioOnScreen studio (scratch / "out");
    studio.drop (demoSession());
    studio.click ("render");
    ASSERT_TRUE (studio.waitForTheJob().startsWith ("Done"));

    // mic1's gain frame by frame as the render measured it (gains.csv: the time, then each
    // track's level and gain in dB), held within the plot's range.
    std::vector<float> gains;

    for (const auto& row : juce::StringArray::fromLines ((scratch / "out").getChildFile ("gains.csv").loadFileAsString().trim()))
        if (! row.startsWith ("time"))
            gains.push_back (juce::jlimit (-80.0f, 0.0f, juce::StringArray::fromTokens (row, ",", "")[2].getFloatValue()));

    // A step: mic1 open on two frames, then closed on two, within three frames.
    size_t open = 0, closed = 0;
    const auto steady = [&gains] (size_t frame) { return std::abs (gains[frame] - gains[frame + 1]) <= 0.5f; };

    for (size_t frame = 1; frame + 4 < gains.size() && closed == 0; ++frame)
        for (auto next = frame + 1; next <= frame + 3 && closed == 0; ++next)
            if (gains[frame] >= -0.5f && gains[next] <= -79.5f && steady (frame - 1) && steady (next))
            {
                open = frame;
                closed = next;
            }

    ASSERT_GT (closed, 0u) << "mic1 of the demo session never closes within three frames";

    // Zoomed in all the way with the slider, and scrolled (as the scroll bars do) to the step
    // in the middle of the view, with mic1's panel in sight.
    auto* plot = find<GainPlotView> (studio.get(), "plot");
    find<juce::Slider> (*plot, "zoom")->setValue (32.0);
    pumpMessages (100);

    const auto frameX = [plot, &gains] (double frame)
    {
        const auto area = plot->getTrackArea (0);
        return area.getX() + (float) ((frame + 0.5) / (double) gains.size()) * area.getWidth();
    };

    auto* viewport = findFirst<juce::Viewport> (*plot);
    const auto view = viewport->getBounds().toFloat().withHeight ((float) viewport->getMaximumVisibleHeight());
    const auto toStep = juce::Point<float> (frameX ((double) (open + closed) * 0.5) - view.getCentreX(),
                                            plot->getTrackArea (0).getCentreY() - view.getCentreY());
    viewport->setViewPosition (viewport->getViewPosition() + toStep.roundToInt());
    pumpMessages (200);

    const auto area = plot->getTrackArea (0);
    ASSERT_GT (frameX (1.0) - frameX (0.0), 4.0f) << "a frame is several pixels wide at this zoom";
    ASSERT_TRUE (area.getY() >= view.getY() && area.getBottom() <= view.getBottom()) << "mic1's panel does not fit the view";

    // On the screen: which rows of a column of the plot, inside the step and clear of the
    // panel's border, show the gain's colour.
    const auto screen = screenshot (false);
    const auto origin = plot->getScreenPosition();
    const auto inside = juce::Range<int> ((int) area.getY() + 6, (int) area.getBottom() - 6);
    const auto gainRows = [&] (int x)
    {
        juce::SparseSet<int> rows;

        for (int y = inside.getStart(); y < inside.getEnd(); ++y)
            if (channelDistance (screen.getPixelAt (origin.x + x, origin.y + y), juce::Colour (0xffd9480f)) <= 24)
                rows.addRange ({ y, y + 1 });

        return rows;
    };

    // Just before and just after the step the line is flat: none of it between the two ends.
    const auto before = (int) std::floor (frameX ((double) open)) - 3, after = (int) std::ceil (frameX ((double) closed)) + 3;
    EXPECT_TRUE (gainRows (before).isEmpty()) << gainRows (before).size() << " rows of the step drawn left of it";
    EXPECT_TRUE (gainRows (after).isEmpty()) << gainRows (after).size() << " rows of the step drawn right of it";

    // Between them, the step from one end to the other.
    juce::SparseSet<int> drawn;

    for (auto x = before + 3; x <= after - 3; ++x)
    {
        const auto rows = gainRows (x);

        for (int i = 0; i < rows.getNumRanges(); ++i)
            drawn.addRange (rows.getRange (i));
    }

    EXPECT_GE (drawn.size(), inside.getLength() * 9 / 10) << "the step is drawn between the two frames";
}

TEST (StudioWindow, CancelMidRenderLeavesTheDiskAsItWas)
{
    // Six minutes per mic, so that Cancel lands while the session renders.
    const ScratchFolder scratch;
    juce::StringArray longSession;

    for (int mic = 0; mic < 3; ++mic)
    {
        const auto file = scratch / ("long" + juce::String (mic + 1) + ".wav");
        ASSERT_EQ (runProgram ({ "sox", demoSession()[mic], "-b", "16", file.getFullPathName(), "repeat", "6" }), 0);
        longSession.add (file.getFullPathName());
    }

    struct Case { const char* name; bool folderExists; };

    for (const auto& testCase : { Case { "into a folder that holds a file", true }, Case { "into a folder the render would make", false } })
    {
        SCOPED_TRACE (testCase.name);
        const auto output = scratch / "out";
        output.deleteRecursively();

        if (testCase.folderExists)
        {
            ASSERT_TRUE (output.createDirectory() && output.getChildFile ("notes.txt").replaceWithText ("the user's own file"));
        }

        const auto before = contentsOf (output);

        StudioOnScreen studio (output);
        studio.drop (longSession);
        studio.click ("render");

        // Cancel once the render has started writing its temporary files.
        ASSERT_TRUE (pumpUntil ([&]
        {
            return ! studio.get().isBusy()
                   || ! output.findChildFiles (juce::File::findFiles, false, ".*").isEmpty();
        }));
        ASSERT_TRUE (studio.get().isBusy()) << "the render ended before it could be cancelled";
        studio.click ("cancel");

        EXPECT_EQ (studio.waitForTheJob(), "Cancelled: nothing was written");
        EXPECT_EQ (output.isDirectory(), testCase.folderExists);
        EXPECT_TRUE (contentsOf (output) == before);
        EXPECT_TRUE (studio.button ("render").isEnabled()) << "a cancelled session can render again";
    }
}

TEST (StudioWindow, RefusedFileShowsTheEnginesErrorAndRenderStaysDisabled)
{
    const ScratchFolder scratch;
    const auto notAudio = scratch / "notes.wav";
    notAudio.replaceWithText ("not audio at all");

    // Other rates are resampled to the session's, but not from this far below it.
    const auto lowRate = scratch / "low-rate.wav";
    ASSERT_EQ (runProgram ({ "sox", demoSession()[1], "-r", "150", lowRate.getFullPathName() }), 0);

    struct Case { const char* name; juce::File refused; };

    for (const auto& testCase : { Case { "a file that is not audio", notAudio }, Case { "a rate too far below the session's to resample", lowRate } })
    {
        SCOPED_TRACE (testCase.name);
        StudioOnScreen studio (scratch / "out");
        studio.drop ({ demoSession()[0], testCase.refused.getFullPathName() });

        // What the engine itself says of the two together.
        SessionInputs engine;
        const auto refusal = engine.open ({ juce::File (demoSession()[0]), testCase.refused }, false);
        ASSERT_TRUE (refusal.failed());

        const auto rows = studio.rowNames();
        ASSERT_EQ (rows.size(), 2);
        EXPECT_FALSE (rows[0].contains ("error")) << rows[0];
        EXPECT_TRUE (rows[1].contains (refusal.getErrorMessage())) << rows[1];

        EXPECT_FALSE (studio.button ("render").isEnabled());
        studio.get().grabKeyboardFocus();
        studio.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_FALSE (studio.get().isBusy()) << "Enter does not render a refused session";
        EXPECT_FALSE ((scratch / "out").exists());

        // Removing the refused track lets the rest render.
        findFirst<juce::ListBox> (studio.get())->selectRow (1);
        studio.click ("remove");
        EXPECT_EQ (studio.rowNames().size(), 1);
        EXPECT_TRUE (studio.button ("render").isEnabled());
    }
}

TEST (StudioWindow, TabReachesEveryControlAndEnterRenders)
{
    const ScratchFolder scratch;
    StudioOnScreen studio (scratch / "out");
    studio.drop (demoSession());

    // Tab from the first control round the window, as far as it goes before it comes back.
    auto* first = findFirst<juce::ListBox> (studio.get());
    ASSERT_TRUE (studio.settleKeyboardOn (*first)) << "the window takes the keyboard";

    // What had the keyboard, each named when it had it (some, like a slider's value box, go again).
    std::vector<juce::Component::SafePointer<juce::Component>> reached { first };
    juce::StringArray reachedNames { "track list" };

    for (int i = 0, regrabs = 0; i < 100; ++i)
    {
        studio.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        // A late focus event from the X server hands the keyboard to the window itself, whatever
        // had it: give it back to the last control reached and Tab again from there.
        if ((focused == nullptr || focused == &studio.getWindow() || focused == &studio.get()) && regrabs < 5 && reached.back() != nullptr)
        {
            ++regrabs;
            studio.settleKeyboardOn (*reached.back());
            continue;
        }

        if (focused == nullptr || std::find (reached.begin(), reached.end(), focused) != reached.end())
            break;

        reached.emplace_back (focused);
        reachedNames.add (focused->getComponentID().isNotEmpty() ? focused->getComponentID() : focused->getTitle());
    }

    for (const auto* id : { "add", "remove", "up", "down", "clean", "mix", "mixName", "mixFormat", "balance", "level", "loudness",
                            "truePeak", "outputFolder", "render", "analyse", "showInFolder", "summary", "zoom" })
    {
        auto* control = find<juce::Component> (studio.get(), id);
        ASSERT_NE (control, nullptr) << id;
        EXPECT_TRUE (std::any_of (reached.begin(), reached.end(), [control] (const auto& c) { return c == control || control->isParentOf (c); }))
            << id << " is not reached by Tab; reached: " << reachedNames.joinIntoString (", ");
    }

    // Enter renders, also where the focus is on a choice (which it leaves as it was).
    auto* clean = find<juce::Button> (studio.get(), "clean");
    clean->grabKeyboardFocus();
    studio.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (clean->getToggleState());
    EXPECT_TRUE (studio.waitForTheJob().startsWith ("Done"));
    EXPECT_TRUE ((scratch / "out").getChildFile ("gains.png").existsAsFile());
}

namespace
{
    /** The window's own windows (a dialog, an alert) that hold a component of this type. */
    template <typename ComponentType>
    ComponentType* findInOpenWindows()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* found = findFirst<ComponentType> (*juce::TopLevelWindow::getTopLevelWindow (i)))
                return found;

        return nullptr;
    }

    /** The open alert's button with this text, clicked as a user clicks it. */
    bool answerAlert (const juce::String& buttonText)
    {
        auto* alert = findInOpenWindows<juce::AlertWindow>();

        if (alert == nullptr)
            return false;

        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
            {
                button->triggerClick();
                pumpMessages (100);
                return true;
            }

        return false;
    }
}

TEST (StudioWindow, AnalyseShowsWhatTheCommandLinePrintsAsATableAndWritesNothing)
{
    const ScratchFolder scratch;
    StudioOnScreen studio (scratch / "out");
    studio.drop (demoSession());
    studio.click ("analyse");
    EXPECT_TRUE (studio.waitForTheJob().startsWith ("Analysed"));
    EXPECT_FALSE ((scratch / "out").exists());

    juce::StringArray command { StudioTestPaths::tool.getFullPathName(), "--analyze" };
    command.addArray (demoSession());
    juce::String printed;
    ASSERT_EQ (runProgram (command, &printed), 0) << printed;

    auto* table = find<juce::TableListBox> (studio.get(), "analysisTable");
    ASSERT_NE (table, nullptr);
    ASSERT_TRUE (table->isShowing());
    ASSERT_EQ (table->getModel()->getNumRows(), 3);

    // Each row holds what the command line printed for its track.
    const auto rows = AnalysisTable::parse (printed, { "mic1", "mic2", "mic3" });
    ASSERT_EQ (rows.size(), 3u);

    const auto lines = juce::StringArray::fromLines (printed);

    for (size_t t = 0; t < rows.size(); ++t)
    {
        // The track's own line, wherever the tool's other lines (and any of its warnings) put it.
        const auto* found = std::find_if (lines.begin(), lines.end(), [&] (const auto& l) { return l.startsWith (rows[t].track + ": trim "); });
        ASSERT_NE (found, lines.end()) << rows[t].track;
        const auto& line = *found;
        SCOPED_TRACE (line.toStdString());
        EXPECT_TRUE (line.startsWith (rows[t].track + ": trim " + rows[t].trim + ", Noise Floor " + rows[t].noiseFloor + ";"));
        EXPECT_TRUE (line.contains ("talker " + rows[t].talkerLevel + ","));
        EXPECT_TRUE (line.contains ("speech loudness " + rows[t].speechLoudness));
        EXPECT_TRUE (line.contains ("talks " + rows[t].sessionShare + " of the session"));
    }
}

TEST (StudioWindow, AdvancedSettingsRenderAsTheCommandLinesSetAndExistingOutputsNeedAConfirmation)
{
    const ScratchFolder scratch;
    const auto fromWindow = scratch / "studio", fromCommandLine = scratch / "cli";

    StudioOnScreen studio (fromWindow);
    studio.drop (demoSession());
    find<juce::Button> (studio.get(), "mix")->triggerClick();   // no mix: the cleaned tracks alone
    pumpMessages (50);

    // Noise Floor -45 dB on every track, Weight 150 % on track 2, turned on the knobs.
    studio.click ("advanced");
    auto* settings = findInOpenWindows<AdvancedSettings>();
    ASSERT_NE (settings, nullptr);
    // One gesture after another, each seen by the window before the next, as a user's are.
    find<juce::Slider> (*settings, "threshold")->setValue (-45.0);
    pumpMessages (50);
    find<juce::ComboBox> (*settings, "settingsScope")->setSelectedId (3);
    pumpMessages (50);
    find<juce::Slider> (*settings, "weight")->setValue (150.0);
    pumpMessages (50);
    EXPECT_EQ (find<juce::Slider> (*settings, "threshold")->getTextFromValue (-45.0), "-45.0 dB") << "as the plug-in's value box reads";
    settings->getTopLevelComponent()->userTriedToCloseWindow();
    pumpMessages (100);

    studio.click ("render");
    EXPECT_TRUE (studio.waitForTheJob().startsWith ("Done"));

    juce::StringArray command { StudioTestPaths::tool.getFullPathName(), "--plugin", StudioTestPaths::plugin.getFullPathName(),
                                "--auto", "--set", "threshold=-45", "--set-track", "2:weight=150", "--out", fromCommandLine.getFullPathName() };
    command.addArray (demoSession());
    juce::String printed;
    ASSERT_EQ (runProgram (command, &printed), 0) << printed;

    const auto rendered = contentsOf (fromWindow);
    EXPECT_EQ (rendered.size(), 5u);
    EXPECT_TRUE (rendered == contentsOf (fromCommandLine)) << "the window's render differs from hestrel-render's";

    // Again into the same folder: nothing is replaced until the user says so.
    studio.click ("render");
    pumpUntil ([] { return findInOpenWindows<juce::AlertWindow>() != nullptr || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });
    ASSERT_TRUE (answerAlert ("Keep them"));
    pumpUntil ([&] { return ! studio.get().isBusy(); });
    EXPECT_TRUE (contentsOf (fromWindow) == rendered);
    EXPECT_EQ (find<juce::Label> (studio.get(), "status")->getText(), "Nothing was rendered: the earlier outputs are kept");

    fromWindow.getChildFile ("mic1-hestrel.wav").replaceWithText ("stale");
    studio.click ("render");
    pumpUntil ([] { return findInOpenWindows<juce::AlertWindow>() != nullptr; });
    ASSERT_TRUE (answerAlert ("Replace"));
    EXPECT_TRUE (studio.waitForTheJob().startsWith ("Done"));
    EXPECT_TRUE (contentsOf (fromWindow) == rendered) << "the render replaced the earlier outputs";
}

TEST (SessionPlayback, PlaysTheOriginalsOrTheCleanedTracksFromOnePlaceWithoutAGap)
{
    // The demo's mics as the originals and each mic's own talker (its direct sound) standing in for
    // a cleaned track: the same rate and length, and audibly different.
    juce::Array<juce::File> originals, cleaned;

    for (int mic = 1; mic <= 3; ++mic)
    {
        originals.add (juce::File (demoSession()[mic - 1]));
        cleaned.add (originals.getLast().getSiblingFile ("components").getChildFile ("mic" + juce::String (mic) + "-direct.wav"));
    }

    SessionPlayback playback;
    ASSERT_TRUE (playback.open (originals, cleaned).wasOk());
    constexpr int blockSize = 512;
    playback.prepareToPlay (blockSize, playback.getSampleRate());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    /** What the block at start should hold: the chosen files summed (mono into both channels). */
    const auto expected = [&formats] (const juce::Array<juce::File>& files, int solo, juce::int64 start)
    {
        juce::AudioBuffer<float> sum (1, blockSize), one (1, blockSize);
        sum.clear();

        for (int i = 0; i < files.size(); ++i)
        {
            if (solo >= 0 && solo != i)
                continue;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[i]));
            reader->read (&one, 0, blockSize, start, true, false);
            sum.addFrom (0, 0, one, 0, 0, blockSize);
        }

        return sum;
    };

    struct Case { const char* name; bool cleanedNotOriginal; int solo; };

    // Played in this order from one place on: each switch takes effect at the very next block.
    const Case cases[] { { "A: the originals", false, -1 }, { "B: the cleaned tracks", true, -1 },
                         { "B, mic2 alone", true, 1 }, { "A, mic2 alone", false, 1 } };

    const auto start = (juce::int64) (playback.getSampleRate() * 20.0);
    playback.setPosition (start);
    playback.setPlaying (true);

    // The read-ahead fills from where playback is: the first block may be silence until it has.
    juce::AudioBuffer<float> output (2, blockSize);
    playback.getNextAudioBlock ({ &output, 0, blockSize });
    juce::Thread::sleep (500);
    playback.setPosition (start);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        playback.setPlayingCleaned (testCase.cleanedNotOriginal);
        playback.setSolo (testCase.solo);

        const auto position = playback.getPosition();
        playback.getNextAudioBlock ({ &output, 0, blockSize });
        EXPECT_EQ (playback.getPosition(), position + blockSize) << "no gap and no repeat";

        const auto wanted = expected (testCase.cleanedNotOriginal ? cleaned : originals, testCase.solo, position);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (output.getSample (ch, i), wanted.getSample (0, i), 1.0e-6f) << "channel " << ch << ", sample " << i;
    }

    playback.setPlaying (false);
    playback.getNextAudioBlock ({ &output, 0, blockSize });
    EXPECT_EQ (output.getMagnitude (0, blockSize), 0.0f) << "stopped, it is silent";
}

TEST (StudioWindow, MultichannelFileAsksWhetherItsChannelsAreTracks)
{
    const ScratchFolder scratch;
    const auto recorder = scratch / "recorder.wav";
    ASSERT_EQ (runProgram ({ "sox", "-M", demoSession()[0], demoSession()[1], demoSession()[2], demoSession()[0], recorder.getFullPathName() }), 0);

    struct Case { const char* answer; bool rendersAfterwards; };

    for (const auto& testCase : { Case { "Separate tracks", true }, Case { "Keep as it is", false } })
    {
        SCOPED_TRACE (testCase.answer);
        StudioOnScreen studio (scratch / "out");
        studio.drop ({ recorder.getFullPathName() });

        ASSERT_TRUE (pumpUntil ([] { return findInOpenWindows<juce::AlertWindow>() != nullptr; }));
        ASSERT_TRUE (answerAlert (testCase.answer));

        EXPECT_EQ (studio.button ("render").isEnabled(), testCase.rendersAfterwards);
        EXPECT_EQ (studio.rowNames()[0].contains ("error: "), ! testCase.rendersAfterwards) << studio.rowNames()[0];
    }
}

TEST (StudioWindow, ChoicesTheEngineRefusesShowOneLineAndRenderNothing)
{
    const ScratchFolder scratch;
    const auto engineSays = [] (const juce::StringArray& arguments)
    {
        return parseRenderCommandLine (arguments, juce::File::getCurrentWorkingDirectory()).error;
    };

    struct Case
    {
        const char* name;
        std::function<void (StudioComponent&)> choose;
        juce::String expected;
    };

    const Case cases[] {
        { "a mix without a name", [] (StudioComponent& s) { find<juce::TextEditor> (s, "mixName")->setText ("", true); },
          "the mix needs a file name, without a folder (it goes into the output folder)" },
        { "a loudness target out of the engine's range", [] (StudioComponent& s)
          {
              find<juce::ComboBox> (s, "loudness")->setSelectedId (5);
              find<juce::TextEditor> (s, "customLoudness")->setText ("-60", true);
          },
          engineSays ({ "--mix", "mix.wav", "--loudness", "-60", "in.wav" }) },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ASSERT_TRUE (testCase.expected.isNotEmpty());
        StudioOnScreen studio (scratch / "out");
        studio.drop (demoSession());
        testCase.choose (studio.get());
        pumpMessages (50);

        studio.click ("render");
        EXPECT_FALSE (studio.get().isBusy());
        EXPECT_EQ (find<juce::Label> (studio.get(), "status")->getText(), testCase.expected);
        EXPECT_FALSE ((scratch / "out").exists());
    }
}

TEST (StudioWindow, LevelingAsksTheEngineForLevelInsteadOfBalanceOnlyWithAMix)
{
    const ScratchFolder scratch;
    StudioOnScreen studio (scratch / "out");
    studio.drop (demoSession());
    auto* choices = findFirst<RenderChoices> (studio.get());
    ASSERT_NE (choices, nullptr);
    EXPECT_TRUE (choices->getArguments().contains ("--balance")) << "balancing is on, leveling off, until chosen";
    EXPECT_FALSE (choices->getArguments().contains ("--level"));

    studio.button ("level").triggerClick();
    pumpMessages (50);
    EXPECT_TRUE (choices->getArguments().contains ("--level"));
    EXPECT_FALSE (choices->getArguments().contains ("--balance")) << "--level balances the talkers itself";
    EXPECT_FALSE (studio.button ("balance").isEnabled());

    // The engine takes what the window asks for.
    auto arguments = choices->getArguments();
    arguments.addArray (demoSession());
    EXPECT_TRUE (parseRenderCommandLine (arguments, juce::File::getCurrentWorkingDirectory()).error.isEmpty());

    // Without a mix there is nothing to level.
    studio.button ("mix").triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (studio.button ("level").isEnabled());
    EXPECT_FALSE (choices->getArguments().contains ("--level"));
}
