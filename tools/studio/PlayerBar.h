#pragma once

#include "SessionPlayback.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    Listening after a render: Play from where the plot was clicked, A/B between the originals and
    the cleaned tracks without a gap, solo one input. Where no audio device opens it says so, and
    the rest of the window works as before.
*/
class PlayerBar  : public juce::Component,
                   private juce::Timer
{
public:
    PlayerBar();
    ~PlayerBar() override;

    /** Loads a rendered session: per input, the original and the cleaned file; names for the solo menu. */
    void load (const juce::Array<juce::File>& originals, const juce::Array<juce::File>& cleaned, const juce::StringArray& names);

    /** Moves the playback to this fraction (0 to 1) of the session, as a click on the plot does. */
    void seek (double fraction);

    /** Where the playback is, as a fraction of the session (for the plot's playhead). */
    double getPositionFraction() const noexcept;

    /** Called with the playback's place (0 to 1) while it plays. */
    std::function<void (double)> onPosition;

    /** True when an audio device is open to play to. */
    bool hasAudioDevice() const noexcept    { return deviceOpen; }

    /** The playback, for what it plays. */
    SessionPlayback& getPlayback() noexcept    { return playback; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    SessionPlayback playback;
    juce::ResamplingAudioSource resampled { &playback, false, 2 };
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::AudioDeviceManager> devices;
    bool deviceOpen = false, loaded = false;

    juce::TextButton playButton { "Play" }, originalButton { "A: original" }, cleanedButton { "B: cleaned" };
    juce::ComboBox solo;
    juce::Label time, message;

    bool openDevice();
    void updateControls();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerBar)
};
