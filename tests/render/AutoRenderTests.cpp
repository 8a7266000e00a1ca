/*
 * Tests the render tool's automatic mode on a made-up three-mic conversation whose direct sound,
 * bleed and noise are known apart. makeConversation builds the components, writeSession writes
 * each mic's mix as a WAV, render runs the tool with the plugin into a named folder, and
 * measureRender reads every input beside its "-hestrel" output to work out per-mic and total
 * quality figures. The tests compare a default render with an --auto one, check that repeated runs
 * match byte for byte and that user settings override the analysis, and cover --analyze, a silent
 * track and damaged samples.
 */
#include "RenderTestSupport.h"

#include <measure/AppliedGainMeter.h>
#include <report/QualityMeasures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Every length in seconds is turned into samples with this rate, and every file is written at
    // it.
    constexpr double rate = 48000.0;

    /** How a made-up three-mic conversation was recorded. */
    struct Recording
    {
        // Gain for each mic in dB. It scales the direct and bleed components but not the noise.
        std::array<float, 3> preampsDb { 0.0f, 0.0f, 0.0f };
        std::array<float, 3> noiseDb { -70.0f, -70.0f, -70.0f };
        int bitsPerSample = 32;
    };

    /** Three talkers taking 1.5 s turns with 0.3 s pauses, every mic hearing the other two 12 dB
        down and 3 ms late, each behind its own preamp and noise; kept as components so that the
        render can be measured.
    */
    std::vector<MicComponents> makeConversation (const Recording& recording)
    {
        // At 48 kHz these give length 576000 samples, turn 86400, speech 72000 and delay 144.
        const auto length = (int) (12.0 * rate), turn = (int) (1.8 * rate), speech = (int) (1.5 * rate), delay = (int) (0.003 * rate);
        // A fixed seed makes every call produce the same voices and noise.
        juce::Random random (3);
        std::array<juce::AudioBuffer<float>, 3> voices;

        for (int t = 0; t < 3; ++t)
        {
            voices[(size_t) t].setSize (1, length);
            voices[(size_t) t].clear();
        }

        for (int i = 0; i < length; ++i)
        {
            // Talkers rotate once per turn: samples 0 to 86399 belong to talker 0, the next turn
            // to talker 1, and so on. The last 0.3 s of each turn (i % turn >= speech) stays
            // silent.
            const auto talker = (i / turn) % 3;

            // Syllables: 100 ms of sound, 60 ms between them.
            if (i % turn < speech && (i % turn) % 7680 < 4800)
                voices[(size_t) talker].setSample (0, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
        }

        std::vector<MicComponents> mics (3);

        for (int m = 0; m < 3; ++m)
        {
            auto& mic = mics[(size_t) m];
            // The preamp is applied to direct and bleed alike. Noise is added after it, so a low
            // preamp leaves the hiss where it was.
            const auto preamp = juce::Decibels::decibelsToGain (recording.preampsDb[(size_t) m]);
            const auto noiseLevel = juce::Decibels::decibelsToGain (recording.noiseDb[(size_t) m]) * std::sqrt (3.0f);
            mic.name = "mic" + juce::String (m + 1);
            mic.sampleRate = rate;

            // Each component starts sized and zeroed so that the addFrom calls below accumulate
            // from silence.
            for (auto* buffer : { &mic.direct, &mic.bleed, &mic.noise })
            {
                buffer->setSize (1, length);
                buffer->clear();
            }

            // The direct component is only this mic's own talker.
            mic.direct.addFrom (0, 0, voices[(size_t) m], 0, 0, length, preamp);

            // Bleed is the other two voices, shifted 144 samples later and lowered by 12 dB (about
            // 0.251 times) on top of the preamp. The last 144 samples of each voice are dropped so
            // the bleed fits the buffer.
            for (int t = 0; t < 3; ++t)
                if (t != m)
                    mic.bleed.addFrom (0, delay, voices[(size_t) t], 0, 0, length - delay, preamp * juce::Decibels::decibelsToGain (-12.0f));

            // Noise is drawn from the same generator after the voices, so each mic's noise is
            // different.
            for (int i = 0; i < length; ++i)
                mic.noise.setSample (0, i, noiseLevel * (random.nextFloat() * 2.0f - 1.0f));

            // These are the spans where this mic's talker speaks, every third turn from m * turn.
            // For mic1 they are [0, 72000), [259200, 331200) and [518400, 576000), the last one
            // clipped to the length.
            for (int start = m * turn; start < length; start += 3 * turn)
                mic.ownTurns.push_back ({ start, juce::jmin (length, start + speech) });
        }

        return mics;
    }

    // Returns the written paths in mic order. The tool then receives them as its inputs.
    juce::StringArray writeSession (const TemporaryDirectory& dir, const std::vector<MicComponents>& mics, int bitsPerSample)
    {
        juce::StringArray paths;

        for (const auto& mic : mics)
        {
            const auto file = dir / (mic.name + ".wav");
            writeAudioFile (file, mic.makeMix(), rate, bitsPerSample);
            paths.add (file.getFullPathName());
        }

        return paths;
    }

    /** The figures of a render, per mic and in total. */
    struct Measured
    {
        // Figures in the same order as the mics.
        std::vector<QualityFigures> perMic;
        // Figures from the energies summed over all mics, not an average of the per-mic figures.
        QualityFigures total;
    };

    // The gain the render applied is recovered by comparing each input with its output. It is then
    // measured against that mic's separate components, and the energies are accumulated so the
    // total reflects every mic together.
    Measured measureRender (const TemporaryDirectory& dir, const juce::String& outName, const std::vector<MicComponents>& mics)
    {
        Measured measured;
        ComponentEnergies total;

        for (const auto& mic : mics)
        {
            const auto in = readAudioFile (dir / (mic.name + ".wav"));
            const auto out = readAudioFile ((dir / outName).getChildFile (mic.name + "-hestrel.wav"));
            const auto energies = measureEnergies (mic, measureAppliedGain (in, out));
            measured.perMic.push_back (computeFigures (energies));
            total += energies;
        }

        measured.total = computeFigures (total);
        return measured;
    }

    // The caller's options come first, then the output folder dir/outName, then the inputs. The
    // tool runs with dir as its working directory.
    ToolRun render (const TemporaryDirectory& dir, const juce::String& outName, const juce::StringArray& inputs, juce::StringArray options = {})
    {
        options.addArray ({ "--out", (dir / outName).getFullPathName() });
        options.addArray (inputs);
        return runRenderToolWithPlugin (options, dir.get());
    }
}

TEST (AutoRender, AnUnmatchedNoisySessionComesOutCleanAndEverySampleIsTheInputTimesAGainUpToOne)
{
    // mic2 recorded 10 dB low, mic3 with hiss at -45 dB: at the defaults mic2's talker never
    // gets the floor and mic3's hiss counts as talking.
    for (auto bits : { 16, 24, 32 })
    {
        const TemporaryDirectory dir;
        // mic2 is 10 dB low with noise at -80 dB, and mic3 has noise at -45 dB. Files are written
        // at the current bit depth.
        const auto mics = makeConversation ({ { 0.0f, -10.0f, 0.0f }, { -70.0f, -80.0f, -45.0f }, bits });
        const auto inputs = writeSession (dir, mics, bits);

        // The default render is the baseline that --auto must beat.
        const auto plain = render (dir, "plain", inputs);
        const auto automatic = render (dir, "auto", inputs, { "--auto" });
        ASSERT_EQ (plain.exitCode, 0) << plain.err;
        ASSERT_EQ (automatic.exitCode, 0) << automatic.err;

        const auto before = measureRender (dir, "plain", mics);
        const auto after = measureRender (dir, "auto", mics);

        EXPECT_GE (after.total.directKeptDb, -1.0) << bits << " bits";
        EXPECT_GE (after.total.onsetKeptDb, -1.5) << bits << " bits";
        // Demands more than 3 dB of extra bleed reduction over the defaults.
        EXPECT_GT (after.total.signalToBleedImprovementDb, before.total.signalToBleedImprovementDb + 3.0) << bits << " bits";

        for (size_t m = 0; m < mics.size(); ++m)
        {
            EXPECT_GE (after.perMic[m].directKeptDb, -2.0) << "mic " << m + 1 << ", " << bits << " bits";
            EXPECT_GE (after.perMic[m].ownTurnsOpenPercent, 85.0) << "mic " << m + 1 << ", " << bits << " bits";
        }

        // Confirms that the scenario does defeat the defaults, so the improvement above means
        // something.
        EXPECT_LT (before.perMic[1].ownTurnsOpenPercent, 50.0) << "the defaults leave the low mic closed";

        // The written track is the original times a gain from 0 to 1, never louder.
        for (const auto& mic : mics)
        {
            const auto in = readAudioFile (dir / (mic.name + ".wav"));
            const auto out = readAudioFile ((dir / "auto").getChildFile (mic.name + "-hestrel.wav"));
            // Tolerance for integer files: for 16 bits this is 2 / 32768, about 6.1e-5. Float
            // files get no tolerance.
            const auto step = bits == 32 ? 0.0f : 2.0f / (float) (1 << (bits - 1));   // one step of rounding
            ASSERT_EQ (in.getNumSamples(), out.getNumSamples());

            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                const auto x = in.getSample (0, i), y = out.getSample (0, i);
                // The output may not be louder than the input, so the applied gain stays at or
                // below one.
                ASSERT_LE (std::abs (y), std::abs (x) + step) << mic.name << " sample " << i;
                // This rejects inverted polarity while still passing a zeroed output. For example,
                // x = 0.5 with y = -0.1 gives -0.05, which fails against -step * 0.5.
                ASSERT_GE (x * y, -step * std::abs (x)) << mic.name << " sample " << i << ": the sign flipped";
            }
        }
    }
}

TEST (AutoRender, AMatchedQuietSessionComesOutNoWorseThanTheDefaults)
{
    const TemporaryDirectory dir;
    // The default Recording has every preamp at 0 dB and every noise at -70 dB.
    const auto mics = makeConversation ({});
    const auto inputs = writeSession (dir, mics, 32);

    ASSERT_EQ (render (dir, "plain", inputs).exitCode, 0);
    ASSERT_EQ (render (dir, "auto", inputs, { "--auto" }).exitCode, 0);

    const auto before = measureRender (dir, "plain", mics);
    const auto after = measureRender (dir, "auto", mics);

    // Half a dB of bleed reduction may be given up, but nothing of the direct sound or the onsets.
    EXPECT_GE (after.total.signalToBleedImprovementDb, before.total.signalToBleedImprovementDb - 0.5);
    EXPECT_GE (after.total.directKeptDb, before.total.directKeptDb);
    EXPECT_GE (after.total.onsetKeptDb, before.total.onsetKeptDb);
}

TEST (AutoRender, SameInputsGiveTheSameBytesAndTheUsersSettingsWin)
{
    const TemporaryDirectory dir;
    const auto mics = makeConversation ({ { 0.0f, -10.0f, 0.0f }, { -70.0f, -80.0f, -45.0f }, 24 });
    const auto inputs = writeSession (dir, mics, 24);

    const auto first = render (dir, "first", inputs, { "--auto" });
    const auto second = render (dir, "second", inputs, { "--auto" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_EQ (second.exitCode, 0) << second.err;
    // The printed report contains the output folder path, so the folder names are swapped before
    // comparing.
    EXPECT_EQ (first.out, second.out.replace ("second", "first"));

    // The per-track audio and both gain exports must be identical between the two runs.
    for (const auto* name : { "mic1-hestrel.wav", "mic2-hestrel.wav", "mic3-hestrel.wav", "gains.csv", "gains.png" })
        EXPECT_EQ (fileDigest ((dir / "first").getChildFile (name)), fileDigest ((dir / "second").getChildFile (name))) << name;

    // One line per track with what was measured and chosen, one for the shared settings.
    const auto lines = juce::StringArray::fromLines (first.out.trim());
    EXPECT_TRUE (lines[0].startsWith ("mic1: trim ")) << first.out;
    // mic2 was recorded 10 dB low, so its trim must be positive.
    EXPECT_TRUE (lines[1].startsWith ("mic2: trim +")) << first.out;
    // Index 3 follows the three track lines and holds the shared settings.
    EXPECT_TRUE (lines[3].startsWith ("every track: RMS Window ")) << first.out;
    EXPECT_TRUE (lines[3].contains ("look-ahead 40 ms")) << first.out;
    EXPECT_TRUE (lines[4].startsWith ("every instance hears ")) << first.out;

    // The user's own settings win over what the analysis chose.
    const auto overridden = render (dir, "overridden", inputs, { "--auto", "--set-track", "2:threshold=-45", "--set", "rmsWindow=120",
                                                                 "--lookahead", "0" });
    // In this run track 2 is mic2, set to threshold -45, rmsWindow is set to 120 and look-ahead to
    // 0.
    ASSERT_EQ (overridden.exitCode, 0) << overridden.err;
    const auto overriddenLines = juce::StringArray::fromLines (overridden.out.trim());
    // The threshold override appears in the report as the Noise Floor.
    EXPECT_TRUE (overriddenLines[1].contains ("Noise Floor -45.0 dB")) << overridden.out;
    EXPECT_TRUE (overriddenLines[3].contains ("RMS Window 120 ms")) << overridden.out;
    EXPECT_TRUE (overriddenLines[3].contains ("look-ahead 0 ms")) << overridden.out;
}

TEST (AutoRender, AnalyzeOnlyPrintsWhatToDialInAndASilentTrackFallsBackToTheDefaults)
{
    const TemporaryDirectory dir;
    const auto mics = makeConversation ({ { 0.0f, -10.0f, 0.0f }, { -70.0f, -80.0f, -45.0f }, 32 });
    auto inputs = writeSession (dir, mics, 32);
    // One second of zeros at 16 bits, far shorter than the 12 s mics.
    writeAudioFile (dir / "dead.wav", makeConstant (1, 48000, 0.0f), rate, 16);
    inputs.add ((dir / "dead.wav").getFullPathName());
    // A snapshot of the folder lets the test prove that --analyze leaves it untouched.
    const auto before = dir.snapshot();

    juce::StringArray analyzeArguments { "--analyze" };
    analyzeArguments.addArray (inputs);
    // Runs without the plugin because only analysis is asked for.
    const auto analyzed = runRenderTool (analyzeArguments, dir.get());
    ASSERT_EQ (analyzed.exitCode, 0) << analyzed.err;
    EXPECT_EQ (dir.snapshot(), before) << "--analyze writes nothing";
    EXPECT_FALSE ((dir / "hestrel-out").exists());

    const auto lines = juce::StringArray::fromLines (analyzed.out.trim());
    // Seven lines: one before the four track lines, then the shared settings and a closing note,
    // which puts mic2 at index 2.
    ASSERT_EQ (lines.size(), 7) << analyzed.out;
    EXPECT_TRUE (lines[2].startsWith ("mic2: trim +")) << analyzed.out;
    EXPECT_TRUE (lines[2].contains ("Noise Floor")) << analyzed.out;
    // 3.0 ms matches the 144-sample bleed delay at 48 kHz.
    EXPECT_TRUE (lines[2].contains ("3.0 ms late)")) << "the bleed's delay, read from the audio: " << analyzed.out;
    EXPECT_TRUE (lines[4].startsWith ("dead: silent throughout")) << analyzed.out;
    EXPECT_TRUE (lines[5].startsWith ("every track: RMS Window")) << analyzed.out;
    EXPECT_TRUE (lines[6].startsWith ("In a DAW, Hestrel hears each track itself")) << analyzed.out;
    EXPECT_TRUE (analyzed.err.contains ("warning: dead is silent throughout")) << analyzed.err;

    // The render goes on with the defaults for the dead track, which stays silent.
    const auto rendered = render (dir, "auto", inputs, { "--auto" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_TRUE (rendered.err.contains ("warning: dead is silent throughout")) << rendered.err;
    // The dead track must come out with a peak of exactly zero.
    EXPECT_EQ (readAudioFile ((dir / "auto").getChildFile ("dead-hestrel.wav")).getMagnitude (0, 0, 48000 * 12), 0.0f);
}

TEST (AutoRender, SamplesThatAreNotNumbersAreNamedOnceAndWrittenAsSilenceAndAbsurdValuesLeaveTheAnalysisSane)
{
    // A damaged float file: NaN and infinities in mic2 from 1.5 s on, and a stretch of 1e30 in
    // mic3: with and without --auto the bad samples come out as silence, named once on stderr,
    // and the analysis keeps its levels and trims within reason.
    const TemporaryDirectory dir;
    const auto mics = makeConversation ({ { 0.0f, 0.0f, 0.0f }, { -70.0f, -70.0f, -70.0f }, 32 });
    auto inputs = writeSession (dir, mics, 32);

    auto damaged = readAudioFile (dir / "mic2.wav");
    // The first bad sample is 72000, at 1.5 s.
    const auto firstBad = (int) (1.5 * rate);

    // This puts NaN at 72000, 74000 and 76000 and negative infinity at 73000 and 75000, five bad
    // samples in all.
    for (int i = 0; i < 5; ++i)
        damaged.setSample (0, firstBad + 1000 * i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());

    // Written back as 32-bit float so the non-finite values survive in the file.
    writeAudioFile (dir / "mic2.wav", damaged, rate, 32);

    auto absurd = readAudioFile (dir / "mic3.wav");

    // From 6 s to 7 s, 48000 samples alternate between +1e30 and -1e30. These are finite but
    // absurd.
    for (int i = (int) (6.0 * rate); i < (int) (7.0 * rate); ++i)
        absurd.setSample (0, i, i % 2 == 0 ? 1.0e30f : -1.0e30f);

    writeAudioFile (dir / "mic3.wav", absurd, rate, 32);

    for (const auto* mode : { "plain", "auto" })
    {
        // The mode string names the output folder and also decides whether --auto is passed.
        const auto run = render (dir, mode, inputs, juce::String (mode) == "auto" ? juce::StringArray { "--auto" } : juce::StringArray {});
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto warnings = juce::StringArray::fromLines (run.err.trim());
        // Exactly one stderr line is expected, so mic3's huge but finite samples must raise no
        // warning.
        EXPECT_EQ (warnings.size(), 1) << run.err;
        EXPECT_TRUE (warnings[0].contains ("mic2.wav holds 5 samples that are not numbers")) << run.err;
        // The warning reports the position of the first bad sample.
        EXPECT_TRUE (warnings[0].contains ("(sample " + juce::String (firstBad) + ")")) << run.err;

        const auto out = readAudioFile ((dir / mode).getChildFile ("mic2-hestrel.wav"));

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (out.getSample (0, firstBad + 1000 * i), 0.0f) << mode << ", bad sample " << i;

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << mode << ", sample " << i;

        if (juce::String (mode) == "auto")
        {
            for (const auto& line : juce::StringArray::fromLines (run.out))
            {
                if (line.contains (": trim "))
                {
                    // Takes the text between "trim " and " dB" as a number, so "+4.2" becomes 4.2.
                    const auto trim = line.fromFirstOccurrenceOf ("trim ", false, false).upToFirstOccurrenceOf (" dB", false, false).getFloatValue();
                    const auto talker = line.fromFirstOccurrenceOf ("talker ", false, false).upToFirstOccurrenceOf (" dB", false, false).getFloatValue();
                    EXPECT_LT (std::abs (trim), 20.0f) << line;
                    // The talker level must stay below full scale despite the 1e30 stretch.
                    EXPECT_LT (talker, 0.0f) << line;
                }
            }
        }
    }
}
