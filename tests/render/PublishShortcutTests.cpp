#include <publish/BackgroundLoudnessMeter.h>
#include <publish/TruePeakInterpolator.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** Noise whose level steps between quiet and loud every 300 samples, up to peaks over full scale. */
    std::vector<float> steppedNoise (int length, int seed)
    {
        juce::Random random (seed);
        std::vector<float> samples ((size_t) length);
        const float levels[] { 0.01f, 0.3f, 0.05f, 1.4f, 0.0f, 0.6f };

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = levels[(i / 300) % 6] * (random.nextFloat() * 2.0f - 1.0f);

        return samples;
    }
}

TEST (TruePeakInterpolator, SkippingGivesTheSameAnswerToWhetherAPeakExceedsTheLevel)
{
    for (const auto level : { 0.2, 0.891, 1.0 })
    {
        TruePeakInterpolator exact, skipping;
        skipping.setSkipBelow (level);
        int differences = 0, exceeded = 0;

        for (auto sample : steppedNoise (48000, 7))
        {
            const auto peak = exact.push (sample);
            const auto reading = skipping.push (sample);
            exceeded += peak > level ? 1 : 0;

            // Over the level both read the same; under it the skipping one stays under too.
            if (peak > level ? reading != peak : reading > level)
                ++differences;
        }

        EXPECT_EQ (differences, 0) << "level " << level;
        EXPECT_GT (exceeded, 100) << "the signal must reach over the level to test anything";
    }
}

TEST (BackgroundLoudnessMeter, MeasuresExactlyAsTheMeterDoes)
{
    const auto left = steppedNoise (5 * 48000, 1), right = steppedNoise (5 * 48000, 2);
    LoudnessMeter meter (2, 48000.0);
    BackgroundLoudnessMeter background (2, 48000.0);

    // Blocks of changing sizes, more than the queue holds at once.
    for (size_t start = 0, size = 1; start < left.size(); start += size, size = size * 3 % 9001 + 1)
    {
        const auto count = (int) std::min (size, left.size() - start);
        const float* channels[] { left.data() + start, right.data() + start };
        meter.addPlanar (channels, count);
        background.addPlanar (channels, count);
    }

    const auto expected = meter.getMeasures(), measured = background.getMeasures();
    ASSERT_TRUE (expected.integratedLufs.has_value());
    EXPECT_EQ (measured.integratedLufs, expected.integratedLufs);
    EXPECT_EQ (measured.rangeLu, expected.rangeLu);
    EXPECT_EQ (measured.truePeakDbtp, expected.truePeakDbtp);
    EXPECT_EQ (measured.samplePeakDbfs, expected.samplePeakDbfs);
}
