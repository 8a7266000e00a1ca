#include <studio/StudioComponent.h>

#include <HestrelPalette.h>

#include <iostream>

namespace
{
    /** Where Hestrel Studio keeps the last folder and choices. */
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Hestrel Studio";
       #if JUCE_LINUX
        options.folderName = ".config/Hestrel";   // JUCE puts the folder straight in the home folder
       #else
        options.folderName = "Hestrel";
       #endif
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";
        options.millisecondsBeforeSaving = 500;
        return options;
    }

    class StudioWindow  : public juce::DocumentWindow
    {
    public:
        StudioWindow (juce::PropertiesFile& settings, const juce::StringArray& files)
            : juce::DocumentWindow ("Hestrel Studio", BColors::bg, juce::DocumentWindow::allButtons)
        {
            studio = new StudioComponent (settings);
            studio->addTracks (files);
            setContentOwned (studio, true);
            setUsingNativeTitleBar (true);
            setResizable (true, true);
            setResizeLimits (800, 600, 4000, 3000);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);

            // Enter renders from the start, before anything was clicked: the keyboard goes to the
            // window's controls, also when the desktop hands it to the window itself.
            setWantsKeyboardFocus (false);
            studio->grabKeyboardFocus();
        }

        StudioComponent& getStudio() noexcept    { return *studio; }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        StudioComponent* studio = nullptr;   // owned as the window's content
    };

    /** For the tests that run the window where nobody can click it (the Windows build under
        Wine): hestrel-studio --test-render FOLDER FILE... opens the window with these files and
        the default choices, the outputs going into FOLDER (new or empty), presses Render and
        quits when the job ends: exit code 0 when it rendered, 1 when not (the status line on
        stderr), 2 for a bad command line. The user's own settings are neither read nor written.
    */
    const juce::String testRenderOption { "--test-render" };
}

/** Hestrel Studio: hestrel-render's engine in a window. */
class HestrelStudioApplication  : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "Hestrel Studio"; }
    const juce::String getApplicationVersion() override    { return HESTREL_VERSION; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();

        if (arguments[0] == testRenderOption)
        {
            startTestRender (arguments);
            return;
        }

        settings = std::make_unique<juce::PropertiesFile> (settingsOptions());
        window = std::make_unique<StudioWindow> (*settings, arguments);
    }

    void shutdown() override
    {
        window.reset();
        settings.reset();
        testSettings.reset();
    }

private:
    std::unique_ptr<juce::TemporaryFile> testSettings;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StudioWindow> window;

    void startTestRender (const juce::StringArray& arguments)
    {
        if (arguments.size() < 3)
            return quitWith (2, testRenderOption + " needs an output folder and the files to render");

        const auto here = juce::File::getCurrentWorkingDirectory();
        const auto folder = here.getChildFile (arguments[1]);

        if (folder.exists() && (! folder.isDirectory() || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0))
            return quitWith (2, testRenderOption + ": " + folder.getFullPathName() + " is not a new or empty folder");

        juce::StringArray files;

        for (int i = 2; i < arguments.size(); ++i)
            files.add (here.getChildFile (arguments[i]).getFullPathName());

        // Settings of its own in a temporary file: the default choices, into this folder.
        testSettings = std::make_unique<juce::TemporaryFile> (".settings");
        settings = std::make_unique<juce::PropertiesFile> (testSettings->getFile(), settingsOptions());
        settings->setValue ("outputFolder", folder.getFullPathName());
        window = std::make_unique<StudioWindow> (*settings, files);

        auto& studio = window->getStudio();
        studio.onJobEnded = [this, &studio] (bool rendered) { quitWith (rendered ? 0 : 1, studio.getStatus()); };

        // Render as the button does, once the window runs.
        juce::MessageManager::callAsync ([this, &studio]
        {
            studio.render();

            if (! studio.isBusy())
                quitWith (1, "the window did not render: " + (studio.getStatus().isNotEmpty() ? studio.getStatus()
                                                                                              : "Render is disabled: the window refuses one of the files"));
        });
    }

    void quitWith (int exitCode, const juce::String& message)
    {
        (exitCode == 0 ? std::cout : std::cerr) << "hestrel-studio: " << message << std::endl;
        setApplicationReturnValue (exitCode);
        quit();
    }
};

START_JUCE_APPLICATION (HestrelStudioApplication)
