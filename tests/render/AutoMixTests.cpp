#include <render/AutoMixStage.h>
#include <render/FrameLevelStore.h>
#include <render/GainFrames.h>
#include <render/SessionAnalysis.h>
#include <render/SessionInputs.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** What the stage writes for mono tracks of a constant 0.1 whose instances apply the given
        gain curves (one per track), pushed in rounds of blockSize.
    */
    std::vector<std::vector<float>> runStage (const std::vector<std::function<float (int)>>& instanceGains, const std::vector<float>& trimsDb,
                                              int numParticipating, int lookAhead, int length, int blockSize)
    {
        const auto numTracks = (int) instanceGains.size();
        juce::Array<int> channels;
        TrackBlocks inputs, trimmed, processed, alignedInputs, cleaned;

        for (int t = 0; t < numTracks; ++t)
        {
            channels.add (1);

            for (auto* buffers : { &inputs, &trimmed, &processed, &alignedInputs, &cleaned })
                buffers->add (1, blockSize);
        }

        AutoMixStage stage (channels, trimsDb, numParticipating, lookAhead, blockSize);
        std::vector<std::vector<float>> written ((size_t) numTracks);

        auto pullReady = [&]
        {
            while (stage.getNumReady() > 0)
            {
                const auto count = stage.pull (alignedInputs.pointers, cleaned.pointers, blockSize);

                for (int t = 0; t < numTracks; ++t)
                    for (int i = 0; i < count; ++i)
                    {
                        EXPECT_FLOAT_EQ (alignedInputs[t].getSample (0, i), 0.1f) << "the original comes out beside the cleaned sample";
                        written[(size_t) t].push_back (cleaned[t].getSample (0, i));
                    }
            }
        };

        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, length - start);

            for (auto* buffers : { &inputs, &trimmed, &processed })
                buffers->setNumSamples (n);

            for (int t = 0; t < numTracks; ++t)
                juce::FloatVectorOperations::fill (inputs[t].getWritePointer (0), 0.1f, n);

            stage.trim (inputs.pointers, trimmed.pointers, n);

            for (int t = 0; t < numTracks; ++t)
            {
                EXPECT_NEAR (trimmed[t].getSample (0, 0), 0.1f * juce::Decibels::decibelsToGain (trimsDb[(size_t) t]), 1.0e-6f);

                for (int i = 0; i < n; ++i)
                    processed[t].setSample (0, i, trimmed[t].getSample (0, i) * instanceGains[(size_t) t] (start + i));
            }

            stage.push (inputs.pointers, trimmed.pointers, processed.pointers, n);
            pullReady();
        }

        stage.finish();
        pullReady();
        return written;
    }

    float gainAt (const std::vector<std::vector<float>>& written, int track, int sample)
    {
        return written[(size_t) track][(size_t) sample] / 0.1f;
    }
}

TEST (AutoMixStage, MakesTheGainsUpToUnityPowerUndoesTheTrimAndOpensEarly)
{
    // A hand-over at sample 1000: track 0's instance gave its talker 0.67 until then (the
    // share left beside two bleeding mics), track 1's gives 0.5 after it; track 2 shares the
    // second half with track 1. Track 1 was trimmed up 10 dB on its way in.
    const std::vector<std::function<float (int)>> instanceGains {
        [] (int i) { return i < 1000 ? 0.67f : 0.0f; },
        [] (int i) { return i < 1000 ? 0.0f : 0.5f; },
        [] (int i) { return i < 1000 ? 0.0f : 0.5f; },
    };
    const auto lookAhead = 100, length = 2000;

    for (auto blockSize : { 64, 37, 4096 })
    {
        const auto written = runStage (instanceGains, { 0.0f, 10.0f, 0.0f }, 3, lookAhead, length, blockSize);

        for (const auto& track : written)
            ASSERT_EQ ((int) track.size(), length) << "every sample comes out once, block size " << blockSize;

        const std::pair<int, std::array<float, 3>> expected[] {
            { 0,    { 1.0f, 0.0f, 0.0f } },         // a lone talker at unity
            { 899,  { 1.0f, 0.0f, 0.0f } },
            { 900,  { 1.0f, 0.7071f, 0.7071f } },   // the next talkers open lookAhead early...
            { 999,  { 1.0f, 0.7071f, 0.7071f } },
            { 1000, { 0.0f, 0.7071f, 0.7071f } },   // ...the last one closes when its instance did
            { 1999, { 0.0f, 0.7071f, 0.7071f } },
        };

        for (const auto& [sample, gains] : expected)
            for (int t = 0; t < 3; ++t)
                EXPECT_NEAR (gainAt (written, t, sample), gains[(size_t) t], 1.0e-3f) << "track " << t << ", sample " << sample << ", block " << blockSize;
    }
}

TEST (AutoMixStage, NeverAboveUnityAndTracksPastTheSlotsKeepTheirGain)
{
    // Everybody open (nobody above their floor): the power sum is shared; the third track has
    // no slot and passes as its instance left it.
    const std::vector<std::function<float (int)>> instanceGains {
        [] (int) { return 1.0f; }, [] (int) { return 1.0f; }, [] (int) { return 1.0f; },
    };
    const auto written = runStage (instanceGains, { 0.0f, 0.0f, 0.0f }, 2, 0, 300, 128);

    for (int i = 0; i < 300; ++i)
    {
        EXPECT_NEAR (gainAt (written, 0, i), 0.7071f, 1.0e-4f);
        EXPECT_NEAR (gainAt (written, 1, i), 0.7071f, 1.0e-4f);
        EXPECT_FLOAT_EQ (gainAt (written, 2, i), 1.0f);
    }

    // A lone open mic beside closed ones is made up to unity, never past it.
    const std::vector<std::function<float (int)>> lone { [] (int) { return 0.3f; }, [] (int) { return 0.0f; } };
    const auto loneWritten = runStage (lone, { 0.0f, 0.0f }, 2, 10, 200, 64);

    for (int i = 0; i < 200; ++i)
        EXPECT_LE (gainAt (loneWritten, 0, i), 1.0f + 1.0e-6f);
}

namespace
{
    /** Frame levels of a made-up conversation: talkers in turns of 2 s with 0.5 s pauses, each
        talker at its own loudness, heard by the other mics 12 dB down, every mic behind its own
        preamp gain and above its own noise.
    */
    FrameLevelStore makeConversation (const std::vector<float>& preampsDb, const std::vector<float>& noiseDb,
                                      const std::vector<float>& loudnessDb, int capacity = 1 << 16)
    {
        const auto numTracks = (int) preampsDb.size();
        FrameLevelStore frames (numTracks, capacity);
        juce::Random random (7);
        std::vector<float> levels ((size_t) numTracks);

        const auto framesPerSecond = juce::roundToInt (1.0 / frameSeconds);
        const auto turnFrames = framesPerSecond * 5 / 2, speechFrames = framesPerSecond * 2;

        for (int k = 0; k < 90 * framesPerSecond; ++k)
        {
            const auto inTurn = k % turnFrames;
            const auto talker = (k / turnFrames) % numTracks;
            const auto speaking = inTurn < speechFrames;
            const auto syllable = -6.0f * random.nextFloat();   // speech is never steady

            for (int m = 0; m < numTracks; ++m)
            {
                const auto noise = noiseDb[(size_t) m] + random.nextFloat();
                auto power = std::pow (10.0f, noise / 10.0f);

                if (speaking && loudnessDb[(size_t) talker] > -200.0f)
                {
                    const auto voice = loudnessDb[(size_t) talker] + syllable + (m == talker ? 0.0f : -12.0f) + preampsDb[(size_t) m];
                    power += std::pow (10.0f, voice / 10.0f);
                }

                levels[(size_t) m] = 10.0f * std::log10 (power);
            }

            frames.add (levels.data());
        }

        return frames;
    }
}

TEST (SessionAnalysis, UndoesThePreampsAndPutsTheFloorsAboveHissAndTheMarginInsideTheBleed)
{
    // mic2 recorded 10 dB low, mic3 with hiss at -45 dB, the talkers 4 dB apart in loudness.
    const auto frames = makeConversation ({ 0.0f, -10.0f, 0.0f }, { -70.0f, -80.0f, -45.0f }, { -20.0f, -22.0f, -18.0f });
    const auto analysis = analyseFrameLevels (frames);
    const auto& tracks = analysis.tracks;

    ASSERT_EQ (tracks.size(), 3u);

    // The trims undo the preamps, whatever the talkers' own loudness.
    EXPECT_NEAR (tracks[1].trimDb - tracks[0].trimDb, 10.0f, 1.0f);
    EXPECT_NEAR (tracks[2].trimDb - tracks[0].trimDb, 0.0f, 1.0f);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& track = tracks[t];
        EXPECT_FALSE (track.silent);
        EXPECT_GT (track.thresholdDb, track.noiseFloorDb + track.trimDb + 5.0f) << "track " << t << ": the floor sits above its noise";
        EXPECT_LT (track.thresholdDb, track.speechDb + track.trimDb - 12.0f) << "track " << t << ": and well below its talker";
        EXPECT_NEAR (track.loudestBleedDb, -12.0f, 2.0f) << "track " << t;
        EXPECT_NEAR (track.leadShare, 0.8 / 3.0, 0.05) << "track " << t;
    }

    EXPECT_GT (analysis.bleedRejectDb, analysis.strongestBleedDb);
    EXPECT_LT (analysis.bleedRejectDb, 0.0f);
    EXPECT_GE (analysis.rmsWindowMs, 10.0f);
    EXPECT_LE (analysis.rmsWindowMs, 300.0f);
}

TEST (SessionAnalysis, ASilentTrackKeepsTheDefaultsAndTheOthersAreStillMeasured)
{
    auto frames = makeConversation ({ 0.0f, 0.0f, -6.0f }, { -70.0f, -70.0f, -150.0f }, { -20.0f, -20.0f, -300.0f });

    // Track 3's talker never speaks and its mic is dead: digital silence throughout.
    FrameLevelStore withDeadMic (3, 1 << 16);
    std::vector<float> levels (3);

    for (int k = 0; k < frames.size(); ++k)
    {
        levels = { frames.level (k, 0), frames.level (k, 1), -150.0f };
        withDeadMic.add (levels.data());
    }

    const auto analysis = analyseFrameLevels (withDeadMic);
    EXPECT_FALSE (analysis.tracks[0].silent);
    EXPECT_TRUE (analysis.tracks[2].silent);
    EXPECT_EQ (analysis.tracks[2].trimDb, 0.0f);

    const auto settings = getChosenSettings (analysis);

    for (const auto& setting : settings)
        EXPECT_NE (setting.track, 2) << "nothing is chosen for a track with nothing to measure";

    EXPECT_NEAR (analysis.tracks[1].trimDb - analysis.tracks[0].trimDb, 0.0f, 1.0f);
}

TEST (FrameLevelStore, KeepsEvenlySpreadFramesInAFixedAmountOfMemory)
{
    FrameLevelStore store (2, 64);

    for (int k = 0; k < 1000; ++k)
    {
        const float levels[] { (float) k, (float) -k };
        store.add (levels);
    }

    // 1000 frames into 64 places: every 16th is kept, from the first on.
    EXPECT_EQ (store.getStride(), 16);
    EXPECT_EQ (store.size(), (1000 + 15) / 16);

    for (int k = 0; k < store.size(); ++k)
    {
        EXPECT_EQ (store.level (k, 0), (float) (k * 16));
        EXPECT_EQ (store.level (k, 1), (float) (-k * 16));
    }
}
