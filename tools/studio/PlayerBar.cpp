/*
 * A transport bar for comparing a session's original and cleaned tracks. load opens the files in
 * the playback object and rebuilds the solo menu. On first use it opens the default output device,
 * then attaches the resampled source to the source player. A 20 Hz timer refreshes the time text,
 * keeps the play button in step and reports the position through onPosition. The controls are
 * enabled only when the files loaded and a device is open.
 */
#include "PlayerBar.h"

#include "StudioLook.h"

#include <HestrelPalette.h>

namespace
{
    juce::String formatTime (double seconds)
    {
        // Truncates rather than rounds, so 125.9 s reads 2:05.
        const auto whole = (int) seconds;
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
}

PlayerBar::PlayerBar()
{
    playButton.setComponentID ("play");
    originalButton.setComponentID ("original");
    cleanedButton.setComponentID ("cleaned");
    solo.setComponentID ("solo");
    solo.setTitle ("Solo");
    message.setComponentID ("playerMessage");

    for (auto* button : { &originalButton, &cleanedButton })
    {
        button->setClickingTogglesState (true);
        // Radio group 1 keeps exactly one of Original and Cleaned on.
        button->setRadioGroupId (1);
        button->setColour (juce::TextButton::buttonOnColourId, BColors::accentCyan.withAlpha (0.45f));
    }

    cleanedButton.setToggleState (true, juce::dontSendNotification);
    // Both buttons read the Cleaned state, since clicking either one flips the pair.
    originalButton.onClick = [this] { playback.setPlayingCleaned (cleanedButton.getToggleState()); };
    cleanedButton.onClick = [this] { playback.setPlayingCleaned (cleanedButton.getToggleState()); };
    playButton.onClick = [this] { playback.setPlaying (! playback.isPlaying()); updateControls(); };
    // Id 1 (All tracks) becomes -1, and track i's id, i + 2, becomes i.
    solo.onChange = [this] { playback.setSolo (solo.getSelectedId() - 2); };

    time.setFont (StudioLook::monoFont());
    message.setFont (StudioLook::labelFont());
    message.setColour (juce::Label::textColourId, BColors::textDim);
    message.setText ("Render to listen: the original and the cleaned tracks, from where you click on the plot", juce::dontSendNotification);

    for (juce::Component* c : { (juce::Component*) &playButton, (juce::Component*) &originalButton, (juce::Component*) &cleanedButton,
                                (juce::Component*) &solo, (juce::Component*) &time, (juce::Component*) &message })
        addAndMakeVisible (c);

    // Matches the Cleaned button, which starts toggled on.
    playback.setPlayingCleaned (true);
    updateControls();
}

PlayerBar::~PlayerBar()
{
    // The timer is stopped and the callback removed first, so nothing calls the source player
    // while its source is being cleared.
    stopTimer();

    if (devices != nullptr)
        devices->removeAudioCallback (&sourcePlayer);

    sourcePlayer.setSource (nullptr);
}

bool PlayerBar::openDevice()
{
    // The device is opened only once, and later calls return the first attempt's result without
    // trying again.
    if (devices != nullptr)
        return deviceOpen;

    devices = std::make_unique<juce::AudioDeviceManager>();
    // Asks for no inputs and two outputs.
    const auto error = devices->initialiseWithDefaultDevices (0, 2);
    deviceOpen = error.isEmpty() && devices->getCurrentAudioDevice() != nullptr;

    if (deviceOpen)
        devices->addAudioCallback (&sourcePlayer);

    return deviceOpen;
}

void PlayerBar::load (const juce::Array<juce::File>& originals, const juce::Array<juce::File>& cleaned, const juce::StringArray& names)
{
    stopTimer();
    sourcePlayer.setSource (nullptr);   // the audio thread lets go of the session before it changes
    const auto opened = playback.open (originals, cleaned);
    // loaded records only whether the files opened, and the device is tried separately below.
    loaded = opened.wasOk();

    solo.clear (juce::dontSendNotification);
    solo.addItem ("All tracks", 1);

    for (int i = 0; i < names.size(); ++i)
        solo.addItem ("Solo " + names[i], i + 2);

    // No notification is sent, so solo is reset here directly instead of through onChange.
    solo.setSelectedId (1, juce::dontSendNotification);
    playback.setSolo (-1);

    if (! loaded)
        message.setText (opened.getErrorMessage(), juce::dontSendNotification);
    else if (! openDevice())
        message.setText ("No audio device: listening is not available here (the rest of the window works as usual)", juce::dontSendNotification);
    else
    {
        auto* device = devices->getCurrentAudioDevice();
        // The ratio is the file rate over the device rate, so 48000 Hz played on a 44100 Hz device
        // gives about 1.088.
        resampled.setResamplingRatio (playback.getSampleRate() / device->getCurrentSampleRate());
        sourcePlayer.setSource (&resampled);
        message.setText ({}, juce::dontSendNotification);
        // The timer runs only once playback is possible.
        startTimerHz (20);
    }

    updateControls();
}

void PlayerBar::seek (double fraction)
{
    // The fraction is clamped to 0 to 1, so 0.5 of 960000 samples moves to 480000. The timer
    // callback then runs at once, so the time and onPosition follow the seek even while the timer
    // is stopped.
    playback.setPosition ((juce::int64) (juce::jlimit (0.0, 1.0, fraction) * (double) playback.getLength()));
    timerCallback();
}

double PlayerBar::getPositionFraction() const noexcept
{
    // An empty session reports 0.
    return playback.getLength() > 0 ? (double) playback.getPosition() / (double) playback.getLength() : 0.0;
}

void PlayerBar::updateControls()
{
    // Both the files and a device are needed before any control is enabled.
    const auto playable = loaded && deviceOpen;

    for (juce::Component* c : { (juce::Component*) &playButton, (juce::Component*) &originalButton, (juce::Component*) &cleanedButton, (juce::Component*) &solo })
        c->setEnabled (playable);

    playButton.setButtonText (playback.isPlaying() ? "Stop" : "Play");
}

void PlayerBar::timerCallback()
{
    const auto rate = playback.getSampleRate();

    // With a rate of 0 nothing is loaded, so the time text stays as it is.
    if (rate > 0.0)
        time.setText (formatTime ((double) playback.getPosition() / rate) + " / " + formatTime ((double) playback.getLength() / rate),
                      juce::dontSendNotification);

    // The playing state can change without the button, so its text is checked on each tick and the
    // controls are refreshed when it no longer matches.
    if (playButton.getButtonText() != (playback.isPlaying() ? "Stop" : "Play"))
        updateControls();

    if (onPosition != nullptr)
        onPosition (getPositionFraction());
}

void PlayerBar::paint (juce::Graphics& g)
{
    g.setColour (BColors::panelBg);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

void PlayerBar::resized()
{
    // Lays out, from the left, the Play button, the two source buttons, the solo menu and the
    // time, each with a fixed width. The message takes whatever is left.
    auto area = getLocalBounds().reduced (6, 4);
    playButton.setBounds (area.removeFromLeft (70));
    area.removeFromLeft (6);
    originalButton.setBounds (area.removeFromLeft (100));
    cleanedButton.setBounds (area.removeFromLeft (100));
    area.removeFromLeft (6);
    solo.setBounds (area.removeFromLeft (160));
    area.removeFromLeft (6);
    time.setBounds (area.removeFromLeft (110));
    message.setBounds (area);
}
