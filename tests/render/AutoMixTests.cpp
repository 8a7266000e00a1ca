#include "RenderTestSupport.h"

#include <automix/AnalyseSession.h>
#include <automix/AutoMixStage.h>
#include <automix/FrameLevelStore.h>
#include <automix/KeyExpansion.h>
#include <automix/SessionAnalysis.h>
#include <automix/SpeechBandMeter.h>
#include <automix/TalkerModel.h>
#include <measure/GainFrames.h>
#include <measure/SessionInputs.h>

#include <HestrelIdentity.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
    /** Stage settings for tracks heard as trimmed (no key expansion), all above their floors. */
    AutoMixSettings plainSettings (const std::vector<float>& trimsDb, int lookAhead, int shortestOpening = 0, int shortestDip = 0)
    {
        AutoMixSettings settings;
        settings.trimsDb = trimsDb;
        settings.keyNoiseFloorsDb.assign (trimsDb.size(), -60.0f);
        settings.rmsWindowsMs.assign (trimsDb.size(), 35.0f);
        settings.lookAheadSamples = lookAhead;
        settings.shortestOpeningSamples = shortestOpening;
        settings.shortestDipSamples = shortestDip;
        return settings;
    }

    /** What the stage writes for mono tracks (by default a constant 0.1) whose instances apply
        the given gain curves (one per track) to their keys, pushed in rounds of blockSize. Checks
        on the way that the originals come out beside the cleaned samples and that the gains it
        hands on are the ones it applied.
    */
    std::vector<std::vector<float>> runStage (const std::vector<std::function<float (int)>>& instanceGains, const AutoMixSettings& settings,
                                              int numParticipating, int length, int blockSize,
                                              const std::function<float (int, int)>& input = [] (int, int) { return 0.1f; })
    {
        const auto numTracks = (int) instanceGains.size();
        juce::Array<int> channels;
        TrackBlocks inputs, keys, processed, alignedInputs, cleaned;
        std::vector<std::vector<float>> gains ((size_t) numTracks, std::vector<float> ((size_t) blockSize));
        std::vector<float*> gainPointers;

        for (int t = 0; t < numTracks; ++t)
        {
            channels.add (1);
            gainPointers.push_back (gains[(size_t) t].data());

            for (auto* buffers : { &inputs, &keys, &processed, &alignedInputs, &cleaned })
                buffers->add (1, blockSize);
        }

        AutoMixStage stage (channels, settings, numParticipating, 48000.0, blockSize);
        std::vector<std::vector<float>> written ((size_t) numTracks);
        int pulled = 0;

        auto pullReady = [&]
        {
            while (stage.getNumReady() > 0)
            {
                const auto count = stage.pull (alignedInputs.pointers, cleaned.pointers, gainPointers, blockSize);

                for (int t = 0; t < numTracks; ++t)
                {
                    for (int i = 0; i < count; ++i)
                    {
                        const auto original = alignedInputs[t].getSample (0, i);
                        EXPECT_EQ (original, input (t, pulled + i)) << "the original comes out beside the cleaned sample";
                        EXPECT_EQ (cleaned[t].getSample (0, i), original * gains[(size_t) t][(size_t) i]) << "the gain handed on is the one applied";
                        written[(size_t) t].push_back (gains[(size_t) t][(size_t) i]);
                    }
                }

                pulled += count;
            }
        };

        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, length - start);

            for (auto* buffers : { &inputs, &keys, &processed })
                buffers->setNumSamples (n);

            for (int t = 0; t < numTracks; ++t)
                for (int i = 0; i < n; ++i)
                    inputs[t].setSample (0, i, input (t, start + i));

            stage.makeKeys (inputs.pointers, keys.pointers, n);

            for (int t = 0; t < numTracks; ++t)
                for (int i = 0; i < n; ++i)
                    processed[t].setSample (0, i, keys[t].getSample (0, i) * instanceGains[(size_t) t] (start + i));

            stage.push (inputs.pointers, keys.pointers, processed.pointers, n);
            pullReady();
        }

        stage.finish();
        pullReady();
        return written;
    }

    float gainAt (const std::vector<std::vector<float>>& written, int track, int sample)
    {
        return written[(size_t) track][(size_t) sample];
    }

    /** The talkers learnt, as --auto's first pass learns them, from two mono tracks at 48 kHz. */
    TalkerModel learnTalkersOf (const std::function<float (int, int)>& input, int length)
    {
        SpeechBandMeter meter (2, 48000.0);
        FrameLevelStore frames (2, 1 << 12);
        juce::AudioBuffer<float> block (1, 480);
        float levels[2];

        for (int frame = 0; frame < length / 480; ++frame)
        {
            for (int t = 0; t < 2; ++t)
            {
                for (int i = 0; i < 480; ++i)
                    block.setSample (0, i, input (t, frame * 480 + i));

                meter.add (t, block, 0, 480);
            }

            meter.endFrame (levels);
            frames.add (levels);
        }

        return learnTalkers (frames);
    }

    /** Two talkers in an ordinary room, each heard 14 dB down on the other's mic: their voices
        (noise from seed, the first talker's drawn first) sound where voiced (talker, sample)
        says. Returns the two tracks' samples, as runStage() takes them.
    */
    std::function<float (int, int)> twoTalkersInARoom (int length, juce::int64 seed, std::function<bool (int, int)> voiced)
    {
        auto voices = std::make_shared<std::array<std::vector<float>, 2>>();
        juce::Random random (seed);

        for (auto& voice : *voices)
        {
            voice.resize ((size_t) length);

            for (auto& sample : voice)
                sample = 0.2f * (random.nextFloat() - 0.5f);
        }

        return [voices, voiced, bleed = juce::Decibels::decibelsToGain (-14.0f)] (int track, int i)
        {
            float sum = 0.0f;

            for (int talker = 0; talker < 2; ++talker)
                if (voiced (talker, i))
                    sum += (talker == track ? 1.0f : bleed) * (*voices)[(size_t) talker][(size_t) i];

            return sum;
        };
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
        const auto written = runStage (instanceGains, plainSettings ({ 0.0f, 10.0f, 0.0f }, lookAhead), 3, length, blockSize);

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
    const auto written = runStage (instanceGains, plainSettings ({ 0.0f, 0.0f, 0.0f }, 0), 2, 300, 128);

    for (int i = 0; i < 300; ++i)
    {
        EXPECT_NEAR (gainAt (written, 0, i), 0.7071f, 1.0e-4f);
        EXPECT_NEAR (gainAt (written, 1, i), 0.7071f, 1.0e-4f);
        EXPECT_FLOAT_EQ (gainAt (written, 2, i), 1.0f);
    }

    // A lone open mic beside closed ones is made up to unity, never past it.
    const std::vector<std::function<float (int)>> lone { [] (int) { return 0.3f; }, [] (int) { return 0.0f; } };
    const auto loneWritten = runStage (lone, plainSettings ({ 0.0f, 0.0f }, 10), 2, 200, 64);

    for (int i = 0; i < 200; ++i)
        EXPECT_LE (gainAt (loneWritten, 0, i), 1.0f + 1.0e-6f);
}

TEST (AutoMixStage, RemovesShortOpeningsAndShortDipsAndKeepsLongerOnesWhole)
{
    // Track 1 talks throughout. Track 0's instance opens it for 50 and 150 samples (chatter),
    // then for 400 (a talker) with dips of 60 and 250 samples inside. With 200 as the shortest
    // opening and 100 as the shortest dip, only the talker's opening stays, from its first
    // sample to its last, with the short dip filled and the long one kept.
    const auto opened = [] (int i)
    {
        return (i >= 100 && i < 150) || (i >= 400 && i < 550)
            || (i >= 1000 && i < 1400 && ! (i >= 1100 && i < 1160)) || (i >= 1650 && i < 2000);
    };
    const std::vector<std::function<float (int)>> instanceGains {
        [opened] (int i) { return opened (i) ? 1.0f : 0.0f; },
        [] (int) { return 1.0f; },
    };
    const auto expected = [] (int i) { return (i >= 1000 && i < 1400) || (i >= 1650 && i < 2000); };

    for (auto blockSize : { 1, 64, 333, 4096 })
    {
        const auto written = runStage (instanceGains, plainSettings ({ 0.0f, 0.0f }, 0, 200, 100), 1, 2400, blockSize);
        ASSERT_EQ ((int) written[0].size(), 2400) << "block size " << blockSize;

        for (int i = 0; i < 2400; ++i)
            ASSERT_EQ (gainAt (written, 0, i), expected (i) ? 1.0f : 0.0f) << "sample " << i << ", block " << blockSize;
    }
}

TEST (AutoMixStage, HoldsEveryMicsGainWhileNobodyTalksAndLeavesDeadMicsOutOfTheMakeUp)
{
    // Track 0 talks for 3000 samples over track 1's hiss (-80 dB, under its floor); then both
    // carry only hiss. Once track 0's level has fallen under its floor the instances, hearing
    // nobody, open both mics; the stage keeps track 0 open and track 1 closed instead.
    const auto quiet = 20000;
    const std::vector<std::function<float (int)>> instanceGains {
        [] (int) { return 1.0f; },
        [] (int i) { return i < quiet ? 0.0f : 1.0f; },
    };
    const auto hiss = [] (int track, int i) { return track == 0 && i < 3000 ? 0.1f : (i % 2 == 0 ? 1.0e-4f : -1.0e-4f); };
    const auto written = runStage (instanceGains, plainSettings ({ 0.0f, 0.0f }, 0), 2, 40000, 512, hiss);

    for (int i : { 0, 2999, quiet - 1, quiet, 39999 })
    {
        EXPECT_EQ (gainAt (written, 0, i), 1.0f) << "sample " << i;
        EXPECT_EQ (gainAt (written, 1, i), 0.0f) << "sample " << i;
    }

    // A mic of digital silence has no gain to read and nothing to write: the talker beside it
    // stays at unity.
    const auto deadMic = [] (int track, int) { return track == 0 ? 0.1f : 0.0f; };
    const auto beside = runStage (instanceGains, plainSettings ({ 0.0f, 0.0f }, 0), 2, 4000, 512, deadMic);

    for (int i : { 0, 3999 })
        EXPECT_EQ (gainAt (beside, 0, i), 1.0f) << "sample " << i;
}

TEST (AutoMixStage, TheKeyMultipliesLevelDifferencesAndTheGainStillAppliesToTheTrack)
{
    // Two steady tracks 10 dB apart; at exponent 2 their keys settle 30 dB apart, with the
    // reference level unchanged. What is written is the original times the instance's gain.
    AutoMixSettings settings = plainSettings ({ 0.0f, 0.0f }, 0);
    settings.key = { 2, -20.0f };
    const auto length = 4800;
    juce::Array<int> channels { 1, 1 };
    TrackBlocks inputs, keys;

    for (int t = 0; t < 2; ++t)
    {
        inputs.add (1, length);
        keys.add (1, length);
    }

    juce::FloatVectorOperations::fill (inputs[0].getWritePointer (0), 0.1f, length);                                     // -20 dB
    juce::FloatVectorOperations::fill (inputs[1].getWritePointer (0), juce::Decibels::decibelsToGain (-30.0f), length);   // -30 dB
    AutoMixStage stage (channels, settings, 2, 48000.0, length);
    stage.makeKeys (inputs.pointers, keys.pointers, length);

    EXPECT_NEAR (juce::Decibels::gainToDecibels (keys[0].getSample (0, length - 1)), -20.0f, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (keys[1].getSample (0, length - 1)), -50.0f, 0.01f);

    const auto written = runStage ({ [] (int) { return 0.5f; }, [] (int) { return 0.25f; } }, settings, 0, 2000, 128,
                                   [] (int track, int) { return track == 0 ? 0.1f : 0.01f; });

    for (int i : { 0, 1000, 1999 })
    {
        EXPECT_FLOAT_EQ (gainAt (written, 0, i), 0.5f);
        EXPECT_FLOAT_EQ (gainAt (written, 1, i), 0.25f);
    }
}

TEST (KeyExpansion, WiderForNarrowerMarginsWithTheFloorsInTheParametersRange)
{
    struct Case
    {
        float strongestBleedDb;
        int exponent;
    };

    const Case cases[] {
        { std::numeric_limits<float>::quiet_NaN(), 0 },   // no bleed measured: the tracks as they are
        { -9.7f, 2 },                                     // a room
        { -13.5f, 1 },                                    // a dry studio
        { -25.0f, 1 },
        { 2.0f, 2 },                                      // a mic louder for another's talker
    };

    const auto& noiseFloor = getParameterDefinition (ParameterIDs::threshold);
    const std::vector<float> floors { -60.0f, -38.0f, -52.0f };

    for (const auto& c : cases)
    {
        const auto key = placeKey (chooseKeyExponent (c.strongestBleedDb), floors);
        EXPECT_EQ (key.exponent, c.exponent) << "bleed " << c.strongestBleedDb;

        for (auto floorDb : floors)
        {
            EXPECT_GE (key.toKeyDb (floorDb), noiseFloor.minimum) << "bleed " << c.strongestBleedDb;
            EXPECT_LE (key.toKeyDb (floorDb), noiseFloor.maximum) << "bleed " << c.strongestBleedDb;
        }

        EXPECT_FLOAT_EQ (key.toKeyDb (-50.0f) - key.toKeyDb (-60.0f), 10.0f * key.getFactor());
    }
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
        EXPECT_GT (track.thresholdDb, track.quietLevelDb + track.trimDb + 5.0f) << "track " << t << ": the floor sits above its noise";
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

    EXPECT_EQ (analysis.tracks[2].thresholdDb, getParameterDefinition (ParameterIDs::threshold).defaultValue)
        << "a track with nothing to measure keeps the default Noise Floor";

    EXPECT_NEAR (analysis.tracks[1].trimDb - analysis.tracks[0].trimDb, 0.0f, 1.0f);
}

TEST (SessionAnalysis, FramesOfDamagedDataAreLeftOutOfEveryMeasure)
{
    // A stretch of absurd values (NaN frame levels: the first pass's mark for data far above full
    // scale) on track 1 must not make a talker of it nor trim the others by hundreds of dB.
    const auto clean = analyseFrameLevels (makeConversation ({ 0.0f, -10.0f }, { -70.0f, -80.0f }, { -20.0f, -20.0f }));
    auto frames = makeConversation ({ 0.0f, -10.0f }, { -70.0f, -80.0f }, { -20.0f, -20.0f });
    FrameLevelStore damaged (2, 1 << 16);

    for (int k = 0; k < frames.size(); ++k)
    {
        const float levels[] { frames.level (k, 0), k % 250 < 100 ? std::numeric_limits<float>::quiet_NaN() : frames.level (k, 1) };
        damaged.add (levels);
    }

    const auto analysis = analyseFrameLevels (damaged);

    for (size_t t = 0; t < 2; ++t)
    {
        EXPECT_NEAR (analysis.tracks[t].trimDb, clean.tracks[t].trimDb, 1.5f) << "track " << t;
        EXPECT_NEAR (analysis.tracks[t].speechDb, clean.tracks[t].speechDb, 1.5f) << "track " << t;
    }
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

TEST (AutoMixStage, WhereTheTalkersAreKnownOnlyTheMicsOfThoseTalkingOpen)
{
    // Two talkers taking 0.5 s turns with 0.25 s pauses, each mic hearing the other talker 8 dB
    // down; the instances keep both mics open throughout. The decision, learnt from the same
    // audio, closes the mic of whoever is not talking.
    const auto length = 8 * 36000, turn = 36000, speech = 24000;
    juce::Random random (5);
    std::vector<float> voice ((size_t) length);

    for (auto& sample : voice)
        sample = 0.2f * (random.nextFloat() - 0.5f);

    const auto bleed = juce::Decibels::decibelsToGain (-8.0f);
    const auto input = [&] (int track, int i) { return i % turn >= speech ? 0.0f : (i / turn) % 2 == track ? voice[(size_t) i] : bleed * voice[(size_t) i]; };

    auto settings = plainSettings ({ 0.0f, 0.0f }, 0);
    settings.talkers = learnTalkersOf (input, length);
    ASSERT_TRUE (settings.talkers->isUsable()) << settings.talkers->unusableReason;

    const std::vector<std::function<float (int)>> instanceGains (2, [] (int) { return 1.0f; });
    const auto written = runStage (instanceGains, settings, 2, length, 512, input);

    for (int t = 0; t < 2; ++t)
    {
        for (auto gain : written[(size_t) t])
            ASSERT_TRUE (gain >= 0.0f && gain <= 1.0f);

        // The middle of every turn after the first: the talker's mic open, the other closed.
        for (int start = turn; start + turn <= length; start += turn)
        {
            const auto middle = start + speech / 2;
            if ((middle / turn) % 2 == t)
                EXPECT_GT (gainAt (written, t, middle), 0.9f) << "track " << t << ", sample " << middle;
            else
                EXPECT_EQ (gainAt (written, t, middle), 0.0f) << "track " << t << ", sample " << middle;
        }
    }
}

TEST (AutoMixStage, TalkersAreLearntFromTheMicsThatTakePartWhereThereAreMoreTracks)
{
    // Seventeen tracks: two talkers taking turns on tracks 1 and 2, hearing each other 8 dB down,
    // and fifteen quiet mics. Only the first sixteen tracks take part in the mixing, so the
    // talkers must be learnt from those: the stage decides only where the two counts agree.
    const TemporaryDirectory dir;
    constexpr int numTracks = registrySlotCount + 1, length = 8 * 36000, turn = 36000, speech = 24000;
    juce::Random random (5);
    juce::Array<juce::File> files;

    for (int t = 0; t < numTracks; ++t)
    {
        juce::AudioBuffer<float> audio (1, length);

        for (int i = 0; i < length; ++i)
        {
            const auto voice = i % turn >= speech ? 0.0f : 0.2f * (random.nextFloat() - 0.5f);
            const auto heard = t == (i / turn) % 2 ? 1.0f : (t < 2 ? 0.4f : 0.0f);
            audio.setSample (0, i, heard * voice + 0.001f * (random.nextFloat() - 0.5f));
        }

        files.add (dir / ("t" + juce::String (t + 1) + ".wav"));
        writeAudioFile (files.getLast(), audio, 48000.0, 24);
    }

    SessionInputs inputs;
    ASSERT_TRUE (inputs.open (files, false).wasOk());
    SessionAnalysis analysis;
    ASSERT_TRUE (analyseSession (inputs, 512, analysis, {}, [] { return juce::String(); }).wasOk());

    ASSERT_TRUE (analysis.talkers.isUsable()) << analysis.talkers.unusableReason;
    EXPECT_EQ (analysis.talkers.getNumMics(), registrySlotCount);
    EXPECT_EQ (analysis.tracks.size(), (size_t) numTracks);
}

TEST (AutoMixStage, WhereTheInstancesShapeTheyOpenAClearLeaderAndBothTalkersOfAnOverlapKeepAShare)
{
    // Two talkers in an ordinary room (each heard 14 dB down on the other's mic), in 0.75 s
    // phrases with 0.25 s pauses: six of the first, six of the second, one of both at once,
    // then three of the first again. The instances give the louder the floor in the overlap (the
    // second's mic at -26 dB), and in the last turn hand the second's mic the floor as if they
    // had interjected, which the decision, hearing only the first, does not allow.
    constexpr int phrase = 36000, speech = 24000, aloneEnd = 6 * phrase, otherEnd = 12 * phrase, bothEnd = 13 * phrase,
                  length = 16 * phrase;
    const auto talks = [&] (int talker, int i) { return i < aloneEnd || i >= bothEnd ? talker == 0 : i < otherEnd ? talker == 1 : true; };
    const auto input = twoTalkersInARoom (length, 7, [&] (int talker, int i) { return i % phrase < speech && talks (talker, i); });

    auto settings = plainSettings ({ 0.0f, 0.0f }, 0);
    settings.talkers = learnTalkersOf (input, length);
    ASSERT_TRUE (settings.talkers->isUsable()) << settings.talkers->unusableReason;
    ASSERT_GT (settings.talkers->standOutDb[1], 8.0f) << "an ordinary room, where the instances shape the gain fully";

    const std::vector<std::function<float (int)>> instanceGains
    {
        [&] (int i) { return i >= bothEnd ? 0.02f : talks (0, i) ? 1.0f : 0.0f; },
        [&] (int i) { return i >= bothEnd ? 1.0f : i >= otherEnd ? 0.05f : talks (1, i) ? 1.0f : 0.0f; }
    };
    const auto written = runStage (instanceGains, settings, 2, length, 512, input);

    struct Case { const char* what; int track, sample; float lowest, highest; };
    const Case cases[] =
    {
        { "the first talker's mic in their turn",                   0, phrase + speech / 2,     0.9f, 1.0f },
        { "the second's mic, closed by both in the first's turn",   1, phrase + speech / 2,     0.0f, 0.0f },
        { "the louder of the overlap",                              0, otherEnd + speech * 3 / 4, 0.9f, 1.0f },
        { "the quieter of the overlap, at the share of one of two", 1, otherEnd + speech * 3 / 4, 0.7f, 0.72f },
        { "the second's mic, opened by its instance alone",         1, bothEnd + phrase + speech / 2, 0.9f, 1.0f },
        { "the first's mic, which its instance closed",             0, bothEnd + phrase + speech / 2, 0.0f, 0.05f },
    };

    for (const auto& c : cases)
    {
        const auto gain = gainAt (written, c.track, c.sample);
        EXPECT_GE (gain, c.lowest) << c.what;
        EXPECT_LE (gain, c.highest) << c.what;
    }
}

TEST (AutoMixStage, AnInterjectionInSyllablesKeepsTheTurnsTalkerAShare)
{
    // As above, but the overlap is three phrases long and the second talker speaks into it in
    // 80 ms syllables: the path swings between the first alone and both at once, and the
    // bridge fills the swings. The instances give the louder, the first, the floor throughout
    // (the second's mic at -26 dB); the second keeps the share of one of two wherever the path
    // hears them both once they have been heard together long enough (a mic cut on every
    // swing would keep none of it).
    constexpr int phrase = 36000, speech = 24000, syllable = 3840, aloneEnd = 6 * phrase, otherEnd = 12 * phrase,
                  bothEnd = 15 * phrase, length = 18 * phrase;
    const auto inOverlap = [&] (int i) { return i >= otherEnd && i < bothEnd; };
    const auto talks = [&] (int talker, int i) { return i < aloneEnd || i >= bothEnd ? talker == 0 : i < otherEnd ? talker == 1 : true; };
    const auto voiced = [&] (int talker, int i)
    {
        return i % phrase < speech && talks (talker, i) && ! (talker == 1 && inOverlap (i) && (i / syllable) % 2 == 1);
    };
    const auto input = twoTalkersInARoom (length, 11, voiced);

    auto settings = plainSettings ({ 0.0f, 0.0f }, 0);
    settings.talkers = learnTalkersOf (input, length);
    ASSERT_TRUE (settings.talkers->isUsable()) << settings.talkers->unusableReason;

    const std::vector<std::function<float (int)>> instanceGains
    {
        [&] (int i) { return talks (0, i) ? 1.0f : 0.0f; },
        [&] (int i) { return inOverlap (i) ? 0.05f : talks (1, i) ? 1.0f : 0.0f; }
    };
    const auto written = runStage (instanceGains, settings, 2, length, 512, input);

    int syllables = 0, kept = 0;

    for (int i = otherEnd; i < bothEnd; ++i)
        if (voiced (1, i))
        {
            ++syllables;
            kept += gainAt (written, 1, i) >= 0.7f ? 1 : 0;
        }

    EXPECT_GT (kept * 4, syllables) << "the second talker's syllables inside the first's turn keep a share: " << kept << " of " << syllables << " samples";

    for (int i = otherEnd + speech / 4; i < bothEnd; i += phrase / 8)
        if (voiced (0, i))
            EXPECT_GE (gainAt (written, 0, i), 0.7f) << "the first talker's mic through the overlap, sample " << i;
}

TEST (AutoMixStage, KeepsShorterOpeningsAsFarAsTheInstancesShapeTheMicsWithinTheDecision)
{
    // Openings shorter than 200 ms are the instances' chatter; where the decision also has to
    // open a mic, the short ones left are interjections, kept down to 100 ms in an ordinary room.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; std::vector<float> standOutsDb; const char* unusable; double expectedMs; };
    const Case cases[] =
    {
        { "no decision",                              { 12.0f, 12.0f }, "one mic alone", 200.0 },
        { "an ordinary room: the instances shape",    { 12.0f, 8.0f },  "",              100.0 },
        { "every mic hears everyone: decision alone", { 4.0f, 5.0f },   "",              200.0 },
        { "half shaped",                              { 6.5f, 6.5f },   "",              150.0 },
        { "a mic without a talker counts as unshaped", { 12.0f, nan },  "",              150.0 },
    };

    for (const auto& c : cases)
    {
        TalkerModel model;
        model.noiseFloorsDb.assign (c.standOutsDb.size(), -80.0f);
        model.standOutDb = c.standOutsDb;
        model.unusableReason = c.unusable;
        EXPECT_NEAR (autoShortestOpeningMsFor (model), c.expectedMs, 0.01) << c.what;
    }

    EXPECT_EQ (autoShortestOpeningMsFor (std::nullopt), autoShortestOpeningMs);
}

TEST (AutoMixStage, WhereThePathHearsSpeechItCannotNameTheInstancesMayOpenAnyMic)
{
    // A room where every mic hears everyone (the instances shape no mic), three mics and the
    // patterns of two talkers known, and a third pattern that belongs to no mic's talker. Phrases
    // of 0.75 s: four of the first talker, four of the second, then four in the third pattern.
    // Mic 1's instance opens it throughout, mic 2's until the third pattern, mic 3's never.
    constexpr int phrase = 36000, speech = 24000, length = 12 * phrase;
    juce::Random random (11);
    std::vector<float> voice ((size_t) length);

    for (auto& sample : voice)
        sample = 0.2f * (random.nextFloat() - 0.5f);

    const float patternGainsDb[3][3] { { 0.0f, -6.0f, -6.0f }, { -6.0f, 0.0f, -6.0f }, { -6.0f, -6.0f, 0.0f } };
    const auto input = [&] (int track, int i)
    {
        return i % phrase < speech ? juce::Decibels::decibelsToGain (patternGainsDb[i / (4 * phrase)][track]) * voice[(size_t) i] : 0.0f;
    };

    TalkerModel model;
    model.noiseFloorsDb.assign (3, -100.0f);
    model.signatures = { { 4.0f, -2.0f, -2.0f }, { -2.0f, 4.0f, -2.0f }, { -2.0f, -2.0f, 4.0f } };
    model.micOf = { 0, 1, -1 };
    model.standOutDb = { 3.0f, 3.0f, std::numeric_limits<float>::quiet_NaN() };
    model.talkShare = { 0.3, 0.3, 0.0 };

    auto settings = plainSettings ({ 0.0f, 0.0f, 0.0f }, 0);
    settings.talkers = model;

    const std::vector<std::function<float (int)>> instanceGains
    {
        [] (int) { return 1.0f; },
        [] (int i) { return i < 8 * phrase ? 1.0f : 0.0f; },
        [] (int) { return 0.0f; }
    };
    const auto written = runStage (instanceGains, settings, 3, length, 512, input);

    struct Case { const char* what; int track, sample; float lowest, highest; };
    const Case cases[] =
    {
        { "mic 1 in the second talker's turn: the decision closes it", 0, 5 * phrase + speech / 2, 0.0f, 0.0f },
        { "mic 1 in the unnamed speech: its instance opens it",         0, 9 * phrase + speech / 2, 0.9f, 1.0f },
        { "mic 2, the last talker's, held as the decision holds it",    1, 9 * phrase + speech / 2, 0.9f, 1.0f },
        { "mic 3, which its instance keeps closed",                     2, 9 * phrase + speech / 2, 0.0f, 0.05f },
    };

    for (const auto& c : cases)
    {
        const auto gain = gainAt (written, c.track, c.sample);
        EXPECT_GE (gain, c.lowest) << c.what;
        EXPECT_LE (gain, c.highest) << c.what;
    }
}
