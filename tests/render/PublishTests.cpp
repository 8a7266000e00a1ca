/*
 * Tests the publish chain one piece at a time. LoudnessMeter is checked against the loudness
 * scale's definitions, MixBalance's gains per talker against worked cases, and TruePeakLimiter for
 * its ceiling, sample alignment, independence from block size and exact agreement with a
 * sample-by-sample model. LoudnessNormaliser is checked as it makes passes over a rewindable
 * MixSource into a MixSink; MixFileWriter for its formats and restarts; MixLoudnessSummary for its
 * JSON. Test audio is built in memory as planar Signal values (sines, speech-like syllabled noise,
 * speech with plosives) and set to a loudness with measure and atLoudness. SignalSource and
 * SignalSink count the normaliser's rewinds and restarts.
 */
#include "FfmpegLoudness.h"
#include "RenderTestSupport.h"

#include <measure/SlidingExtremum.h>
#include <publish/LoudnessMeter.h>
#include <publish/LoudnessNormaliser.h>
#include <publish/MixBalance.h>
#include <publish/MixFileWriter.h>
#include <publish/MixLoudnessSummary.h>
#include <publish/ReleasedReduction.h>
#include <publish/TruePeakLimiter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A signal of one or two channels, planar. */
    struct Signal
    {
        std::vector<std::vector<float>> channels;
        // The rate travels with the samples, so meters and the limiter are built at the signal's
        // own rate.
        double sampleRate = 48000.0;

        int getNumChannels() const noexcept { return (int) channels.size(); }
        // The length is taken from the first channel; every helper here builds channels of equal
        // length, and a signal with no channels has length 0.
        int getLength() const noexcept      { return channels.empty() ? 0 : (int) channels[0].size(); }

        // The pointers point into the vectors, so they are only valid while this Signal lives and
        // its channels are not resized.
        std::vector<const float*> pointers() const
        {
            std::vector<const float*> result;

            for (const auto& channel : channels)
                result.push_back (channel.data());

            return result;
        }

        void scale (double gainDb)
        {
            // Converts decibels to a linear factor: -20 dB gives 0.1, +6 dB gives about 1.995.
            const auto gain = (float) std::pow (10.0, gainDb / 20.0);

            for (auto& channel : channels)
                for (auto& sample : channel)
                    sample *= gain;
        }
    };

    /** A sine of this amplitude, frequency and phase (radians) in every channel. */
    Signal sine (int numChannels, double sampleRate, double seconds, double frequency, double amplitude, double phase = 0.0)
    {
        // Channels start empty and are filled by push_back below.
        Signal signal { std::vector<std::vector<float>> ((size_t) numChannels), sampleRate };
        // The duration is rounded to whole samples: 0.3 s at 48 kHz gives 14400.
        const auto length = (size_t) std::lround (seconds * sampleRate);

        for (auto& channel : signal.channels)
            for (size_t i = 0; i < length; ++i)
                channel.push_back ((float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / sampleRate + phase)));

        return signal;
    }

    Signal silence (int numChannels, double sampleRate, double seconds)
    {
        // A zero-amplitude sine, so silence has exactly the same length rounding as a tone of the
        // same duration.
        return sine (numChannels, sampleRate, seconds, 1000.0, 0.0);
    }

    /** Speech-like test audio: pink-ish noise in syllables (about 4 a second), with a pause every
        3 seconds; the channels differ. Deterministic for a seed.
    */
    Signal speechLike (int numChannels, double sampleRate, double seconds, int seed = 1)
    {
        Signal signal { std::vector<std::vector<float>> ((size_t) numChannels), sampleRate };
        const auto length = (size_t) std::lround (seconds * sampleRate);
        // One generator is shared by all channels, so each channel draws the next stretch of the
        // stream and the channels differ.
        juce::Random random (seed);

        for (auto& channel : signal.channels)
        {
            // The filter state starts at zero for each channel.
            double b0 = 0.0, b1 = 0.0, b2 = 0.0;

            for (size_t i = 0; i < length; ++i)
            {
                // Three one-pole low passes of white noise add up to a roughly -3 dB/octave slope.
                const auto white = random.nextDouble() * 2.0 - 1.0;
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                // The weighted sum is scaled down by 0.2.
                const auto pink = (b0 + b1 + b2 + white * 0.1848) * 0.2;

                const auto t = (double) i / sampleRate;
                // sin² of 4πt has a period of 0.25 s and is zero at each multiple of it, giving
                // four syllables a second with silent joins.
                const auto syllable = std::pow (std::abs (std::sin (pi * 4.0 * t)), 2.0);
                // The last 0.5 s of every 3 s drops to 0.02, about -34 dB, as a pause.
                const auto talking = std::fmod (t, 3.0) < 2.5 ? 1.0 : 0.02;
                channel.push_back ((float) (pink * syllable * talking));
            }
        }

        return signal;
    }

    /** Speech-like audio whose every third syllable starts with a plosive, 20 ms four times as
        loud: peaks that would have the limiter take off 6 dB or more at a podcast's loudness.
    */
    Signal peakySpeech (int numChannels, double sampleRate, double seconds, int seed = 1)
    {
        // Starts from the same speech as speechLike for the seed, so only the plosives differ.
        auto signal = speechLike (numChannels, sampleRate, seconds, seed);

        for (auto& channel : signal.channels)
        {
            for (size_t i = 0; i < channel.size(); ++i)
            {
                const auto t = (double) i / sampleRate;
                const auto intoSyllable = std::fmod (t, 0.25);

                // The syllable index is t / 0.25; every third one, from 60 to 80 ms in, is
                // multiplied by 4 (+12 dB). At t = 0.82 s the index is 3 and the offset 0.07 s, so
                // that sample is raised.
                if ((int) (t / 0.25) % 3 == 0 && intoSyllable >= 0.06 && intoSyllable < 0.08)
                    channel[i] *= 4.0f;
            }
        }

        return signal;
    }

    // A fresh meter reads the whole signal as one block.
    LoudnessMeasures measure (const Signal& signal, LoudnessMeter::MonoWeighting mono = LoudnessMeter::MonoWeighting::oneChannel)
    {
        LoudnessMeter meter (signal.getNumChannels(), signal.sampleRate, mono);
        meter.addPlanar (signal.pointers().data(), signal.getLength());
        return meter.getMeasures();
    }

    /** The signal scaled to this integrated loudness. */
    Signal atLoudness (Signal signal, double lufs, LoudnessMeter::MonoWeighting mono = LoudnessMeter::MonoWeighting::oneChannel)
    {
        // Dereferences the loudness, so the signal must have an integrated loudness (not silence).
        // Measured at -24 LUFS with a target of -16, the signal is scaled by +8 dB.
        signal.scale (lufs - *measure (signal, mono).integratedLufs);
        return signal;
    }

    /** A mix held in memory, read in the sizes the normaliser asks for. */
    class SignalSource final : public MixSource
    {
    public:
        // Keeps a reference, so the Signal must outlive the source.
        explicit SignalSource (const Signal& s) : signal (s) {}

        int getNumChannels() const override    { return signal.getNumChannels(); }
        double getSampleRate() const override  { return signal.sampleRate; }
        // Every rewind starts reading at the beginning again and is counted, so tests can compare
        // the count with the normaliser's passes.
        juce::Result rewind() override         { position = 0; ++rewinds; return juce::Result::ok(); }

        int read (float* const* channels, int maxSamples) override
        {
            // Clipped to what is left: at the end read returns 0, which ends the caller's reading.
            const auto count = juce::jmin (maxSamples, signal.getLength() - position);

            for (int c = 0; c < getNumChannels(); ++c)
                std::copy_n (signal.channels[(size_t) c].begin() + position, count, channels[c]);

            position += count;
            return count;
        }

        // Public so tests can read it after normalising.
        int rewinds = 0;

    private:
        const Signal& signal;
        int position = 0;
    };

    /** A sink that keeps what was written last. */
    class SignalSink final : public MixSink
    {
    public:
        // Channels start empty; the rate is kept with them so the written signal can be measured
        // directly.
        SignalSink (int numChannels, double sampleRate) : written { std::vector<std::vector<float>> ((size_t) numChannels), sampleRate } {}

        // Each begin discards what an earlier pass wrote and is counted, so only the last pass's
        // output remains.
        juce::Result begin() override
        {
            ++begins;

            for (auto& channel : written.channels)
                channel.clear();

            return juce::Result::ok();
        }

        // Appends every channel and never reports a failure.
        bool write (const float* const* channels, int numSamples) override
        {
            for (int c = 0; c < written.getNumChannels(); ++c)
                written.channels[(size_t) c].insert (written.channels[(size_t) c].end(), channels[c], channels[c] + numSamples);

            return true;
        }

        Signal written;
        int begins = 0;
    };

    /** Runs a signal through a limiter, pushing blocks of pushSize and pulling up to pullSize. */
    Signal limit (const Signal& input, TruePeakLimiter::Settings settings, double staticGainDb, int pushSize, int pullSize,
                  double* maxReductionDb = nullptr)
    {
        // The static gain is handed to the limiter, which applies it before limiting.
        TruePeakLimiter limiter (input.getNumChannels(), input.sampleRate, settings, staticGainDb);
        Signal output { std::vector<std::vector<float>> ((size_t) input.getNumChannels()), input.sampleRate };
        // The pull buffer holds pullSize samples per channel, independent of the push size.
        juce::AudioBuffer<float> block (input.getNumChannels(), pullSize);
        const auto inputs = input.pointers();

        // Pulls until nothing is ready, so ready output never piles up between pushes.
        auto drain = [&]
        {
            while (limiter.getNumReady() > 0)
            {
                const auto count = limiter.pull (block.getArrayOfWritePointers(), pullSize);

                for (int c = 0; c < input.getNumChannels(); ++c)
                    output.channels[(size_t) c].insert (output.channels[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + count);
            }
        };

        // Pushes in pushSize pieces (the last one shorter) and drains after each, so output grows
        // while input is still arriving.
        for (int start = 0; start < input.getLength(); start += pushSize)
        {
            std::vector<const float*> from;

            for (auto* channel : inputs)
                from.push_back (channel + start);

            limiter.push (from.data(), juce::jmin (pushSize, input.getLength() - start));
            drain();
        }

        // finish releases the samples held back by the limiter's delay; without it the output
        // would be shorter than the input.
        limiter.finish();
        drain();

        // The reduction is read only after finish, once every sample has passed.
        if (maxReductionDb != nullptr)
            *maxReductionDb = limiter.getMaxReductionDb();

        return output;
    }

    /** The limiter as its description puts it, sample by sample with no shortcut: every interval
        interpolated, the gain each needs, its minimum over the window and the hold, released and
        averaged in nepers.
    */
    Signal limitSampleBySample (const Signal& input, TruePeakLimiter::Settings settings, double staticGainDb, double& maxReductionDb)
    {
        const auto rate = input.sampleRate;
        // The hold is set equal to the interpolator's latency.
        const auto latency = TruePeakInterpolator::latency, hold = latency;
        // The look-ahead window in samples, at least 1.
        const auto window = juce::jmax (1, juce::roundToInt (settings.lookAheadMs * 0.001 * rate));
        // The linear ceiling lies safetyMarginDb under the requested one.
        const auto ceiling = std::pow (10.0, (settings.ceilingDbtp - TruePeakLimiter::safetyMarginDb) / 20.0);
        const auto staticGain = (float) std::pow (10.0, staticGainDb / 20.0);
        // A one-pole release coefficient with time constant releaseMs: for 80 ms at 48 kHz that is
        // 3840 samples, so about 2.6e-4 per sample.
        const auto release = 1.0 - std::exp (-1.0 / juce::jmax (1.0, settings.releaseMs * 0.001 * rate));
        const juce::int64 length = input.getLength();
        // One interpolator per channel; their readings are combined into a single linked gain.
        std::vector<TruePeakInterpolator> interpolators ((size_t) input.getNumChannels());
        SlidingExtremum<false, double> minimum;
        // The minimum spans the window plus a hold on each side.
        minimum.setWindowLength (window + 2 * hold);
        ReleasedReduction smoothed (window, 1.0 - release, 1.0e-9);
        // Starts as a copy of the input; every index within the length is overwritten below with
        // the scaled and limited sample.
        auto output = input;
        double previousRequired = 1.0, smallestGain = 1.0;

        // Runs past the end by latency, window - 1 and hold, feeding zeros, so the last input
        // samples still get their gain.
        for (juce::int64 newest = 0; newest < length + latency + window - 1 + hold; ++newest)
        {
            double peak = 0.0;

            for (size_t c = 0; c < interpolators.size(); ++c)
                peak = std::max (peak, interpolators[c].push (newest < length ? input.channels[c][(size_t) newest] * staticGain : 0.0f));

            // The interpolator's reading belongs to the sample latency steps behind the newest one
            // pushed.
            const auto n = newest - latency;
            // The gain that brings the reading down to the ceiling: a peak at twice the ceiling
            // needs 0.5.
            const auto required = peak > ceiling ? ceiling / peak : 1.0;
            // Each sample takes the stricter of this reading's gain and the previous reading's
            // gain.
            const auto sampleRequired = std::min (required, previousRequired);
            previousRequired = required;

            // Nothing is output until the interpolator has caught up with its latency.
            if (n < 0)
                continue;

            minimum.push (n, sampleRequired);
            minimum.dropBefore (n - (window + 2 * hold) + 1);
            // The attenuation in nepers (-ln gain), with a gain of exactly 1 mapped to exactly 0
            // so that quiet passages stay at zero.
            const auto attenuation = smoothed.next (minimum.front() == 1.0 ? 0.0 : -std::log (minimum.front()));
            // A gain of exactly 1 where there is no attenuation keeps untouched samples bit-exact.
            const auto gain = attenuation == 0.0 ? 1.0 : std::exp (-attenuation);
            // The gain is applied window - 1 + hold samples earlier than the reading, so it is
            // already down when the peak arrives.
            const auto target = n - (window - 1 + hold);

            // Samples before the start and after the end have no output slot.
            if (target < 0 || target >= length)
                continue;

            smallestGain = std::min (smallestGain, gain);

            for (size_t c = 0; c < interpolators.size(); ++c)
            {
                const auto sample = input.channels[c][(size_t) target] * staticGain;
                // Multiplying by 1.0f would give the same value, but the branch makes the
                // pass-through explicit.
                output.channels[c][(size_t) target] = gain == 1.0 ? sample : sample * (float) gain;
            }
        }

        // Converted to positive dB: a smallest gain of 0.5 reports 6.02 dB.
        maxReductionDb = smallestGain < 1.0 ? -20.0 * std::log10 (smallestGain) : 0.0;
        return output;
    }

    Signal readFile (const juce::File& file)
    {
        // An opening failure is reported but does not stop the test; reading then yields whatever
        // the source gives.
        AudioFileMixSource source (file);
        EXPECT_TRUE (source.getOpenResult().wasOk()) << source.getOpenResult().getErrorMessage();

        Signal signal { std::vector<std::vector<float>> ((size_t) source.getNumChannels()), source.getSampleRate() };
        // At least one channel so the buffer can be made even when the source reports none.
        juce::AudioBuffer<float> block (juce::jmax (1, source.getNumChannels()), 1000);

        // Reads 1000-sample blocks until the source returns 0.
        for (int count; (count = source.read (block.getArrayOfWritePointers(), 1000)) > 0;)
            for (int c = 0; c < source.getNumChannels(); ++c)
                signal.channels[(size_t) c].insert (signal.channels[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + count);

        return signal;
    }
}

//==============================================================================
// LoudnessMeter

struct SineLoudnessCase
{
    int numChannels;
    LoudnessMeter::MonoWeighting mono;
    double amplitude;
    double expectedLufs;   // a 997 Hz sine: 20 log10 (amplitude) - 3.01 per channel counted once
};

class SineLoudness : public testing::TestWithParam<SineLoudnessCase> {};

TEST_P (SineLoudness, ReadsAsTheLoudnessScaleDefinesIt)
{
    const auto& c = GetParam();
    // Five seconds of a 997 Hz sine at 48 kHz, measured with the case's mono weighting.
    const auto measures = measure (sine (c.numChannels, 48000.0, 5.0, 997.0, c.amplitude), c.mono);

    ASSERT_TRUE (measures.integratedLufs.has_value());
    EXPECT_NEAR (*measures.integratedLufs, c.expectedLufs, 0.05);
    // The sample peak is the amplitude in dB: 0.1 gives -20 dBFS.
    EXPECT_NEAR (measures.samplePeakDbfs, 20.0 * std::log10 (c.amplitude), 0.01);
    EXPECT_NEAR (*measures.rangeLu, 0.0, 0.2) << "a steady tone has no loudness range (to the histogram's 0.1 LU)";
}

// Amplitude 0.1 reads -23.01 LUFS on one channel; counting it as two speakers, or using two equal
// channels, adds 3.01 and gives -20.0.
INSTANTIATE_TEST_SUITE_P (LoudnessMeter, SineLoudness, testing::Values (
    SineLoudnessCase { 1, LoudnessMeter::MonoWeighting::oneChannel, 1.0, -3.01 },
    SineLoudnessCase { 1, LoudnessMeter::MonoWeighting::oneChannel, 0.1, -23.01 },
    SineLoudnessCase { 1, LoudnessMeter::MonoWeighting::bothSpeakers, 0.1, -20.0 },   // as loud as the stereo file below
    SineLoudnessCase { 2, LoudnessMeter::MonoWeighting::oneChannel, 0.1, -20.0 }));

TEST (LoudnessMeter, HasNoIntegratedLoudnessForSilenceOrLessThanOneBlock)
{
    // Five seconds of stereo silence, a 0.3 s sine shorter than a gating block, and a mono signal
    // with no samples at all.
    for (const auto& signal : { silence (2, 48000.0, 5.0), sine (1, 48000.0, 0.3, 997.0, 0.5), Signal { { {} }, 48000.0 } })
    {
        const auto measures = measure (signal);
        EXPECT_FALSE (measures.integratedLufs.has_value()) << signal.getLength() << " samples";
        EXPECT_FALSE (measures.rangeLu.has_value());
    }

    // Silence has a true peak of minus infinity, not an empty value.
    EXPECT_EQ (measure (silence (1, 44100.0, 1.0)).truePeakDbtp, -std::numeric_limits<double>::infinity());
}

TEST (LoudnessMeter, InterleavedAndPlanarBlocksMeasureAlike)
{
    const auto signal = speechLike (2, 44100.0, 4.0);
    std::vector<float> interleaved;

    for (int i = 0; i < signal.getLength(); ++i)
        for (const auto& channel : signal.channels)
            interleaved.push_back (channel[(size_t) i]);

    // The same stereo signal given as interleaved frames in two calls.
    LoudnessMeter meter (2, 44100.0);
    meter.addInterleaved (interleaved.data(), 1000);
    // The second call starts at frame 1000, which is float 2000 because each frame holds two
    // samples.
    meter.addInterleaved (interleaved.data() + 2000, signal.getLength() - 1000);

    const auto planar = measure (signal);
    const auto fromInterleaved = meter.getMeasures();
    // Exact equality: how the samples are laid out must not change a single bit of the result.
    EXPECT_EQ (*fromInterleaved.integratedLufs, *planar.integratedLufs);
    EXPECT_EQ (fromInterleaved.truePeakDbtp, planar.truePeakDbtp);
    EXPECT_EQ (*fromInterleaved.rangeLu, *planar.rangeLu);
}

TEST (LoudnessMeter, TruePeakSeesPeaksBetweenSamples)
{
    // A quarter of the sample rate at 45 degrees: every sample is at 0.707 of the wave's peak.
    const auto measures = measure (sine (1, 48000.0, 1.0, 12000.0, 0.9, pi / 4.0));
    // Every sample sits at 0.9 × 0.707, about -3.93 dBFS.
    EXPECT_NEAR (measures.samplePeakDbfs, 20.0 * std::log10 (0.9 * std::sqrt (0.5)), 0.01);
    // The true peak must recover the crest at 0.9, about -0.92 dBTP, within 0.3 dB.
    EXPECT_NEAR (measures.truePeakDbtp, 20.0 * std::log10 (0.9), 0.3);
}

TEST (LoudnessMeter, RefusesMoreThanTwoChannels)
{
    // Three channels are refused with std::invalid_argument.
    EXPECT_THROW (LoudnessMeter (3, 48000.0), std::invalid_argument);
    // A sample rate of zero is refused the same way.
    EXPECT_THROW (LoudnessMeter (1, 0.0), std::invalid_argument);
}

//==============================================================================
// MixBalance

struct MixBalanceCase
{
    const char* name;
    std::vector<TalkerMeasure> tracks;
    std::vector<double> expectedGainsDb;
    // One expected bound per track, in track order.
    std::vector<BoostBound> expectedBounds = {};   // none held, where empty
    std::optional<double> noiseUnderSpeechDb = {};  // as the leveled mix sets it
};

class MixBalanceGains : public testing::TestWithParam<MixBalanceCase> {};

TEST_P (MixBalanceGains, RaiseEveryTalkerToTheLoudestAsFarAsTheirNoiseAllows)
{
    MixBalance balance;
    // The optional noise allowance is set before computing, as the leveled mix would set it.
    balance.noiseUnderSpeechDb = GetParam().noiseUnderSpeechDb;
    const auto gains = balance.gains (GetParam().tracks);
    ASSERT_EQ (gains.size(), GetParam().expectedGainsDb.size());

    for (size_t t = 0; t < gains.size(); ++t)
    {
        // Gains must match to the last few bits, not just roughly.
        EXPECT_DOUBLE_EQ (gains[t].db, GetParam().expectedGainsDb[t]) << "track " << t;
        const auto& bounds = GetParam().expectedBounds;
        // An empty bounds list means every track is expected to be held by nothing.
        EXPECT_EQ (gains[t].heldBy, bounds.empty() ? BoostBound::none : bounds[t]) << "track " << t;
    }
}

// Worked case three_talkers: the loudest talker at -20 sets the reference, so -26 is raised by 6
// dB and -23.5 by 3.5 dB. Other cases hold a raise back by a mic's noise floor, by the boost
// limit, or leave alone tracks without speech, and talkers too rare to count.
INSTANTIATE_TEST_SUITE_P (MixBalance, MixBalanceGains, testing::Values (
    MixBalanceCase { "three_talkers", { { -20.0, 0.3, {} }, { -26.0, 0.3, {} }, { -23.5, 0.2, {} } }, { 0.0, 6.0, 3.5 } },
    MixBalanceCase { "quiet_talker_on_a_clean_mic_raised_past_twelve_db", { { -20.0, 0.5, -60.0 }, { -34.0, 0.5, -80.0 } }, { 0.0, 14.0 } },
    MixBalanceCase { "noisy_mic_raised_only_to_the_ceiling", { { -20.0, 0.5, -70.0 }, { -40.0, 0.5, -66.0 } }, { 0.0, 6.0 },
                     { BoostBound::none, BoostBound::noise } },
    MixBalanceCase { "loudest_noise_floor_sets_the_ceiling", { { -20.0, 0.5, -45.0 }, { -40.0, 0.5, -58.0 } }, { 0.0, 13.0 },
                     { BoostBound::none, BoostBound::noise } },
    MixBalanceCase { "noise_already_at_the_ceiling", { { -20.0, 0.5, -70.0 }, { -30.0, 0.5, -50.0 } }, { 0.0, 0.0 },
                     { BoostBound::none, BoostBound::noise } },
    MixBalanceCase { "leveled_noisiest_mic_raised_while_its_noise_stays_20_db_under_speech", { { -20.0, 0.5, -70.0 }, { -30.0, 0.5, -50.0 } },
                     { 0.0, 10.0 }, {}, 20.0 },
    MixBalanceCase { "leveled_noise_held_20_db_under_speech", { { -20.0, 0.5, -70.0 }, { -35.0, 0.5, -50.0 } }, { 0.0, 10.0 },
                     { BoostBound::none, BoostBound::noise }, 20.0 },
    MixBalanceCase { "boost_limited", { { -20.0, 0.5, -60.0 }, { -50.0, 0.5, -100.0 } }, { 0.0, 24.0 },
                     { BoostBound::none, BoostBound::limit } },
    MixBalanceCase { "rare_talker_left_alone", { { -20.0, 0.5, {} }, { -30.0, 0.01, {} } }, { 0.0, 0.0 } },
    MixBalanceCase { "rare_talker_sets_no_reference", { { -20.0, 0.5, {} }, { -10.0, 0.01, {} }, { -22.0, 0.4, {} } }, { 0.0, 0.0, 2.0 } },
    MixBalanceCase { "no_speech_left_alone", { { std::nullopt, 0.5, {} }, { -20.0, 0.5, {} } }, { 0.0, 0.0 } },
    MixBalanceCase { "leading_exactly_the_minimum", { { -20.0, 0.5, {} }, { -25.0, 0.02, {} } }, { 0.0, 5.0 } },
    MixBalanceCase { "nobody_measured", { { std::nullopt, 0.0, {} }, { -20.0, 0.0, {} } }, { 0.0, 0.0 } },
    MixBalanceCase { "no_tracks", {}, {} }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// TruePeakLimiter

struct InterSamplePeakCase
{
    int numChannels;
    // The signal's rate, the limiter's ceiling and the sine's amplitude.
    double sampleRate, ceilingDbtp, amplitude;
};

class TruePeakLimiterCeiling : public testing::TestWithParam<InterSamplePeakCase> {};

TEST_P (TruePeakLimiterCeiling, HoldsInterSamplePeaksUnderTheCeiling)
{
    const auto& c = GetParam();
    // A sine at a quarter of the rate with 45 degree phase: each sample lies about 3 dB under the
    // wave's crest, so only the inter-sample peak crosses the ceiling.
    const auto input = sine (c.numChannels, c.sampleRate, 2.0, c.sampleRate / 4.0, c.amplitude, pi / 4.0);
    // The true peak must exceed the ceiling by over 0.5 dB, or the limiter would have nothing to
    // do.
    ASSERT_GT (measure (input).truePeakDbtp, c.ceilingDbtp + 0.5) << "the input must go over the ceiling";
    // The samples themselves stay within 3 dB of the ceiling, so the case tests peaks between
    // samples.
    ASSERT_LT (measure (input).samplePeakDbfs, c.ceilingDbtp + 3.0);

    double reductionDb = 0.0;
    const auto output = limit (input, { c.ceilingDbtp, 5.0, 80.0 }, 0.0, 512, 512, &reductionDb);

    // The output has the input's length; the limiter's delay is not added to it.
    ASSERT_EQ (output.getLength(), input.getLength());
    EXPECT_LE (measure (output).truePeakDbtp, c.ceilingDbtp);
    // Steady: the reduction takes what the meter reads down to the ceiling, less the safety margin.
    EXPECT_NEAR (reductionDb, measure (input).truePeakDbtp - (c.ceilingDbtp - TruePeakLimiter::safetyMarginDb), 0.02);
}

INSTANTIATE_TEST_SUITE_P (TruePeakLimiter, TruePeakLimiterCeiling, testing::Values (
    InterSamplePeakCase { 1, 48000.0, -1.0, 0.99 },
    InterSamplePeakCase { 2, 48000.0, -1.0, 0.99 },
    InterSamplePeakCase { 2, 44100.0, -1.0, 1.3 },
    InterSamplePeakCase { 1, 48000.0, -3.0, 0.9 },
    InterSamplePeakCase { 2, 48000.0, 0.0, 1.5 }));

TEST (TruePeakLimiter, HoldsSpeechRaisedFarOverTheCeiling)
{
    const auto input = speechLike (2, 48000.0, 6.0);
    // A +30 dB static gain pushes speech far over the ceiling.
    const auto output = limit (input, {}, 30.0, 4096, 4096);
    EXPECT_GT (measure (input).truePeakDbtp + 30.0, 6.0);
    EXPECT_LE (measure (output).truePeakDbtp, -1.0);
}

TEST (TruePeakLimiter, PassesAQuietSignalBitExactAndAligned)
{
    auto input = speechLike (2, 48000.0, 3.0);
    // Scaled so the true peak is at -20 dBTP, well under the default ceiling.
    input.scale (-20.0 - measure (input).truePeakDbtp);

    double reductionDb = -1.0;
    // Pull size differs from push size, to check that alignment is kept across mismatched blocks.
    const auto output = limit (input, {}, 0.0, 512, 300, &reductionDb);

    // Bit-exact: a quiet signal passes with no rounding and no shift in time.
    EXPECT_EQ (output.channels, input.channels);
    // Starts at -1 so that a limiter that never sets the reduction would fail.
    EXPECT_EQ (reductionDb, 0.0);
}

TEST (TruePeakLimiter, LimitsOnlyAroundTheLoudStretchWithLinkedChannelsAndNoDelay)
{
    // A quiet tone, one loud second, the quiet tone again.
    auto input = sine (2, 48000.0, 4.0, 440.0, 0.1);
    // Samples 48000 to 96000 are multiplied by 15, taking 0.1 to 1.5.
    const auto loudStart = 48000, loudEnd = 96000;

    for (auto& channel : input.channels)
        for (int i = loudStart; i < loudEnd; ++i)
            channel[(size_t) i] *= 15.0f;

    // One zeroed sample makes the two channels differ without changing the gain either needs.
    input.channels[1][0] = 0.0f;   // channels differ a little
    const auto output = limit (input, {}, 0.0, 1000, 1000);
    const auto lookAhead = 240 + 2 * TruePeakInterpolator::latency + 1;   // the ramp, the hold and the interpolator's reach

    for (int i = 0; i < input.getLength(); ++i)
    {
        const auto in0 = input.channels[0][(size_t) i], out0 = output.channels[0][(size_t) i];
        const auto in1 = input.channels[1][(size_t) i], out1 = output.channels[1][(size_t) i];

        // Before the look-ahead reaches the loud stretch, output must equal input exactly.
        if (i < loudStart - lookAhead)
        {
            ASSERT_EQ (out0, in0) << "sample " << i << " is before the limiter needs to act";
            ASSERT_EQ (out1, in1) << "sample " << i;
        }

        // Only where both inputs are large enough for the ratio of output to input to be
        // meaningful.
        if (std::abs (in0) > 1.0e-3f && std::abs (in1) > 1.0e-3f)
        {
            // Aligned: the output is the input at the same index times one gain for both channels.
            const auto gain0 = out0 / in0, gain1 = out1 / in1;
            ASSERT_GT (gain0, 0.0f) << "sample " << i;
            ASSERT_LE (gain0, 1.0f) << "sample " << i;
            // Linked channels: both ratios must be the same gain.
            ASSERT_NEAR (gain0, gain1, 1.0e-5f) << "sample " << i;

            if (i >= loudStart && i < loudEnd)
            {
                // An amplitude of 1.5 brought to -1 dBTP (about 0.891) needs a gain at most about
                // 0.59, so anything at or above 0.65 would be too little.
                ASSERT_LT (gain0, 0.65f) << "sample " << i << " is loud";
            }
        }
    }

    EXPECT_LE (measure (output).truePeakDbtp, -1.0);
}

TEST (TruePeakLimiter, GivesTheSameBytesForAnyBlockSize)
{
    const auto input = speechLike (2, 44100.0, 3.0, 7);
    // The reference pushes and pulls 4096 samples at +24 dB.
    const auto reference = limit (input, {}, 24.0, 4096, 4096);

    // Sizes run from single samples to a push larger than the whole three-second signal; every
    // result must match the reference byte for byte.
    for (const auto& [pushSize, pullSize] : { std::pair { 1, 1 }, { 7, 4096 }, { 512, 3 }, { 4096, 512 }, { 1000000, 100 } })
        EXPECT_EQ (limit (input, {}, 24.0, pushSize, pullSize).channels, reference.channels) << "push " << pushSize << ", pull " << pullSize;
}

TEST (TruePeakLimiter, GivesEverySampleTheGainItsDescriptionAsksBitForBit)
{
    // Syllables raised over the ceiling around two quiet seconds, long enough for the release to
    // end and the limiter to have nothing left to do until the syllables come back; mono and
    // stereo, in blocks across its chunks.
    for (const auto& [numChannels, gainDb] : { std::pair { 1, 12.0 }, { 2, 24.0 } })
    {
        // Four seconds at 48 kHz.
        auto input = speechLike (numChannels, 48000.0, 4.0, 3);

        for (auto& channel : input.channels)
            for (auto i = (size_t) 48000; i < (size_t) 3 * 48000; ++i)
                channel[i] *= 0.001f;

        double expectedDb = 0.0, reductionDb = -1.0;
        // The reference output and its reduction come from the sample-by-sample model.
        const auto expected = limitSampleBySample (input, {}, gainDb, expectedDb);
        // The model must actually reduce by more than 1 dB, or the comparison would prove little.
        ASSERT_GT (expectedDb, 1.0);
        // Pushes of 700 samples cut across the limiter's internal chunks; the result must still
        // equal the model exactly.
        EXPECT_EQ (limit (input, {}, gainDb, 700, 4096, &reductionDb).channels, expected.channels) << numChannels << " channels, +" << gainDb << " dB";
        // The reported reduction must be the model's number to the bit.
        EXPECT_EQ (reductionDb, expectedDb);
    }
}

TEST (TruePeakLimiter, GivesBackInputsShorterThanItsDelay)
{
    // Lengths from empty to 300 samples.
    for (const auto length : { 0, 1, 10, 300 })
    {
        Signal input { { std::vector<float> ((size_t) length, 0.01f) }, 48000.0 };
        // Every sample comes back unchanged, even when the signal is shorter than the limiter's
        // delay.
        EXPECT_EQ (limit (input, {}, 0.0, 64, 64).channels, input.channels) << length << " samples";
    }
}

//==============================================================================
// LoudnessNormaliser

struct NormaliseCase
{
    const char* name;
    int numChannels;
    double sourceLufs;
    // Target loudness, ceiling and mono weighting as LoudnessTarget holds them.
    LoudnessTarget target;
};

class LoudnessNormaliserTargets : public testing::TestWithParam<NormaliseCase> {};

TEST_P (LoudnessNormaliserTargets, ReachesTheTargetUnderTheCeiling)
{
    const auto& c = GetParam();
    // The mix is set to the source loudness using the same mono weighting the target uses.
    const auto mix = atLoudness (speechLike (c.numChannels, 48000.0, 10.0, 3), c.sourceLufs, c.target.mono);
    SignalSource source (mix);
    SignalSink sink (c.numChannels, 48000.0);
    NormalisationResult result;

    const auto outcome = LoudnessNormaliser (c.target).normalise (source, sink, result);
    ASSERT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();

    // Measured again, independently of what the normaliser reports.
    const auto written = measure (sink.written, c.target.mono);
    // The normaliser writes exactly as many samples as it read.
    ASSERT_EQ (sink.written.getLength(), mix.getLength());
    EXPECT_NEAR (*written.integratedLufs, c.target.targetLufs, 0.5);
    EXPECT_LE (written.truePeakDbtp, c.target.ceilingDbtp);

    // Its reading of the source must agree with the loudness the test set, within 0.1 LU.
    EXPECT_NEAR (*result.before.integratedLufs, c.sourceLufs, 0.1);
    EXPECT_NEAR (*result.after.integratedLufs, *written.integratedLufs, 0.01);
    EXPECT_TRUE (result.reachedTarget);
    // Every pass rewinds the source once.
    EXPECT_EQ (source.rewinds, result.passes);
    // All passes but one begin the sink, so one pass reads the source without writing.
    EXPECT_EQ (sink.begins, result.passes - 1);
}

// Includes a mix louder than its target (-12 to -23, so a negative gain) and a target louder than
// usual, which needs more passes.
INSTANTIATE_TEST_SUITE_P (LoudnessNormaliser, LoudnessNormaliserTargets, testing::Values (
    NormaliseCase { "stereo_podcast", 2, -30.0, { -16.0, -1.0 } },
    NormaliseCase { "mono_podcast", 1, -30.0, { -19.0, -1.0 } },
    NormaliseCase { "mono_on_both_speakers", 1, -30.0, { -16.0, -1.0, LoudnessMeter::MonoWeighting::bothSpeakers } },
    NormaliseCase { "broadcast_turned_down", 2, -12.0, { -23.0, -1.0 } },
    NormaliseCase { "loud_needs_more_passes", 2, -30.0, { -10.0, -1.0 } },
    NormaliseCase { "low_ceiling", 2, -20.0, { -16.0, -3.0 } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

class LoudnessNormaliserPeakySpeech : public testing::TestWithParam<NormaliseCase> {};

TEST_P (LoudnessNormaliserPeakySpeech, CompressesThePeaksSoThatTheLimiterTakesOffAtMost3Db)
{
    const auto& c = GetParam();
    // Twelve seconds of peaky speech set to the source loudness.
    const auto mix = atLoudness (peakySpeech (c.numChannels, 48000.0, 12.0, 3), c.sourceLufs, c.target.mono);
    SignalSource source (mix);
    SignalSink sink (c.numChannels, 48000.0);
    NormalisationResult result;

    ASSERT_TRUE (LoudnessNormaliser (c.target).normalise (source, sink, result).wasOk());

    const auto written = measure (sink.written, c.target.mono);
    EXPECT_NEAR (*written.integratedLufs, c.target.targetLufs, 0.5);
    EXPECT_LE (written.truePeakDbtp, c.target.ceilingDbtp);
    EXPECT_TRUE (result.reachedTarget);

    // The peaks should have made the normaliser use the compressor, so a threshold must be
    // reported.
    ASSERT_TRUE (result.compressorThresholdDb.has_value());
    // The threshold never comes closer to the target than minThresholdOverTargetDb, so the
    // compressor touches peaks, not the speech body.
    EXPECT_GE (*result.compressorThresholdDb, c.target.targetLufs + LoudnessNormaliser::minThresholdOverTargetDb);
    EXPECT_GT (result.compressorMaxReductionDb, 2.0);
    // The limiter's share stays within heavyLimitingDb, and so it is not flagged as heavy.
    EXPECT_LE (result.limiterMaxReductionDb, LoudnessNormaliser::heavyLimitingDb);
    EXPECT_FALSE (result.limitedHeavily);
}

INSTANTIATE_TEST_SUITE_P (LoudnessNormaliser, LoudnessNormaliserPeakySpeech, testing::Values (
    NormaliseCase { "stereo_podcast", 2, -30.0, { -16.0, -1.0 } },
    NormaliseCase { "mono_on_both_speakers", 1, -24.0, { -16.0, -1.0, LoudnessMeter::MonoWeighting::bothSpeakers } },
    NormaliseCase { "mono_podcast_turned_down", 1, -10.0, { -19.0, -1.0 } },
    NormaliseCase { "low_ceiling", 2, -20.0, { -18.0, -3.0 } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (LoudnessNormaliser, LeavesToTheLimiterAloneWhatItHoldsWithin2Point5Db)
{
    // Plain speech-like audio at a broadcast target: what the limiter alone makes of it, sample for sample.
    const auto mix = atLoudness (speechLike (2, 48000.0, 10.0, 3), -30.0);
    SignalSource source (mix);
    SignalSink sink (2, 48000.0);
    NormalisationResult result;

    ASSERT_TRUE (LoudnessNormaliser ({ -23.0, -1.0 }).normalise (source, sink, result).wasOk());
    // A precondition: this case only holds while the limiter stays within its share.
    ASSERT_LE (result.limiterMaxReductionDb, LoudnessNormaliser::limiterShareDb);

    // No compressor ran, so there is no threshold and no reduction.
    EXPECT_FALSE (result.compressorThresholdDb.has_value());
    EXPECT_EQ (result.compressorMaxReductionDb, 0.0);
    // The written mix must equal, bit for bit, one limiter run at the normaliser's gain in its
    // block size.
    EXPECT_EQ (sink.written.channels, limit (mix, {}, result.gainDb, LoudnessNormaliser::blockSize, LoudnessNormaliser::blockSize).channels);
}

TEST (LoudnessNormaliser, RefusesAMixWithoutIntegratedLoudness)
{
    // Silence and a 0.3 s sine both lack an integrated loudness.
    for (const auto& mix : { silence (2, 48000.0, 10.0), sine (1, 48000.0, 0.3, 997.0, 0.5) })
    {
        SignalSource source (mix);
        SignalSink sink (mix.getNumChannels(), 48000.0);
        NormalisationResult result;

        // The default target is used; the input fails before the target matters.
        const auto outcome = LoudnessNormaliser ({}).normalise (source, sink, result);
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().contains ("no integrated loudness")) << outcome.getErrorMessage();
        // A refused mix must not begin the sink at all.
        EXPECT_EQ (sink.begins, 0) << "nothing was written";
    }
}

TEST (LoudnessNormaliser, SaysWhenTheTargetIsTooLoudForTheMaterial)
{
    // Speech with its peaks 15 to 20 dB over its loudness cannot reach -5 LUFS under -1 dBTP
    // without heavy limiting.
    const auto mix = atLoudness (speechLike (2, 48000.0, 10.0), -30.0);
    SignalSource source (mix);
    SignalSink sink (2, 48000.0);
    NormalisationResult result;

    // A -5 LUFS target under -1 dBTP still finishes without error; the result reports the
    // shortfall instead.
    ASSERT_TRUE (LoudnessNormaliser ({ -5.0, -1.0 }).normalise (source, sink, result).wasOk());
    EXPECT_TRUE (result.limitedHeavily) << "even after the compressor";
    ASSERT_TRUE (result.compressorThresholdDb.has_value());
    // Even pushed this hard, the threshold stays above the target by the minimum margin.
    EXPECT_GE (*result.compressorThresholdDb, -5.0 + LoudnessNormaliser::minThresholdOverTargetDb) << "it only ever touches peaks";

    // Short of the target, rather than a gain without bound that would crush the mix.
    EXPECT_FALSE (result.reachedTarget);
    // The normaliser stops once the peak reduction it allows is used up.
    EXPECT_TRUE (result.peakReductionExhausted);
    // The gain cannot exceed the limiter's ceiling (ceiling minus safetyMarginDb) plus
    // maxPeakReductionDb, minus the source's true peak; the 1e-9 absorbs rounding.
    EXPECT_LE (result.gainDb, -1.0 - TruePeakLimiter::safetyMarginDb + LoudnessNormaliser::maxPeakReductionDb - result.before.truePeakDbtp + 1.0e-9);
    EXPECT_LE (measure (sink.written).truePeakDbtp, -1.0);
    // At most one measuring pass plus maxWritePasses writing passes.
    EXPECT_LE (result.passes, 1 + LoudnessNormaliser::maxWritePasses);
}

TEST (LoudnessNormaliser, RefusesTargetsOutOfRange)
{
    // Targets of -41 and -4 LUFS, a ceiling above 0 dBTP, and a NaN target are each refused by
    // check.
    for (const auto& target : { LoudnessTarget { -41.0, -1.0 }, LoudnessTarget { -4.0, -1.0 }, LoudnessTarget { -16.0, 0.5 },
                                LoudnessTarget { std::nan (""), -1.0 } })
        EXPECT_TRUE (target.check().failed()) << target.targetLufs << " LUFS, " << target.ceilingDbtp << " dBTP";
}

//==============================================================================
// MixFileWriter and the cross-check with another meter

TEST (MixFileWriter, WritesWavAsFloatAndFlacAs24Bits)
{
    const TemporaryDirectory dir;
    auto mix = speechLike (2, 48000.0, 1.0);
    // Sets the sample peak to -6 dBFS, within what 24-bit FLAC holds.
    mix.scale (-6.0 - measure (mix).samplePeakDbfs);   // 24-bit FLAC holds up to full scale

    // An upper-case extension must be recognised too.
    for (const auto* name : { "mix.wav", "mix.flac", "MIX.FLAC" })
    {
        // The format follows the name argument, given here as the file name itself.
        MixFileWriter writer (dir / name, name, 2, 48000.0);
        ASSERT_TRUE (writer.begin().wasOk()) << name;
        ASSERT_TRUE (writer.write (mix.pointers().data(), mix.getLength()));
        ASSERT_TRUE (writer.finish().wasOk()) << name;

        const auto details = readFile (dir / name);
        ASSERT_EQ (details.getLength(), mix.getLength()) << name;
        // The tolerance for each sample follows from the format.
        const auto isWav = juce::String (name).endsWith (".wav");

        // WAV holds 32-bit floats and must match exactly; FLAC may differ by up to one 24-bit
        // step, 2^-23.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < mix.getLength(); ++i)
                ASSERT_NEAR (details.channels[(size_t) c][(size_t) i], mix.channels[(size_t) c][(size_t) i], isWav ? 0.0f : 1.0f / (1 << 23))
                    << name << ", sample " << i;

        // A WAV reader opens each file, to tell a float WAV from a FLAC.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (dir / name), true));

        // The WAV must be 32-bit float; the FLAC must not parse as WAV.
        if (isWav)
            EXPECT_TRUE (reader != nullptr && reader->usesFloatingPointData && reader->bitsPerSample == 32);
        else
            EXPECT_EQ (reader, nullptr) << "a FLAC file, not a WAV";
    }
}

TEST (MixFileWriter, RefusesOtherFormats)
{
    const TemporaryDirectory dir;

    // Unknown extensions, no extension, and an extension that only ends in something else.
    for (const auto* name : { "mix.aac", "mix.ogg", "mix", "mix.wav.txt" })
    {
        // The static check refuses each name with the same opening message.
        EXPECT_TRUE (MixFileWriter::checkFormatName (name).getErrorMessage().startsWith ("unsupported mix format")) << name;

        MixFileWriter writer (dir / name, name, 2, 48000.0);
        // begin refuses such a name and creates no file.
        EXPECT_TRUE (writer.begin().failed()) << name;
        EXPECT_FALSE ((dir / name).exists()) << name;
    }
}

TEST (MixFileWriter, BeginningAgainStartsAnEmptyFile)
{
    const TemporaryDirectory dir;
    const auto first = sine (1, 48000.0, 1.0, 997.0, 0.5), second = sine (1, 48000.0, 0.5, 440.0, 0.25);
    // The file is named mix.tmp, while the format name mix.wav decides how it is written.
    MixFileWriter writer (dir / "mix.tmp", "mix.wav", 1, 48000.0);

    ASSERT_TRUE (writer.begin().wasOk());
    ASSERT_TRUE (writer.write (first.pointers().data(), first.getLength()));
    // A second begin discards the first second of tone.
    ASSERT_TRUE (writer.begin().wasOk());
    ASSERT_TRUE (writer.write (second.pointers().data(), second.getLength()));
    ASSERT_TRUE (writer.finish().wasOk());

    // Only the second signal remains, sample for sample.
    EXPECT_EQ (readFile (dir / "mix.tmp").channels, second.channels);
}

struct PublishedMixCase
{
    const char* fileName;
    // Target loudness and the sample rate of the mix to publish.
    double targetLufs, sampleRate;
};

class PublishedMixFormats : public testing::TestWithParam<PublishedMixCase> {};

TEST_P (PublishedMixFormats, MeetTheTargetByAnotherMeter)
{
    const auto ffmpeg = findOnPath ("ffmpeg");

    // Skips rather than fails where ffmpeg is not found on the path.
    if (! ffmpeg.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

    const TemporaryDirectory dir;
    const auto unnormalised = dir / "unnormalised.wav";

    {
        // Scoped, so the writer is finished and gone before the file is read again.
        const auto mix = atLoudness (speechLike (2, GetParam().sampleRate, 10.0, 5), -30.0);
        MixFileWriter writer (unnormalised, unnormalised.getFileName(), 2, GetParam().sampleRate);
        ASSERT_TRUE (writer.begin().wasOk());
        ASSERT_TRUE (writer.write (mix.pointers().data(), mix.getLength()));
        ASSERT_TRUE (writer.finish().wasOk());
    }

    const auto published = dir / GetParam().fileName;
    AudioFileMixSource source (unnormalised);
    // The published file gets the source's channel count and rate.
    MixFileWriter writer (published, published.getFileName(), source.getNumChannels(), source.getSampleRate());
    NormalisationResult result;

    // The normaliser writes straight into the MixFileWriter as its sink.
    ASSERT_TRUE (LoudnessNormaliser ({ GetParam().targetLufs, -1.0 }).normalise (source, writer, result).wasOk());
    // finish closes the file the last pass wrote.
    ASSERT_TRUE (writer.finish().wasOk());

    const auto reading = readWithFfmpeg (ffmpeg, published);
    ASSERT_TRUE (reading.ran) << reading.output;
    EXPECT_NEAR (reading.integratedLufs, GetParam().targetLufs, 0.5) << reading.output;
    EXPECT_LE (reading.truePeakDbtp, -1.0) << reading.output;
    // ffmpeg's reading and the normaliser's own measure of its output must agree within 0.2 LU.
    EXPECT_NEAR (reading.integratedLufs, *result.after.integratedLufs, 0.2) << "both meters read the same loudness";
}

// The louder target makes the compressor work (about 9 dB here) and the limiter a little under 3 dB.
INSTANTIATE_TEST_SUITE_P (LoudnessNormaliser, PublishedMixFormats, testing::Values (
    PublishedMixCase { "mix.wav", -16.0, 48000.0 },
    PublishedMixCase { "mix.flac", -16.0, 48000.0 },
    PublishedMixCase { "loud.wav", -11.0, 48000.0 },
    PublishedMixCase { "loud.flac", -11.0, 48000.0 },
    PublishedMixCase { "loud44.wav", -11.0, 44100.0 }),
    [] (const auto& testCase) { return juce::String (testCase.param.fileName).replaceCharacter ('.', '_').toStdString(); });

//==============================================================================
// MixLoudnessSummary

TEST (MixLoudnessSummary, WritesEveryMeasureAsJsonWithNamesEscaped)
{
    MixLoudnessSummary summary;
    summary.target = { -16.0, -1.0 };
    // Three decimals here; the JSON keeps two, so it reads back as -27.35.
    summary.result.before.integratedLufs = -27.345;
    summary.result.before.rangeLu = 6.1;
    summary.result.before.truePeakDbtp = -9.8;
    summary.result.after.integratedLufs = -16.02;
    summary.result.after.rangeLu = 5.9;
    summary.result.after.truePeakDbtp = -1.04;
    summary.result.gainDb = 11.345;
    // -2.224 reads back as -2.22 and 7.236 as 7.24.
    summary.result.compressorThresholdDb = -2.224;
    summary.result.compressorMaxReductionDb = 7.236;
    summary.result.limiterMaxReductionDb = 0.8;
    summary.result.reachedTarget = true;
    // A name with quotes, a backslash, non-ASCII bytes and a newline, each of which JSON has to
    // escape.
    const auto awkwardName = juce::String::fromUTF8 ("guest \"Zo\xc3\xab\" \\ 2\n");
    // Track gains keep their order: the awkward name is entry 1.
    summary.trackGainsDb = { { "mic1", 0.0 }, { awkwardName, 3.456 } };

    // The text must parse back as a JSON object.
    const auto parsed = juce::JSON::parse (summary.toJson());
    ASSERT_TRUE (parsed.isObject()) << summary.toJson();

    EXPECT_DOUBLE_EQ ((double) parsed["target_lufs"], -16.0);
    EXPECT_DOUBLE_EQ ((double) parsed["ceiling_dbtp"], -1.0);
    EXPECT_DOUBLE_EQ ((double) parsed["before"]["integrated_lufs"], -27.35);
    EXPECT_DOUBLE_EQ ((double) parsed["before"]["range_lu"], 6.1);
    EXPECT_DOUBLE_EQ ((double) parsed["before"]["true_peak_dbtp"], -9.8);
    EXPECT_DOUBLE_EQ ((double) parsed["after"]["integrated_lufs"], -16.02);
    EXPECT_DOUBLE_EQ ((double) parsed["compressor_threshold_dbfs"], -2.22);
    EXPECT_DOUBLE_EQ ((double) parsed["compressor_max_reduction_db"], 7.24);
    EXPECT_DOUBLE_EQ ((double) parsed["limiter_max_reduction_db"], 0.8);
    EXPECT_TRUE ((bool) parsed["reached_target"]);

    auto* gains = parsed["track_gains_db"].getDynamicObject();
    ASSERT_NE (gains, nullptr);
    ASSERT_EQ (gains->getProperties().size(), 2);
    // The name must survive escaping and parsing unchanged.
    EXPECT_EQ (gains->getProperties().getName (1).toString(), awkwardName);
    // 3.456 is written to two decimals as 3.46.
    EXPECT_DOUBLE_EQ ((double) gains->getProperties().getValueAt (1), 3.46);
}

TEST (MixLoudnessSummary, WritesHundredthsAsTheyRead)
{
    MixLoudnessSummary summary;
    summary.target = { -16.0, -1.0 };
    summary.result.gainDb = -8.87;               // the double nearest -8.87 reads -8.869999999999999 in full
    summary.result.limiterMaxReductionDb = 6.0;
    // 0.1 + 0.2 is 0.30000000000000004 as a double; it must be written as 0.3.
    summary.trackGainsDb = { { "mic1", 0.1 + 0.2 } };
    const auto json = summary.toJson();

    // Checks the exact text, including the comma and the line break after the value.
    EXPECT_TRUE (json.contains ("\"gain_db\": -8.87,\n")) << json;
    // Whole numbers keep one decimal place, as 6.0.
    EXPECT_TRUE (json.contains ("\"limiter_max_reduction_db\": 6.0,\n")) << json;
    EXPECT_TRUE (json.contains ("\"target_lufs\": -16.0,\n")) << json;
    // The last entry of the object has no trailing comma.
    EXPECT_TRUE (json.contains ("\"mic1\": 0.3\n")) << json;
}

TEST (MixLoudnessSummary, WritesNullWhereThereIsNoMeasure)
{
    MixLoudnessSummary summary;   // nothing measured: a silent mix
    const auto json = summary.toJson();
    const auto parsed = juce::JSON::parse (json);

    // Missing measures are written as null, which juce::JSON parses as void.
    EXPECT_TRUE (parsed["before"]["integrated_lufs"].isVoid()) << json;
    EXPECT_TRUE (parsed["before"]["true_peak_dbtp"].isVoid()) << json;
    EXPECT_TRUE (parsed["compressor_threshold_dbfs"].isVoid()) << json << "no compressor ran";
    // A reduction that never happened is written as 0, not null.
    EXPECT_DOUBLE_EQ ((double) parsed["compressor_max_reduction_db"], 0.0) << json;
    EXPECT_TRUE (json.contains ("\"integrated_lufs\": null")) << json;
    // No infinity or NaN text may appear, since JSON has neither.
    EXPECT_FALSE (json.containsIgnoreCase ("inf") || json.containsIgnoreCase ("nan")) << json;
}
