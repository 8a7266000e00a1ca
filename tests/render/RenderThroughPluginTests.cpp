/*
 * Runs the built render tool as a child process with the built plugin bundle, and checks what it
 * writes: settled gains under the shared-bleed rule for several settings, one gain per sample on
 * every channel, output formats and lengths, the gains CSV and plot, refusal to overwrite without
 * --force, and pass-through of tracks beyond the slots. Each test writes its inputs into a fresh
 * TemporaryDirectory, which is also the working directory, and reads the results back through the
 * support helpers. The last test loads HostedPlugins in process instead, to check parameter lookup
 * by ID and all-or-nothing settings.
 */
#include "RenderTestSupport.h"

#include <measure/AppliedGainMeter.h>
#include <render/HostedPlugins.h>

#include <HostedParameters.h>
#include <HestrelIdentity.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    // Every input here is written at 48 kHz; settledGain's 2400-sample window is 50 ms only at
    // this rate.
    constexpr double rate = 48000.0;

    // Each output is named after its input's stem plus the suffix below, whatever the input's
    // extension, so "a" in out gives out/a-hestrel.wav.
    juce::File outputOf (const juce::File& outDir, const char* inputName)
    {
        return outDir.getChildFile (juce::String (inputName) + "-hestrel.wav");
    }

    /** The gain a track settled at: the mean of y/x over its last 50 ms. */
    double settledGain (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
    {
        // Only the last 2400 gain values are averaged, so early settling is ignored; the track
        // must be longer than that, and the callers here pass 4800 or 24000 samples.
        const auto gain = measureAppliedGain (in, out);
        const auto from = gain.size() - 2400;
        double sum = 0.0;

        for (auto i = from; i < gain.size(); ++i)
            sum += gain[i];

        return sum / (double) (gain.size() - from);
    }

    /** Settings, and the gains that the shared-bleed rule gives two constant tracks: A at 0.5
        (mono), B at 0.05 (stereo, 20 dB down). Shares are w L / sum of w L; a track more than
        the bleed margin below the loudest is scaled by (dB below + 12 - margin) / 12.
    */
    struct SettledCase
    {
        const char* name;
        std::vector<const char*> settings;
        // Worked: by default B sits 20 dB below A, so gainB = 0.05 / 0.55 × 4/12 ≈ 0.0303, which
        // fits (20 + 12 − margin) / 12 with a margin of 28 dB. With bleedReject at −25 dB, B is
        // inside the margin and keeps 0.05 / 0.55 ≈ 0.091. maxAtten −20 floors B at 0.1. Threshold
        // −20 puts B, near −26 dB, below it, so B gets 0 and A all of 1.0.
        double gainA, gainB;
    };

    // Weight 200 % doubles B's w L to 0.1, so the sum becomes 0.6. B's distance in dB from A, and
    // so the 4/12 scale, stays as in Defaults.
    const SettledCase settledCases[] {
        { "Defaults",           {},                                    0.5 / 0.55, 0.05 / 0.55 * (4.0 / 12.0) },
        { "TrackTwoWeightedUp", { "--set-track", "2:weight=200 %" },   0.5 / 0.6,  0.1 / 0.6 * (4.0 / 12.0) },
        { "WiderBleedMargin",   { "--set", "bleedReject=-25 dB" },     0.5 / 0.55, 0.05 / 0.55 },
        { "TrackTwoFloored",    { "--set-track", "2:maxAtten=-20" },   0.5 / 0.55, 0.1 },
        { "TrackTwoBelowFloor", { "--set-track", "2:threshold=-20" },  1.0,        0.0 },
    };

    class SettledGains : public testing::TestWithParam<SettledCase> {};
}

// The tracks are constants of 24000 samples (0.5 s), so y/x is the gain itself at every sample.
TEST_P (SettledGains, FollowTheSharedBleedRuleThroughTheRealPlugin)
{
    const TemporaryDirectory dir;
    const auto a = makeConstant (1, 24000, 0.5f);
    const auto b = makeConstant (2, 24000, 0.05f);
    writeAudioFile (dir / "a.wav", a, rate, 32);
    writeAudioFile (dir / "b.wav", b, rate, 32);

    // Fast detector and smoothing, so half a second is long enough to settle.
    juce::StringArray arguments { "--out", (dir / "out").getFullPathName(), "--set", "rmsWindow=10", "--set", "smoothing=0.5" };
    for (const auto* setting : GetParam().settings)
        arguments.add (setting);

    arguments.addArray ({ (dir / "a.wav").getFullPathName(), (dir / "b.wav").getFullPathName() });

    const auto run = runRenderToolWithPlugin (arguments, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // B's tolerance is ten times tighter because its gains are about ten times smaller than A's.
    EXPECT_NEAR (settledGain (a, readAudioFile (outputOf (dir / "out", "a"))), GetParam().gainA, 2.0e-3);
    EXPECT_NEAR (settledGain (b, readAudioFile (outputOf (dir / "out", "b"))), GetParam().gainB, 2.0e-4);
}

INSTANTIATE_TEST_SUITE_P (EachSetting, SettledGains, testing::ValuesIn (settledCases),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// All channels of a track must be scaled by one shared gain per sample; different noise on the
// left and right makes any per-channel gain show.
TEST (RenderThroughPlugin, OutputIsTheInputTimesOneGainOnEveryChannel)
{
    const TemporaryDirectory dir;

    // A stereo talker with different signals left and right, and a quieter mono neighbour.
    auto talker = makeNoiseBursts (2, 36000, 0.4f, 7);
    // Seed 8 differs from the talker's 7, so the right channel is unrelated audio at 0.3 instead
    // of 0.4.
    const auto right = makeNoiseBursts (1, 36000, 0.3f, 8);
    talker.copyFrom (1, 0, right, 0, 0, right.getNumSamples());
    const auto neighbour = makeNoiseBursts (1, 36000, 0.08f, 9);
    writeAudioFile (dir / "talker.wav", talker, rate, 32);
    writeAudioFile (dir / "neighbour.wav", neighbour, rate, 32);

    const juce::StringArray arguments { "--out", (dir / "out").getFullPathName(), "--block", "256",
                                        (dir / "talker.wav").getFullPathName(), (dir / "neighbour.wav").getFullPathName() };
    const auto run = runRenderToolWithPlugin (arguments, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto out = readAudioFile (outputOf (dir / "out", "talker"));
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), talker.getNumSamples());

    // The gain read from the left channel alone must explain the right channel too.
    juce::AudioBuffer<float> leftIn (1, talker.getNumSamples()), leftOut (1, out.getNumSamples());
    leftIn.copyFrom (0, 0, talker, 0, 0, talker.getNumSamples());
    leftOut.copyFrom (0, 0, out, 0, 0, out.getNumSamples());
    // The gain is taken from the left channel alone and then serves as the prediction for the
    // right.
    const auto gain = measureAppliedGain (leftIn, leftOut);

    int checked = 0;
    bool sawAttenuation = false;

    for (int i = 0; i < talker.getNumSamples(); ++i)
    {
        const auto g = gain[(size_t) i];
        // Gains must lie in [0, 1]; the 1e-5 slack allows float rounding at unity.
        ASSERT_GE (g, 0.0f) << "sample " << i;
        ASSERT_LE (g, 1.0f + 1.0e-5f) << "sample " << i;
        sawAttenuation = sawAttenuation || g < 0.9f;

        // y/x is a usable gain only where the left input is above 1e-3, so near-silent samples are
        // skipped. Samples that are exactly zero on both sides must come out exactly zero.
        if (std::abs (talker.getSample (0, i)) > 1.0e-3f)
        {
            ASSERT_NEAR (out.getSample (1, i), talker.getSample (1, i) * g, 1.0e-5f) << "sample " << i;
            ++checked;
        }
        else if (talker.getSample (0, i) == 0.0f && talker.getSample (1, i) == 0.0f)
        {
            ASSERT_EQ (out.getSample (0, i), 0.0f);
            ASSERT_EQ (out.getSample (1, i), 0.0f);
        }
    }

    // Requiring more than half the samples makes the comparison cover most of the track, not just
    // a few bursts.
    EXPECT_GT (checked, talker.getNumSamples() / 2);
    EXPECT_TRUE (sawAttenuation) << "the neighbour's share should pull the talker below unity";

    // The same command again gives the same bytes.
    const auto firstOutput = fileDigest (outputOf (dir / "out", "talker"));
    auto again = arguments;
    // --force is needed because the first run's outputs now sit in out; equal digests then show
    // the render is deterministic.
    again.insert (0, "--force");
    ASSERT_EQ (runRenderToolWithPlugin (again, dir.get()).exitCode, 0);
    EXPECT_EQ (fileDigest (outputOf (dir / "out", "talker")), firstOutput);
}

namespace
{
    struct FormatCase
    {
        const char* fileName;
        int channels, bits, length;
    };

    // Mono and stereo, 16, 24 and 32 bits, and WAV, AIFF and FLAC, all at different lengths. The
    // 44100-sample float file is the longest, so every output is padded to one second.
    const FormatCase formatCases[] {
        { "mono16.wav",    1, 16, 22050 },
        { "stereo24.wav",  2, 24, 30000 },
        { "float32.wav",   1, 32, 44100 },
        { "mono24.aiff",   1, 24, 8000 },
        { "stereo16.flac", 2, 16, 12345 },
    };
}

TEST (RenderThroughPlugin, OutputsKeepChannelsRateAndBitDepthAndLineUpAtTheLongestLength)
{
    const TemporaryDirectory dir;
    juce::StringArray arguments { "--out", (dir / "out").getFullPathName() };

    for (const auto& format : formatCases)
    {
        // Using the length as the seed gives each file its own noise; all are written at 44100 Hz.
        writeAudioFile (dir / format.fileName, makeNoiseBursts (format.channels, format.length, 0.2f, format.length),
                        44100.0, format.bits);
        arguments.add ((dir / format.fileName).getFullPathName());
    }

    const auto run = runRenderToolWithPlugin (arguments, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    for (const auto& format : formatCases)
    {
        SCOPED_TRACE (format.fileName);
        // The output is always WAV, even for AIFF and FLAC inputs: mono24.aiff gives
        // out/mono24-hestrel.wav.
        const auto output = (dir / "out").getChildFile (juce::String (format.fileName).upToLastOccurrenceOf (".", false, false) + "-hestrel.wav");
        ASSERT_TRUE (output.existsAsFile());

        double sampleRate = 0.0;
        int bits = 0;
        const auto audio = readAudioFile (output, &sampleRate, &bits);
        EXPECT_EQ (audio.getNumChannels(), format.channels);
        EXPECT_EQ (sampleRate, 44100.0);
        EXPECT_EQ (bits, format.bits);
        // For example, mono24.aiff has 8000 samples and must come back with 44100, the length of
        // float32.wav.
        EXPECT_EQ (audio.getNumSamples(), 44100) << "padded to the longest track";
    }

    // One summary line per track, in order, and no progress bar when stderr is not a terminal.
    const auto lines = juce::StringArray::fromLines (run.out.trim());
    // There is one line per track, in input order, and then one more line that is only counted
    // here.
    ASSERT_EQ (lines.size(), (int) std::size (formatCases) + 1);

    for (int i = 0; i < (int) std::size (formatCases); ++i)
        EXPECT_TRUE (lines[i].startsWith (juce::String (formatCases[i].fileName).upToLastOccurrenceOf (".", false, false) + ": ")) << lines[i];

    // The first track's summary line must report both partly open and closed time.
    EXPECT_TRUE (lines[0].contains (", partly open ") && lines[0].contains (", closed ")) << lines[0];
    EXPECT_TRUE (run.err.isEmpty()) << run.err;
}

TEST (RenderThroughPlugin, WritesGainsCsvAndPlotAtTenMillisecondFrames)
{
    const TemporaryDirectory dir;
    writeAudioFile (dir / "host.wav", makeNoiseBursts (1, 48000, 0.3f, 11), rate, 24);
    writeAudioFile (dir / "guest.wav", makeNoiseBursts (2, 40000, 0.1f, 12), rate, 24);

    const auto run = runRenderToolWithPlugin ({ "--out", (dir / "out").getFullPathName(),
                                                (dir / "host.wav").getFullPathName(), (dir / "guest.wav").getFullPathName() },
                                              dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // host is 48000 samples, one second at 48 kHz; at 10 ms frames that is 100 rows after the
    // header, 0.000 to 0.990, though guest has only 40000 samples.
    auto rows = juce::StringArray::fromLines ((dir / "out/gains.csv").loadFileAsString().trim());
    ASSERT_EQ (rows.size(), 1 + 100);
    EXPECT_EQ (rows[0], "time_s,host_level_db,host_gain_db,guest_level_db,guest_gain_db");
    EXPECT_TRUE (rows[1].startsWith ("0.000,"));
    EXPECT_TRUE (rows[100].startsWith ("0.990,"));

    for (int r = 1; r < rows.size(); ++r)
    {
        const auto fields = juce::StringArray::fromTokens (rows[r], ",", "");
        ASSERT_EQ (fields.size(), 5) << rows[r];

        // Columns 2 and 4 hold the two gains; the 0.01 dB slack allows rounding of a unity gain.
        for (int column : { 2, 4 })
            ASSERT_LE (fields[column].getDoubleValue(), 0.01) << "a gain above unity in row " << r;
    }

    const auto plot = juce::ImageFileFormat::loadFrom (dir / "out/gains.png");
    ASSERT_TRUE (plot.isValid());
    EXPECT_EQ (plot.getWidth(), 1400);
}

TEST (RenderThroughPlugin, ReplacesEarlierOutputsOnlyWithForce)
{
    const TemporaryDirectory dir;
    writeAudioFile (dir / "a.wav", makeNoiseBursts (1, 9600, 0.3f, 1), rate, 24);
    writeAudioFile (dir / "b.wav", makeNoiseBursts (1, 9600, 0.1f, 2), rate, 24);

    // Relative paths, and the default output directory ./hestrel-out.
    const juce::StringArray arguments { "a.wav", "b.wav" };
    ASSERT_EQ (runRenderToolWithPlugin (arguments, dir.get()).exitCode, 0);
    ASSERT_TRUE ((dir / "hestrel-out/a-hestrel.wav").existsAsFile());

    // Something of the user's now sits where an output goes.
    (dir / "hestrel-out/gains.csv").replaceWithText ("my notes\n");
    const auto before = dir.snapshot();

    // The refusal must come before anything is written: the equal snapshot shows that no output
    // was replaced, not even a-hestrel.wav.
    const auto refused = runRenderToolWithPlugin (arguments, dir.get());
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("already exists (use --force to replace it)")) << refused.err;
    EXPECT_EQ (dir.snapshot(), before);

    auto forced = arguments;
    forced.insert (0, "--force");
    EXPECT_EQ (runRenderToolWithPlugin (forced, dir.get()).exitCode, 0);
    EXPECT_TRUE ((dir / "hestrel-out/gains.csv").loadFileAsString().startsWith ("time_s,"));
}

TEST (RenderThroughPlugin, TracksBeyondSixteenPassUnchangedAfterAWarning)
{
    const TemporaryDirectory dir;
    juce::StringArray arguments { "--out", (dir / "out").getFullPathName() };

    for (int t = 1; t <= 17; ++t)
    {
        const auto name = "t" + juce::String (t).paddedLeft ('0', 2) + ".wav";
        // Track 1 is at 0.5 and the rest at 0.02, about 28 dB down, so any track still holding a
        // slot is pulled down hard.
        writeAudioFile (dir / name, makeNoiseBursts (1, 4800, t == 1 ? 0.5f : 0.02f, t), rate, 32);
        arguments.add ((dir / name).getFullPathName());
    }

    const auto run = runRenderToolWithPlugin (arguments, dir.get());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.startsWith ("hestrel-render: warning:")) << run.err;
    EXPECT_TRUE (run.err.contains ("tracks 17 and up")) << run.err;

    const auto in17 = readAudioFile (dir / "t17.wav");
    const auto out17 = readAudioFile (outputOf (dir / "out", "t17"));
    const auto out16 = readAudioFile (outputOf (dir / "out", "t16"));
    const auto in16 = readAudioFile (dir / "t16.wav");

    ASSERT_EQ (out17.getNumSamples(), in17.getNumSamples());

    // Track 17 must be bit-identical; its 32-bit float input leaves no requantisation that could
    // excuse a difference.
    for (int i = 0; i < in17.getNumSamples(); ++i)
        ASSERT_EQ (out17.getSample (0, i), in17.getSample (0, i)) << "track 17 must pass unchanged; sample " << i;

    // Track 16 still has a slot, and sits far below track 1: it is turned down.
    EXPECT_LT (settledGain (in16, out16), 0.1);
}

TEST (HostedPluginsInProcess, FindsEveryParameterByItsIDAndSetsOnlyTheTracksAsked)
{
    HostedPlugins plugins;
    // Loads two instances at 48 kHz with 512-sample blocks; the test stops at once if the bundle
    // does not load.
    ASSERT_TRUE (plugins.load (RenderTestPaths::plugin, 2, rate, 512).wasOk());

    for (int t = 0; t < plugins.size(); ++t)
        for (const auto& name : hestrelParameters)
        {
            // Each instance must expose every listed parameter under its ID, with the listed
            // display name (getName limited to 100 characters).
            auto* parameter = HestrelHost::findParameter (plugins[t], name.parameterID);
            ASSERT_NE (parameter, nullptr) << name.parameterID;
            EXPECT_EQ (parameter->getName (100), name.displayName);
        }

    EXPECT_EQ (HestrelHost::findParameter (plugins[0], "Noise Floor"), nullptr) << "display names are not IDs";

    juce::Array<ParameterSetting> settings;
    // Track -1 reaches every instance, and the later entry for track 1 overrides instance 1 only.
    // These indices are zero-based (1 is plugins[1]), unlike the 1-based numbers after
    // --set-track.
    settings.add ({ -1, ParameterIDs::threshold, "-45" });
    settings.add ({ 1, ParameterIDs::threshold, "-30 dB" });
    settings.add ({ 1, ParameterIDs::maxAtten, "-inf" });
    ASSERT_TRUE (plugins.applySettings (settings).wasOk());

    EXPECT_EQ (HestrelHost::getParameterText (plugins[0], ParameterIDs::threshold), "-45.0 dB");
    EXPECT_EQ (HestrelHost::getParameterText (plugins[1], ParameterIDs::threshold), "-30.0 dB");
    // Instance 0 was given no maxAtten, yet -inf is expected there as well.
    EXPECT_EQ (HestrelHost::getParameterText (plugins[0], ParameterIDs::maxAtten), "-inf");
    EXPECT_EQ (HestrelHost::getParameterText (plugins[1], ParameterIDs::maxAtten), "-inf");

    // A bad setting anywhere in the list changes nothing, not even the good ones before it.
    juce::Array<ParameterSetting> bad;
    bad.add ({ -1, ParameterIDs::threshold, "-20" });
    // "heavy" is not a weight value, so the whole list fails, and the −20 threshold for all tracks
    // ahead of it must not land.
    bad.add ({ 0, ParameterIDs::weight, "heavy" });
    EXPECT_TRUE (plugins.applySettings (bad).failed());
    EXPECT_EQ (HestrelHost::getParameterText (plugins[0], ParameterIDs::threshold), "-45.0 dB");
}
