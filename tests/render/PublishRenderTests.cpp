#include "FfmpegLoudness.h"
#include "RenderTestSupport.h"

#include <publish/LoudnessMeter.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double turnSeconds = 2.0;
    constexpr int numTurns = 4;   // a, b, a, b

    /** A talker's speech: low-passed noise in syllables, about four a second, only in their turns;
        a peaky talker starts every third syllable with a plosive, 20 ms four times as loud.
    */
    std::vector<float> talker (int firstTurn, float level, int seed, bool peaky = false)
    {
        return makeSyllables ((int) (numTurns * turnSeconds * rate), rate, seed, [=] (double t)
        {
            const auto intoSyllable = std::fmod (t, 0.25);
            const auto plosive = peaky && (int) (t / 0.25) % 3 == 0 && intoSyllable >= 0.06 && intoSyllable < 0.08 ? 4.0 : 1.0;
            return (int) (t / turnSeconds) % 2 == firstTurn ? level * 3.0 * plosive : 0.0;
        });
    }

    /** Two mics, each with its own talker, the other as bleed 14 dB down and 2 ms late, a little
        hiss; mic b's preamp 10 dB lower than mic a's. 32-bit float, so that the cleaned tracks
        hold input times gain exactly. Peaky talkers have plosives.
    */
    void writeSession (const TemporaryDirectory& dir, bool peaky = false)
    {
        const auto talkerA = talker (0, 0.2f, 1, peaky), talkerB = talker (1, 0.2f, 2, peaky);
        const auto length = (int) talkerA.size();
        const auto bleed = juce::Decibels::decibelsToGain (-14.0f);
        const auto delay = (int) (0.002 * rate);
        const auto preampB = juce::Decibels::decibelsToGain (-10.0f);
        juce::AudioBuffer<float> a (1, length), b (1, length);
        juce::Random hiss (3);

        for (int i = 0; i < length; ++i)
        {
            const auto late = [&] (const std::vector<float>& speech) { return i >= delay ? speech[(size_t) (i - delay)] : 0.0f; };
            a.setSample (0, i, talkerA[(size_t) i] + bleed * late (talkerB) + 3.0e-4f * (hiss.nextFloat() - 0.5f));
            b.setSample (0, i, preampB * (talkerB[(size_t) i] + bleed * late (talkerA) + 3.0e-4f * (hiss.nextFloat() - 0.5f)));
        }

        writeAudioFile (dir / "a.wav", a, rate, 32);
        writeAudioFile (dir / "b.wav", b, rate, 32);
    }

    /** The mix's loudness over one talker's turns (a little inside their edges), as BS.1770 measures it. */
    double loudnessOfTurns (const juce::AudioBuffer<float>& mix, int firstTurn)
    {
        LoudnessMeter meter (mix.getNumChannels(), rate);

        for (int turn = firstTurn; turn < numTurns; turn += 2)
        {
            const auto start = (int) ((turn * turnSeconds + 0.1) * rate);
            const auto count = (int) ((turnSeconds - 0.2) * rate);
            const float* channels[2] { mix.getReadPointer (0, start), mix.getReadPointer (juce::jmin (1, mix.getNumChannels() - 1), start) };
            meter.addPlanar (channels, count);
        }

        return meter.getMeasures().integratedLufs.value_or (-200.0);
    }

    /** Every sample of the cleaned track is the input's times a gain from 0 to 1. */
    void expectInputTimesGainUpToOne (const juce::File& input, const juce::File& cleaned)
    {
        const auto in = readAudioFile (input), out = readAudioFile (cleaned);
        ASSERT_EQ (in.getNumSamples(), out.getNumSamples());
        int outside = 0;

        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const auto x = in.getSample (0, i), y = out.getSample (0, i);

            if (x == 0.0f ? y != 0.0f : (y / x < 0.0f || y / x > 1.0f + 1.0e-6f))
                ++outside;
        }

        EXPECT_EQ (outside, 0) << cleaned.getFileName() << ": samples that are not the input times a gain in [0, 1]";
    }

    juce::StringArray publishArguments (const TemporaryDirectory& dir, const char* out, const char* mix)
    {
        return { "--auto", "--balance", "--loudness", "-16", "--out", path (dir, out), "--mix", path (dir, mix),
                 path (dir, "a.wav"), path (dir, "b.wav") };
    }
}

TEST (PublishedMix, BalancedTalkersAtTheTargetUnderTheCeilingWithTheCleanedTracksUnchanged)
{
    const TemporaryDirectory dir;
    writeSession (dir);

    const auto run = runRenderToolWithPlugin (publishArguments (dir, "out", "x.flac"), dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("b: mix gain +")) << run.out;
    EXPECT_TRUE (run.out.contains ("mix loudness after:  integrated -16.")) << run.out;

    // The mix: at the target, under the ceiling, each talker as loud as the other.
    const auto mixFile = dir / "x.flac";
    const auto details = readAudioFileDetails (mixFile);
    EXPECT_EQ (details.bitsPerSample, 24);
    EXPECT_EQ (details.numChannels, 1);

    const auto mix = readAudioFile (mixFile);
    LoudnessMeter meter (1, rate);
    meter.addPlanar (mix.getArrayOfReadPointers(), mix.getNumSamples());
    const auto measures = meter.getMeasures();
    ASSERT_TRUE (measures.integratedLufs.has_value());
    EXPECT_NEAR (*measures.integratedLufs, -16.0, 0.5);
    EXPECT_LE (measures.truePeakDbtp, -1.0);
    EXPECT_NEAR (loudnessOfTurns (mix, 0), loudnessOfTurns (mix, 1), 1.0) << "the talkers are not balanced";

    if (const auto ffmpeg = findOnPath ("ffmpeg"); ffmpeg.existsAsFile())
    {
        const auto reading = readWithFfmpeg (ffmpeg, mixFile);
        ASSERT_TRUE (reading.ran) << reading.output;
        EXPECT_NEAR (reading.integratedLufs, -16.0, 0.5) << reading.output;
        EXPECT_LE (reading.truePeakDbtp, -1.0) << reading.output;
    }

    // The account beside gains.csv.
    const auto json = juce::JSON::parse (dir / "out/mix-loudness.json");
    EXPECT_EQ ((double) json["target_lufs"], -16.0);
    EXPECT_EQ ((double) json["ceiling_dbtp"], -1.0);
    EXPECT_TRUE ((bool) json["reached_target"]);
    EXPECT_NEAR ((double) json["after"]["integrated_lufs"], *measures.integratedLufs, 0.05);
    EXPECT_NEAR ((double) json["track_gains_db"]["a"], 0.0, 0.01);
    EXPECT_NEAR ((double) json["track_gains_db"]["b"], 10.0, 1.5) << "mic b's preamp was 10 dB lower";

    // The cleaned tracks are what --auto makes of them, untouched by the balance.
    expectInputTimesGainUpToOne (dir / "a.wav", dir / "out/a-hestrel.wav");
    expectInputTimesGainUpToOne (dir / "b.wav", dir / "out/b-hestrel.wav");

    // Nothing temporary is left: not the intermediate mix, not a staged file.
    EXPECT_TRUE (hiddenFilesIn (dir.get()).isEmpty()) << hiddenFilesIn (dir.get()).joinIntoString (", ");
    EXPECT_TRUE (hiddenFilesIn (dir / "out").isEmpty()) << hiddenFilesIn (dir / "out").joinIntoString (", ");

    // The same inputs and options give the same bytes.
    const auto again = runRenderToolWithPlugin (publishArguments (dir, "again", "y.flac"), dir.get());
    ASSERT_EQ (again.exitCode, 0) << again.err;
    EXPECT_EQ (fileDigest (dir / "y.flac"), fileDigest (mixFile));
    EXPECT_EQ (fileDigest (dir / "again/mix-loudness.json"), fileDigest (dir / "out/mix-loudness.json"));
    EXPECT_EQ (fileDigest (dir / "again/b-hestrel.wav"), fileDigest (dir / "out/b-hestrel.wav"));
}

TEST (PublishedMix, ABalancedWavMixWithoutLoudnessTargetKeepsItsLevelAndWritesNoAccount)
{
    const TemporaryDirectory dir;
    writeSession (dir);

    const auto plain = runRenderToolWithPlugin ({ "--auto", "--out", path (dir, "plain"), "--mix", path (dir, "plain.wav"),
                                                  path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    const auto balanced = runRenderToolWithPlugin ({ "--auto", "--balance", "--out", path (dir, "balanced"), "--mix", path (dir, "balanced.wav"),
                                                     path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (balanced.exitCode, 0) << balanced.err;

    EXPECT_FALSE ((dir / "balanced/mix-loudness.json").exists());
    EXPECT_EQ (readAudioFileDetails (dir / "balanced.wav").bitsPerSample, 32);

    // Talker b is about 10 dB under talker a in the plain mix, level with them in the balanced one,
    // and talker a (the loudest) keeps their level.
    const auto plainMix = readAudioFile (dir / "plain.wav"), balancedMix = readAudioFile (dir / "balanced.wav");
    EXPECT_NEAR (loudnessOfTurns (plainMix, 0) - loudnessOfTurns (plainMix, 1), 10.0, 1.5);
    EXPECT_NEAR (loudnessOfTurns (balancedMix, 0), loudnessOfTurns (balancedMix, 1), 1.0);
    EXPECT_NEAR (loudnessOfTurns (balancedMix, 0), loudnessOfTurns (plainMix, 0), 0.5);

    // The cleaned tracks are the same bytes with and without --balance.
    for (const auto* name : { "a-hestrel.wav", "b-hestrel.wav", "gains.csv" })
        EXPECT_EQ (fileDigest ((dir / "balanced").getChildFile (name)), fileDigest ((dir / "plain").getChildFile (name))) << name;
}

TEST (PublishedMix, TrackNamesWithACommaOrSharedByTwoTracksKeepEveryColumnAndEntry)
{
    const TemporaryDirectory dir;
    writeAudioFile (dir / "guest, remote.wav", makeNoiseBursts (1, 48000, 0.3f, 1), rate, 24);
    writeAudioFile (dir / "duo.wav", makeNoiseBursts (2, 48000, 0.1f, 2), rate, 24);
    writeAudioFile (dir / "duo-ch1.wav", makeNoiseBursts (1, 48000, 0.2f, 3), rate, 24);

    // Tracks: "guest, remote", duo-ch1 and duo-ch2 (split from duo.wav), and duo-ch1 again.
    const auto run = runRenderToolWithPlugin ({ "--split", "--out", path (dir, "out"), "--mix", path (dir, "mix.wav"), "--loudness", "-16",
                                                path (dir, "guest, remote.wav"), path (dir, "duo.wav"), path (dir, "duo-ch1.wav") },
                                              dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // gains.csv: the name with a comma quoted, so every row has the header's columns.
    const auto rows = juce::StringArray::fromLines ((dir / "out/gains.csv").loadFileAsString().trim());
    ASSERT_GT (rows.size(), 1);
    EXPECT_EQ (rows[0], juce::String ("time_s,\"guest, remote_level_db\",\"guest, remote_gain_db\",duo-ch1_level_db,duo-ch1_gain_db,"
                                      "duo-ch2_level_db,duo-ch2_gain_db,duo-ch1_level_db,duo-ch1_gain_db"));
    EXPECT_EQ (juce::StringArray::fromTokens (rows[1], ",", "").size(), 9) << rows[1];

    // mix-loudness.json: an entry per track, and numbers with two decimals at most.
    const auto text = (dir / "out/mix-loudness.json").loadFileAsString();
    const auto gains = juce::JSON::parse (text)["track_gains_db"];
    ASSERT_NE (gains.getDynamicObject(), nullptr) << text;

    juce::StringArray names;

    for (const auto& property : gains.getDynamicObject()->getProperties())
        names.add (property.name.toString());

    EXPECT_EQ (names.joinIntoString ("|"), "guest, remote|duo-ch1 (track 2)|duo-ch2|duo-ch1 (track 4)") << text;

    for (const auto& token : juce::StringArray::fromTokens (text, " ,\n{}:", "\""))
    {
        const auto isNumber = token.containsOnly ("-0123456789.") && token.containsChar ('.');
        EXPECT_TRUE (! isNumber || token.fromFirstOccurrenceOf (".", false, false).length() <= 2) << token;
    }
}

namespace
{
    /** What ffprobe says of an MP3: "<bit rate>|<title>". */
    juce::String probeBitRateAndTitle (const juce::File& ffprobe, const juce::File& file)
    {
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { ffprobe.getFullPathName(), "-v", "error", "-show_entries", "stream=bit_rate:format_tags=title",
                                                 "-of", "default=noprint_wrappers=1:nokey=1", file.getFullPathName() }))
            return {};

        const auto lines = juce::StringArray::fromLines (process.readAllProcessOutput().trim());
        process.waitForProcessToFinish (60000);
        return lines.joinIntoString ("|");
    }
}

TEST (PublishedMix, AnMp3MixDecodesAtTheTargetUnderTheCeilingWithItsBitRateAndTitle)
{
    const auto ffmpeg = findOnPath ("ffmpeg"), ffprobe = findOnPath ("ffprobe");

    if (! ffmpeg.existsAsFile() || ! ffprobe.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

    const TemporaryDirectory dir;
    writeSession (dir);

    const auto title = juce::String::fromUTF8 ("Épisode 1");
    const auto run = runRenderToolWithPlugin ({ "--auto", "--loudness", "-16", "--title", title, "--out", path (dir, "out"),
                                                "--mix", path (dir, "x.mp3"), path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("mix: mono, MP3 128 kb/s")) << run.out;

    // As a player decodes it: at the target, under the ceiling, and the account says so.
    const auto reading = readWithFfmpeg (ffmpeg, dir / "x.mp3");
    ASSERT_TRUE (reading.ran) << reading.output;
    EXPECT_NEAR (reading.integratedLufs, -16.0, 0.5) << reading.output;
    EXPECT_LE (reading.truePeakDbtp, -1.0) << reading.output;

    const auto json = juce::JSON::parse (dir / "out/mix-loudness.json");
    EXPECT_NEAR ((double) json["after"]["integrated_lufs"], reading.integratedLufs, 0.15);
    EXPECT_NEAR ((double) json["after"]["true_peak_dbtp"], reading.truePeakDbtp, 0.15);
    EXPECT_EQ (probeBitRateAndTitle (ffprobe, dir / "x.mp3"), "128000|" + title);

    // Another bit rate, no title; the cleaned tracks are those of any other mix.
    const auto at96 = runRenderToolWithPlugin ({ "--auto", "--loudness", "-16", "--bitrate", "96", "--out", path (dir, "at96"),
                                                 "--mix", path (dir, "y.mp3"), path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (at96.exitCode, 0) << at96.err;
    EXPECT_EQ (probeBitRateAndTitle (ffprobe, dir / "y.mp3"), "96000");
    EXPECT_EQ (fileDigest (dir / "at96/a-hestrel.wav"), fileDigest (dir / "out/a-hestrel.wav"));
    EXPECT_TRUE (hiddenFilesIn (dir.get()).isEmpty()) << hiddenFilesIn (dir.get()).joinIntoString (", ");
}

struct PeakyMixCase
{
    const char* mixName;
};

class PeakySpeechAtMinus16 : public testing::TestWithParam<PeakyMixCase> {};

TEST_P (PeakySpeechAtMinus16, IsCompressedGentlySoThatTheLimiterTakesOffAtMost3Db)
{
    const auto ffmpeg = findOnPath ("ffmpeg");

    if (! ffmpeg.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

    const TemporaryDirectory dir;
    writeSession (dir, true);
    const auto mixName = GetParam().mixName;

    const auto run = runRenderToolWithPlugin (publishArguments (dir, "out", mixName), dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains (", compressor up to ")) << run.out;
    EXPECT_FALSE (run.err.contains ("too loud")) << run.err;

    // Another meter reads the file (an MP3 as ffmpeg decodes it) at the target, under the ceiling.
    const auto reading = readWithFfmpeg (ffmpeg, dir / mixName);
    ASSERT_TRUE (reading.ran) << reading.output;
    EXPECT_NEAR (reading.integratedLufs, -16.0, 0.5) << reading.output;
    EXPECT_LE (reading.truePeakDbtp, -1.0) << reading.output;

    // The plosives took the compressor, not the limiter; the account says how much each took.
    const auto json = juce::JSON::parse (dir / "out/mix-loudness.json");
    EXPECT_GT ((double) json["compressor_max_reduction_db"], 1.0) << run.out;
    EXPECT_LE ((double) json["limiter_max_reduction_db"], 3.0) << run.out;
    EXPECT_GT ((double) json["limiter_max_reduction_db"], 0.0) << "the limiter still holds the true peak" << run.out;
}

INSTANTIATE_TEST_SUITE_P (PublishedMix, PeakySpeechAtMinus16, testing::Values (
    PeakyMixCase { "x.wav" },
    PeakyMixCase { "x.flac" },
    PeakyMixCase { "x.mp3" }),
    [] (const auto& testCase) { return juce::String (testCase.param.mixName).replaceCharacter ('.', '_').toStdString(); });

TEST (PublishedMix, PeakySpeechAtAnUnreachableTargetStopsShortAndSaysWhy)
{
    const TemporaryDirectory dir;
    writeSession (dir, true);

    const auto run = runRenderToolWithPlugin ({ "--auto", "--balance", "--loudness", "-7", "--out", path (dir, "out"), "--mix", path (dir, "x.wav"),
                                                path (dir, "a.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.contains ("warning: the target is too loud for this material: the limiter took off up to ")) << run.err;
    EXPECT_TRUE (run.err.contains (" after the compressor took off up to ")) << run.err;
    EXPECT_TRUE (run.err.contains ("the compressor and the limiter would have had to take more than 20 dB off its loudest peak")) << run.err;

    const auto json = juce::JSON::parse (dir / "out/mix-loudness.json");
    EXPECT_FALSE ((bool) json["reached_target"]);
    EXPECT_GT ((double) json["compressor_max_reduction_db"], 0.0) << run.out;

    // The gain stopped where the loudest peak would stand 20 dB over the limiter's ceiling (-1.1 dBTP).
    EXPECT_LE ((double) json["gain_db"], -1.1 + 20.0 - (double) json["before"]["true_peak_dbtp"] + 0.02) << run.out;
}
