#pragma once

#include "LoudnessMeter.h"
#include "MixStreams.h"
#include "SpeechLeveler.h"

#include <optional>
#include <vector>

/**
    Each talker's loudness in a mix (LUFS, gated as BS.1770 gates), over the points in which they
    alone talk as a SpeechLeveler learnt who talks where: points of samplesPerPoint samples from
    the mix's first sample. Empty for a talker with less than minSoloSeconds of it, too little to
    measure. Reads the source from its start to its end; one line where it cannot be read.
*/
juce::Result measureSoloTalkers (MixSource& source, const SpeechLeveler& talkers, juce::int64 samplesPerPoint,
                                 LoudnessMeter::MonoWeighting mono, std::vector<std::optional<double>>& loudness,
                                 double minSoloSeconds = 3.0);

/**
    Per point, the gain (dB) that moves each talker by their trim where they talk: where several
    talk, the mean of their trims weighted by their frames there; through a pause, the last
    point's; before anyone talks, the first talker's. trimsDb holds one trim per talker.
*/
std::vector<float> talkerTrimCurveDb (const SpeechLeveler& talkers, const std::vector<double>& trimsDb);
