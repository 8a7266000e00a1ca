#include "RenderTestSupport.h"

#include <publish/KWeighting.h>
#include <publish/LoudnessMeter.h>
#include <publish/SpeechLeveler.h>
#include <publish/TalkerTurns.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

//==============================================================================
// KWeighting

struct KWeightedTone
{
    double sampleRate, frequency;
};

class KWeightingOfTones : public testing::TestWithParam<KWeightedTone> {};

TEST_P (KWeightingOfTones, GivesTheLoudnessLibebur128ReadsOfASteadyTone)
{
    // Over a steady tone the gates take nothing away: the K-weighted mean square must read as
    // libebur128's integrated loudness, at any frequency (the filters' shapes) and any rate.
    const auto& c = GetParam();
    const auto length = (int) (4.0 * c.sampleRate);
    std::vector<float> tone ((size_t) length);

    for (int i = 0; i < length; ++i)
        tone[(size_t) i] = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * i / c.sampleRate));

    KWeighting filter (c.sampleRate);
    double sumOfSquares = 0.0;
    const auto settled = length / 4;

    for (int i = 0; i < length; ++i)
        if (const auto y = filter.process (tone[(size_t) i]); i >= settled)
            sumOfSquares += y * y;

    LoudnessMeter meter (1, c.sampleRate);
    const float* channels[] { tone.data() };
    meter.addPlanar (channels, length);

    EXPECT_NEAR (-0.691 + 10.0 * std::log10 (sumOfSquares / (length - settled)), *meter.getMeasures().integratedLufs, 0.1);
}

INSTANTIATE_TEST_SUITE_P (KWeighting, KWeightingOfTones, testing::Values (
    KWeightedTone { 48000.0, 997.0 },
    KWeightedTone { 48000.0, 60.0 },      // the high pass
    KWeightedTone { 48000.0, 6000.0 },    // the shelf
    KWeightedTone { 44100.0, 6000.0 },
    KWeightedTone { 96000.0, 60.0 },
    KWeightedTone { 22050.0, 3000.0 }));

//==============================================================================
// SpeechLeveler

namespace
{
    /** Frames of 10 ms, points of 10 frames: a talker at levelDb (K-weighted) in every frame of
        the points from first to last.
    */
    void talk (SpeechLeveler& leveler, int talker, int firstPoint, int lastPoint, double levelDb)
    {
        for (auto frame = (std::int64_t) firstPoint * 10; frame < (std::int64_t) (lastPoint + 1) * 10; ++frame)
            leveler.addFrame (talker, frame, std::pow (10.0, levelDb / 10.0));
    }

    float largestStep (const std::vector<float>& gains)
    {
        auto largest = 0.0f;

        for (size_t p = 1; p < gains.size(); ++p)
            largest = std::max (largest, std::abs (gains[p] - gains[p - 1]));

        return largest;
    }
}

TEST (SpeechLeveler, BringsATalkerWhoDropsTheirVoiceBackUpSlowly)
{
    // 30 s at -20 dB, then 30 s at -28 dB (they leaned back).
    SpeechLeveler leveler (1, 600, 10);
    talk (leveler, 0, 0, 299, -20.0);
    talk (leveler, 0, 300, 599, -28.0);
    const auto gains = leveler.gainsDb (0, 24.0);

    // Away from the change each half comes to the talker's own level: 8 dB apart, the louder cut.
    EXPECT_NEAR (gains[550] - gains[50], 8.0, 0.3);
    EXPECT_LT (gains[50], 0.0f);
    EXPECT_GT (gains[550], 0.0f);

    // And it gets there gently: no more than 0.2 dB a point (2 dB a second), over seconds.
    EXPECT_LT (largestStep (gains), 0.2f);
    EXPECT_GT (gains[320] - gains[280], 1.0f);
    EXPECT_LT (gains[320] - gains[280], 7.0f);
}

TEST (SpeechLeveler, HoldsStillWhileItsTalkerIsQuietAndCarriesOnAfter)
{
    // Talker 0 talks, pauses for 20 s while talker 1 talks much louder, then talks again.
    SpeechLeveler leveler (2, 600, 10);
    talk (leveler, 0, 0, 199, -20.0);
    talk (leveler, 1, 200, 399, -5.0);
    talk (leveler, 0, 400, 599, -26.0);
    const auto talker0 = leveler.gainsDb (0, 24.0);

    for (int p = 200; p < 400; ++p)
        EXPECT_EQ (talker0[(size_t) p], talker0[199]) << "point " << p;

    // Across the pause it carries on from where it was, not from a level the pause had.
    EXPECT_LT (std::abs (talker0[400] - talker0[199]), 0.3f);

    // A talker who talks at one level throughout is left alone.
    for (auto gain : leveler.gainsDb (1, 24.0))
        EXPECT_NEAR (gain, 0.0f, 0.01f);
}

TEST (SpeechLeveler, StaysWithinItsBoundsAndTheBoostItIsAllowed)
{
    struct Case
    {
        double allowedBoostDb;
        float lowest, highest;
    };

    // A talker who is 30 dB quieter for a minute in the middle of four: far past every bound.
    for (const auto& c : { Case { 24.0, -9.0f, 9.0f }, Case { 2.5, -9.0f, 2.5f }, Case { -3.0, -9.0f, 0.0f } })
    {
        SpeechLeveler leveler (1, 2400, 10);
        talk (leveler, 0, 0, 899, -20.0);
        talk (leveler, 0, 900, 1499, -50.0);
        talk (leveler, 0, 1500, 2399, -20.0);
        const auto gains = leveler.gainsDb (0, c.allowedBoostDb);
        const auto [lowest, highest] = std::minmax_element (gains.begin(), gains.end());

        EXPECT_GE (*lowest, c.lowest - 1.0e-4f) << "allowed " << c.allowedBoostDb;
        EXPECT_LE (*highest, c.highest + 1.0e-4f) << "allowed " << c.allowedBoostDb;
        EXPECT_NEAR (gains[1200], c.highest, 0.01f) << "allowed " << c.allowedBoostDb;
    }
}

TEST (SpeechLeveler, LeavesATalkerWithoutSpeechAtZeroAndIgnoresWhatIsNotSpeech)
{
    SpeechLeveler leveler (2, 100, 10);
    leveler.addFrame (0, 5, 0.0);                                           // silence
    leveler.addFrame (0, 6, std::numeric_limits<double>::quiet_NaN());      // damaged
    leveler.addFrame (0, 5000, 1.0);                                        // past the end
    leveler.addFrame (7, 5, 1.0);                                           // no such talker

    EXPECT_FALSE (leveler.hasSpeech (0));
    EXPECT_EQ (leveler.gainsDb (0, 24.0), std::vector<float> (100, 0.0f));
    EXPECT_EQ (leveler.gainsDb (5, 24.0), std::vector<float> (100, 0.0f));
}

//==============================================================================
// TalkerTurns

TEST (TalkerTurns, HoldsATalkersTurnThroughTheirPausesAndRampsInsideItsEdges)
{
    // Points of 10 frames: talker 0 talks in points 0 to 9, nobody in 10 to 14, talker 1 from 15
    // to 29 but for one frame of talker 0 in point 22; both talk together in 30 to 34, and nobody
    // in 35 to 39.
    TalkerTurns turns (2, 40, 10);

    for (int frame = 0; frame < 400; ++frame)
    {
        const auto point = frame / 10;
        const auto talker = point < 10 ? 0 : point < 15 ? -1 : frame == 225 ? 0 : 1;
        turns.addFrame (point >= 35 ? -1 : talker, point >= 30 && point < 35 ? 0 : -1);
    }

    const auto first = turns.insideTurns (0, 3), second = turns.insideTurns (1, 3);

    struct Case
    {
        int talker, point;
        float inside;
    };

    for (const auto& c : { Case { 0, 0, 1.0f },        // the session's start counts as inside
                           Case { 0, 11, 1.0f },       // held through the pause after their speech
                           Case { 0, 12, 2.0f / 3 }, Case { 0, 13, 1.0f / 3 },
                           Case { 0, 14, 0.0f },       // beside the point where another talks
                           Case { 0, 15, 0.0f }, Case { 0, 22, 0.0f },
                           Case { 1, 15, 0.0f }, Case { 1, 16, 1.0f / 3 }, Case { 1, 18, 1.0f },
                           Case { 1, 22, 0.0f },       // one frame of another talker is enough to close their mic
                           Case { 1, 21, 0.0f }, Case { 1, 20, 1.0f / 3 }, Case { 1, 25, 2.0f / 3 }, Case { 1, 28, 1.0f / 3 },
                           Case { 0, 32, 0.0f }, Case { 1, 32, 0.0f },    // talking together, neither holds the floor
                           Case { 0, 39, 0.0f }, Case { 1, 39, 0.0f } })  // nor through the pause after
        EXPECT_NEAR ((c.talker == 0 ? first : second)[(size_t) c.point], c.inside, 1.0e-6f) << "talker " << c.talker << ", point " << c.point;

    EXPECT_EQ (turns.insideTurns (5, 3), std::vector<float> (40, 0.0f));
}

//==============================================================================
// The leveled mix, through the tool

namespace
{
    constexpr double rate = 48000.0;
    constexpr double turnSeconds = 8.0;
    constexpr int numTurns = 4;   // a, b, a, b

    /** One talker's syllables in their turns, each turn at its own level (dB). */
    std::vector<float> speechInTurns (int firstTurn, std::initializer_list<float> turnLevelsDb, int seed)
    {
        const std::vector<float> levels (turnLevelsDb);

        return makeSyllables ((int) (numTurns * turnSeconds * rate), rate, seed, [=] (double t)
        {
            const auto turn = (int) (t / turnSeconds);
            return turn % 2 == firstTurn ? 0.6 * juce::Decibels::decibelsToGain (levels[(size_t) (turn / 2)]) : 0.0;
        });
    }

    /** The mix's loudness over the middle half of one turn. */
    double loudnessOfTurn (const juce::AudioBuffer<float>& mix, int turn)
    {
        LoudnessMeter meter (1, rate);
        const auto start = (int) ((turn + 0.25) * turnSeconds * rate);
        const float* channels[] { mix.getReadPointer (0, start) };
        meter.addPlanar (channels, (int) (0.5 * turnSeconds * rate));
        return meter.getMeasures().integratedLufs.value_or (-200.0);
    }
}

TEST (LeveledMix, BringsATalkerWhoLeansBackUpInTheMixAndLeavesTheCleanedTracksAlone)
{
    // Talker a's second turn is 9 dB quieter; talker b keeps one level. Each mic hears the other
    // 14 dB down, and some hiss.
    const TemporaryDirectory dir;
    const auto talkerA = speechInTurns (0, { 0.0f, -9.0f }, 1), talkerB = speechInTurns (1, { -2.0f, -2.0f }, 2);
    const auto length = (int) talkerA.size();
    const auto bleed = juce::Decibels::decibelsToGain (-14.0f);
    juce::AudioBuffer<float> a (1, length), b (1, length);
    juce::Random hiss (3);

    for (int i = 0; i < length; ++i)
    {
        a.setSample (0, i, talkerA[(size_t) i] + bleed * talkerB[(size_t) i] + 3.0e-4f * (hiss.nextFloat() - 0.5f));
        b.setSample (0, i, talkerB[(size_t) i] + bleed * talkerA[(size_t) i] + 3.0e-4f * (hiss.nextFloat() - 0.5f));
    }

    writeAudioFile (dir / "a.wav", a, rate, 32);
    writeAudioFile (dir / "b.wav", b, rate, 32);

    const auto render = [&] (const char* out, const char* mix, const char* mixing)
    {
        return runRenderToolWithPlugin ({ "--auto", mixing, "--loudness", "-16", "--out", path (dir, out), "--mix", path (dir, mix),
                                          path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    };

    const auto balanced = render ("balanced", "balanced.wav", "--balance");
    const auto leveled = render ("leveled", "leveled.wav", "--level");
    ASSERT_EQ (balanced.exitCode, 0) << balanced.err;
    ASSERT_EQ (leveled.exitCode, 0) << leveled.err;

    // The line of a's track says how far it was leveled; the summary and the account say what
    // the mix was before.
    EXPECT_TRUE (leveled.out.contains ("dB to +") && leveled.out.contains ("while its talker talks")) << leveled.out;
    EXPECT_TRUE (leveled.out.contains ("keeps one level: not leveled")) << leveled.out;
    EXPECT_TRUE (leveled.out.contains ("mix loudness before leveling: integrated ")) << leveled.out;
    EXPECT_FALSE (balanced.out.contains ("leveling")) << balanced.out;

    const auto account = juce::JSON::parse ((dir / "leveled").getChildFile ("mix-loudness.json"));
    EXPECT_TRUE (account.hasProperty ("before_leveling") && account["before_leveling"].hasProperty ("range_lu")) << juce::JSON::toString (account);
    EXPECT_FALSE (juce::JSON::parse ((dir / "balanced").getChildFile ("mix-loudness.json")).hasProperty ("before_leveling"));

    // In the mix, a's two turns come within 3 dB of one another, where the balance alone keeps 9.
    const auto balancedMix = readAudioFile (dir / "balanced.wav"), leveledMix = readAudioFile (dir / "leveled.wav");
    EXPECT_NEAR (loudnessOfTurn (balancedMix, 0) - loudnessOfTurn (balancedMix, 2), 9.0, 1.0);
    EXPECT_LT (std::abs (loudnessOfTurn (leveledMix, 0) - loudnessOfTurn (leveledMix, 2)), 3.0);
    EXPECT_LT (std::abs (loudnessOfTurn (leveledMix, 1) - loudnessOfTurn (leveledMix, 3)), 1.0) << "b keeps one level";

    // The cleaned tracks are the same with or without leveling: it acts on the mix only.
    for (const auto* name : { "a-hestrel.wav", "b-hestrel.wav" })
    {
        juce::MemoryBlock withBalance, withLeveling;
        (dir / "balanced").getChildFile (name).loadFileAsData (withBalance);
        (dir / "leveled").getChildFile (name).loadFileAsData (withLeveling);
        EXPECT_TRUE (withBalance == withLeveling) << name;
    }
}

struct OneLevelCase
{
    const char* name;
    bool peakyA;            // a starts every third syllable with a plosive, 20 ms four times as loud
    float levelBDb;         // b's voice against a's
    float preampBDb;        // mic b's preamp against mic a's
    float hissBDb;          // mic b's hiss before its preamp (dBFS RMS)
    double balancedApartLu; // at least this far apart with the balance alone
};

namespace
{
    /** a.wav and b.wav: a talks in turns 0 and 2, b in turns 1 and 3, each mic hearing the other
        14 dB down.
    */
    void writeTwoTalkers (const TemporaryDirectory& dir, const OneLevelCase& c)
    {
        const auto speech = [&] (int firstTurn, int seed, bool peaky, float levelDb)
        {
            return makeSyllables ((int) (numTurns * turnSeconds * rate), rate, seed, [=] (double t)
            {
                const auto intoSyllable = std::fmod (t, 0.25);
                const auto plosive = peaky && (int) (t / 0.25) % 3 == 0 && intoSyllable >= 0.06 && intoSyllable < 0.08 ? 4.0 : 1.0;
                return (int) (t / turnSeconds) % 2 == firstTurn ? 0.6 * juce::Decibels::decibelsToGain (levelDb) * plosive : 0.0;
            });
        };

        const auto talkerA = speech (0, 1, c.peakyA, 0.0f), talkerB = speech (1, 2, false, c.levelBDb);
        const auto length = (int) talkerA.size();
        const auto bleed = juce::Decibels::decibelsToGain (-14.0f), preampB = juce::Decibels::decibelsToGain (c.preampBDb);
        const auto hissB = juce::Decibels::decibelsToGain (c.hissBDb) / 0.2887f;   // uniform noise's RMS
        juce::AudioBuffer<float> a (1, length), b (1, length);
        juce::Random hiss (3);

        for (int i = 0; i < length; ++i)
        {
            a.setSample (0, i, talkerA[(size_t) i] + bleed * talkerB[(size_t) i] + 3.0e-4f * (hiss.nextFloat() - 0.5f));
            b.setSample (0, i, preampB * (talkerB[(size_t) i] + bleed * talkerA[(size_t) i] + hissB * (hiss.nextFloat() - 0.5f)));
        }

        writeAudioFile (dir / "a.wav", a, rate, 32);
        writeAudioFile (dir / "b.wav", b, rate, 32);
    }

    constexpr OneLevelCase quietOnTheNoisiestMic { "QuietOnTheNoisiestMic", false, 0.0f, -10.0f, -45.0f, 6.0 };
}

class LeveledMixOneLevel : public testing::TestWithParam<OneLevelCase> {};

TEST_P (LeveledMixOneLevel, PublishesEveryTalkerAtOneLevel)
{
    // Two talkers who each keep one level; what sets them apart is how peaky a talks, which the
    // compressor at -16 LUFS answers, or b's mic: recorded low and the session's noisiest, so
    // that the balance's noise ceiling holds it, though its talker stands well above that noise.
    const auto& c = GetParam();
    const TemporaryDirectory dir;
    writeTwoTalkers (dir, c);

    const auto apartLu = [&] (const char* mixing, const char* out, const char* mix)
    {
        const auto run = runRenderToolWithPlugin ({ "--auto", mixing, "--loudness", "-16", "--out", path (dir, out), "--mix", path (dir, mix),
                                                    path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
        EXPECT_EQ (run.exitCode, 0) << run.err;
        const auto published = readAudioFile (dir / mix);
        LoudnessMeter talkers[2] { { 1, rate }, { 1, rate } };

        for (int turn = 0; turn < numTurns; ++turn)
        {
            const auto start = (int) ((turn + 0.25) * turnSeconds * rate);
            const float* channels[] { published.getReadPointer (0, start) };
            talkers[turn % 2].addPlanar (channels, (int) (0.5 * turnSeconds * rate));
        }

        return std::pair { talkers[0].getMeasures().integratedLufs.value_or (-200.0) - talkers[1].getMeasures().integratedLufs.value_or (0.0),
                           run.out };
    };

    const auto [balanced, balancedOut] = apartLu ("--balance", "balanced", "balanced.wav");
    const auto [leveled, leveledOut] = apartLu ("--level", "leveled", "leveled.wav");

    EXPECT_GE (std::abs (balanced), c.balancedApartLu) << "a " << balanced << " LU over b, balanced\n" << balancedOut;
    EXPECT_LT (std::abs (leveled), 0.5) << "a " << leveled << " LU over b, leveled\n" << leveledOut;
    EXPECT_TRUE (leveledOut.contains ("talkers once published: ")) << leveledOut;
    EXPECT_FALSE (balancedOut.contains ("talkers once published")) << balancedOut;
}

INSTANTIATE_TEST_SUITE_P (LeveledMix, LeveledMixOneLevel, testing::Values (
    OneLevelCase { "PeakyBesidePlain", true, 1.4f, 0.0f, -81.0f, 0.8 },   // b as loud as a with plosives
    quietOnTheNoisiestMic),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (LeveledMix, RaisesTheNoisiestMicOverTheOthersNoiseOnlyInsideItsTalkersTurns)
{
    // b's talker is 10 dB under a on the session's noisiest mic: the leveler brings them up to a,
    // and their hiss with them. Where b's mic opens or closes, its hiss must step in the mix no
    // further than the balance steps it (b's gain in the mix there the balance's, 0 dB), or the
    // mix's noise jumps at every change of talker; inside b's turns it is raised.
    const TemporaryDirectory dir;
    writeTwoTalkers (dir, quietOnTheNoisiestMic);
    const auto run = runRenderToolWithPlugin ({ "--auto", "--level", "--out", path (dir, "out"), "--mix", path (dir, "mix.wav"),
                                                path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("only inside its talker's turns")) << run.out;

    const auto mix = readAudioFile (dir / "mix.wav"), input = readAudioFile (dir / "b.wav");
    const auto a = readAudioFile ((dir / "out").getChildFile ("a-hestrel.wav")),
               b = readAudioFile ((dir / "out").getChildFile ("b-hestrel.wav"));
    const auto frame = (int) (0.02 * rate);
    const auto numFrames = mix.getNumSamples() / frame;

    // Per 20 ms frame: b's cleaning gain (dB), and b's gain in the mix (dB), fitted with a's by
    // least squares over the frame, where b is heard at all.
    std::vector<double> cleaningDb, mixGainDb;

    for (int f = 0; f < numFrames; ++f)
    {
        double aa = 0.0, ab = 0.0, bb = 0.0, am = 0.0, bm = 0.0, in = 0.0;

        for (int i = f * frame; i < (f + 1) * frame; ++i)
        {
            const double x = a.getSample (0, i), y = b.getSample (0, i), m = mix.getSample (0, i);
            aa += x * x;  ab += x * y;  bb += y * y;  am += x * m;  bm += y * m;
            in += (double) input.getSample (0, i) * input.getSample (0, i);
        }

        // Where a's mic is shut, the mix is b's alone.
        const auto determinant = aa * bb - ab * ab;
        const auto gain = aa < 1.0e-9 * bb ? bm / bb : (aa * bm - ab * am) / determinant;
        cleaningDb.push_back (10.0 * std::log10 (juce::jmax (bb, 1.0e-30) / juce::jmax (in, 1.0e-30)));
        mixGainDb.push_back (bb > 1.0e-9 ? 20.0 * std::log10 (juce::jmax (gain, 1.0e-6)) : std::numeric_limits<double>::quiet_NaN());
    }

    // Where b's mic opens or closes (its cleaning gain moving more than 6 dB from one frame to the
    // next), b's gain in the mix is the balance's.
    int edges = 0;

    for (int f = 1; f < numFrames; ++f)
    {
        if (std::abs (cleaningDb[(size_t) f] - cleaningDb[(size_t) f - 1]) <= 6.0)
            continue;

        for (auto g : { mixGainDb[(size_t) f - 1], mixGainDb[(size_t) f] })
        {
            if (std::isnan (g))
                continue;

            EXPECT_LT (g, 1.0) << "frame " << f << ", b's cleaning gain " << cleaningDb[(size_t) f - 1] << " dB, then " << cleaningDb[(size_t) f];
            ++edges;
        }
    }

    EXPECT_GT (edges, 0) << "b's mic never opened or closed";

    // In the middle of b's turns, raised towards a.
    for (int turn : { 1, 3 })
    {
        const auto middle = (int) ((turn + 0.5) * turnSeconds / 0.02);
        const auto heard = std::find_if (mixGainDb.begin() + middle, mixGainDb.end(), [] (double g) { return ! std::isnan (g); });
        ASSERT_NE (heard, mixGainDb.end()) << "turn " << turn;
        EXPECT_GT (*heard, 6.0) << "turn " << turn;
    }
}
