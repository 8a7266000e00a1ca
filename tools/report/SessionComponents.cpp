/*
 * Loads a demo session from a directory: turns.csv gives each talker's turns in seconds, mic1.wav
 * fixes the sample rate and length, and components/micN-direct, -bleed and -noise .wav give each
 * mic's parts. mic1.wav is read before the turns are parsed, because turning seconds into samples
 * needs its sample rate. The number of mics is the highest mic number in the CSV.
 */
#include "SessionComponents.h"

#include <measure/AudioTracks.h>

juce::Result parseTurns (const juce::String& csv, double sampleRate, std::vector<std::vector<juce::Range<int>>>& turnsPerMic)
{
    turnsPerMic.clear();
    auto lines = juce::StringArray::fromLines (csv);
    // Empty lines are dropped before indexing, so the first remaining line is the header that the
    // loop skips.
    lines.removeEmptyStrings();

    for (int i = 1; i < lines.size(); ++i)
    {
        // A plain comma split with no quote handling.
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
        const auto mic = fields[0].getIntValue();

        // A non-numeric mic field reads as 0 and fails the range check, as does any line without
        // exactly three fields.
        if (fields.size() != 3 || mic < 1 || mic > 64)
            return juce::Result::fail ("turns.csv line " + juce::String (i + 1) + " is not mic,start_s,end_s: " + lines[i]);

        // Seconds become samples: 1.25 s at 48 kHz is sample 60000.
        const auto start = juce::roundToInt (fields[1].getDoubleValue() * sampleRate);
        const auto end = juce::roundToInt (fields[2].getDoubleValue() * sampleRate);

        // A CSV listing only mic 3 still yields three lists, the first two empty.
        if ((size_t) mic > turnsPerMic.size())
            turnsPerMic.resize ((size_t) mic);

        // An end before its start gives an empty turn at the start rather than a reversed range.
        turnsPerMic[(size_t) mic - 1].push_back ({ start, juce::jmax (start, end) });
    }

    // Fails when no data line follows the header.
    if (turnsPerMic.empty())
        return juce::Result::fail ("turns.csv lists no turns");

    return juce::Result::ok();
}

juce::Result readDemoSession (const juce::File& directory, DemoSession& session)
{
    const auto turnsFile = directory.getChildFile ("turns.csv");

    if (! turnsFile.existsAsFile())
        return juce::Result::fail ("not a demo session: " + turnsFile.getFullPathName() + " is missing");

    AudioTrackReader reader;
    AudioTrack first;

    if (const auto read = reader.read (directory.getChildFile ("mic1.wav"), first); read.failed())
        return read;

    std::vector<std::vector<juce::Range<int>>> turns;

    if (const auto parsed = parseTurns (turnsFile.loadFileAsString(), first.sampleRate, turns); parsed.failed())
        return parsed;

    // The session is cleared only after the turns have parsed.
    session = {};

    for (size_t m = 0; m < turns.size(); ++m)
    {
        // Mics are named by position, so mic n in the CSV maps to the micn files.
        const auto micName = "mic" + juce::String ((int) m + 1);
        MicComponents mic;
        mic.name = micName;
        mic.sampleRate = first.sampleRate;
        mic.ownTurns = turns[m];

        const std::pair<const char*, juce::AudioBuffer<float>*> parts[] { { "direct", &mic.direct },
                                                                           { "bleed", &mic.bleed },
                                                                           { "noise", &mic.noise } };
        for (const auto& [suffix, buffer] : parts)
        {
            AudioTrack component;
            const auto file = directory.getChildFile ("components").getChildFile (micName + "-" + suffix + ".wav");

            if (const auto read = reader.read (file, component); read.failed())
                return read;

            // Every component must match mic1.wav exactly in both sample rate and sample count.
            if (component.sampleRate != first.sampleRate || component.audio.getNumSamples() != first.audio.getNumSamples())
                return juce::Result::fail (file.getFullPathName() + " does not match mic1.wav in length or sample rate");

            *buffer = std::move (component.audio);
        }

        // Only the track's path is stored; apart from mic1.wav, the mic tracks are not read here.
        session.trackFiles.add (directory.getChildFile (micName + ".wav"));
        session.mics.push_back (std::move (mic));
    }

    return juce::Result::ok();
}
