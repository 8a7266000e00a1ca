/*
 * Keeps the ordered list of input files and re-runs the engine's own checks after every change.
 * Each add, remove, move or split change ends in check(). check() opens every file alone to fill
 * its header fields and overview, then again with the usable files above it, so an error sits on
 * the file that breaks the session. getTrackNames and needsSplit open files afresh with the same
 * engine class instead of using the stored fields.
 */
#include "SessionFiles.h"

#include <measure/SessionInputs.h>

namespace
{
    constexpr int overviewColumns = 96;
    // Reads 96 stretches of 1024 samples, each at the start of its column's share of the file. A
    // 960000-sample file is read at 0, 10000, 20000 and so on.
    constexpr int samplesPerColumn = 1024;

    /** The peak of a short stretch at each column's place: cheap enough for hours of audio. */
    std::vector<float> readOverview (juce::AudioFormatReader& reader)
    {
        std::vector<float> peaks;

        if (reader.lengthInSamples <= 0)
            return peaks;

        const auto channels = (int) reader.numChannels;
        juce::AudioBuffer<float> block (channels, samplesPerColumn);

        for (int column = 0; column < overviewColumns; ++column)
        {
            const auto start = reader.lengthInSamples * column / overviewColumns;
            // Clipped at the end of the file: for a 50-sample file, the last column starts at
            // sample 49 and reads one sample.
            const auto count = (int) juce::jmin ((juce::int64) samplesPerColumn, reader.lengthInSamples - start);
            block.clear();
            // The right channel is read only when the file has more than one channel.
            reader.read (&block, 0, count, start, true, channels > 1);

            float peak = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
                peak = juce::jmax (peak, block.getMagnitude (ch, 0, count));

            // A non-finite peak is stored as silence.
            peaks.push_back (std::isfinite (peak) ? peak : 0.0f);
        }

        return peaks;
    }

    void describe (SessionFile& entry, const SessionInputs& opened)
    {
        const auto& input = *opened.getFiles().getFirst();
        entry.numChannels = input.numChannels;
        entry.sampleRate = opened.getSampleRate();
        entry.length = input.length;

        // The overview is read only once per entry; later re-checks keep it.
        if (entry.overview.empty() && input.reader != nullptr)
            entry.overview = readOverview (*input.reader);
    }
}

void SessionFiles::add (const juce::Array<juce::File>& paths)
{
    for (const auto& path : paths)
        files.push_back (SessionFile { path, 0, 0.0, 0, {}, {} });

    check();
}

void SessionFiles::remove (int index)
{
    if (juce::isPositiveAndBelow (index, (int) files.size()))
        files.erase (files.begin() + index);

    check();
}

void SessionFiles::move (int index, int delta)
{
    if (! juce::isPositiveAndBelow (index, (int) files.size()))
        return;

    // The target is clamped. With four files, moving index 1 by -5 lands at 0, and by +10 lands at
    // 3, the end.
    const auto target = juce::jlimit (0, (int) files.size() - 1, index + delta);
    auto entry = std::move (files[(size_t) index]);
    files.erase (files.begin() + index);
    files.insert (files.begin() + target, std::move (entry));
    check();
}

void SessionFiles::setSplit (bool shouldSplit)
{
    split = shouldSplit;
    check();
}

bool SessionFiles::needsSplit (const juce::File& file)
{
    SessionInputs alone;

    // A file the engine cannot open, even with splitting on, counts as not needing a split.
    if (alone.open ({ file }, true).failed())
        return false;

    return alone.getFiles().getFirst()->numChannels > 2;
}

juce::Array<juce::File> SessionFiles::getPaths() const
{
    juce::Array<juce::File> paths;

    for (const auto& entry : files)
        paths.add (entry.file);

    return paths;
}

juce::StringArray SessionFiles::getTrackNames() const
{
    juce::StringArray names;
    SessionInputs inputs;

    // Names come only when every file opens together; otherwise the list stays empty.
    if (inputs.open (getPaths(), split).wasOk())
        for (const auto& track : inputs.getTracks())
            names.add (track.name);

    return names;
}

bool SessionFiles::canRender() const noexcept
{
    if (files.empty())
        return false;

    for (const auto& entry : files)
        if (entry.error.isNotEmpty())
            return false;

    return true;
}

void SessionFiles::check()
{
    // The engine says what it refuses: each file alone first, then with every usable file above
    // it, so a file whose sample rate differs from the session's carries the message.
    juce::Array<juce::File> usable;

    for (auto& entry : files)
    {
        SessionInputs alone;

        // Example: files at 48 kHz, 44.1 kHz and 48 kHz. The first passes. The second opens alone
        // but fails beside the first, so it carries the error. The third passes, because the
        // failing file was dropped from the usable list.
        if (const auto opened = alone.open ({ entry.file }, split); opened.failed())
        {
            entry.error = opened.getErrorMessage();
            continue;
        }

        describe (entry, alone);
        usable.add (entry.file);

        SessionInputs together;
        const auto opened = together.open (usable, split);
        // A file that now passes has any earlier error cleared.
        entry.error = opened.failed() ? opened.getErrorMessage() : juce::String();

        if (opened.failed())
            usable.removeLast();
    }
}
