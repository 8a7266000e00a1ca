/*
 * Drives instances of the gain-sharing processor through the fixture's helpers and checks what
 * each one settles to and reads out. A track's gain depends on the levels of the other tracks
 * added alongside it, so each test first builds the group, then feeds constant or crafted blocks.
 * The parameterised suite compares settled gains and output samples with a table. The named tests
 * cover the dB read-outs, the smoothing and detector time constants, the reset on prepare, empty
 * blocks, MIDI pass-through, the limit on registry slots, and non-finite samples and parameter
 * values.
 */
#include "ProcessorFixture.h"

#include <JuceAssertionWatch.h>

#include <cmath>
#include <limits>

using GainEngineTest = ProcessorFixture;

// One row of the sharing table: each entry of levels, weights and expected belongs to one track,
// in the order the tracks are added, and all tracks share the channel count and maxAtten floor.
struct SharingCase
{
    const char* name;
    int numChannels;
    std::vector<float> levels, weights;
    float maxAttenDb;
    // Settled linear gains; for example, two equal levels with weights 200 and 100 split as 2/3
    // and 1/3.
    std::vector<float> expected;
    float tolerance;
};

class GainSharing  : public ProcessorFixture,
                     public ::testing::WithParamInterface<SharingCase> {};

TEST_P (GainSharing, SettledGainsAndAudio)
{
    const auto& c = GetParam();

    // One processor per entry of levels, so weights and expected must be at least as long as
    // levels.
    for (size_t i = 0; i < c.levels.size(); ++i)
    {
        auto& p = add (c.numChannels);
        setParameter (p, ParameterIDs::weight, c.weights[i]);
        setParameter (p, ParameterIDs::maxAtten, c.maxAttenDb);
    }

    // Half a second of constant input lets the detector and the gain smoother settle before
    // anything is compared.
    runConstant (c.levels, 0.5);

    for (size_t i = 0; i < c.levels.size(); ++i)
    {
        EXPECT_NEAR (gain (i), c.expected[i], c.tolerance) << "track " << i;

        // The output is the input times the applied gain, on every channel.
        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_NEAR (lastOutputs[i].getSample (ch, blockSize - 1), c.levels[i] * gain (i), 1e-6f);
    }
}

// The lambda makes each row's name the test suffix, which gtest requires to be unique and
// alphanumeric with underscores. A lone track keeps unity even at weight 0 and with silence, a
// silent pair still splits 0.5 each, and a -20 dB floor holds the quiet track at 10^(-20/20) =
// 0.1.
INSTANTIATE_TEST_SUITE_P (Cases, GainSharing, ::testing::Values (
    SharingCase { "lone_mono",            1, { 0.5f },       { 100.0f },        -60.0f, { 1.0f },                            1e-6f },
    SharingCase { "lone_silent_weight0",  2, { 0.0f },       { 0.0f },          -60.0f, { 1.0f },                            1e-6f },
    SharingCase { "equal_pair_mono",      1, { 0.3f, 0.3f }, { 100.0f, 100.0f }, -60.0f, { 0.5f, 0.5f },                     1e-4f },
    SharingCase { "equal_pair_stereo",    2, { 0.3f, 0.3f }, { 100.0f, 100.0f }, -60.0f, { 0.5f, 0.5f },                     1e-4f },
    SharingCase { "bleed_mono",           1, { 1.0f, 0.1f }, { 100.0f, 100.0f }, -60.0f, { 0.90909f, 0.030303f },            1e-4f },
    SharingCase { "bleed_stereo",         2, { 1.0f, 0.1f }, { 100.0f, 100.0f }, -60.0f, { 0.90909f, 0.030303f },            1e-4f },
    SharingCase { "weights_200_100",      2, { 0.3f, 0.3f }, { 200.0f, 100.0f }, -60.0f, { 2.0f / 3.0f, 1.0f / 3.0f },       1e-4f },
    SharingCase { "silent_pair",          1, { 0.0f, 0.0f }, { 100.0f, 100.0f }, -60.0f, { 0.5f, 0.5f },                     1e-4f },
    SharingCase { "floor_minus20",        1, { 0.5f, 0.0f }, { 100.0f, 100.0f }, -20.0f, { 1.0f, 0.1f },                     1e-4f },
    SharingCase { "no_floor_closes",      1, { 0.5f, 0.0f }, { 100.0f, 100.0f }, -59.5f, { 1.0f, 0.0f },                     1e-4f }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (GainEngineTest, ReadOutsInDecibels)
{
    add(); add(); add();
    // Weight 0 on the third track leaves the first two to share equally, at 0.5 each.
    setParameter (*processors[2], ParameterIDs::weight, 0.0f);
    runConstant ({ 0.3f, 0.3f, 0.3f }, 0.5);

    // 20 * log10(0.5) = -6.0206 dB.
    EXPECT_NEAR (processors[0]->displayGainDb.load(), -6.0206f, 1e-3f);
    EXPECT_NEAR (processors[0]->displayLevel.load(), 0.3f, 1e-4f);
    EXPECT_FLOAT_EQ (processors[2]->displayGain.load(), 0.0f);
    // A gain of exactly 0 reads as -60 dB rather than minus infinity.
    EXPECT_FLOAT_EQ (processors[2]->displayGainDb.load(), -60.0f);
    EXPECT_FLOAT_EQ (processors[0]->displayThresholdDb.load(), -60.0f);
}

TEST_F (GainEngineTest, GainStepReachesOneOverEAfterTheSmoothingTime)
{
    add();
    // The first track runs alone at full level so that the closing track later sees a loud
    // neighbour.
    runConstant ({ 1.0f }, 0.01);

    // Weight 0 next to a loud track: the target drops from unity straight to 0.
    auto& closing = add();
    setParameter (closing, ParameterIDs::weight, 0.0f);
    setParameter (closing, ParameterIDs::smoothing, 5.0f);
    // Prepared again after its parameters change, so the block below starts from a fresh state
    // with the 5 ms smoothing.
    closing.prepareToPlay (sampleRate, blockSize);

    // At 48 kHz, 5 ms is 240 samples, so the last sample is exactly one time constant into a step
    // from unity to 0: exp(-1) ≈ 0.3679.
    juce::AudioBuffer<float> buffer (1, 240);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 240);
    juce::MidiBuffer midi;
    closing.processBlock (buffer, midi);

    EXPECT_NEAR (buffer.getSample (0, 239), std::exp (-1.0f), 1e-4f);
    EXPECT_NEAR (closing.displayGain.load(), std::exp (-1.0f), 1e-4f);
}

TEST_F (GainEngineTest, OneChannelOfStereoReadsThreeDecibelsLower)
{
    auto& p = add (2);
    juce::MidiBuffer midi;

    // Only the left channel carries 0.5 and the right stays silent; 200 blocks let the detector
    // settle.
    for (int b = 0; b < 200; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, blockSize);
        p.processBlock (buffer, midi);
    }

    // Averaging the squares over both channels halves the power, so the level is 0.5 / sqrt(2),
    // which is 20 * log10(1 / sqrt(2)) = -3.0103 dB.
    EXPECT_NEAR (20.0f * std::log10 (p.displayLevel.load() / 0.5f), -3.0103f, 1e-3f);
}

TEST_F (GainEngineTest, PrepareResetsDetectorAndGain)
{
    add(); add();
    runConstant ({ 0.3f, 0.3f }, 0.2);
    auto& p = *processors[0];
    // The equal pair must have settled at 0.5 first, so the single-sample checks below can only
    // pass if prepare cleared that state.
    ASSERT_NEAR (p.displayGain.load(), 0.5f, 1e-3f);

    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, 0.3f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // Detector from 0: one step of the one-pole with the 10 ms window.
    const auto a = std::exp (-1.0f / (48000.0f * 10.0f * 0.001f));
    EXPECT_NEAR (p.displayLevel.load(), std::sqrt ((1.0f - a) * 0.09f), 1e-6f);

    // Gain from 1: one step of the 5 ms smoother towards a target of 0, since this track's
    // rising level is still more than 24 dB below the other's settled one.
    const auto s = std::exp (-1.0f / (48000.0f * 5.0f * 0.001f));
    EXPECT_NEAR (p.displayGain.load(), s, 1e-6f);
}

TEST_F (GainEngineTest, EmptyBlockOnlyRefreshesReadOuts)
{
    auto& p = add();
    setParameter (p, ParameterIDs::threshold, -42.0f);

    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    // The note-on must survive a zero-length block as well.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    p.processBlock (empty, midi);

    EXPECT_FLOAT_EQ (p.displayThresholdDb.load(), -42.0f);
    // With no samples processed the gain stays at unity and the level at 0, while the threshold
    // read-out already shows -42 dB.
    EXPECT_FLOAT_EQ (p.displayGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.displayLevel.load(), 0.0f);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
}

TEST_F (GainEngineTest, MidiPassesUntouched)
{
    auto& p = add();
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // Channel 3, controller 7, value 99 at sample 17: the checks below need position, type and
    // value all unchanged.
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 99), 17);
    p.processBlock (buffer, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, 17);
    EXPECT_TRUE (event.getMessage().isController());
    EXPECT_EQ (event.getMessage().getControllerValue(), 99);
}

TEST_F (GainEngineTest, SeventeenthInstanceHasNoSlotAndPassesAudio)
{
    // Slots are handed out in creation order, 0 up to registrySlotCount - 1.
    for (int i = 0; i < registrySlotCount; ++i)
        EXPECT_EQ (add().slotIndex, i);

    auto& extra = add (2);
    EXPECT_EQ (extra.slotIndex, -1);

    juce::AudioBuffer<float> buffer (2, 128);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    // A copy taken before processing, for the bit-exact comparison below.
    const auto original = buffer;
    juce::MidiBuffer midi;
    extra.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    // A track without a slot still reports unity gain and the default -60 dB threshold.
    EXPECT_FLOAT_EQ (extra.displayGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (extra.displayThresholdDb.load(), -60.0f);

    // A freed slot goes to the next instance created, not to the one waiting without a slot.
    processors.erase (processors.begin() + 3);
    EXPECT_EQ (extra.slotIndex, -1);
    EXPECT_EQ (add().slotIndex, 3);
}

TEST_F (GainEngineTest, NonFiniteSamplesDoNotPoisonAnyTrack)
{
    add(); add();
    runConstant ({ 0.3f, 0.3f }, 0.2);

    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    auto& bad = *processors[1];
    const auto levelBefore = bad.displayLevel.load();

    juce::AudioBuffer<float> buffer (1, 8);
    // NaN, both infinities and a huge finite value come before four ordinary samples, so the tail
    // shows whether the bad values reached the detector or the gain.
    const float samples[] = { nan, inf, -inf, 1.0e20f, 0.3f, 0.3f, 0.3f, 0.3f };
    juce::FloatVectorOperations::copy (buffer.getWritePointer (0), samples, 8);
    juce::MidiBuffer midi;
    bad.processBlock (buffer, midi);

    EXPECT_TRUE (std::isfinite (bad.displayLevel.load()));
    // Staying within 1e-3 of the level before the block means the bad samples did not drag the
    // detector away from its settled 0.3.
    EXPECT_NEAR (bad.displayLevel.load(), levelBefore, 1e-3f);
    EXPECT_TRUE (std::isfinite (bad.displayGain.load()));

    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)));

    // Another 0.1 s of clean input must return both tracks to an even 0.5 split.
    runConstant ({ 0.3f, 0.3f }, 0.1);
    EXPECT_NEAR (gain (0), 0.5f, 1e-3f);
    EXPECT_NEAR (gain (1), 0.5f, 1e-3f);
}

TEST_F (GainEngineTest, NonFiniteParameterValuesFallBackToDefaults)
{
    add(); add();

    // A host may send anything through the normalised value; NaN survives the range's clamping.
    // (JUCE's range asserts on it.)
    const JuceAssertionWatch::Expected outOfRange { "juce_NormalisableRange.h:253" };
    for (auto* parameter : processors[1]->getParameters())
        parameter->setValue (std::numeric_limits<float>::quiet_NaN());

    // Four seconds is far longer than the 300 ms detector window the defaults use.
    runConstant ({ 0.3f, 0.3f }, 4.0);

    // With defaults the pair shares equally (the 300 ms window has settled by now).
    EXPECT_NEAR (gain (0), 0.5f, 1e-3f);
    EXPECT_NEAR (gain (1), 0.5f, 1e-3f);
    // -60 dB is the default threshold that the other tests also read.
    EXPECT_FLOAT_EQ (processors[1]->displayThresholdDb.load(), -60.0f);
}
