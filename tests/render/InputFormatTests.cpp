/*
 * Tests how the render tool reads inputs that are not plain WAVs at the session's rate. A 44.1 kHz
 * track among 48 kHz ones is checked against the same track resampled beforehand by sox. WAVs
 * whose RIFF or data sizes are zero or point past the end must give byte-identical outputs to the
 * intact file plus one warning. An MP3 must decode exactly as ffmpeg decodes it. Tests needing sox
 * or ffmpeg find them with findOnPath and skip when absent. The signals are synthesized: recordMic
 * mixes crosstalk from talkerAt, and makeSpeechLikeBursts low-passes noise bursts.
 */
#include "FfmpegLoudness.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    /** Runs a program to its end; true when it exits with 0. */
    bool runProgram (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;

        // The output is drained and discarded before waiting for the process to end.
        process.readAllProcessOutput();
        // A process still running after 60 s counts as a failure, as does any exit code other than
        // 0.
        return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    /** Talker k of three, who talk in turns of a second: a few harmonics under a syllable
        envelope, a function of time, so that it can be recorded at any rate.
    */
    double talkerAt (int talker, double t)
    {
        // Talker k speaks in the seconds where floor(t) mod 3 equals k: talker 1 in [1,2), [4,5)
        // and so on. A negative t is silence, which covers recordMic's 2 ms delayed copies near
        // the start.
        if (t < 0.0 || (int) std::floor (t) % 3 != talker)
            return 0.0;

        // Fundamentals of 120, 165 and 210 Hz for talkers 0, 1 and 2.
        const auto pitch = 120.0 + 45.0 * talker;
        auto voice = 0.0;

        // Harmonic h has amplitude 1/h and a phase offset of h radians.
        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            voice += std::sin (juce::MathConstants<double>::twoPi * pitch * harmonic * t + harmonic) / harmonic;

        // sin² of 4πt repeats every 0.25 s, giving four syllables a second, each scaled by 0.15.
        return 0.15 * std::pow (std::sin (juce::MathConstants<double>::pi * 4.0 * t), 2.0) * voice;
    }

    /** Mic k at a rate: its talker, and the other two 12 dB down and 2 ms late. */
    juce::AudioBuffer<float> recordMic (int talker, double sampleRate, double seconds)
    {
        // The length truncates seconds times rate: 9.1 s at 44100 Hz gives 401310 samples.
        juce::AudioBuffer<float> mic (1, (int) (seconds * sampleRate));

        for (int i = 0; i < mic.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            auto sample = talkerAt (talker, t);

            for (int other = 0; other < 3; ++other)
                if (other != talker)
                    sample += 0.25 * talkerAt (other, t - 0.002);

            mic.setSample (0, i, (float) sample);
        }

        return mic;
    }

    /** Noise bursts low-passed like speech (most of it below 2 kHz). */
    juce::AudioBuffer<float> makeSpeechLikeBursts (int length, float level, int seed)
    {
        auto audio = makeNoiseBursts (1, length, 3.0f * level, seed);
        float once = 0.0f, twice = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            // Two one-pole low-pass stages with coefficient 0.8. At 48 kHz each stage's cutoff is
            // about 0.223·48000/2π ≈ 1.7 kHz.
            once = 0.8f * once + 0.2f * audio.getSample (0, i);
            twice = 0.8f * twice + 0.2f * once;
            audio.setSample (0, i, twice);
        }

        return audio;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // A shape mismatch returns infinity, so any bound a test checks the result against fails.
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return std::numeric_limits<float>::infinity();

        float largest = 0.0f;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return largest;
    }

    /** The lines of a run's stderr that are warnings. */
    juce::StringArray warningsOf (const ToolRun& run)
    {
        juce::StringArray warnings;

        // trim removes the final newline, so no empty last line is looked at.
        for (const auto& line : juce::StringArray::fromLines (run.err.trim()))
            if (line.startsWith ("hestrel-render: warning: "))
                warnings.add (line);

        return warnings;
    }

    /** A 32-bit little-endian size written over a WAV file's bytes at an offset. */
    struct SizePatch
    {
        size_t offset;
        juce::uint32 value;
    };
}

TEST (AnyRate, ATrackAtALowerRateIsResampledAsSoxWouldAndWrittenAtTheSessionsRate)
{
    const auto sox = findOnPath ("sox");

    if (! sox.existsAsFile())
        GTEST_SKIP() << "sox is not installed (scripts/setup.sh installs it)";

    const TemporaryDirectory dir;
    const auto seconds = 9.0;
    writeAudioFile (dir / "a.wav", recordMic (0, 48000.0, seconds), 48000.0, 24);
    writeAudioFile (dir / "b.wav", recordMic (1, 48000.0, seconds), 48000.0, 24);

    // Mic c at 44.1 kHz, a little longer than the others: once resampled, the longest track.
    juce::StringPairArray metadata;
    // The BWF time reference counts samples: 441000 at 44100 Hz is 10 s.
    metadata.set (juce::WavAudioFormat::bwavTimeReference, "441000");   // 10 s after midnight
    const auto c = recordMic (2, 44100.0, seconds + 0.1);
    writeAudioFile (dir / "c.wav", c, 44100.0, 24, metadata);

    // The same track resampled beforehand by sox at its very high quality.
    (dir / "sox").createDirectory();
    // sox writes 32-bit float at 48000 Hz using its very high quality setting (rate -v).
    ASSERT_TRUE (runProgram ({ sox.getFullPathName(), path (dir, "c.wav"), "-b", "32", "-e", "floating-point", path (dir, "sox/c.wav"),
                               "rate", "-v", "48000" }));

    // The two runs differ only in where c was resampled, the tool or sox. Outputs a and b must
    // then agree within 1e-4 (checked below), so the tool's resampling affects the other tracks no
    // more than sox's does.
    const auto resampled = runRenderToolWithPlugin ({ "--auto", "--out", path (dir, "in-tool"), path (dir, "a.wav"), path (dir, "b.wav"), path (dir, "c.wav") }, dir.get());
    const auto beforehand = runRenderToolWithPlugin ({ "--auto", "--out", path (dir, "by-sox"), path (dir, "a.wav"), path (dir, "b.wav"), path (dir, "sox/c.wav") }, dir.get());
    ASSERT_EQ (resampled.exitCode, 0) << resampled.err;
    ASSERT_EQ (beforehand.exitCode, 0) << beforehand.err;

    EXPECT_TRUE (resampled.out.startsWith ("resampled to the session's 48000 Hz on the way in: c.wav (44100 Hz)\n")) << resampled.out;
    EXPECT_FALSE (beforehand.out.contains ("resampled")) << beforehand.out;

    for (const auto* name : { "a-hestrel.wav", "b-hestrel.wav" })
        EXPECT_LT (largestDifference (readAudioFile ((dir / "in-tool").getChildFile (name)), readAudioFile ((dir / "by-sox").getChildFile (name))), 1.0e-4f) << name;

    // The resampled track is written at the session's rate, in its own sample format, with its
    // time reference moved to the new rate (the same instant).
    const auto written = readAudioFileDetails (dir / "in-tool/c-hestrel.wav");
    EXPECT_EQ (written.sampleRate, 48000.0);
    EXPECT_EQ (written.bitsPerSample, 24);
    EXPECT_FALSE (written.isFloatingPoint);
    // The expected length is n·48000/44100 = n·160/147, rounded half up by adding 73. With n =
    // 401310 that is exactly 436800, i.e. 9.1 s.
    EXPECT_EQ (written.length, ((juce::int64) c.getNumSamples() * 160 + 147 / 2) / 147);
    // 441000·160/147 = 480000: the same 10 s expressed at 48000 Hz.
    EXPECT_EQ (written.metadata[juce::WavAudioFormat::bwavTimeReference], "480000");
}

TEST (UnfinishedWav, AWavWhoseSizesAreZeroOrPastTheEndIsReadToTheEndWithAWarning)
{
    const TemporaryDirectory dir;

    // 24-bit stereo (6-byte frames) with a bext chunk before the data, as recorders write them.
    juce::StringPairArray metadata;
    // 96000 samples at 48 kHz puts the recording 2 s after midnight.
    metadata.set (juce::WavAudioFormat::bwavTimeReference, "96000");
    (dir / "finished").createDirectory();
    writeAudioFile (dir / "finished/mic.wav", makeNoiseBursts (2, 48000, 0.3f, 1), 48000.0, 24, metadata);
    writeAudioFile (dir / "b.wav", makeNoiseBursts (2, 48000, 0.05f, 2), 48000.0, 24);

    juce::MemoryBlock finished;
    (dir / "finished/mic.wav").loadFileAsData (finished);
    const auto* begin = static_cast<const char*> (finished.getData());
    // The first "data" bytes in the file are taken as the data chunk's ID; its 4-byte size field
    // follows immediately.
    const auto* dataChunk = std::search (begin, begin + finished.getSize(), "data", "data" + 4);
    ASSERT_NE (dataChunk, begin + finished.getSize());
    const auto dataSizeOffset = (size_t) (dataChunk - begin) + 4;

    // The intact file's outputs are the reference each damaged copy must reproduce byte for byte.
    const auto reference = runRenderToolWithPlugin ({ "--out", path (dir, "finished/out"), path (dir, "finished/mic.wav"), path (dir, "b.wav") }, dir.get());
    ASSERT_EQ (reference.exitCode, 0) << reference.err;

    struct Case
    {
        const char* name;
        std::vector<SizePatch> patches;
        int extraBytes;   // appended after the data: a frame that never completed
        const char* fault;
    };

    const Case cases[] {
        { "both-zero", { { 4, 0 }, { dataSizeOffset, 0 } }, 0, "its RIFF size is 0 and its data size is 0" },
        { "data-past-the-end", { { dataSizeOffset, 0xffffffff } }, 4, "its data size points past the end of the file" },
        { "riff-past-the-end", { { 4, 0x7ffffff0 } }, 0, "its RIFF size points past the end of the file" },
    };

    for (const auto& unfinished : cases)
    {
        SCOPED_TRACE (unfinished.name);
        const auto folder = dir / unfinished.name;
        folder.createDirectory();

        // Each case starts from a fresh copy of the intact bytes, so no case's patches carry into
        // the next.
        juce::MemoryBlock bytes (finished);

        // Writes the value's four bytes least significant first.
        for (const auto& patch : unfinished.patches)
            for (size_t i = 0; i < 4; ++i)
                bytes[patch.offset + i] = (char) ((patch.value >> (8 * i)) & 0xff);

        for (int i = 0; i < unfinished.extraBytes; ++i)
            bytes.append ("\x11", 1);

        folder.getChildFile ("mic.wav").replaceWithData (bytes.getData(), bytes.getSize());

        const auto run = runRenderToolWithPlugin ({ "--out", folder.getChildFile ("out").getFullPathName(),
                                                    folder.getChildFile ("mic.wav").getFullPathName(), path (dir, "b.wav") }, dir.get());
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto warnings = warningsOf (run);
        // Exactly one warning is allowed: the one that names the fault.
        ASSERT_EQ (warnings.size(), 1) << run.err;
        EXPECT_TRUE (warnings[0].contains ("mic.wav is an unfinished recording (" + juce::String (unfinished.fault)
                                           + "): read to the end of the file, 48000 sample frames")) << warnings[0];

        // Equal digests for every output, gains.csv included, mean the damaged file was read to
        // the same samples as the intact one.
        for (const auto* output : { "mic-hestrel.wav", "b-hestrel.wav", "gains.csv" })
            EXPECT_EQ (fileDigest (folder.getChildFile ("out").getChildFile (output)), fileDigest ((dir / "finished/out").getChildFile (output))) << output;
    }
}

TEST (Mp3Input, AnMp3IsReadAsFfmpegDecodesItInStepWithItsSource)
{
    const auto ffmpeg = findOnPath ("ffmpeg");

    if (! ffmpeg.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";

    const TemporaryDirectory dir;
    // 144123 frames is not a whole number of 1152-sample MP3 frames, so the encoder must pad the
    // end.
    const auto length = 3 * 48000 + 123;
    writeAudioFile (dir / "source.wav", makeSpeechLikeBursts (length, 0.3f, 1), 48000.0, 24);
    // ffmpeg encodes the source with LAME at 128 kb/s, then decodes that MP3 to 32-bit float as
    // the reference.
    ASSERT_TRUE (runProgram ({ ffmpeg.getFullPathName(), "-nostdin", "-loglevel", "error", "-i", path (dir, "source.wav"),
                               "-c:a", "libmp3lame", "-b:a", "128k", path (dir, "talk.mp3") }));
    ASSERT_TRUE (runProgram ({ ffmpeg.getFullPathName(), "-nostdin", "-loglevel", "error", "-i", path (dir, "talk.mp3"),
                               "-c:a", "pcm_f32le", path (dir, "decoded.wav") }));

    // A lone instance keeps its track at unity: what is written is what was read.
    const auto run = runRenderToolWithPlugin ({ "--out", path (dir, "out"), path (dir, "talk.mp3") }, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto written = readAudioFileDetails (dir / "out/talk-hestrel.wav");
    EXPECT_EQ (written.length, length) << "the encoder's delay and padding must be left out";
    EXPECT_TRUE (written.isFloatingPoint);
    // Exact equality: the tool's decode must match ffmpeg's sample for sample, with no offset.
    EXPECT_EQ (largestDifference (readAudioFile (dir / "out/talk-hestrel.wav"), readAudioFile (dir / "decoded.wav")), 0.0f);
}
