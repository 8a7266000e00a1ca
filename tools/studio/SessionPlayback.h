#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/**
    The session for listening: per input, its original file and the render's cleaned one, read
    ahead on a thread of their own. It plays the sum of the originals (A) or of the cleaned
    files (B), or one of them alone (solo); both are read at the same place all along, so A and
    B switch without a gap.
*/
class SessionPlayback  : public juce::AudioSource
{
public:
    SessionPlayback();
    ~SessionPlayback() override;

    /** Opens the files, one original and one cleaned per input, all at one sample rate; one line on failure. */
    juce::Result open (const juce::Array<juce::File>& originals, const juce::Array<juce::File>& cleaned);

    double getSampleRate() const noexcept    { return sampleRate; }
    juce::int64 getLength() const noexcept    { return length; }

    /** Plays the cleaned files (B) instead of the originals (A). */
    void setPlayingCleaned (bool cleanedNotOriginal) noexcept    { playingCleaned = cleanedNotOriginal; }
    bool isPlayingCleaned() const noexcept    { return playingCleaned; }

    /** Plays only this input (from 0), or every input (-1). */
    void setSolo (int input) noexcept    { solo = input; }

    /** Starts or stops; stopped, it gives silence and stays where it is. */
    void setPlaying (bool shouldPlay) noexcept    { playing = shouldPlay; }
    bool isPlaying() const noexcept    { return playing; }

    /** Moves to a sample of the session. */
    void setPosition (juce::int64 sample) noexcept;
    juce::int64 getPosition() const noexcept    { return position; }

    void prepareToPlay (int samplesPerBlockExpected, double deviceSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& block) override;

private:
    struct Input
    {
        std::unique_ptr<juce::AudioFormatReader> original, cleaned;
        int numChannels = 1;
    };

    juce::TimeSliceThread readAhead { "hestrel playback" };
    juce::AudioFormatManager formats;
    std::vector<Input> inputs;
    juce::AudioBuffer<float> originalBlock, cleanedBlock;
    double sampleRate = 0.0;
    juce::int64 length = 0;

    std::atomic<bool> playingCleaned { false }, playing { false };
    std::atomic<int> solo { -1 };
    std::atomic<juce::int64> position { 0 };

    /** Adds one input's block (from source) into the output's channels: mono to every channel. */
    static void addInput (const juce::AudioBuffer<float>& source, int numChannels, const juce::AudioSourceChannelInfo& block);

    JUCE_DECLARE_NON_COPYABLE (SessionPlayback)
};
