#include "RenderJob.h"

#include "HostedPlugins.h"
#include "LoudnessStage.h"
#include "RenderPlan.h"
#include "SessionRender.h"
#include "StagedFiles.h"

#include <automix/AnalyseSession.h>
#include <measure/DecibelText.h>
#include <measure/GainFrames.h>
#include <measure/SessionInputs.h>

#include <HestrelBundle.h>
#include <HestrelIdentity.h>
#include <HostedParameters.h>

#include <exception>
#include <new>
#include <optional>
#include <ostream>

namespace
{
    /** A failed stage: its one-line message, the exit code it leads to, and the output that
        stood in the way when that was why.
    */
    struct JobError
    {
        juce::String message;
        int exitCode = 1;
        juce::File existingOutput = {};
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

    /** A stage that failed exits with the monitor's stopped exit code when the monitor stopped it, else 1. */
    int exitCodeOfFailure (RenderJobMonitor& monitor)
    {
        return monitor.getStopReason().isNotEmpty() ? monitor.getStoppedExitCode() : 1;
    }

    /** A stage that the monitor may have stopped: it exits as exitCodeOfFailure() says. */
    StageResult failedOrStopped (const juce::Result& result, RenderJobMonitor& monitor)
    {
        return failed (result, exitCodeOfFailure (monitor));
    }

    /** A stage that failed on the way to writing: nothing was replaced, unless the monitor stopped it (its reason says so). */
    StageResult failedBeforeReplacing (const juce::Result& result, RenderJobMonitor& monitor)
    {
        if (result.wasOk())
            return std::nullopt;

        const auto stopped = monitor.getStopReason().isNotEmpty();
        return JobError { result.getErrorMessage() + (stopped ? "" : "; nothing was replaced"), stopped ? monitor.getStoppedExitCode() : 1 };
    }

    /** Tells the monitor a pass begins, and that it ended when this goes, however the pass ends. */
    class PassReport
    {
    public:
        PassReport (RenderJobMonitor& jobMonitor, RenderPass reportedPass, double sessionSeconds)
            : monitor (jobMonitor), pass (reportedPass)
        {
            monitor.passStarted (pass, sessionSeconds);
        }

        ~PassReport()
        {
            monitor.passFinished (pass);
        }

        /** Hands the pass's progress on (0 to 1). */
        void operator() (double fractionDone) const    { monitor.passProgressed (pass, fractionDone); }

    private:
        RenderJobMonitor& monitor;
        RenderPass pass;

        JUCE_DECLARE_NON_COPYABLE (PassReport)
    };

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
                return JobError { output.getFullPathName() + " already exists (use --force to replace it)", 1, output };
        }

        return std::nullopt;
    }

    /** What loudness measurement needs: a rate it can measure at, and for the mix's integrated
        loudness at least one 400 ms block.
    */
    StageResult checkLoudnessCanBeMeasured (const RenderOptions& options, const SessionInputs& inputs)
    {
        if ((options.loudnessLufs || options.balance) && ! LoudnessStage::canMeasureAt (inputs.getSampleRate()))
            return JobError { "loudness is measured at 8 to 768 kHz: the session is at "
                              + juce::String (inputs.getSampleRate(), 0) + " Hz" };

        if (options.loudnessLufs && (double) inputs.getLength() < 0.4 * inputs.getSampleRate())
            return JobError { "the session is shorter than 400 ms: its mix has no integrated loudness to bring to "
                              + formatDecibels (*options.loudnessLufs, "LUFS") };

        return std::nullopt;
    }

    /** One warning per input that held samples that are not numbers, once the whole of it was read. */
    void warnAboutNonFiniteSamples (const SessionInputs& inputs, std::ostream& err)
    {
        for (const auto& line : inputs.describeNonFiniteSamples())
            err << "hestrel-render: warning: " << line << std::endl;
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

    /**
        hestrel-render's stages, in the order run() takes them, over what they share: the
        inputs, the plan of what is written, the hosted instances, the first pass's analysis, the
        render, and the loudness stage.
    */
    class RenderJob
    {
    public:
        RenderJob (const RenderOptions& jobOptions, std::ostream& outStream, std::ostream& errStream, RenderJobMonitor& jobMonitor)
            : options (jobOptions), out (outStream), err (errStream), monitor (jobMonitor)
        {
        }

        /** The instances go on the message thread, as they came, however the run ended. */
        ~RenderJob()
        {
            if (plugins.size() > 0)
                monitor.runOnMessageThread ([this] { plugins.unload(); });
        }

        /** Every stage the options ask for; the first that fails ends the run. */
        StageResult run()
        {
            if (auto error = checkDestinations (options))
                return error;

            if (auto error = failed (inputs.open (options.inputs, options.split)))
                return error;

            if (options.analyzeOnly)
                return analyseOnly();

            if (auto error = planOutputs())
                return error;

            describeInputs();

            // --balance needs the frames each talker leads, which the first pass finds.
            if (options.autoMix || options.balance)
                if (auto error = analyse())
                    return error;

            if (auto error = hostInstances (options.autoMix ? &analysis : nullptr))
                return error;

            const auto autoMix = prepareAutoMix();

            if (options.balance)
            {
                const PassReport measuring (monitor, RenderPass::measuring, getSessionSeconds());

                if (auto error = failedOrStopped (loudness.balance (analysis, render, out), monitor))
                    return error;
            }

            if (auto error = renderAndMoveIntoPlace (autoMix))
                return error;

            monitor.runOnMessageThread ([this] { plugins.unload(); });
            summarise();
            return std::nullopt;
        }

    private:
        const RenderOptions& options;
        std::ostream& out;
        std::ostream& err;
        RenderJobMonitor& monitor;
        const std::function<juce::String()> stopRequested { [this] { return monitor.getStopReason(); } };

        SessionInputs inputs;
        RenderPlan plan;
        HostedPlugins plugins;
        juce::Array<float> noiseFloors;   // each instance's Noise Floor (dB), for the summaries
        SessionAnalysis analysis;
        SessionRender render { inputs, plan, options.blockSize };
        LoudnessStage loudness { options, inputs, stopRequested };

        double getSessionSeconds() const noexcept    { return (double) inputs.getLength() / inputs.getSampleRate(); }

        /** Analyse: the first pass over the inputs, for --auto, --balance and --analyze. */
        StageResult analyse()
        {
            const PassReport analysing (monitor, RenderPass::analysing, getSessionSeconds());

            if (const auto analysed = analyseSession (inputs, 4096, analysis, std::cref (analysing), stopRequested); analysed.failed())
                return JobError { analysed.getErrorMessage(), exitCodeOfFailure (monitor) };

            warnAboutNonFiniteSamples (inputs, err);

            for (size_t t = 0; t < analysis.tracks.size(); ++t)
                if (analysis.tracks[t].silent)
                    err << "hestrel-render: warning: " << inputs.getTracks()[t].name
                        << " is silent throughout: nothing to measure, it keeps the default settings" << std::endl;

            return std::nullopt;
        }

        /** What the inputs needed on their way in, once every check has passed: a warning per
            unfinished WAV, and which tracks were resampled.
        */
        void describeInputs()
        {
            for (const auto& line : inputs.describeUnfinishedFiles())
                err << "hestrel-render: warning: " << line << std::endl;

            if (const auto resampled = inputs.describeResampling(); resampled.isNotEmpty())
                out << resampled << std::endl;
        }

        /** --analyze: what to dial into Hestrel in a DAW, and each talker's speech loudness. */
        StageResult analyseOnly()
        {
            describeInputs();

            if (auto error = analyse())
                return error;

            juce::StringArray talkerLoudness;

            {
                const PassReport measuring (monitor, RenderPass::measuring, getSessionSeconds());

                if (auto error = failedOrStopped (loudness.describeTalkerLoudness (analysis, talkerLoudness), monitor))
                    return error;
            }

            out << "Settings for Hestrel in a DAW (set each track's clip gain to its trim first):\n";

            for (size_t t = 0; t < analysis.tracks.size(); ++t)
                out << describeTrackAnalysis (analysis, inputs.getTracks(), t) << talkerLoudness[(int) t]
                    << describeTalkerOnMic (analysis, t) << "\n";

            out << describeSharedSettings (analysis) << "\n"
                << "In a DAW, Hestrel hears each track itself, so these settings give what Hestrel alone gives. "
                << "hestrel-render --auto does more, which a DAW cannot: "
                << (analysis.keyExponent > 0 ? "its instances hear a key that multiplies level differences by "
                                                   + juce::String (1 + analysis.keyExponent) + " (RMS Window " + juce::String (keyRmsWindowMs, 0) + " ms), and " : juce::String())
                << "it holds closed mics through pauses, removes short openings and dips, makes the gains up and opens mics early"
                << (analysis.talkers.isUsable() ? ", and it decides who talks from all mics at once and lets only their mics open." : ".") << std::endl;
            return std::nullopt;
        }

        /** Plan: every file the render writes, checked before anything is hosted. */
        StageResult planOutputs()
        {
            plan = planRender (inputs, options.outputDirectory, options.splitOutputs, options.mix);

            if (options.loudnessLufs)
                plan.mixLoudness = options.outputDirectory.getChildFile ("mix-loudness.json");

            if (auto error = checkOutputs (options, plan))
                return error;

            if (auto error = checkLoudnessCanBeMeasured (options, inputs))
                return error;

            return failed (loudness.checkMixFormat (plan, inputs.getSampleRate()));
        }

        /** Host: one instance per track, set up as asked (the chosen values first, then the user's
            settings, which win) and prepared; the noise floor each uses.
        */
        StageResult hostInstances (const SessionAnalysis* chosen)
        {
            const auto& tracks = inputs.getTracks();
            const auto numTracks = (int) tracks.size();

            if (numTracks > registrySlotCount)
                err << "hestrel-render: warning: Hestrel instances share " << registrySlotCount << " slots; tracks "
                    << registrySlotCount + 1 << " and up (" << numTracks - registrySlotCount
                    << " of them) pass unchanged, as they would in a host" << std::endl;

            StageResult error;
            monitor.runOnMessageThread ([&] { error = setUpInstances (chosen); });
            return error;
        }

        /** What hosting does on the message thread: load, set up and prepare the instances. */
        StageResult setUpInstances (const SessionAnalysis* chosen)
        {
            const auto& tracks = inputs.getTracks();
            const auto numTracks = (int) tracks.size();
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

        std::optional<AutoMixSettings> prepareAutoMix();

        StageResult renderAndMoveIntoPlace (const std::optional<AutoMixSettings>& autoMix);
        StageResult renderToStagedFiles (const std::optional<AutoMixSettings>& autoMix, StagedFiles& staged);
        StageResult moveIntoPlace (StagedFiles& staged);

        void summarise();
    };

    /** --auto: what the instances hear, what the stage does around them, and what was measured. */
    std::optional<AutoMixSettings> RenderJob::prepareAutoMix()
    {
        if (! options.autoMix)
            return std::nullopt;

        const auto sampleRate = inputs.getSampleRate();
        AutoMixSettings autoMix;
        autoMix.lookAheadSamples = juce::roundToInt (options.lookAheadMs * 0.001 * sampleRate);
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

        if (analysis.talkers.isUsable())
            autoMix.talkers = analysis.talkers;

        const auto shortestOpeningMs = autoShortestOpeningMsFor (autoMix.talkers);
        autoMix.shortestOpeningSamples = juce::roundToInt (shortestOpeningMs * 0.001 * sampleRate);

        analysis.rmsWindowMs = autoMix.rmsWindowsMs.front();
        analysis.bleedRejectDb = HestrelHost::getParameterValue (plugins[0], ParameterIDs::bleedReject);

        for (size_t t = 0; t < analysis.tracks.size(); ++t)
            out << describeTrackAnalysis (analysis, inputs.getTracks(), t)
                << describeKeyNoiseFloor (analysis.tracks[t], autoMix.keyNoiseFloorsDb[t])
                << describeTalkerOnMic (analysis, t) << "\n";

        out << describeSharedSettings (analysis) << (options.settings.isEmpty() ? "" : " (track 1's; your own settings apply where you gave them)")
            << ", look-ahead " << juce::String (options.lookAheadMs, 0) << " ms\n"
            << describeAutoMixStage (autoMix.key, autoShortestDipMs, shortestOpeningMs) << "\n"
            << describeTalkerDecision (analysis.talkers) << std::endl;
        return autoMix;
    }

    /** Render, publish and write: the session streamed into temporary files (with --loudness the
        mix through an intermediate that the normalisation reads), renamed into place when all are complete.
    */
    StageResult RenderJob::renderAndMoveIntoPlace (const std::optional<AutoMixSettings>& autoMix)
    {
        if (const auto created = options.outputDirectory.createDirectory(); created.failed())
            return JobError { "cannot create " + options.outputDirectory.getFullPathName() + ": " + created.getErrorMessage() };

        StagedFiles staged;   // removes whatever it still holds when it goes

        // Removed when this stage ends, whatever happened.
        std::unique_ptr<juce::TemporaryFile> intermediateMix;

        if (options.loudnessLufs)
        {
            intermediateMix = std::make_unique<juce::TemporaryFile> (plan.mix.withFileExtension ("wav"), juce::TemporaryFile::useHiddenFile);
            render.setMixIntermediate (intermediateMix->getFile());
            loudness.measureMixWhileRendered (render, plan.mixChannels);
        }

        if (auto error = renderToStagedFiles (autoMix, staged))
            return error;

        if (intermediateMix != nullptr)
        {
            const PassReport normalising (monitor, RenderPass::normalising, getSessionSeconds());

            if (auto error = failedBeforeReplacing (loudness.publish (plan, intermediateMix->getFile(), staged), monitor))
                return error;

            intermediateMix.reset();
        }

        return moveIntoPlace (staged);
    }

    /** Render, measure and write: the whole session streamed into temporary files. */
    StageResult RenderJob::renderToStagedFiles (const std::optional<AutoMixSettings>& autoMix, StagedFiles& staged)
    {
        juce::Array<juce::AudioProcessor*> instances;

        for (int t = 0; t < plugins.size(); ++t)
            instances.add (&plugins[t]);

        juce::Result rendered = juce::Result::ok();
        render.onFrame = [this] (int track, float level, float gain, std::optional<bool> talking)
        {
            monitor.frameMeasured (track, level, gain, talking);
        };

        {
            const PassReport rendering (monitor, RenderPass::rendering, getSessionSeconds());
            rendered = render.run (staged, instances, noiseFloors, autoMix, std::cref (rendering), stopRequested);
        }

        return failedBeforeReplacing (staged.nameTargetsIn (rendered), monitor);
    }

    /** Write: the temporary files renamed into place, once nothing stands in their way. */
    StageResult RenderJob::moveIntoPlace (StagedFiles& staged)
    {
        if (const auto message = monitor.getStopReason(); message.isNotEmpty())
            return JobError { message, monitor.getStoppedExitCode() };

        if (auto error = failed (staged.checkTargetsStillFree (options.force)))
            return error;

        return failed (staged.commit());
    }

    /** Summarise: one line per track, the mix, and where everything went. */
    void RenderJob::summarise()
    {
        if (! options.autoMix && ! options.balance)
            warnAboutNonFiniteSamples (inputs, err);

        const auto& tracks = inputs.getTracks();

        for (size_t t = 0; t < tracks.size(); ++t)
            out << render.getSummaries()[t].format (tracks[t].name) << "\n";

        if (plan.mix != juce::File() && plan.mixLoudness == juce::File())
            out << "mix: peak " << formatDecibels (amplitudeToDecibels (render.getMixPeak()), "dBFS")
                << (render.getMixPeak() > 1.0f ? " (above full scale: turn it down before converting to integer)" : "")
                << ", " << (plan.mixChannels == 1 ? "mono" : "stereo") << ", written to " << plan.mix.getFullPathName() << "\n";

        if (plan.mixLoudness != juce::File())
            loudness.summarise (plan, out, err);

        const auto numOutputs = (int) plan.outputs.size();
        out << "wrote " << numOutputs << " cleaned file" << (numOutputs == 1 ? "" : "s")
            << (plan.mixLoudness == juce::File() ? ", gains.csv and gains.png to " : ", gains.csv, gains.png and mix-loudness.json to ")
            << options.outputDirectory.getFullPathName() << std::endl;
    }
}

RenderJobResult runRenderJob (const RenderOptions& options, std::ostream& out, std::ostream& err, RenderJobMonitor& monitor)
{
    const auto createdOutputDirectory = ! options.outputDirectory.exists();
    StageResult error;

    // Whatever a stage throws ends the run as a failed stage does: the staged files are removed
    // on the way out, and the user gets one line.
    try
    {
        error = RenderJob (options, out, err, monitor).run();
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
        return {};

    // A directory made for this run goes again, if nothing else went into it.
    if (createdOutputDirectory && options.outputDirectory.isDirectory()
        && options.outputDirectory.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        options.outputDirectory.deleteFile();

    return { error->exitCode, error->message, error->existingOutput };
}
