/*
 * Checks that the shortcuts in the publish measuring code change no answer. A true-peak
 * interpolator told to skip below a level must agree with an exact one on every sample that goes
 * over that level. BackgroundLoudnessMeter must report bit-identical measures to LoudnessMeter fed
 * the same blocks. TruePeakMax and LoudnessMeter must match libebur128's true peak, integrated
 * loudness, loudness range and sample peak exactly. Each comparison feeds both sides the same
 * samples in blocks whose sizes keep changing, so any state carried from one block to the next is
 * exercised.
 */
#include <publish/BackgroundLoudnessMeter.h>
#include <publish/TruePeakInterpolator.h>
#include <publish/TruePeakMax.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    /** Noise whose level steps between quiet and loud every 300 samples, up to peaks over full scale. */
    std::vector<float> steppedNoise (int length, int seed)
    {
        // A fixed seed makes every call with the same seed return the same samples, so each
        // comparison is repeatable.
        juce::Random random (seed);
        std::vector<float> samples ((size_t) length);
        // Six levels, each held for 300 samples: 1.4 drives peaks over full scale and 0.0 gives
        // silent stretches.
        const float levels[] { 0.01f, 0.3f, 0.05f, 1.4f, 0.0f, 0.6f };

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = levels[(i / 300) % 6] * (random.nextFloat() * 2.0f - 1.0f);

        return samples;
    }
}

TEST (TruePeakInterpolator, SkippingGivesTheSameAnswerToWhetherAPeakExceedsTheLevel)
{
    // Thresholds from well under full scale up to full scale, so the skip level moves relative to
    // the signal's steps.
    for (const auto level : { 0.2, 0.891, 1.0 })
    {
        TruePeakInterpolator exact, skipping;
        // Only the second interpolator is given the level; the first computes every reading in
        // full and serves as the reference.
        skipping.setSkipBelow (level);
        int differences = 0, exceeded = 0;

        for (auto sample : steppedNoise (48000, 7))
        {
            const auto peak = exact.push (sample);
            const auto reading = skipping.push (sample);
            // Counts the readings over the level, so the guard at the end can show the test
            // compared something.
            exceeded += peak > level ? 1 : 0;

            // Over the level both read the same; under it the skipping one stays under too.
            if (peak > level ? reading != peak : reading > level)
                ++differences;
        }

        EXPECT_EQ (differences, 0) << "level " << level;
        // Without this the zero-difference check could pass trivially on a signal that never
        // crosses the level.
        EXPECT_GT (exceeded, 100) << "the signal must reach over the level to test anything";
    }
}

TEST (BackgroundLoudnessMeter, MeasuresExactlyAsTheMeterDoes)
{
    // Two seeds give two different channels, so a mix-up between channels would show.
    const auto left = steppedNoise (5 * 48000, 1), right = steppedNoise (5 * 48000, 2);
    LoudnessMeter meter (2, 48000.0);
    BackgroundLoudnessMeter background (2, 48000.0);

    // Blocks of changing sizes, more than the queue holds at once.
    for (size_t start = 0, size = 1; start < left.size(); start += size, size = size * 3 % 9001 + 1)
    {
        // Block sizes follow size * 3 % 9001 + 1 from 1: 1, 4, 13, 40, 121, 364, 1093, 3280, 840
        // and so on; the min clips the last block to what remains.
        const auto count = (int) std::min (size, left.size() - start);
        const float* channels[] { left.data() + start, right.data() + start };
        meter.addPlanar (channels, count);
        background.addPlanar (channels, count);
    }

    // Every comparison below is exact equality, not a tolerance: the background meter must compute
    // the very same doubles.
    const auto expected = meter.getMeasures(), measured = background.getMeasures();
    ASSERT_TRUE (expected.integratedLufs.has_value());
    EXPECT_EQ (measured.integratedLufs, expected.integratedLufs);
    EXPECT_EQ (measured.rangeLu, expected.rangeLu);
    EXPECT_EQ (measured.truePeakDbtp, expected.truePeakDbtp);
    EXPECT_EQ (measured.samplePeakDbfs, expected.samplePeakDbfs);
}

namespace
{
    // The sample is a function of channel and index, so the interleaved buffer for the library and
    // the planar buffers for TruePeakMax are filled from one source.
    struct TruePeakCase
    {
        const char* name;
        int numChannels;
        double sampleRate;
        std::function<float (int channel, int index)> sample;
    };

    /** Noise hard-clipped at 0.89: samples on the ceiling and peaks over it between them, as a
        limited mix has. */
    float clippedNoise (int channel, int index)
    {
        // The seed is derived from the index and channel (index * 2 + channel), so each sample is
        // the same however often or in whatever order it is asked for, and the two channels never
        // share a seed.
        juce::Random random ((juce::int64) index * 2 + channel);
        // Noise at 1.5 times the range, clipped to ±0.89, leaves many runs of samples sitting
        // exactly on the clip level.
        return juce::jlimit (-0.89f, 0.89f, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    }
}

class TruePeakMaxReading : public testing::TestWithParam<TruePeakCase> {};

TEST_P (TruePeakMaxReading, IsLibebur128sTruePeakToTheBit)
{
    const auto& c = GetParam();
    // Two seconds of audio at the case's rate.
    const auto length = (int) c.sampleRate * 2;
    std::vector<float> interleaved ((size_t) (length * c.numChannels));
    std::vector<std::vector<float>> planar ((size_t) c.numChannels, std::vector<float> ((size_t) length));

    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < c.numChannels; ++ch)
            interleaved[(size_t) (i * c.numChannels + ch)] = planar[(size_t) ch][(size_t) i] = c.sample (ch, i);

    // The library is opened in true-peak mode only; a null handle means it refused the channel
    // count or rate.
    auto* library = ebur128_init ((unsigned int) c.numChannels, (unsigned long) c.sampleRate, EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE (library, nullptr);
    TruePeakMax peak (c.numChannels, c.sampleRate);

    // Blocks of changing sizes: both carry their interpolation over from block to block.
    for (int start = 0, size = 1; start < length; start += size, size = size * 7 % 5003 + 1)
    {
        // Sizes follow size * 7 % 5003 + 1 from 1: 1, 8, 57, 400, 2801, 4599 and so on, clipped to
        // the samples left.
        const auto count = std::min (size, length - start);
        // The interleaved offset is start times the channel count, because each frame holds one
        // sample per channel.
        ASSERT_EQ (ebur128_add_frames_float (library, interleaved.data() + start * c.numChannels, (size_t) count), EBUR128_SUCCESS);

        for (int ch = 0; ch < c.numChannels; ++ch)
            peak.add (ch, planar[(size_t) ch].data() + start, count);
    }

    // The library reports true peak per channel, while TruePeakMax reports one peak, so the
    // maximum over all channels is the expected value.
    double expected = 0.0;

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (library, (unsigned int) ch, &channelPeak);
        expected = std::max (expected, channelPeak);
    }

    // Destroying the handle also sets the pointer to null.
    ebur128_destroy (&library);
    // Exact equality: any difference in oversampling or in state carried across blocks would
    // change the low bits.
    EXPECT_EQ (peak.getPeak(), expected);
}

// Cases cover a sine near the ceiling, a quarter-rate sine at 45 degrees whose samples all fall
// below its crest, clipped noise, isolated bursts that grow, stepped noise at 96 kHz, clipped
// noise at 192 kHz, and silence.
INSTANTIATE_TEST_SUITE_P (TruePeakMax, TruePeakMaxReading, testing::Values (
    TruePeakCase { "sine_near_the_ceiling", 1, 48000.0, [] (int, int i) { return 0.89f * (float) std::sin (2.0 * 3.14159265358979 * 997.0 * i / 48000.0); } },
    TruePeakCase { "peaks_between_samples", 2, 44100.0, [] (int ch, int i) { return (ch == 0 ? 0.9f : 0.5f) * (float) std::sin (3.14159265358979 * (i / 2.0 + 0.25)); } },
    TruePeakCase { "clipped_noise", 2, 48000.0, clippedNoise },
    TruePeakCase { "bursts_growing_louder", 1, 48000.0, [] (int, int i) { return i % 53 < 2 ? 0.5f + (float) i * 4.0e-6f : 0.0f; } },
    TruePeakCase { "stepped_noise_at_2x", 1, 96000.0, [] (int, int i) { static const auto noise = steppedNoise (2 * 96000, 3); return noise[(size_t) i]; } },
    TruePeakCase { "clipped_noise_samples_alone", 1, 192000.0, clippedNoise },
    TruePeakCase { "silence", 2, 48000.0, [] (int, int) { return 0.0f; } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

namespace
{
    // One gated-loudness comparison: channels, rate, duration, how a mono channel is weighted, and
    // whether only loudness or every measure is read.
    struct LoudnessCase
    {
        const char* name;
        int numChannels;
        double sampleRate;
        double seconds;
        LoudnessMeter::MonoWeighting mono;
        LoudnessMeter::Reading reading;
    };

    /** Noise under a slow tremolo that falls silent now and then and steps in level, each
        channel its own: blocks above and below both gates and across many bins. */
    float tremoloNoise (int channel, int index, double sampleRate)
    {
        // Seeded by index * 3 + channel, so each sample is reproducible on its own and the
        // channels differ.
        juce::Random random ((juce::int64) index * 3 + channel);
        const auto t = index / sampleRate;
        const auto silent = std::fmod (t, 7.0) > 6.0;
        // Tremolo at 0.3 Hz with its phase offset by the channel number, times a level that halves
        // every 5 s through four steps: at t = 12 s, (int) (12 / 5) % 4 = 2, so the level is
        // scaled by 0.25.
        const auto level = 0.3 * (1.0 + std::sin (2.0 * 3.14159265358979 * 0.3 * t + channel)) * std::pow (0.5, (int) (t / 5.0) % 4);
        // The last second of every seven is silent (t mod 7 > 6), so some blocks fall below the
        // absolute gate.
        return silent ? 0.0f : (float) level * (random.nextFloat() * 2.0f - 1.0f);
    }
}

class GatedLoudnessReading : public testing::TestWithParam<LoudnessCase> {};

TEST_P (GatedLoudnessReading, IsLibebur128sLoudnessToTheBit)
{
    const auto& c = GetParam();
    // Range and sample peak are compared only when the meter was asked for everything.
    const auto everything = c.reading == LoudnessMeter::Reading::everything;
    const auto length = (int) (c.sampleRate * c.seconds);
    std::vector<std::vector<float>> planar ((size_t) c.numChannels, std::vector<float> ((size_t) length));
    std::vector<float> interleaved ((size_t) (length * c.numChannels));

    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < c.numChannels; ++ch)
            interleaved[(size_t) (i * c.numChannels + ch)] = planar[(size_t) ch][(size_t) i] = tremoloNoise (ch, i, c.sampleRate);

    // Histogram mode is requested in both cases; range and sample peak are added only when the
    // meter reads everything.
    const auto mode = everything ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM
                                 : EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;
    auto* library = ebur128_init ((unsigned int) c.numChannels, (unsigned long) c.sampleRate, mode);
    ASSERT_NE (library, nullptr);

    // For bothSpeakers the library's single channel is marked dual mono, so it is counted as
    // playing from two speakers.
    if (c.mono == LoudnessMeter::MonoWeighting::bothSpeakers)
        ebur128_set_channel (library, 0, EBUR128_DUAL_MONO);

    LoudnessMeter meter (c.numChannels, c.sampleRate, c.mono, c.reading);

    for (int start = 0, size = 1; start < length; start += size, size = size * 7 % 9001 + 1)
    {
        const auto count = std::min (size, length - start);
        ASSERT_EQ (ebur128_add_frames_float (library, interleaved.data() + start * c.numChannels, (size_t) count), EBUR128_SUCCESS);
        // The meter always receives two pointers; for mono both point at channel 0, because
        // numChannels - 1 is 0.
        const float* channels[] { planar[0].data() + start, planar[(size_t) c.numChannels - 1].data() + start };
        meter.addPlanar (channels, count);
    }

    double integrated = 0.0, range = 0.0, samplePeak = 0.0;
    // The library gives a non-finite result where there is no integrated loudness; the check below
    // maps that to an empty optional.
    ebur128_loudness_global (library, &integrated);

    if (everything)
    {
        ebur128_loudness_range (library, &range);

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            double channelPeak = 0.0;
            ebur128_sample_peak (library, (unsigned int) ch, &channelPeak);
            samplePeak = std::max (samplePeak, channelPeak);
        }
    }

    ebur128_destroy (&library);
    const auto measures = meter.getMeasures();
    // Audio with no gated block, such as the 0.3 s case, must leave the meter's value empty
    // exactly where the library's is not finite.
    EXPECT_EQ (measures.integratedLufs, std::isfinite (integrated) ? std::optional<double> (integrated) : std::nullopt);

    if (everything)
    {
        // The meter's range is expected to be empty whenever its integrated loudness is, even
        // though the library still returns a number for range.
        EXPECT_EQ (measures.rangeLu, std::isfinite (integrated) ? std::optional<double> (range) : std::nullopt);
        // The library reports linear sample peaks per channel; their maximum is converted to
        // decibels for comparison.
        EXPECT_EQ (measures.samplePeakDbfs, decibelsOf (samplePeak));
    }
}

// Rates include 11025 Hz and 96 kHz, mono in both weightings, loudness only, and 0.3 s, which is
// shorter than a gating block.
INSTANTIATE_TEST_SUITE_P (GatedLoudness, GatedLoudnessReading, testing::Values (
    LoudnessCase { "mono", 1, 48000.0, 40.0, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::everything },
    LoudnessCase { "mono_on_both_speakers", 1, 48000.0, 20.0, LoudnessMeter::MonoWeighting::bothSpeakers, LoudnessMeter::Reading::everything },
    LoudnessCase { "stereo", 2, 44100.0, 20.0, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::everything },
    LoudnessCase { "odd_rate", 1, 11025.0, 40.0, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::everything },
    LoudnessCase { "high_rate", 2, 96000.0, 10.0, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::everything },
    LoudnessCase { "loudness_alone", 1, 48000.0, 20.0, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::loudnessOnly },
    LoudnessCase { "shorter_than_a_block", 1, 48000.0, 0.3, LoudnessMeter::MonoWeighting::oneChannel, LoudnessMeter::Reading::everything }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });
