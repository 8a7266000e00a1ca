#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    A track's gain in the mix as it moves over the session: one value per point of
    samplesPerPoint samples, standing at the point's middle, and a straight line between two
    middles (flat before the first and after the last), so the gain never steps.
*/
class MixGainCurve
{
public:
    MixGainCurve() = default;

    /** gainsPerPoint are linear; samplesPerPoint at least 1. */
    MixGainCurve (std::vector<float> gainsPerPoint, juce::int64 samplesPerPoint)
        : gains (std::move (gainsPerPoint)), pointLength (juce::jmax ((juce::int64) 1, samplesPerPoint))
    {
    }

    /** The gain at a sample of the session (1 for a curve without points). */
    float at (juce::int64 sample) const noexcept
    {
        if (gains.empty())
            return 1.0f;

        const auto position = (double) (sample - pointLength / 2) / (double) pointLength;

        if (position <= 0.0)
            return gains.front();

        const auto point = (size_t) position;

        if (point + 1 >= gains.size())
            return gains.back();

        const auto along = (float) (position - (double) point);
        return gains[point] + along * (gains[point + 1] - gains[point]);
    }

    /** The first sample after this one at which the line may bend: where a straight ramp from
        this sample has to end.
    */
    juce::int64 nextBend (juce::int64 sample) const noexcept
    {
        const auto half = pointLength / 2;
        return sample < half ? half : half + ((sample - half) / pointLength + 1) * pointLength;
    }

    bool isEmpty() const noexcept    { return gains.empty(); }

private:
    std::vector<float> gains;
    juce::int64 pointLength = 1;
};
