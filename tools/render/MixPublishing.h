#pragma once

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
};

/**
    Brings the render's mix to the loudness target under the true-peak ceiling (LoudnessNormaliser)
    and writes it, complete and read back, to its staged file. before: the mix's measures when it
    was measured while it was rendered; empty to measure it in a first pass. Fails with one line,
    leaving the staged file for the caller to discard, when the mix cannot be read or written, has
    no integrated loudness, or stopRequested() asks to stop (its reason is then the message).
*/
juce::Result publishMix (const MixToPublish& mix, const LoudnessTarget& target, const std::optional<LoudnessMeasures>& before,
                         NormalisationResult& result, const std::function<juce::String()>& stopRequested);

/** "integrated -27.3 LUFS, range 6.1 LU, true peak -9.8 dBTP" */
juce::String describeLoudness (const LoudnessMeasures& measures);
