#pragma once

#include "LoudnessNormaliser.h"

#include <optional>
#include <utility>
#include <vector>

/**
    The machine-readable account of a published mix (mix-loudness.json):

        { "target_lufs": -16.0, "ceiling_dbtp": -1.0,
          "before": { "integrated_lufs": -27.3, "range_lu": 6.1, "true_peak_dbtp": -9.8 },
          "after":  { ... },
          "gain_db": 11.3, "compressor_threshold_dbfs": null, "compressor_max_reduction_db": 0.0,
          "limiter_max_reduction_db": 0.8, "reached_target": true,
          "track_gains_db": { "mic1": 0.0, "mic2": 3.4 } }

    Values are rounded to 0.01 and written with at most two decimals; a measure that does not
    exist (no integrated loudness, the true peak of silence, the threshold of a compressor that
    did not run) is null. Track names are escaped as JSON strings; a name that several tracks
    share is followed by each one's number, as in "mic (track 3)", so that every track keeps its
    own entry.
*/
struct MixLoudnessSummary
{
    LoudnessTarget target;
    NormalisationResult result;

    /** For a leveled mix: the mix as the balance alone made it ("before_leveling", before
        "before"); left out otherwise.
    */
    std::optional<LoudnessMeasures> beforeLeveling;

    /** Each track's balance gain in dB, by track name, in the session's order. */
    std::vector<std::pair<juce::String, double>> trackGainsDb;

    /** The summary as JSON text. */
    juce::String toJson() const;

    /** Writes it to file (replacing it); one line on failure. */
    juce::Result writeTo (const juce::File& file) const;
};
