#include <measure/SlidingExtremum.h>
#include <publish/DecibelGains.h>
#include <publish/PeakCompressor.h>
#include <publish/ReleasedReduction.h>

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    /** A sine whose amplitude is given per sample by amplitudeAt (seconds). */
    template <typename Amplitude>
    std::vector<float> tone (double seconds, double frequency, Amplitude amplitudeAt)
    {
        std::vector<float> samples ((size_t) std::lround (seconds * rate));

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto t = (double) i / rate;
            samples[i] = (float) (amplitudeAt (t) * std::sin (juce::MathConstants<double>::twoPi * frequency * t));
        }

        return samples;
    }

    double decibels (double magnitude)    { return 20.0 * std::log10 (magnitude); }

    /** Compresses a mono signal in blocks of blockSize and gives back the output aligned with the
        input (the latency taken out, the last samples brought out with silence).
    */
    std::vector<float> compress (const std::vector<float>& input, const PeakCompressor::Settings& settings, int blockSize,
                                 double* maxReductionDb = nullptr)
    {
        PeakCompressor compressor (1, rate, settings);
        auto padded = input;
        padded.resize (input.size() + (size_t) compressor.getLatency(), 0.0f);

        for (size_t start = 0; start < padded.size(); start += (size_t) blockSize)
        {
            float* channels[1] { padded.data() + start };
            compressor.process (channels, (int) std::min ((size_t) blockSize, padded.size() - start));
        }

        if (maxReductionDb != nullptr)
            *maxReductionDb = compressor.getMaxReductionDb();

        return { padded.begin() + compressor.getLatency(), padded.end() };
    }

    /** The largest magnitude over [from, to) seconds. */
    double peakBetween (const std::vector<float>& samples, double from, double to)
    {
        float peak = 0.0f;

        for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < samples.size(); ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }

    PeakCompressor::Settings settingsAt (double thresholdDb)
    {
        PeakCompressor::Settings settings;
        settings.thresholdDb = thresholdDb;
        return settings;
    }

    /** The compressor as its description puts it, sample by sample with no shortcut: the curve's
        reduction at every level, held over the look-ahead and the hold, released, averaged over
        the attack, and the gain std::pow gives; aligned with the input as compress() gives it.
    */
    std::vector<std::vector<float>> compressSampleBySample (const std::vector<std::vector<float>>& input, const PeakCompressor::Settings& settings,
                                                            double& maxReductionDb)
    {
        const auto attack = juce::jmax (1, juce::roundToInt (settings.attackMs * 0.001 * rate));
        const auto window = attack + juce::jmax (0, juce::roundToInt (settings.holdMs * 0.001 * rate));
        const auto kneeStart = (float) std::pow (10.0, (settings.thresholdDb - settings.kneeDb / 2.0) / 20.0);
        const auto latency = (size_t) attack - 1, length = input[0].size();
        SlidingExtremum<true, double> held;
        held.setWindowLength (window);
        ReleasedReduction smoothed (attack, std::exp (-1.0 / juce::jmax (1.0, settings.releaseMs * 0.001 * rate)), 1.0e-6);
        auto output = input;
        maxReductionDb = 0.0;

        for (size_t n = 0; n < length + latency; ++n)
        {
            float level = 0.0f;

            for (const auto& channel : input)
                level = std::max (level, n < length ? std::abs (channel[n]) : 0.0f);

            held.push ((juce::int64) n, level > kneeStart ? PeakCompressor::reductionDb (20.0 * std::log10 ((double) level), settings) : 0.0);
            held.dropBefore ((juce::int64) n - window + 1);
            const auto reduction = smoothed.next (held.front());

            if (reduction != 0.0)
                maxReductionDb = std::max (maxReductionDb, reduction);

            if (n >= latency && reduction != 0.0)
                for (size_t c = 0; c < input.size(); ++c)
                    output[c][n - latency] = input[c][n - latency] * (float) std::pow (10.0, -reduction / 20.0);
        }

        return output;
    }

    std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }
}

struct GainCurveCase
{
    const char* name;
    double levelDb, expectedReductionDb;   // threshold -20 dBFS, 3:1, a 6 dB knee
};

class PeakCompressorCurve : public testing::TestWithParam<GainCurveCase> {};

TEST_P (PeakCompressorCurve, TakesOffWhatARatioWithASoftKneeTakes)
{
    const auto& c = GetParam();
    const auto settings = settingsAt (-20.0);

    EXPECT_NEAR (PeakCompressor::reductionDb (c.levelDb, settings), c.expectedReductionDb, 1.0e-9);

    // The threshold that takes that reduction off at that level is the one it was asked at.
    if (c.expectedReductionDb > 0.0)
    {
        EXPECT_NEAR (PeakCompressor::thresholdFor (c.levelDb, c.expectedReductionDb, settings.ratio, settings.kneeDb), -20.0, 1.0e-9);
    }
}

INSTANTIATE_TEST_SUITE_P (PeakCompressor, PeakCompressorCurve, testing::Values (
    GainCurveCase { "far_below", -40.0, 0.0 },
    GainCurveCase { "where_the_knee_starts", -23.0, 0.0 },
    GainCurveCase { "at_the_threshold", -20.0, (2.0 / 3.0) * 6.0 / 8.0 },
    GainCurveCase { "where_the_knee_ends", -17.0, 2.0 },
    GainCurveCase { "twelve_over", -8.0, 8.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (PeakCompressor, PassesWhatStaysUnderTheKneeBitExact)
{
    const auto input = tone (2.0, 440.0, [] (double) { return 0.05; });   // -26 dBFS against a knee from -23
    double maxReductionDb = -1.0;

    EXPECT_EQ (compress (input, settingsAt (-20.0), 512, &maxReductionDb), input);
    EXPECT_EQ (maxReductionDb, 0.0);
}

TEST (PeakCompressor, ComesDownBeforeALoudBurstAndRecoversAfterIt)
{
    // A quiet tone, half a second 12 dB over the threshold, the quiet tone again.
    const auto quiet = 0.02, loud = std::pow (10.0, (-20.0 + 12.0) / 20.0);
    const auto input = tone (3.0, 440.0, [&] (double t) { return t >= 1.0 && t < 1.5 ? loud : quiet; });
    const auto settings = settingsAt (-20.0);
    double maxReductionDb = 0.0;
    const auto output = compress (input, settings, 1000, &maxReductionDb);
    const auto expectedDb = PeakCompressor::reductionDb (decibels (loud), settings);

    EXPECT_EQ (peakBetween (output, 0.5, 0.99), peakBetween (input, 0.5, 0.99)) << "untouched until the look-ahead";
    EXPECT_NEAR (decibels (peakBetween (output, 1.0, 1.5)), decibels (loud) - expectedDb, 0.05) << "the burst's first peak already down";
    EXPECT_NEAR (maxReductionDb, expectedDb, 0.01);

    // Back within 0.1 dB of unity after five release time constants.
    const auto recovered = 1.5 + (settings.holdMs + 5.0 * settings.releaseMs) / 1000.0;
    EXPECT_NEAR (decibels (peakBetween (output, recovered, recovered + 0.01)), decibels (peakBetween (input, recovered, recovered + 0.01)), 0.1);
}

TEST (PeakCompressor, HoldsItsGainThroughALowVoiceWithoutFollowingTheWaveform)
{
    // An 80 Hz tone 9 dB over the threshold: every cycle must come out the same, a steady gain
    // and no distortion of the waveform.
    const auto level = std::pow (10.0, (-20.0 + 9.0) / 20.0);
    const auto input = tone (1.0, 80.0, [&] (double) { return level; });
    const auto output = compress (input, settingsAt (-20.0), 512);

    for (auto i = (size_t) (0.2 * rate); i < (size_t) (0.9 * rate); ++i)
    {
        if (std::abs (input[i]) > 0.1f * (float) level)
        {
            const auto gainDb = decibels (output[i] / input[i]);
            ASSERT_NEAR (gainDb, -6.0, 1.0e-3) << "sample " << i;
        }
    }
}

TEST (PeakCompressor, GivesTheSameBytesForAnyBlockSize)
{
    juce::Random random (11);
    const auto input = tone (2.0, 220.0, [&] (double t) { return 0.3 * std::pow (std::sin (juce::MathConstants<double>::pi * 4.0 * t), 2.0)
                                                                  * (0.5 + random.nextDouble()); });
    const auto reference = compress (input, settingsAt (-24.0), 4096);

    for (const auto blockSize : { 1, 7, 240, 100000 })
        EXPECT_EQ (compress (input, settingsAt (-24.0), blockSize), reference) << "blocks of " << blockSize;
}

TEST (PeakCompressor, GivesEverySampleTheGainItsDescriptionAsksBitForBit)
{
    // Bursts over the threshold with gaps long enough for the release to end (where the
    // compressor has nothing left to do), mono and stereo, in blocks across its chunks.
    juce::Random random (5);
    const auto burst = [&] (double t) { return std::fmod (t, 4.0) < 1.0 ? 0.4 * (0.5 + random.nextDouble()) : 0.02; };
    const auto left = tone (9.0, 220.0, burst), right = tone (9.0, 330.0, burst);
    const auto settings = settingsAt (-20.0);

    for (const auto& input : { std::vector<std::vector<float>> { left }, std::vector<std::vector<float>> { left, right } })
    {
        double expectedDb = 0.0;
        const auto expected = compressSampleBySample (input, settings, expectedDb);
        ASSERT_GT (expectedDb, 3.0);

        for (const auto blockSize : { 1000, 5000 })
        {
            PeakCompressor compressor ((int) input.size(), rate, settings);
            auto padded = input;

            for (auto& channel : padded)
                channel.resize (channel.size() + (size_t) compressor.getLatency(), 0.0f);

            for (size_t start = 0; start < padded[0].size(); start += (size_t) blockSize)
            {
                float* channels[2] { padded[0].data() + start, padded.back().data() + start };
                compressor.process (channels, (int) std::min ((size_t) blockSize, padded[0].size() - start));
            }

            for (size_t c = 0; c < input.size(); ++c)
                EXPECT_EQ (std::vector<float> (padded[c].begin() + compressor.getLatency(), padded[c].end()), expected[c])
                    << input.size() << " channels, blocks of " << blockSize << ", channel " << c;

            EXPECT_EQ (compressor.getMaxReductionDb(), expectedDb);
        }
    }
}

TEST (PeakCompressorGains, AreTheFloatsPowRoundsTo)
{
    // Everyday reductions, the ends of the fast range and beyond it, and reductions whose gain
    // lies within a few ulps of the edge between two floats, where only pow can tell the way.
    std::vector<double> reductionsDb { 0.0, -0.0, 1.0e-12, 1.0e-6, 0.5, 3.0, 6.02, 20.0, 60.0, 199.9, 200.0, 200.1, 400.0, -1.0e-9, -3.0,
                                       -20.0, -25.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };

    for (auto gain = 0.999f; gain > 1.0e-4f; gain *= 0.77f)
    {
        const auto edge = ((double) gain + (double) std::nextafter (gain, 1.0f)) / 2.0;
        const auto reductionDb = -20.0 * std::log10 (edge);

        for (const auto nudge : { -2.0e-15, 0.0, 2.0e-15 })
            reductionsDb.push_back (reductionDb + nudge);
    }

    juce::Random random (3);

    for (int i = 0; i < 100001; ++i)
        reductionsDb.push_back (random.nextDouble() * 40.0);

    std::vector<float> gains (reductionsDb.size());
    DecibelGains::ofReductions (reductionsDb.data(), gains.data(), (int) gains.size());

    for (size_t i = 0; i < gains.size(); ++i)
        ASSERT_EQ (bitsOf (gains[i]), bitsOf ((float) std::pow (10.0, -reductionsDb[i] / 20.0))) << "a reduction of " << reductionsDb[i] << " dB";
}

TEST (PeakCompressor, LinksStereoChannelsToOneGain)
{
    const auto loud = tone (1.0, 300.0, [] (double) { return 0.8; });
    const auto quiet = tone (1.0, 300.0, [] (double) { return 0.01; });
    auto left = loud, right = quiet;
    PeakCompressor compressor (2, rate, settingsAt (-20.0));
    float* channels[2] { left.data(), right.data() };
    compressor.process (channels, (int) left.size());

    const auto source = (size_t) (0.5 * rate) + 40;   // a crest of the 300 Hz tone
    const auto at = source + (size_t) compressor.getLatency();
    ASSERT_GT (std::abs (loud[source]), 0.1f);
    EXPECT_NEAR (left[at] / loud[source], right[at] / quiet[source], 1.0e-5f) << "the quiet channel comes down with the loud one";
    EXPECT_LT (left[at] / loud[source], 0.5f);
}

TEST (PeakCompressor, RefusesWhatItCannotCompress)
{
    EXPECT_THROW (PeakCompressor (3, rate, {}), std::invalid_argument);
    EXPECT_THROW (PeakCompressor (1, 0.0, {}), std::invalid_argument);
    auto belowOne = settingsAt (-20.0);
    belowOne.ratio = 0.5;
    EXPECT_THROW (PeakCompressor (1, rate, belowOne), std::invalid_argument);
}
