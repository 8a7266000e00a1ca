#include <studio/StudioComponent.h>

#include <HestrelPalette.h>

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
            auto* studio = new StudioComponent (settings);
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

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };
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
        settings = std::make_unique<juce::PropertiesFile> (settingsOptions());
        window = std::make_unique<StudioWindow> (*settings, getCommandLineParameterArray());
    }

    void shutdown() override
    {
        window.reset();
        settings.reset();
    }

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StudioWindow> window;
};

START_JUCE_APPLICATION (HestrelStudioApplication)
