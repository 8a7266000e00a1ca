#include "MixLoudnessSummary.h"

#include <cmath>

namespace
{
    /** A number rounded to 0.01, or null where there is none. */
    juce::var number (double value)
    {
        if (! std::isfinite (value))
            return {};

        return std::round (value * 100.0) / 100.0;
    }

    juce::var number (const std::optional<double>& value)
    {
        return value ? number (*value) : juce::var();
    }

    juce::var measuresObject (const LoudnessMeasures& measures)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("integrated_lufs", number (measures.integratedLufs));
        object->setProperty ("range_lu", number (measures.rangeLu));
        object->setProperty ("true_peak_dbtp", number (measures.truePeakDbtp));
        return object.release();
    }
}

juce::String MixLoudnessSummary::toJson() const
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("target_lufs", number (target.targetLufs));
    root->setProperty ("ceiling_dbtp", number (target.ceilingDbtp));
    root->setProperty ("before", measuresObject (result.before));
    root->setProperty ("after", measuresObject (result.after));
    root->setProperty ("gain_db", number (result.gainDb));
    root->setProperty ("limiter_max_reduction_db", number (result.limiterMaxReductionDb));
    root->setProperty ("reached_target", result.reachedTarget);

    auto gains = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, gainDb] : trackGainsDb)
        gains->setProperty (name, number (gainDb));

    root->setProperty ("track_gains_db", gains.release());
    return juce::JSON::toString (juce::var (root.release()), false, 2) + "\n";
}

juce::Result MixLoudnessSummary::writeTo (const juce::File& file) const
{
    if (! file.replaceWithText (toJson(), false, false, "\n"))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    return juce::Result::ok();
}
