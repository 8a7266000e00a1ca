#pragma once

#include "MixGainCurve.h"

#include <publish/LoudnessNormaliser.h>

#include <functional>
#include <optional>

/** Where a mix to publish comes from and goes. */
struct MixToPublish
{
    /** The render's mix, a 32-bit float WAV: read twice or more, never kept. */
    juce::File intermediate;

    /** The temporary file beside the target that the published mix is written to. */
    juce::File staged;

    /** The mix's target, whose name gives the format (.wav 32-bit float, .flac 24-bit). */
    juce::File target;

    /** WAV metadata for a .wav mix (the first input's). */
    juce::StringPairArray metadata;

    /** For an .mp3 mix: its bit rate in kb/s (0: the default for its channels) and title tag. */
    int mp3BitRate = 0;
    juce::String title;

    /** A gain over the session that the intermediate is read through (none where empty). */
    MixGainCurve gainCurve;
};

/** What publishing an MP3 took beyond the normalisation. */
struct Mp3Publishing
{
    /** How far the limiter's ceiling went below the target's so that the decoded MP3's true
        peak stays under the target's ceiling (0 when it did not have to).
    */
    double ceilingLoweredDb = 0.0;

    /** How many times the MP3 was written. */
    int attempts = 1;
};

/**
    Brings the render's mix to the loudness target under the true-peak ceiling (LoudnessNormaliser)
    and writes it, complete and read back, to its staged file. before: the mix's measures when it
    was measured while it was rendered; empty to measure it in a first pass. An MP3 is decoded
    again and measured as a player would hear it: where its true peak is over the ceiling, the
    limiter's ceiling is lowered by as much, and where its loudness misses the target (the
    encoder's low-pass takes some), the aim moves by as much, and the MP3 is written again;
    result.after and mp3 say what the decoded file reads and what it took. Fails with one line,
    leaving the staged file for the caller to discard, when the mix cannot be read or written, has
    no integrated loudness, or stopRequested() asks to stop (its reason is then the message).
*/
juce::Result publishMix (const MixToPublish& mix, const LoudnessTarget& target, const std::optional<LoudnessMeasures>& before,
                         NormalisationResult& result, Mp3Publishing& mp3, const std::function<juce::String()>& stopRequested);

/** The published mix, from its staged file, as a player reads it (an MP3 decoded); one line
    where it cannot be opened.
*/
juce::Result openPublishedMix (const MixToPublish& mix, std::unique_ptr<AudioFileMixSource>& source);

/** "integrated -27.3 LUFS, range 6.1 LU, true peak -9.8 dBTP" */
juce::String describeLoudness (const LoudnessMeasures& measures);
