/*
 * Checks that each wrong way of calling the render tool fails cleanly. A failed run must exit with
 * the expected code and print one stderr line that starts with the tool's error prefix and
 * contains the expected message. It must also print nothing on stdout and leave the working
 * directory as it found it. writeFixtures fills a fresh temporary directory with good and bad
 * inputs, and each ErrorCase builds its arguments from that directory's paths. The parameterised
 * test runs each case with or without the plug-in and compares directory snapshots taken before
 * and after the run. INSTANTIATE_TEST_SUITE_P feeds it the errorCases table and names each
 * instance after its case.
 */
#include "RenderTestSupport.h"

#include <HestrelBundle.h>

#include <gtest/gtest.h>

namespace
{
    /** One way to get the command wrong, with what the error must say. */
    struct ErrorCase
    {
        // Becomes the gtest parameter name through the lambda at the end, so each name must be
        // unique in the table and use only characters gtest accepts in a test name, such as
        // letters, digits and underscores.
        const char* name;
        // A function rather than a fixed list, because the fixture paths exist only once the test
        // has made its temporary directory; it is called after writeFixtures.
        std::function<juce::StringArray (const TemporaryDirectory&)> arguments;
        // Matched as a substring of stderr, so a case can pin only the distinctive part, as
        // DisplayNameIsNotAnID does with "unknown parameter ID".
        const char* expectedMessage;
        // When false the test calls runRenderTool instead of runRenderToolWithPlugin. The table
        // sets it for the cases that pass their own --plugin and for every --analyze case.
        bool withPlugin = true;
        // Left at 1 unless a case gives a fifth field. The table gives 2 to many of the option
        // checks, such as out-of-range values, unknown options and options used without the one
        // they need.
        int expectedExitCode = 1;
    };

    /** Two good one-second mono tracks at 48 kHz, plus the odd files the cases need. */
    void writeFixtures (const TemporaryDirectory& dir)
    {
        // a.wav and b.wav are the valid inputs most cases pass beside the bad one: 48000 frames at
        // 48000 Hz is one second each, stored at 24 bits.
        writeAudioFile (dir / "a.wav", makeNoiseBursts (1, 48000, 0.3f, 1), 48000.0, 24);
        writeAudioFile (dir / "b.wav", makeNoiseBursts (1, 48000, 0.05f, 2), 48000.0, 24);
        writeAudioFile (dir / "c44.wav", makeNoiseBursts (1, 44100, 0.05f, 3), 44100.0, 24);
        // In ResamplingRatioOutOfRange the session is at high-rate.wav's 800000 Hz, so this 3000
        // Hz track would need a ratio of about 267, above the 256 the expected message states.
        writeAudioFile (dir / "rate-3k.wav", makeNoiseBursts (1, 3000, 0.3f, 9), 3000.0, 16);
        // Gives Mp3MixAtARateMp3DoesNotHold a session at 96000 Hz, which its expected message says
        // an .mp3 mix cannot hold.
        writeAudioFile (dir / "a96.wav", makeNoiseBursts (1, 96000, 0.3f, 10), 96000.0, 24);
        (dir / "notes.mp3").replaceWithText ("not audio at all\n");
        // Three channels of 4800 frames (0.1 s) for ThreeChannels, since only mono and stereo
        // inputs are accepted without --split.
        writeAudioFile (dir / "surround.wav", makeNoiseBursts (3, 4800, 0.1f, 4), 48000.0, 16);
        (dir / "notes.txt").replaceWithText ("not audio at all\n");
        // A WAV cut off inside its header.
        const juce::MemoryBlock whole = [&] { juce::MemoryBlock m; (dir / "a.wav").loadFileAsData (m); return m; }();
        (dir / "damaged.wav").replaceWithData (whole.getData(), 20);
        (dir / "folder.wav").createDirectory();

        // A silent track and one shorter than a loudness block (400 ms), and the account of an
        // earlier published mix.
        writeAudioFile (dir / "silence.wav", makeConstant (1, 48000, 0.0f), 48000.0, 24);
        // 9600 frames at 48000 Hz is 200 ms, half of the 400 ms block, for
        // LoudnessOfASessionShorterThanABlock.
        writeAudioFile (dir / "short.wav", makeNoiseBursts (1, 9600, 0.3f, 5), 48000.0, 24);
        // 8000 frames declared at 4000 Hz (two seconds), below the 8 kHz lower bound that
        // LoudnessAtTooLowARate expects to be reported.
        writeAudioFile (dir / "low-rate.wav", makeNoiseBursts (1, 8000, 0.3f, 6), 4000.0, 16);
        // Both high-rate files are declared at 800000 Hz, above the 768 kHz upper bound; 8000
        // frames at that rate last 10 ms. LoudnessAtTooHighARate passes the pair, and
        // ResamplingRatioOutOfRange uses this one to set the session rate.
        writeAudioFile (dir / "high-rate.wav", makeNoiseBursts (1, 8000, 0.3f, 7), 800000.0, 16);
        writeAudioFile (dir / "high-rate-2.wav", makeNoiseBursts (1, 8000, 0.1f, 8), 800000.0, 16);
        (dir / "published").createDirectory();
        (dir / "published/mix-loudness.json").replaceWithText ("{}\n");

        // Inputs whose outputs collide: take.wav's output is the input take-hestrel.wav, and
        // two inputs called mic.wav would have the same output.
        for (const auto* folder : { "takes", "day1", "day2" })
            (dir / folder).createDirectory();

        writeAudioFile (dir / "takes/take.wav", makeNoiseBursts (1, 4800, 0.3f, 1), 48000.0, 16);
        writeAudioFile (dir / "takes/take-hestrel.wav", makeNoiseBursts (1, 4800, 0.1f, 2), 48000.0, 16);
        writeAudioFile (dir / "day1/mic.wav", makeNoiseBursts (1, 4800, 0.3f, 1), 48000.0, 16);
        writeAudioFile (dir / "day2/mic.wav", makeNoiseBursts (1, 4800, 0.1f, 2), 48000.0, 16);

        // A bundle with the right shape whose library is not a library.
        const auto fake = dir / "Broken.vst3";
        // The library path comes from HestrelHost::getBundleLibrary, so the fake file sits where
        // that function says the bundle's library lives. Only the file's content, plain text,
        // makes the bundle unloadable, which PluginFailsToLoad relies on.
        const auto library = HestrelHost::getBundleLibrary (fake);
        // The bundle and its inner folders do not exist yet; juce::File::createDirectory also
        // makes any missing parents, so one call builds the whole path.
        library.getParentDirectory().createDirectory();
        library.replaceWithText ("not a shared object");
    }

    // Each entry gives a name, an argument builder, an expected message, and optionally withPlugin
    // and an exit code. Some mistakes are tried in two contexts, such as MissingFile against
    // AnalyzeAMissingFile. MixIsAlsoATrackOutput points --out at the temporary directory itself,
    // so a-hestrel.wav there is both a.wav's output and the requested mix. LoudnessAccountExists
    // writes into published, which already holds mix-loudness.json. Most cases name "out" as
    // --out, a folder writeFixtures never creates.
    const ErrorCase errorCases[] {
        { "MissingFile", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "a.wav"), path (d, "nothere.wav") }; },
          "no such file" },
        { "DirectoryInsteadOfFile", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "a.wav"), path (d, "folder.wav") }; },
          "it is a directory" },
        { "DamagedWav", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "damaged.wav"), path (d, "a.wav") }; },
          "not a supported audio file" },
        { "UnsupportedFormat", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "a.wav"), path (d, "notes.txt") }; },
          "not a supported audio file" },
        { "ThreeChannels", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "surround.wav") }; },
          "must be mono or stereo (--split takes one track per channel)" },
        { "MixOverAnInput", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "b.wav"), path (d, "a.wav"), path (d, "b.wav") }; },
          "refusing to write the mix over the input" },
        { "MixIsAlsoATrackOutput", [] (auto& d) { return juce::StringArray { "--out", d.get().getFullPathName(), "--mix", path (d, "a-hestrel.wav"), path (d, "a.wav"), path (d, "b.wav") }; },
          "is also one of the render's outputs" },
        { "MixInAMissingDirectory", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "nowhere/mix.wav"), path (d, "a.wav") }; },
          "does not exist" },
        { "InputIsAnotherInputsOutputEvenWithForce", [] (auto& d) { return juce::StringArray { "--force", "--out", path (d, "takes"), path (d, "takes/take.wav"), path (d, "takes/take-hestrel.wav") }; },
          "refusing to write over the input" },
        { "TwoInputsWithOneName", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "day1/mic.wav"), path (d, "day2/mic.wav") }; },
          "would both be written to" },
        { "ResamplingRatioOutOfRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "high-rate.wav"), path (d, "rate-3k.wav") }; },
          "rate-3k.wav from 3000 Hz to the session's 800000 Hz: the ratio is out of range (at most 256)" },
        { "UndecodableMp3", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), path (d, "a.wav"), path (d, "notes.mp3") }; },
          "notes.mp3: not an MP3 file that can be decoded" },
        { "BitRateWithoutMp3Mix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-16", "--bitrate", "128", path (d, "a.wav") }; },
          "--bitrate goes with an .mp3 mix", true, 2 },
        { "BitRateWithoutAnyMix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--bitrate", "128", path (d, "a.wav") }; },
          "--bitrate goes with an .mp3 mix", true, 2 },
        { "TitleWithoutMp3Mix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.flac"), "--loudness", "-16", "--title", "Episode 1", path (d, "a.wav") }; },
          "--title goes with an .mp3 mix", true, 2 },
        { "Mp3MixWithoutLoudness", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.mp3"), path (d, "a.wav") }; },
          "an .mp3 mix is written with --loudness", true, 2 },
        { "BitRateAboveRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.mp3"), "--loudness", "-16", "--bitrate", "500", path (d, "a.wav") }; },
          "--bitrate must be an MP3 bit rate in kb/s, 8 to 320", true, 2 },
        { "BitRateMp3DoesNotHave", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.mp3"), "--loudness", "-16", "--bitrate", "100", path (d, "a.wav") }; },
          "an MP3 at 48000 Hz cannot have 100 kb/s" },
        { "Mp3MixAtARateMp3DoesNotHold", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.mp3"), "--loudness", "-16", path (d, "a96.wav") }; },
          "the session is at 96000 Hz (write a .wav or .flac mix)" },
        { "UnknownParameterID", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set", "volume=3", path (d, "a.wav"), path (d, "b.wav") }; },
          "unknown parameter ID \"volume\"" },
        { "DisplayNameIsNotAnID", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set", "Noise Floor=-40", path (d, "a.wav") }; },
          "unknown parameter ID" },
        { "ValueNotANumber", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set", "threshold=loud", path (d, "a.wav"), path (d, "b.wav") }; },
          "is not a number: \"loud\"" },
        { "ValueNaN", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set-track", "2:weight=nan", path (d, "a.wav"), path (d, "b.wav") }; },
          "is not a number" },
        { "TrackIndexAboveRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set-track", "3:threshold=-40", path (d, "a.wav"), path (d, "b.wav") }; },
          "track 3 is out of range", true, 2 },
        { "TrackIndexZero", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--set-track", "0:threshold=-40", path (d, "a.wav") }; },
          "track numbers start at 1", true, 2 },
        { "PluginMissing", [] (auto& d) { return juce::StringArray { "--plugin", path (d, "Nowhere.vst3"), "--out", path (d, "out"), path (d, "a.wav") }; },
          "plug-in not found", false },
        { "PluginFailsToLoad", [] (auto& d) { return juce::StringArray { "--plugin", path (d, "Broken.vst3"), "--out", path (d, "out"), path (d, "a.wav") }; },
          "the plug-in failed to load", false },
        { "NoInputs", [] (auto& d) { return juce::StringArray { "--out", path (d, "out") }; },
          "no input tracks", true, 2 },
        { "UnknownOption", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--fast", path (d, "a.wav") }; },
          "unknown option --fast", true, 2 },
        { "BadBlockSize", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--block", "0", path (d, "a.wav") }; },
          "--block must be a whole number", true, 2 },
        { "OutIsAFile", [] (auto& d) { return juce::StringArray { "--out", path (d, "notes.txt"), path (d, "a.wav") }; },
          "it is a file, not a directory" },
        { "LookAheadNotANumber", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--auto", "--lookahead", "soon", path (d, "a.wav") }; },
          "--lookahead must be a number of milliseconds from 0 to 200", true, 2 },
        { "LookAheadAboveRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--auto", "--lookahead", "250", path (d, "a.wav") }; },
          "--lookahead must be a number of milliseconds from 0 to 200", true, 2 },
        { "LookAheadNegative", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--auto", "--lookahead", "-5", path (d, "a.wav") }; },
          "--lookahead must be a number", true, 2 },
        { "LookAheadWithoutAuto", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--lookahead", "20", path (d, "a.wav") }; },
          "--lookahead goes with --auto", true, 2 },
        { "AnalyzeWithAnOutput", [] (auto& d) { return juce::StringArray { "--analyze", "--out", path (d, "out"), path (d, "a.wav") }; },
          "--analyze only measures and writes nothing: --out does not go with it", false, 2 },
        { "AnalyzeWithMix", [] (auto& d) { return juce::StringArray { "--mix", path (d, "mix.wav"), "--analyze", path (d, "a.wav") }; },
          "--mix does not go with it", false, 2 },
        { "AnalyzeWithAuto", [] (auto& d) { return juce::StringArray { "--analyze", "--auto", path (d, "a.wav") }; },
          "--auto does not go with it", false, 2 },
        { "BalanceWithoutMix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--balance", path (d, "a.wav"), path (d, "b.wav") }; },
          "--balance goes with --mix", true, 2 },
        { "LevelWithoutMix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--auto", "--level", path (d, "a.wav"), path (d, "b.wav") }; },
          "--level goes with --mix", true, 2 },
        { "LoudnessWithoutMix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--loudness", "-16", path (d, "a.wav") }; },
          "--loudness goes with --mix", true, 2 },
        { "LoudnessAboveRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-4", path (d, "a.wav") }; },
          "--loudness must be a number of LUFS from -40 to -5, not \"-4\"", true, 2 },
        { "LoudnessBelowRange", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-41", path (d, "a.wav") }; },
          "--loudness must be a number of LUFS from -40 to -5", true, 2 },
        { "LoudnessNotANumber", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-16LUFS", path (d, "a.wav") }; },
          "--loudness must be a number of LUFS", true, 2 },
        { "TruePeakAboveZero", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-16", "--true-peak", "0.5", path (d, "a.wav") }; },
          "--true-peak must be a number of dBTP from -20 to 0, not \"0.5\"", true, 2 },
        { "TruePeakBelowMinimum", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-16", "--true-peak", "-25", path (d, "a.wav") }; },
          "--true-peak must be a number of dBTP from -20 to 0", true, 2 },
        { "TruePeakWithoutLoudness", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--true-peak", "-1", path (d, "a.wav") }; },
          "--true-peak goes with --loudness", true, 2 },
        { "LoudnessMixNeitherWavNorFlacNorMp3", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.ogg"), "--loudness", "-16", path (d, "a.wav") }; },
          "unsupported mix format: mix.ogg (with --loudness the mix can be .wav, .flac or .mp3)", true, 2 },
        { "FlacMixWithoutLoudness", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.flac"), path (d, "a.wav") }; },
          "a .flac mix is written with --loudness", true, 2 },
        { "LoudnessOfASessionShorterThanABlock", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--loudness", "-16", path (d, "short.wav") }; },
          "the session is shorter than 400 ms" },
        { "LoudnessOfASilentMix", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.flac"), "--loudness", "-16", path (d, "silence.wav") }; },
          "the mix has no integrated loudness (it is silent or shorter than 400 ms): it cannot be normalised; nothing was replaced" },
        { "LoudnessAccountExists", [] (auto& d) { return juce::StringArray { "--out", path (d, "published"), "--mix", path (d, "mix.wav"), "--loudness", "-16", path (d, "a.wav") }; },
          "mix-loudness.json already exists (use --force to replace it)" },
        { "LoudnessAtTooLowARate", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "mix.wav"), "--balance", path (d, "low-rate.wav") }; },
          "loudness is measured at 8 to 768 kHz: the session is at 4000 Hz" },
        { "LoudnessAtTooHighARate", [] (auto& d) { return juce::StringArray { "--out", path (d, "out"), "--mix", path (d, "m.wav"), "--loudness", "-16", path (d, "high-rate.wav"), path (d, "high-rate-2.wav") }; },
          "loudness is measured at 8 to 768 kHz: the session is at 800000 Hz" },
        { "AnalyzeWithBalance", [] (auto& d) { return juce::StringArray { "--analyze", "--balance", path (d, "a.wav") }; },
          "--balance does not go with it", false, 2 },
        { "AnalyzeAMissingFile", [] (auto& d) { return juce::StringArray { "--analyze", path (d, "a.wav"), path (d, "nothere.wav") }; },
          "no such file", false },
    };

    // Empty: TestWithParam only supplies GetParam for the ErrorCase each instance runs with.
    class CommandLineErrors : public testing::TestWithParam<ErrorCase> {};
}

// One body serves every case in errorCases; only the parameter differs between instances.
TEST_P (CommandLineErrors, FailWithOneClearLineAndWriteNothing)
{
    // A new directory per instance, so no case sees files that another case's run left behind.
    const TemporaryDirectory dir;
    writeFixtures (dir);
    // Taken after the fixtures are written, so the comparison at the end sees only what the tool's
    // run changed.
    const auto before = dir.snapshot();

    const auto& errorCase = GetParam();
    // Built here, once the directory and its fixtures exist, because the case's paths point into
    // it.
    const auto arguments = errorCase.arguments (dir);
    // Both runners are given the temporary directory along with the arguments; which one is used
    // follows the case's withPlugin.
    const auto run = errorCase.withPlugin ? runRenderToolWithPlugin (arguments, dir.get())
                                          : runRenderTool (arguments, dir.get());

    // Streaming run.err makes a wrong exit code show the tool's actual message in the failure
    // report.
    EXPECT_EQ (run.exitCode, errorCase.expectedExitCode) << run.err;
    // Every error line must carry this exact prefix, including the trailing space after the colon.
    EXPECT_TRUE (run.err.startsWith ("hestrel-render: error: ")) << run.err;
    // A substring check, so the tool may add context such as full paths around the expected words.
    EXPECT_TRUE (run.err.contains (errorCase.expectedMessage)) << run.err;
    // trim drops the line's own trailing newline first; any newline left inside means the tool
    // printed more than one line, for example a usage text after the error.
    EXPECT_FALSE (run.err.trim().containsChar ('\n')) << "more than one line:\n" << run.err;
    // Errors go to stderr only; anything on stdout fails the case.
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
    // Any file written, replaced or removed during the failed run, as far as snapshot records it,
    // makes the two snapshots differ.
    EXPECT_EQ (dir.snapshot(), before) << "the failed run changed the directory";
}

// The name lambda makes each instance read as
// EachCase/CommandLineErrors.FailWithOneClearLineAndWriteNothing/MissingFile, and so on for each
// case.
INSTANTIATE_TEST_SUITE_P (EachCase, CommandLineErrors, testing::ValuesIn (errorCases),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });
