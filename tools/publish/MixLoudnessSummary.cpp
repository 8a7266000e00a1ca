/*
 * Turns a normalisation's measures, its target and the per-track gains into indented JSON text and
 * writes it to a file. number() writes every value rounded to hundredths, or null; object() puts
 * "name": value pairs inside braces at an indent depth; toJson() fixes the order of the members,
 * and before_leveling appears only when that measure is set. Track names become keys, and a name
 * shared by several tracks gets each track's position added. writeTo() replaces the file with the
 * text.
 */
#include "MixLoudnessSummary.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** A number rounded to 0.01 as JSON text, with no more digits than that ("-8.87", "-16.0",
        not "-8.869999999999999"), or null where there is none.
    */
    juce::String number (double value)
    {
        // JSON has no NaN or infinity, so a measure that does not exist is written as null.
        if (! std::isfinite (value))
            return "null";

        const auto rounded = std::round (value * 100.0) / 100.0;
        const auto text = juce::JSON::toString (rounded);

        // JUCE's writer prints some hundredths with the binary fraction's tail.
        if (text.containsAnyOf ("eE") || text.fromFirstOccurrenceOf (".", false, false).length() <= 2)
            return text;

        // For example, 0.1 may print as 0.10000000000000001; two decimals give "0.10" and dropping
        // the trailing zero gives "0.1".
        const auto hundredths = juce::String (rounded, 2);
        return hundredths.endsWithChar ('0') ? hundredths.dropLastCharacters (1) : hundredths;
    }

    juce::String number (const std::optional<double>& value)
    {
        return value ? number (*value) : juce::String ("null");
    }

    /** One object's members, "name": value, at the given depth (two spaces a level). */
    juce::String object (const std::vector<std::pair<juce::String, juce::String>>& members, int depth)
    {
        // Members go one level deeper than the brace that closes them, so nested objects line up
        // under their key.
        const auto indent = juce::String::repeatedString ("  ", depth + 1);
        juce::StringArray lines;

        for (const auto& [name, value] : members)
            lines.add (indent + juce::JSON::toString (name) + ": " + value);

        // An empty object comes out as an opening brace, a line break and the closing brace at its
        // depth.
        return "{\n" + lines.joinIntoString (",\n") + (lines.isEmpty() ? "" : "\n") + juce::String::repeatedString ("  ", depth) + "}";
    }

    juce::String measuresObject (const LoudnessMeasures& measures)
    {
        return object ({ { "integrated_lufs", number (measures.integratedLufs) },
                         { "range_lu", number (measures.rangeLu) },
                         { "true_peak_dbtp", number (measures.truePeakDbtp) } }, 1);
    }

    /** The tracks' names as keys: a name that more than one track has gets each one's number. */
    std::vector<std::pair<juce::String, juce::String>> trackGainMembers (const std::vector<std::pair<juce::String, double>>& trackGainsDb)
    {
        std::vector<std::pair<juce::String, juce::String>> members;

        for (size_t t = 0; t < trackGainsDb.size(); ++t)
        {
            const auto& name = trackGainsDb[t].first;
            // Names Host, Guest, Host give keys "Host (track 1)", "Guest" and "Host (track 3)",
            // counting from 1 in the order given.
            const auto sharedName = std::count_if (trackGainsDb.begin(), trackGainsDb.end(),
                                                   [&name] (const auto& track) { return track.first == name; }) > 1;

            members.emplace_back (sharedName ? name + " (track " + juce::String ((int) t + 1) + ")" : name,
                                  number (trackGainsDb[t].second));
        }

        return members;
    }
}

juce::String MixLoudnessSummary::toJson() const
{
    std::vector<std::pair<juce::String, juce::String>> members { { "target_lufs", number (target.targetLufs) },
                                                                 { "ceiling_dbtp", number (target.ceilingDbtp) } };

    if (beforeLeveling)
        members.push_back ({ "before_leveling", measuresObject (*beforeLeveling) });

    members.insert (members.end(), { { "before", measuresObject (result.before) },
                                     { "after", measuresObject (result.after) },
                                     { "gain_db", number (result.gainDb) },
                                     { "compressor_threshold_dbfs", number (result.compressorThresholdDb) },
                                     { "compressor_max_reduction_db", number (result.compressorMaxReductionDb) },
                                     { "limiter_max_reduction_db", number (result.limiterMaxReductionDb) },
                                     { "reached_target", result.reachedTarget ? "true" : "false" },
                                     { "track_gains_db", object (trackGainMembers (trackGainsDb), 1) } });
    return object (members, 0) + "\n";
}

juce::Result MixLoudnessSummary::writeTo (const juce::File& file) const
{
    // Written without a byte order mark and with "\n" line endings; replaceWithText reports false
    // where the file cannot be written.
    if (! file.replaceWithText (toJson(), false, false, "\n"))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    return juce::Result::ok();
}
