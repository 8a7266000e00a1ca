/*
 * Runs the built render tool on recorder files, mixes and formats that must survive exactly, then
 * on failures, to hold it to its all-or-nothing rule. Split channels must match the same audio
 * given as mono files, and the mix must equal the sum of the cleaned outputs. Integer, float and
 * Broadcast WAV metadata must come through unchanged. For failures, BackgroundToolRun lets a test
 * catch a long render once its hidden temporary file appears, then signal it or write in its way;
 * TemporaryDirectory::snapshot taken before and after shows whether anything changed. The last
 * test drives StagedFiles directly to see a failing commit put back what it replaced.
 */
#include "RenderTestSupport.h"

#include <render/StagedFiles.h>

#include <HestrelIdentity.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    constexpr double rate = 48000.0;

    /** Three mics of noise bursts at different levels, so their gains differ. */
    juce::AudioBuffer<float> makeRecorderChannels (int length)
    {
        juce::AudioBuffer<float> audio (3, length);
        // These levels are about 12 and 14 dB apart, with seeds 20 to 22, so each channel gets its
        // own gain.
        const float levels[] { 0.4f, 0.1f, 0.02f };

        for (int ch = 0; ch < 3; ++ch)
            audio.copyFrom (ch, 0, makeNoiseBursts (1, length, levels[ch], 20 + ch), 0, 0, length);

        return audio;
    }

    juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& audio, int channel)
    {
        juce::AudioBuffer<float> mono (1, audio.getNumSamples());
        mono.copyFrom (0, 0, audio, channel, 0, audio.getNumSamples());
        return mono;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
    {
        // A length mismatch returns 1e9, so any comparison against zero or a small tolerance
        // fails.
        if (a.getNumSamples() != b.getNumSamples())
            return 1.0e9f;

        float largest = 0.0f;

        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));

        return largest;
    }
}

TEST (RecorderFiles, ASplitChannelIsCleanedExactlyAsTheSameAudioGivenAsAMonoFile)
{
    const TemporaryDirectory dir;
    const auto channels = makeRecorderChannels (36000);
    writeAudioFile (dir / "rec.wav", channels, rate, 24);

    for (int ch = 0; ch < 3; ++ch)
        writeAudioFile (dir / ("mic" + juce::String (ch + 1) + ".wav"), channelOf (channels, ch), rate, 24);

    // This reference run renders the three channels as three separate mono tracks.
    ASSERT_EQ (runRenderToolWithPlugin ({ "--out", path (dir, "mono"), path (dir, "mic1.wav"), path (dir, "mic2.wav"), path (dir, "mic3.wav") },
                                        dir.get()).exitCode, 0);

    // --split renders each channel as its own track and writes one multichannel output;
    // --split-outputs writes each channel to its own mono file, rec-chN-hestrel.wav.
    const auto split = runRenderToolWithPlugin ({ "--out", path (dir, "split"), "--split", path (dir, "rec.wav") }, dir.get());
    ASSERT_EQ (split.exitCode, 0) << split.err;
    const auto perChannel = runRenderToolWithPlugin ({ "--out", path (dir, "perchannel"), "--split-outputs", path (dir, "rec.wav") }, dir.get());
    ASSERT_EQ (perChannel.exitCode, 0) << perChannel.err;

    // One multichannel output in the input's format, every channel as its mono twin.
    const auto details = readAudioFileDetails (dir / "split/rec-hestrel.wav");
    EXPECT_EQ (details.numChannels, 3);
    EXPECT_EQ (details.bitsPerSample, 24);
    const auto together = readAudioFile (dir / "split/rec-hestrel.wav");

    for (int ch = 0; ch < 3; ++ch)
    {
        const auto name = "mic" + juce::String (ch + 1);
        const auto mono = dir / ("mono/" + name + "-hestrel.wav");
        // The match must be exact: splitting must not change the processing at all, not even its
        // rounding.
        EXPECT_EQ (largestDifference (together, ch, readAudioFile (mono), 0), 0.0f) << name;

        // As mono files, the split channels are the mono run's outputs byte for byte.
        EXPECT_EQ (fileDigest (dir / ("perchannel/rec-ch" + juce::String (ch + 1) + "-hestrel.wav")), fileDigest (mono)) << name;
    }

    // Split channels are named stem-chN, both in the CSV header and in the summary lines.
    EXPECT_TRUE ((dir / "split/gains.csv").loadFileAsString().startsWith ("time_s,rec-ch1_level_db,rec-ch1_gain_db,rec-ch2_level_db"));
    EXPECT_TRUE (split.out.startsWith ("rec-ch1: open ")) << split.out;
    EXPECT_FALSE ((dir / "perchannel/rec-hestrel.wav").exists());

    // Split channels count as tracks for --set-track.
    const auto third = runRenderToolWithPlugin ({ "--out", path (dir, "third"), "--split", "--set-track", "3:threshold=-30", path (dir, "rec.wav") }, dir.get());
    EXPECT_EQ (third.exitCode, 0) << third.err;
    const auto fourth = runRenderToolWithPlugin ({ "--out", path (dir, "fourth"), "--split", "--set-track", "4:threshold=-30", path (dir, "rec.wav") }, dir.get());
    // Track 4 is rejected before anything is created, so the fourth directory must not exist.
    EXPECT_EQ (fourth.exitCode, 1);
    EXPECT_TRUE (fourth.err.contains ("track 4 is out of range")) << fourth.err;
    EXPECT_FALSE ((dir / "fourth").exists());
}

TEST (Mix, MonoTracksSumToAMonoMixAndAStereoTrackMakesItStereoWithMonoTracksThreeDecibelsDown)
{
    const TemporaryDirectory dir;
    writeAudioFile (dir / "a.wav", makeNoiseBursts (1, 24000, 0.5f, 1), rate, 16);
    writeAudioFile (dir / "b.wav", makeNoiseBursts (1, 24000, 0.3f, 2), rate, 24);
    auto stereo = makeNoiseBursts (2, 24000, 0.2f, 3);
    // The right channel is at half the left's level, so the stereo mix's two channels differ.
    stereo.applyGain (1, 0, stereo.getNumSamples(), 0.5f);
    writeAudioFile (dir / "s.wav", stereo, rate, 24);

    struct MixCase
    {
        juce::StringArray inputs;
        int channels;
    };

    // In the first case, a and b are both mono and must give a mono mix; in the second, a with
    // stereo s must give a stereo mix.
    for (const auto& mixCase : { MixCase { { "a.wav", "b.wav" }, 1 }, MixCase { { "a.wav", "s.wav" }, 2 } })
    {
        const auto out = dir / ("out" + juce::String (mixCase.channels));
        const auto mixFile = dir / ("mix" + juce::String (mixCase.channels) + ".wav");
        juce::StringArray arguments { "--out", out.getFullPathName(), "--mix", mixFile.getFullPathName() };
        arguments.addArray (mixCase.inputs);

        const auto run = runRenderToolWithPlugin (arguments, dir.get());
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto details = readAudioFileDetails (mixFile);
        EXPECT_EQ (details.numChannels, mixCase.channels);
        // The mix is 32-bit float whatever the inputs' depths (16 and 24 bits here).
        EXPECT_EQ (details.bitsPerSample, 32);
        EXPECT_TRUE (details.isFloatingPoint);

        // The expected mix from the cleaned tracks as written (16 and 24-bit, so allow their step).
        juce::AudioBuffer<float> expected (mixCase.channels, 24000);
        expected.clear();

        for (const auto& input : mixCase.inputs)
        {
            const auto cleaned = readAudioFile (out.getChildFile (input.upToLastOccurrenceOf (".", false, false) + "-hestrel.wav"));
            // Worked: in the stereo case, mono a is added to both channels at −3 dB, a gain of
            // about 0.708, while s is added at unity. In the mono case every gain is 1.
            const auto gain = mixCase.channels == 2 && cleaned.getNumChannels() == 1 ? juce::Decibels::decibelsToGain (-3.0f) : 1.0f;

            for (int ch = 0; ch < mixCase.channels; ++ch)
                expected.addFrom (ch, 0, cleaned, juce::jmin (ch, cleaned.getNumChannels() - 1), 0, 24000, gain);
        }

        const auto mix = readAudioFile (mixFile);
        float peak = 0.0f;

        for (int ch = 0; ch < mixCase.channels; ++ch)
        {
            // 1e-4 covers the quantisation of the cleaned tracks as written: a 16-bit step is
            // about 3.05e-5.
            EXPECT_LT (largestDifference (mix, ch, expected, ch), 1.0e-4f) << "channel " << ch;
            peak = juce::jmax (peak, mix.getMagnitude (ch, 0, mix.getNumSamples()));
        }

        // The printed peak is the largest magnitude over all mix channels, in dBFS to one decimal;
        // for example, a peak of 0.5 prints as -6.0.
        EXPECT_TRUE (run.out.contains ("mix: peak " + juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS")) << run.out;
    }
}

TEST (FaithfulOutputs, IntegerAndFloatFormatsAndBroadcastWavMetadataSurvive)
{
    const TemporaryDirectory dir;
    const auto audio = makeNoiseBursts (2, 12000, 0.3f, 5);
    // Two channels of 32-bit integer PCM, which writeAudioFile cannot make.
    writeInteger32WavFile (dir / "int32.wav", audio, rate);
    writeAudioFile (dir / "float32.wav", channelOf (audio, 0), rate, 32);

    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("studio B, take 3", "Hestrel tests", "2026-01-02", juce::Time(),
                                                              1234567890123LL, "A=PCM,F=48000,W=24,M=mono");
    // 24-bit mono carrying Broadcast WAV metadata built by JUCE's createBWAVMetadata.
    writeAudioFile (dir / "bwav.wav", channelOf (audio, 1), rate, 24, metadata);

    const auto run = runRenderToolWithPlugin ({ "--out", path (dir, "out"), path (dir, "int32.wav"), path (dir, "float32.wav"), path (dir, "bwav.wav") },
                                              dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto int32 = readAudioFileDetails (dir / "out/int32-hestrel.wav");
    EXPECT_EQ (int32.numChannels, 2);
    EXPECT_EQ (int32.bitsPerSample, 32);
    EXPECT_FALSE (int32.isFloatingPoint) << "32-bit integer must stay integer";

    const auto float32 = readAudioFileDetails (dir / "out/float32-hestrel.wav");
    EXPECT_EQ (float32.bitsPerSample, 32);
    EXPECT_TRUE (float32.isFloatingPoint);

    // The integer output holds the cleaned samples: below the input, never above it.
    const auto in = readAudioFile (dir / "int32.wav");
    const auto out = readAudioFile (dir / "out/int32-hestrel.wav");
    ASSERT_EQ (out.getNumSamples(), in.getNumSamples());
    // The lower bound shows the output was not silenced; the upper bound, the input's peak plus
    // 1e-6, shows no gain above unity.
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);
    EXPECT_LE (out.getMagnitude (0, 0, out.getNumSamples()), in.getMagnitude (0, 0, in.getNumSamples()) + 1.0e-6f);

    const auto bwav = readAudioFileDetails (dir / "out/bwav-hestrel.wav");
    EXPECT_EQ (bwav.bitsPerSample, 24);

    // A key the output dropped reads back as "<missing>", which matches none of the expected
    // values.
    for (const auto* key : { juce::WavAudioFormat::bwavTimeReference, juce::WavAudioFormat::bwavDescription,
                             juce::WavAudioFormat::bwavOriginator, juce::WavAudioFormat::bwavCodingHistory })
        EXPECT_EQ (bwav.metadata.getValue (key, "<missing>"), metadata.getValue (key, "")) << key;
}

TEST (FaithfulOutputs, EveryChannelOfAWideIntegerRecorderFileIsWritten)
{
    // 66 channels of 32-bit integer PCM: from the 17th on they pass the instances unchanged
    // (16 slots), so the written file must hold them exactly.
    const TemporaryDirectory dir;
    constexpr int numChannels = 66, length = 4800;
    juce::AudioBuffer<float> audio (numChannels, length);

    // Each channel has its own level, 0.02 up to 0.085, and its own seed, so swapped channels
    // would show.
    for (int ch = 0; ch < numChannels; ++ch)
        audio.copyFrom (ch, 0, makeNoiseBursts (1, length, 0.02f + 0.001f * (float) ch, 100 + ch), 0, 0, length);

    writeInteger32WavFile (dir / "wide.wav", audio, rate);

    const auto run = runRenderToolWithPlugin ({ "--split", "--out", path (dir, "out"), path (dir, "wide.wav") }, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto in = readAudioFile (dir / "wide.wav");
    const auto out = readAudioFile (dir / "out/wide-hestrel.wav");
    ASSERT_EQ (out.getNumChannels(), numChannels);

    // Only channels from registrySlotCount on are compared exactly; the earlier ones get gains.
    for (int ch = registrySlotCount; ch < numChannels; ++ch)
        EXPECT_EQ (largestDifference (in, ch, out, ch), 0.0f) << "channel " << ch + 1;
}

namespace
{
    /** A session long enough to be caught while it renders, and what an earlier run left. */
    struct LongSession
    {
        juce::StringArray arguments;
        juce::File out;
    };

    LongSession makeLongSession (const TemporaryDirectory& dir)
    {
        // 60 s per track, 2 880 000 samples, so the render is still running when the test reacts.
        const auto length = (int) rate * 60;
        writeAudioFile (dir / "a.wav", makeNoiseBursts (1, length, 0.3f, 1), rate, 16);
        writeAudioFile (dir / "b.wav", makeNoiseBursts (1, length, 0.05f, 2), rate, 16);
        (dir / "out").createDirectory();
        (dir / "out/notes.txt").replaceWithText ("the user's own file\n");
        return { { "--out", path (dir, "out"), path (dir, "a.wav"), path (dir, "b.wav") }, dir / "out" };
    }
}

TEST (AllOrNothing, ASignalWhileRenderingRemovesEveryTemporaryFile)
{
    const TemporaryDirectory dir;
    const auto session = makeLongSession (dir);
    const auto before = dir.snapshot();

    BackgroundToolRun running (session.arguments, dir.get());
    // A hidden file in out means rendering has begun; the test waits at most 60 s for it.
    ASSERT_TRUE (running.waitForHiddenFileIn (session.out, 60000)) << "the render never started";
    running.signal (SIGTERM);
    const auto run = running.wait();

    // The tool must report the interruption in one fixed line and still end with 128 + SIGTERM.
    EXPECT_EQ (run.exitCode, 128 + SIGTERM);
    EXPECT_EQ (run.err, "hestrel-render: error: interrupted by SIGTERM; nothing was written");
    // Equal snapshots: no temporary file is left, no output is written and notes.txt is untouched.
    EXPECT_EQ (dir.snapshot(), before);
}

TEST (AllOrNothing, AFileThatAppearsInTheWayWhileRenderingIsNotReplaced)
{
    const TemporaryDirectory dir;
    const auto session = makeLongSession (dir);

    BackgroundToolRun running (session.arguments, dir.get());
    ASSERT_TRUE (running.waitForHiddenFileIn (session.out, 60000)) << "the render never started";

    // Hold the render still while another program writes where one of its outputs goes.
    running.signal (SIGSTOP);
    // This file is written while the render is stopped, so it is already in place before the
    // render tries to commit.
    session.out.getChildFile ("b-hestrel.wav").replaceWithText ("written by someone else\n");
    auto before = dir.snapshot();

    // The render's own temporary files are there now; they must be gone at the end.
    for (auto it = before.begin(); it != before.end();)
        it = it->first.fromLastOccurrenceOf ("/", false, false).startsWithChar ('.') ? before.erase (it) : std::next (it);

    running.signal (SIGCONT);
    const auto run = running.wait();

    // Exit 1, not a signal code: the render ran to its check and refused. The snapshot also shows
    // that a-hestrel.wav was not written and that the stranger's file kept its content.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.err.contains ("b-hestrel.wav appeared while rendering")) << run.err;
    // The error must fit on a single line.
    EXPECT_FALSE (run.err.containsChar ('\n')) << run.err;
    EXPECT_EQ (dir.snapshot(), before);
}

TEST (AllOrNothing, AFailedWriteOrACutOffInputLeavesEarlierOutputsAsTheyWere)
{
    const TemporaryDirectory dir;
    writeAudioFile (dir / "a.wav", makeNoiseBursts (1, 96000, 0.3f, 1), rate, 24);
    writeAudioFile (dir / "b.wav", makeNoiseBursts (1, 96000, 0.05f, 2), rate, 24);

    // An AIFF of a's audio whose data stops halfway, though its header promises all of it (a WAV
    // cut off so is read to its end, as an unfinished recording).
    writeAudioFile (dir / "a.aiff", makeNoiseBursts (1, 96000, 0.3f, 1), rate, 24);
    // Keeping half the bytes cuts the audio data short while the header still claims 96000
    // samples.
    juce::MemoryBlock whole;
    (dir / "a.aiff").loadFileAsData (whole);
    (dir / "cut.aiff").replaceWithData (whole.getData(), whole.getSize() / 2);

    // This first good run leaves outputs in out; every fault below must leave them, and everything
    // else, as they were.
    const juce::StringArray first { "--out", path (dir, "out"), path (dir, "a.wav"), path (dir, "b.wav") };
    ASSERT_EQ (runRenderToolWithPlugin (first, dir.get()).exitCode, 0);
    const auto before = dir.snapshot();

    struct Fault
    {
        const char* name;
        juce::StringArray arguments;
        // A value of 0 means no limit, and the run goes through runRenderToolWithPlugin.
        long fileSizeLimit;
        const char* expectedMessage;
    };

    // The file-size case also changes the threshold, so any output it did replace would differ
    // from the earlier one and show in the snapshot; with equal settings the same bytes would
    // simply be written again. The last case must not even create fresh.
    const Fault faults[] {
        // Each output is ~288 kB; gains.csv and the first blocks fit, the rest does not.
        { "file-size limit", { "--force", "--set", "threshold=-30", "--out", path (dir, "out"), path (dir, "a.wav"), path (dir, "b.wav") },
          100000, "the disk may be full or the file too large" },
        { "cut-off input", { "--force", "--out", path (dir, "out"), path (dir, "b.wav"), path (dir, "cut.aiff") },
          0, "cut.aiff: the file ends before its audio data does" },
        { "cut-off input, new directory", { "--out", path (dir, "fresh"), path (dir, "b.wav"), path (dir, "cut.aiff") },
          0, "the file ends before its audio data does" },
    };

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.name);
        // Every fault is compared with the same before, so each run must also undo anything it had
        // begun.
        const auto run = fault.fileSizeLimit > 0 ? runRenderToolWithFileSizeLimit (fault.arguments, dir.get(), fault.fileSizeLimit)
                                                 : runRenderToolWithPlugin (fault.arguments, dir.get());
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.startsWith ("hestrel-render: error: ")) << run.err;
        EXPECT_TRUE (run.err.contains (fault.expectedMessage)) << run.err;
        EXPECT_FALSE (run.err.containsChar ('\n')) << run.err;
        // Nothing may appear on stdout, not even a summary line for a track that was rendered
        // before the fault.
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_EQ (dir.snapshot(), before) << "a failed run changed the directory";
    }
}

TEST (AllOrNothing, ACommitThatFailsHalfwayPutsBackEveryFileItReplaced)
{
    const TemporaryDirectory dir;
    (dir / "first.wav").replaceWithText ("the earlier first\n");

    // What the user sees: everything but the staged (hidden) files.
    const auto visibleFiles = [&dir]
    {
        // Keys starting with '.' are the staged and set-aside files, which here sit at the top of
        // dir.
        auto files = dir.snapshot();

        for (auto it = files.begin(); it != files.end();)
            it = it->first.startsWithChar ('.') ? files.erase (it) : std::next (it);

        return files;
    };

    (dir / "third.csv").replaceWithText ("the earlier third\n");

    {
        // Scoped so that StagedFiles is destroyed before the final check for hidden files.
        StagedFiles staged;

        for (const auto* name : { "first.wav", "second.png", "blocked.json", "third.csv" })
            staged.stage (dir / name).replaceWithText (juce::String ("the new ") + name + "\n");

        // A target that cannot be replaced: a directory with something in it, there since the check.
        (dir / "blocked.json").createDirectory();
        (dir / "blocked.json/inside.txt").replaceWithText ("kept\n");
        // Taken after the blocking directory is in place; the failed commit must return the
        // visible files to exactly this.
        const auto before = visibleFiles();

        // In staging order, first.wav and second.png come before blocked.json and third.csv comes
        // after it. Whatever commit reached, first.wav must hold its earlier text again, no
        // second.png may remain, and third.csv keeps its earlier text.
        const auto committed = staged.commit();

        EXPECT_TRUE (committed.failed());
        EXPECT_TRUE (committed.getErrorMessage().contains ("blocked.json; nothing was replaced")) << committed.getErrorMessage();
        EXPECT_EQ (visibleFiles(), before) << "a target replaced before the failure was not put back";
    }

    EXPECT_EQ (hiddenFilesIn (dir.get()), juce::StringArray()) << "temporary or set-aside files were left behind";
}
