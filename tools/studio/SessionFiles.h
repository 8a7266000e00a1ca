#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One file in the window's list, as the engine sees it before anything runs. */
struct SessionFile
{
    juce::File file;

    /** What the header says; zero where the file could not be opened. */
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;

    /** The file's peak level per column across its length (linear), for a small overview. */
    std::vector<float> overview;

    /** The engine's own one line when it refuses the file (alone or beside the files above it); empty when usable. */
    juce::String error;
};

/**
    The tracks of the next render, in order, each checked by the engine as it is added: a file it
    refuses carries the engine's one-line error, and the session cannot render until it goes.
*/
class SessionFiles
{
public:
    /** Adds files at the end, in the order given, and checks them. */
    void add (const juce::Array<juce::File>& files);

    /** Removes the file at index (nothing when out of range). */
    void remove (int index);

    /** Moves the file at index by delta places (clamped to the list). */
    void move (int index, int delta);

    /** Takes every channel of a multichannel file as its own track (the engine's split), or not. */
    void setSplit (bool shouldSplit);

    bool isSplit() const noexcept    { return split; }

    /** Whether a file has more than two channels: it renders only when its channels are split. */
    static bool needsSplit (const juce::File& file);

    const std::vector<SessionFile>& getFiles() const noexcept    { return files; }

    juce::Array<juce::File> getPaths() const;

    /** The tracks' names as the engine prints them (a split channel's with -ch<k>); empty while it refuses the session. */
    juce::StringArray getTrackNames() const;

    /** True when there is something to render and the engine refuses nothing. */
    bool canRender() const noexcept;

private:
    std::vector<SessionFile> files;
    bool split = false;

    /** Checks every file again: alone, then together with the files above it (rates must agree). */
    void check();
};
