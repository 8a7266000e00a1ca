#pragma once

#include <automix/SessionAnalysis.h>
#include <measure/SessionInputs.h>
#include <publish/MixBalance.h>

#include <functional>
#include <optional>
#include <vector>

/**
    Each talker's speech loudness, in LUFS: every track read once more from the inputs as
    recorded, block by block, and measured as BS.1770 measures loudness (LoudnessMeter: K-weighted,
    400 ms blocks, gated) over its talker's stretches. A talker's stretch is every 10 ms frame
    whose nearest frame clearly led by any talker (the first pass's led frames) is theirs and at
    most 300 ms away: their turns, with the pauses inside them, which the gate leaves out. Frames
    alone would miss the quiet syllables, which never lead clearly, and read a talker louder the
    fewer of their syllables stand out.

    The tracks as recorded, not as cleaned: in their own stretches the talkers' mics are open at
    about unity anyway, and the loudness is known before the render, so the mix is written with
    its balance gains in the same pass as the cleaned tracks.

    For a long session the first pass keeps every second, fourth, ... frame; each frame then
    belongs to the talker of the kept frame it falls in. Memory stays the same whatever the
    session's length. alsoMeasure, where given, sees every block of every track as it is read
    (with its length), so that another measure shares the pass. Stops with the read error or
    when stopRequested() says so.
*/
juce::Result measureTalkerLoudness (SessionInputs& inputs, const SessionAnalysis& analysis, int blockSize,
                                    std::vector<std::optional<double>>& loudness,
                                    const std::function<juce::String()>& stopRequested,
                                    const std::function<void (const TrackBlocks&, int)>& alsoMeasure = {});

/** The talker's stretches that measureTalkerLoudness() measures: per kept frame of the first
    pass (analysis.frameStride frames each), the track whose talker it belongs to, or -1.
*/
std::vector<int> findTalkerStretches (const SessionAnalysis& analysis, juce::int64 length, double sampleRate);

/** What the mix balance weighs per track: its talker's speech loudness and lead share. */
std::vector<TalkerMeasure> makeTalkerMeasures (const SessionAnalysis& analysis, const std::vector<std::optional<double>>& loudness);

/** ", speech loudness -23.1 LUFS" (or ", no speech to measure"): for --analyze's track lines. */
juce::String describeTalkerLoudness (const std::optional<double>& loudness);

/** "mic2: mix gain +9.9 dB (its talker's speech -33.0 LUFS)", with what held the boost where
    something did ("held where its noise floor, ..., reaches the mix's noise ceiling, ...",
    "raised by at most +24.0 dB"), or why it keeps 0 dB.
*/
juce::String describeMixGain (const juce::String& trackName, const TalkerMeasure& measure, const BalanceGain& gain,
                              const MixBalance& balance, double noiseCeilingDb);
