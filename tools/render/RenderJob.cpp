#include "RenderJob.h"

#include "HostedPlugins.h"
#include "InterruptGuard.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "RenderPlan.h"
#include "SessionRender.h"
#include "StagedFiles.h"

#include <automix/AnalysisPass.h>
#include <measure/GainFrames.h>
#include <measure/SessionInputs.h>

#include <HestrelBundle.h>
#include <HestrelIdentity.h>
#include <HostedParameters.h>

#if HESTREL_WITH_LOUDNESS
 #include "MixPublishing.h"
 #include "TalkerLoudness.h"

 #include <publish/BackgroundLoudnessMeter.h>
 #include <publish/MixLoudnessSummary.h>
#endif

#include <exception>
#include <new>
#include <optional>
#include <ostream>

namespace
{
    /** A failed stage: its one-line message and the exit code it leads to. */
    struct JobError
    {
        juce::String message;
        int exitCode = 1;
    };

    using StageResult = std::optional<JobError>;

    StageResult failed (const juce::Result& result, int exitCode = 1)
    {
        if (result.wasOk())
            return std::nullopt;

        return JobError { result.getErrorMessage(), exitCode };
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
    }

    /** Check: what the command line names, before any file is opened. */
    StageResult checkDestinations (const RenderOptions& options)
    {
        const auto& directory = options.outputDirectory;

        if (directory.existsAsFile())
            return JobError { "cannot write into " + directory.getFullPathName() + ": it is a file, not a directory" };

        if (options.mix == juce::File())
            return std::nullopt;

        const auto mixPath = options.mix.getFullPathName();

        if (! options.mix.getParentDirectory().isDirectory())
            return JobError { "cannot write the mix " + mixPath + ": the directory " + options.mix.getParentDirectory().getFullPathName() + " does not exist" };

        if (options.mix.isDirectory())
            return JobError { "cannot write the mix " + mixPath + ": it is a directory" };

        for (const auto& input : options.inputs)
            if (isSameFile (options.mix, input))
                return JobError { "refusing to write the mix over the input " + input.getFullPathName() };

        return std::nullopt;
    }

    /** Read: every input opened and checked (header only; the audio streams later). */
    StageResult openInputs (const RenderOptions& options, SessionInputs& inputs)
    {
        return failed (inputs.open (options.inputs, options.split));
    }

    /** Check: every file the render will write, against the inputs, each other and what exists. */
    StageResult checkOutputs (const RenderOptions& options, const RenderPlan& plan)
    {
        juce::Array<juce::File> written;

        for (const auto& output : plan.outputs)
        {
            if (written.contains (output.target))
                return JobError { "two inputs would both be written to " + output.target.getFullPathName() + ": give the tracks different names" };

            written.add (output.target);
        }

        if (plan.mix != juce::File() && (plan.mix == plan.gainsCsv || plan.mix == plan.gainsPlot || written.contains (plan.mix)))
            return JobError { "--mix " + plan.mix.getFullPathName() + " is also one of the render's outputs: choose another name" };

        for (const auto& output : plan.getAllTargets())
        {
            for (const auto& input : options.inputs)
                if (isSameFile (output, input))
                    return JobError { "refusing to write over the input " + input.getFullPathName() + ": choose another --out directory" };

            if (output.isDirectory())
                return JobError { "cannot write " + output.getFullPathName() + ": a directory is in the way" };

            if (output.exists() && ! options.force)
                return JobError { output.getFullPathName() + " already exists (use --force to replace it)" };
        }

        return std::nullopt;
    }

    /** Why the run must stop now, or nothing when no stopping signal has arrived. */
    juce::String interruptionMessage()
    {
        const auto signal = InterruptGuard::getSignal();
        return signal != 0 ? "interrupted by " + InterruptGuard::getSignalName (signal) + "; nothing was written" : juce::String();
    }

    /** A stage that failed exits with 128 + the signal's number when a signal stopped it, else 1. */
    int exitCodeOfFailure()
    {
        const auto signal = InterruptGuard::getSignal();
        return signal != 0 ? 128 + signal : 1;
    }

    /** One warning per input that held samples that are not numbers, once the whole of it was read. */
    void warnAboutNonFiniteSamples (const SessionInputs& inputs, std::ostream& err)
    {
        for (const auto& line : inputs.describeNonFiniteSamples())
            err << "hestrel-render: warning: " << line << std::endl;
    }

    /** Analyse: the first pass over the inputs, for --auto and --analyze. */
    StageResult analyse (SessionInputs& inputs, SessionAnalysis& analysis, std::ostream& err)
    {
        if (const auto analysed = analyseSession (inputs, 4096, analysis, nullptr, interruptionMessage); analysed.failed())
            return JobError { analysed.getErrorMessage(), exitCodeOfFailure() };

        warnAboutNonFiniteSamples (inputs, err);

        for (size_t t = 0; t < analysis.tracks.size(); ++t)
            if (analysis.tracks[t].silent)
                err << "hestrel-render: warning: " << inputs.getTracks()[t].name
                    << " is silent throughout: nothing to measure, it keeps the default settings" << std::endl;

        return std::nullopt;
    }

    /** libebur128's range of rates, which the loudness meters refuse to leave. */
    bool isLoudnessMeasurableAt (double sampleRate) noexcept
    {
        return sampleRate >= 8000.0 && sampleRate <= 768000.0;
    }

    /** What loudness measurement needs: a rate from 8 to 768 kHz, and for the mix's integrated
        loudness at least one 400 ms block.
    */
    StageResult checkLoudnessCanBeMeasured (const RenderOptions& options, const SessionInputs& inputs)
    {
        if ((options.loudnessLufs || options.balance) && ! isLoudnessMeasurableAt (inputs.getSampleRate()))
            return JobError { "loudness is measured at 8 to 768 kHz: the session is at "
                              + juce::String (inputs.getSampleRate(), 0) + " Hz" };

        if (options.loudnessLufs && (double) inputs.getLength() < 0.4 * inputs.getSampleRate())
            return JobError { "the session is shorter than 400 ms: its mix has no integrated loudness to bring to "
                              + juce::String (*options.loudnessLufs, 1) + " LUFS" };

        return std::nullopt;
    }

   #if HESTREL_WITH_LOUDNESS
    /** Each talker's speech loudness, in one more pass over the inputs as recorded. */
    StageResult measureSpeech (SessionInputs& inputs, const SessionAnalysis& analysis, std::vector<std::optional<double>>& loudness)
    {
        if (const auto measured = measureTalkerLoudness (inputs, analysis, 4096, loudness, interruptionMessage); measured.failed())
            return JobError { measured.getErrorMessage(), exitCodeOfFailure() };

        return std::nullopt;
    }

    /** --balance: each track's gain in the mix (dB), printed one line per track. */
    StageResult balanceMix (SessionInputs& inputs, const SessionAnalysis& analysis, std::vector<double>& gainsDb, std::ostream& out)
    {
        std::vector<std::optional<double>> loudness;

        if (auto error = measureSpeech (inputs, analysis, loudness))
            return error;

        const MixBalance balance;
        const auto measures = makeTalkerMeasures (analysis, loudness);
        gainsDb = balance.gainsDb (measures);

        for (size_t t = 0; t < measures.size(); ++t)
            out << describeMixGain (inputs.getTracks()[t].name, measures[t], gainsDb[t], balance) << "\n";

        out << std::flush;
        return std::nullopt;
    }
   #endif

    /** --analyze: what to dial into Hestrel in a DAW, and each talker's speech loudness. */
    void printAnalysis (const SessionInputs& inputs, const SessionAnalysis& analysis,
                        const std::vector<std::optional<double>>& speechLoudness, std::ostream& out)
    {
        out << "Settings for Hestrel in a DAW (set each track's clip gain to its trim first):\n";

        for (size_t t = 0; t < analysis.tracks.size(); ++t)
        {
            out << describeTrackAnalysis (analysis, inputs.getTracks(), t);

           #if HESTREL_WITH_LOUDNESS
            if (t < speechLoudness.size())
                out << describeSpeechLoudness (speechLoudness[t]);
           #endif

            out << "\n";
        }

        out << describeSharedSettings (analysis) << "\n"
            << "In a DAW, Hestrel hears each track itself, so these settings give what Hestrel alone gives. "
            << "hestrel-render --auto does more, which a DAW cannot: "
            << (analysis.keyExponent > 0 ? "its instances hear a key that multiplies level differences by "
                                               + juce::String (1 + analysis.keyExponent) + " (RMS Window " + juce::String (keyRmsWindowMs, 0) + " ms), and " : juce::String())
            << "it holds closed mics through pauses, removes short openings and dips, makes the gains up and opens mics early." << std::endl;
    }

    /** --auto's chosen values, as values: RMS Window (the key's, where the key is expanded) and
        Bleed Rejection for every instance, a Noise Floor for every track that is not silent.
    */
    void applyChosenSettings (const SessionAnalysis& analysis, HostedPlugins& plugins)
    {
        for (int t = 0; t < plugins.size(); ++t)
        {
            HestrelHost::setParameterValue (plugins[t], ParameterIDs::rmsWindow, analysis.keyExponent > 0 ? keyRmsWindowMs : analysis.rmsWindowMs);
            HestrelHost::setParameterValue (plugins[t], ParameterIDs::bleedReject, analysis.bleedRejectDb);

            if (! analysis.tracks[(size_t) t].silent)
                HestrelHost::setParameterValue (plugins[t], ParameterIDs::threshold, analysis.tracks[(size_t) t].thresholdDb);
        }
    }

    /** Host: one instance per track, set up as asked (the chosen values first, then the user's
        settings, which win) and prepared; the noise floor each uses.
    */
    StageResult hostInstances (const RenderOptions& options, const SessionAnalysis* chosen,
                               const SessionInputs& inputs, HostedPlugins& plugins, juce::Array<float>& noiseFloors, std::ostream& err)
    {
        const auto& tracks = inputs.getTracks();
        const auto numTracks = (int) tracks.size();

        if (numTracks > registrySlotCount)
            err << "hestrel-render: warning: Hestrel instances share " << registrySlotCount << " slots; tracks "
                << registrySlotCount + 1 << " and up (" << numTracks - registrySlotCount
                << " of them) pass unchanged, as they would in a host" << std::endl;

        const auto bundle = options.plugin != juce::File() ? options.plugin : HestrelHost::findDefaultBundle();

        if (auto error = failed (plugins.load (bundle, numTracks, inputs.getSampleRate(), options.blockSize)))
            return error;

        if (chosen != nullptr)
            applyChosenSettings (*chosen, plugins);

        if (auto error = failed (plugins.applySettings (options.settings)))
            return error;

        juce::Array<int> channels;

        for (const auto& track : tracks)
            channels.add (track.numChannels);

        if (auto error = failed (plugins.prepare (channels, inputs.getSampleRate(), options.blockSize, HestrelHost::Processing::offline)))
            return error;

        for (int t = 0; t < numTracks; ++t)
            noiseFloors.add (HestrelHost::getParameterValue (plugins[t], ParameterIDs::threshold));

        return std::nullopt;
    }

    /** --auto: what the instances hear, what the stage does around them, and what was measured. */
    std::optional<AutoMixSettings> prepareAutoMix (const RenderOptions& options, SessionAnalysis& analysis, const SessionInputs& inputs,
                                                   HostedPlugins& plugins, juce::Array<float>& noiseFloors, std::ostream& out)
    {
        if (! options.autoMix)
            return std::nullopt;

        const auto sampleRate = inputs.getSampleRate();
        AutoMixSettings autoMix;
        autoMix.lookAheadSamples = juce::roundToInt (options.lookAheadMs * 0.001 * sampleRate);
        autoMix.shortestOpeningSamples = juce::roundToInt (autoShortestOpeningMs * 0.001 * sampleRate);
        autoMix.shortestDipSamples = juce::roundToInt (autoShortestDipMs * 0.001 * sampleRate);

        // The Noise Floors in force (the user's where given) speak of the trimmed track; the
        // key spreads levels, so each instance gets its floor's place in the key.
        std::vector<float> heardFloors;

        for (int t = 0; t < plugins.size(); ++t)
            heardFloors.push_back (noiseFloors[t]);

        autoMix.key = placeKey (analysis.keyExponent, heardFloors);

        for (int t = 0; t < plugins.size(); ++t)
        {
            auto& track = analysis.tracks[(size_t) t];
            track.thresholdDb = heardFloors[(size_t) t];
            HestrelHost::setParameterValue (plugins[t], ParameterIDs::threshold, autoMix.key.toKeyDb (track.thresholdDb));

            autoMix.trimsDb.push_back (track.trimDb);
            autoMix.keyNoiseFloorsDb.push_back (HestrelHost::getParameterValue (plugins[t], ParameterIDs::threshold));
            autoMix.rmsWindowsMs.push_back (HestrelHost::getParameterValue (plugins[t], ParameterIDs::rmsWindow));

            // The summary speaks of the track as recorded.
            noiseFloors.set (t, track.thresholdDb - track.trimDb);
        }

        analysis.rmsWindowMs = autoMix.rmsWindowsMs.front();
        analysis.bleedRejectDb = HestrelHost::getParameterValue (plugins[0], ParameterIDs::bleedReject);

        for (size_t t = 0; t < analysis.tracks.size(); ++t)
            out << describeTrackAnalysis (analysis, inputs.getTracks(), t)
                << describeKeyNoiseFloor (analysis.tracks[t], autoMix.keyNoiseFloorsDb[t]) << "\n";

        out << describeSharedSettings (analysis) << (options.settings.isEmpty() ? "" : " (track 1's; your own settings apply where you gave them)")
            << ", look-ahead " << juce::String (options.lookAheadMs, 0) << " ms\n"
            << describeAutoMixStage (autoMix.key, autoShortestOpeningMs) << std::endl;
        return autoMix;
    }

    /** Render, measure and write: the whole session streamed into temporary files. */
    StageResult renderToStagedFiles (SessionInputs& inputs, HostedPlugins& plugins, const juce::Array<float>& noiseFloors,
                                     const std::optional<AutoMixSettings>& autoMix, StagedFiles& staged, SessionRender& render)
    {
        juce::Array<juce::AudioProcessor*> instances;

        for (int t = 0; t < plugins.size(); ++t)
            instances.add (&plugins[t]);

        ProgressBar progressBar ((double) inputs.getLength() / inputs.getSampleRate());

        const auto rendered = render.run (staged, instances, noiseFloors, autoMix,
                                          [&progressBar] (double done) { progressBar.update (done); },
                                          interruptionMessage);

        if (rendered.failed())
        {
            const auto interrupted = InterruptGuard::getSignal() != 0;
            return JobError { staged.nameTargetsIn (rendered).getErrorMessage() + (interrupted ? "" : "; nothing was replaced"),
                              exitCodeOfFailure() };
        }

        return std::nullopt;
    }

    /** Write: the temporary files renamed into place, once nothing stands in their way. */
    StageResult moveIntoPlace (const RenderOptions& options, StagedFiles& staged)
    {
        if (const auto message = interruptionMessage(); message.isNotEmpty())
            return JobError { message, 128 + InterruptGuard::getSignal() };

        if (auto error = failed (staged.checkTargetsStillFree (options.force)))
            return error;

        return failed (staged.commit());
    }

   #if HESTREL_WITH_LOUDNESS
    LoudnessTarget loudnessTargetOf (const RenderOptions& options)
    {
        LoudnessTarget target;
        target.targetLufs = options.loudnessLufs.value_or (target.targetLufs);
        target.ceilingDbtp = options.truePeakDbtp;
        return target;
    }

    /** --loudness: the render's mix normalised into its staged target, and its account beside gains.csv. */
    StageResult publishStagedMix (const RenderOptions& options, const RenderPlan& plan, const juce::File& intermediate,
                                  const LoudnessMeasures& before, const std::vector<double>& mixGainsDb, const SessionInputs& inputs,
                                  StagedFiles& staged, NormalisationResult& result)
    {
        const auto target = loudnessTargetOf (options);
        const MixToPublish mix { intermediate, staged.stage (plan.mix), plan.mix, plan.mixMetadata };

        if (const auto published = publishMix (mix, target, before, result, interruptionMessage); published.failed())
        {
            const auto message = staged.nameTargetsIn (published).getErrorMessage()
                                     .replace (intermediate.getFullPathName(), plan.mix.getFullPathName());
            return JobError { message + (InterruptGuard::getSignal() != 0 ? "" : "; nothing was replaced"), exitCodeOfFailure() };
        }

        MixLoudnessSummary summary { target, result, {} };

        for (size_t t = 0; t < inputs.getTracks().size(); ++t)
            summary.trackGainsDb.emplace_back (inputs.getTracks()[t].name, mixGainsDb.empty() ? 0.0 : mixGainsDb[t]);

        if (const auto written = summary.writeTo (staged.stage (plan.mixLoudness)); written.failed())
            return JobError { staged.nameTargetsIn (written).getErrorMessage() + "; nothing was replaced" };

        return std::nullopt;
    }

    /** The published mix: where it went, its loudness before and after, and a warning where the
        limiter worked hard or the target was out of reach.
    */
    void summarisePublishedMix (const RenderOptions& options, const RenderPlan& plan, const NormalisationResult& result,
                                std::ostream& out, std::ostream& err)
    {
        const auto target = loudnessTargetOf (options);
        const auto isFlac = plan.mix.hasFileExtension ("flac");

        out << "mix: " << (plan.mixChannels == 1 ? "mono" : "stereo") << (isFlac ? ", 24-bit FLAC" : ", 32-bit float")
            << ", written to " << plan.mix.getFullPathName() << "\n"
            << "mix loudness before: " << describeLoudness (result.before) << "\n"
            << "mix loudness after:  " << describeLoudness (result.after) << " (target " << juce::String (target.targetLufs, 1)
            << " LUFS, ceiling " << juce::String (target.ceilingDbtp, 1) << " dBTP; gain "
            << (result.gainDb >= 0.0 ? "+" : "") << juce::String (result.gainDb, 1) << " dB, limiter up to "
            << juce::String (result.limiterMaxReductionDb, 1) << " dB)" << std::endl;

        if (result.limitedHeavily)
            err << "hestrel-render: warning: the target is too loud for this material: the limiter took off up to "
                << juce::String (result.limiterMaxReductionDb, 1) << " dB" << std::endl;

        if (! result.reachedTarget && result.after.integratedLufs)
            err << "hestrel-render: warning: the mix reached " << juce::String (*result.after.integratedLufs, 1)
                << " LUFS, not " << juce::String (target.targetLufs, 1) << ": the limiter would have had to take off more than "
                << juce::String (LoudnessNormaliser::maxLimitingDb, 0) << " dB" << std::endl;
    }
   #endif

    /** Summarise: one line per track and the mix's peak (unless it was published). */
    void summarise (const SessionInputs& inputs, const RenderPlan& plan, const SessionRender& render, std::ostream& out)
    {
        const auto& tracks = inputs.getTracks();

        for (size_t t = 0; t < tracks.size(); ++t)
            out << render.getSummaries()[t].format (tracks[t].name) << "\n";

        if (plan.mix != juce::File() && plan.mixLoudness == juce::File())
            out << "mix: peak " << juce::String (amplitudeToDecibels (render.getMixPeak()), 1)
                << " dBFS" << (render.getMixPeak() > 1.0f ? " (above full scale: turn it down before converting to integer)" : "")
                << ", " << (plan.mixChannels == 1 ? "mono" : "stereo") << ", written to " << plan.mix.getFullPathName() << "\n";
    }

    /** Where everything went. */
    void summariseOutputs (const RenderPlan& plan, const RenderOptions& options, std::ostream& out)
    {
        const auto numOutputs = (int) plan.outputs.size();
        out << "wrote " << numOutputs << " cleaned file" << (numOutputs == 1 ? "" : "s")
            << (plan.mixLoudness == juce::File() ? ", gains.csv and gains.png to " : ", gains.csv, gains.png and mix-loudness.json to ")
            << options.outputDirectory.getFullPathName() << std::endl;
    }
}

int runRenderJob (const juce::StringArray& arguments, const juce::File& workingDirectory,
                  std::ostream& out, std::ostream& err)
{
    const auto parsed = parseRenderCommandLine (arguments, workingDirectory);
    const auto& options = parsed.options;

    if (! parsed.failed() && options.showHelp)
    {
        out << getRenderUsage();
        return 0;
    }

    SessionInputs inputs;
    RenderPlan plan;
    HostedPlugins plugins;
    juce::Array<float> noiseFloors;
    SessionAnalysis analysis;
    const InterruptGuard interruptGuard;
    const auto createdOutputDirectory = ! options.outputDirectory.exists();
    const auto analysed = options.autoMix || options.balance;
    SessionRender render (inputs, plan, options.blockSize);
    std::vector<double> mixGainsDb;   // --balance: each track's gain in the mix

   #if HESTREL_WITH_LOUDNESS
    NormalisationResult published;
   #endif

    auto run = [&]() -> StageResult
    {
        if (parsed.failed())
            return JobError { parsed.error, 2 };

        if (auto error = checkDestinations (options))
            return error;

        if (auto error = openInputs (options, inputs))
            return error;

        if (options.analyzeOnly)
        {
            if (auto error = analyse (inputs, analysis, err))
                return error;

            std::vector<std::optional<double>> speechLoudness;

           #if HESTREL_WITH_LOUDNESS
            if (isLoudnessMeasurableAt (inputs.getSampleRate()))
                if (auto error = measureSpeech (inputs, analysis, speechLoudness))
                    return error;
           #endif

            printAnalysis (inputs, analysis, speechLoudness, out);
            return std::nullopt;
        }

        plan = planRender (inputs, options.outputDirectory, options.splitOutputs, options.mix);

        if (options.loudnessLufs)
            plan.mixLoudness = options.outputDirectory.getChildFile ("mix-loudness.json");

        if (auto error = checkOutputs (options, plan))
            return error;

        if (auto error = checkLoudnessCanBeMeasured (options, inputs))
            return error;

        // --balance needs the frames each talker leads, which the first pass finds.
        if (analysed)
            if (auto error = analyse (inputs, analysis, err))
                return error;

        if (auto error = hostInstances (options, options.autoMix ? &analysis : nullptr, inputs, plugins, noiseFloors, err))
            return error;

        const auto autoMix = prepareAutoMix (options, analysis, inputs, plugins, noiseFloors, out);

       #if HESTREL_WITH_LOUDNESS
        if (options.balance)
        {
            if (auto error = balanceMix (inputs, analysis, mixGainsDb, out))
                return error;

            std::vector<float> gains;

            for (auto gainDb : mixGainsDb)
                gains.push_back (juce::Decibels::decibelsToGain ((float) gainDb));

            render.setMixGains (std::move (gains));
        }
       #endif

        if (const auto created = options.outputDirectory.createDirectory(); created.failed())
            return JobError { "cannot create " + options.outputDirectory.getFullPathName() + ": " + created.getErrorMessage() };

        {
            StagedFiles staged;   // removes whatever it still holds when it goes

            // With --loudness the render's mix is an intermediate that the normalisation reads:
            // removed when this block ends, whatever happened.
            std::unique_ptr<juce::TemporaryFile> intermediateMix;

           #if HESTREL_WITH_LOUDNESS
            // The mix is measured while it is made, beside the render on another core.
            std::unique_ptr<BackgroundLoudnessMeter> mixMeter;
           #endif

            if (options.loudnessLufs)
            {
                intermediateMix = std::make_unique<juce::TemporaryFile> (plan.mix.withFileExtension ("wav"), juce::TemporaryFile::useHiddenFile);
                render.setMixIntermediate (intermediateMix->getFile());

               #if HESTREL_WITH_LOUDNESS
                mixMeter = std::make_unique<BackgroundLoudnessMeter> (plan.mixChannels, inputs.getSampleRate());
                render.onMixBlock = [&mixMeter] (const juce::AudioBuffer<float>& block, int numSamples)
                {
                    mixMeter->addPlanar (block.getArrayOfReadPointers(), numSamples);
                };
               #endif
            }

            if (auto error = renderToStagedFiles (inputs, plugins, noiseFloors, autoMix, staged, render))
                return error;

           #if HESTREL_WITH_LOUDNESS
            if (intermediateMix != nullptr)
            {
                if (auto error = publishStagedMix (options, plan, intermediateMix->getFile(), mixMeter->getMeasures(), mixGainsDb,
                                                   inputs, staged, published))
                    return error;

                intermediateMix.reset();
            }
           #endif

            if (auto error = moveIntoPlace (options, staged))
                return error;
        }

        plugins.unload();

        if (! analysed)
            warnAboutNonFiniteSamples (inputs, err);

        summarise (inputs, plan, render, out);

       #if HESTREL_WITH_LOUDNESS
        if (plan.mixLoudness != juce::File())
            summarisePublishedMix (options, plan, published, out, err);
       #endif

        summariseOutputs (plan, options, out);
        return std::nullopt;
    };

    StageResult error;

    // Whatever a stage throws ends the run as a failed stage does: the staged files are removed
    // on the way out, and the user gets one line.
    try
    {
        error = run();
    }
    catch (const std::bad_alloc&)
    {
        error = JobError { "out of memory" };
    }
    catch (const std::exception& e)
    {
        error = JobError { juce::String::fromUTF8 (e.what()) };
    }
    catch (...)
    {
        error = JobError { "an unexpected failure" };
    }

    if (! error)
        return 0;

    // A directory made for this run goes again, if nothing else went into it.
    if (createdOutputDirectory && options.outputDirectory.isDirectory()
        && options.outputDirectory.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        options.outputDirectory.deleteFile();

    err << "hestrel-render: error: " << error->message << std::endl;
    return error->exitCode;
}
