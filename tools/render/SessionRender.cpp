/*
 * Streams a session block by block, from reading through processing to the staged files.
 * prepareTracks fills the per-track names, channels, buffers and frame builders, and openWriters
 * needs them in place, because gains.csv takes its header from the names. Each block is read,
 * processed by the instances and measured. With autoMix, the stage runs between the instances and
 * the writers, and blocks are written only as the stage hands them on. Per-track frames wait in
 * pendingFrames until every track has one, and then become one gains.csv row. finishWriters
 * flushes the last partial frames and rows, closes every writer, and draws gains.png last.
 */
#include "SessionRender.h"

#include <HestrelIdentity.h>

namespace
{
    /** A failed result, even when the stream that failed only says so when it is finished. */
    juce::Result failureOf (juce::Result finished, const juce::File& file)
    {
        // A writer can report only false from write or addRow; its finish result carries the
        // reason, and when it carries none, the target is named instead.
        return finished.failed() ? finished : juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    /** The gain a track takes into every channel of the mix: a mono track sits in the middle of a
        stereo mix, 3 dB down in each channel; otherwise channel goes to channel, as it is.
    */
    float placementGain (int trackChannels, int mixChannels) noexcept
    {
        // A mono track in a stereo mix gets -3 dB (about 0.708) in each channel. A stereo track in
        // a mono mix gets 1.0.
        return mixChannels > 1 && trackChannels < 2 ? juce::Decibels::decibelsToGain (-3.0f) : 1.0f;
    }

    /** The track's channel that goes into this channel of the mix (a mono track's one into all). */
    int sourceChannel (int trackChannels, int mixChannel) noexcept
    {
        // A mono track in mix channel 1 gives jmin(1, 0) = 0. A stereo track in a mono mix feeds
        // in only its first channel.
        return juce::jmin (mixChannel, trackChannels - 1);
    }
}

SessionRender::SessionRender (SessionInputs& inputsToRead, const RenderPlan& planToWrite, int samplesPerBlock)
    : inputs (inputsToRead), plan (planToWrite), blockSize (samplesPerBlock)
{
}

SessionRender::~SessionRender() = default;

juce::Result SessionRender::openWriters (StagedFiles& staged)
{
    const auto sampleRate = inputs.getSampleRate();

    for (const auto& planned : plan.outputs)
        if (const auto opened = outputs.add (new WavOutput())->open (staged.stage (planned.target), planned.numChannels,
                                                                      sampleRate, planned.format, planned.metadata);
            opened.failed())
            return opened;

    if (plan.mix != juce::File())
    {
        // An intermediate mix file, when set, takes the place of the staged mix target, so that
        // target is never staged.
        const auto mixFile = mixIntermediate != juce::File() ? mixIntermediate : staged.stage (plan.mix);

        // The mix is always written as 32-bit float, whatever the inputs' formats.
        if (const auto opened = mixOutput.open (mixFile, plan.mixChannels, sampleRate, { 32, true }, plan.mixMetadata); opened.failed())
            return opened;
    }

    // The header comes from names, so prepareTracks must have run first.
    if (const auto opened = csv.open (staged.stage (plan.gainsCsv), names); opened.failed())
        return opened;

    // The plot is not opened here: only its staged path is kept, for finishWriters.
    pngFile = staged.stage (plan.gainsPlot);
    return juce::Result::ok();
}

void SessionRender::prepareTracks (const juce::Array<float>& noiseFloors)
{
    const auto& tracks = inputs.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto sampleRate = inputs.getSampleRate();
    const auto frameLength = GainFrameBuilder::frameLengthFor (sampleRate);
    // The frame count is rounded up so a partial last frame counts. With a length of 1000 and a
    // frame length of 480, this gives (1000 + 479) / 480 = 3.
    const auto totalFrames = (inputs.getLength() + frameLength - 1) / frameLength;

    for (const auto& track : tracks)
    {
        names.add (track.name);
        channels.add (track.numChannels);
    }

    meters.resize ((size_t) numTracks);
    pendingFrames.resize ((size_t) numTracks);
    rowLevels.resize ((size_t) numTracks);
    rowGains.resize ((size_t) numTracks);
    framesAdded.assign ((size_t) numTracks, 0);
    // gainPointers point into these vectors' storage, so gains must not be resized after this.
    gains.assign ((size_t) numTracks, std::vector<float> ((size_t) blockSize));

    for (auto& trackGains : gains)
        gainPointers.push_back (trackGains.data());

    mixBlock.setSize (plan.mixChannels, blockSize);

    for (int t = 0; t < numTracks; ++t)
    {
        for (auto* blocks : { &inputBlocks, &keyBlocks, &processedBlocks, &alignedInputBlocks, &cleanedBlocks })
            blocks->add (channels[t], blockSize);

        summaries.emplace_back (noiseFloors[t]);
        plotTraces.emplace_back (totalFrames);
        // The callback runs each time a track's frame completes. framesAdded[t] is that frame's
        // index until the increment below, and talking is known only once passOnReady has set
        // deciding.
        frameBuilders.push_back (std::make_unique<GainFrameBuilder> (sampleRate, [this, t] (float level, float gain)
        {
            summaries[(size_t) t].add (level, gain);
            plotTraces[(size_t) t].add (level, gain);
            const auto talking = deciding != nullptr ? deciding->isTalking (framesAdded[(size_t) t], t) : std::nullopt;

            if (talking)
                plotTraces[(size_t) t].addTalking (framesAdded[(size_t) t], *talking);

            if (onFrame != nullptr)
                onFrame (t, level, gain, talking);

            ++framesAdded[(size_t) t];
            pendingFrames[(size_t) t].emplace_back (level, gain);
        }));
    }
}

void SessionRender::measure (const TrackBlocks& input, const TrackBlocks& cleaned, int numSamples)
{
    // The meters write each track's applied gain into gainPointers, and addFrames reads it, so
    // measure must come first.
    for (int t = 0; t < channels.size(); ++t)
        meters[(size_t) t].measure (input[t], cleaned[t], numSamples, gainPointers[(size_t) t]);
}

void SessionRender::addFrames (const TrackBlocks& input, int numSamples)
{
    for (int t = 0; t < channels.size(); ++t)
        frameBuilders[(size_t) t]->add (input[t], gainPointers[(size_t) t], numSamples);
}

juce::Result SessionRender::passOn (const TrackBlocks& input, const TrackBlocks& cleaned, int numSamples)
{
    measure (input, cleaned, numSamples);
    addFrames (input, numSamples);
    return write (cleaned, numSamples);
}

juce::Result SessionRender::passOnReady (AutoMixStage& autoStage)
{
    // From here on, frame callbacks ask the stage who talks in each frame.
    deciding = &autoStage;

    while (autoStage.getNumReady() > 0)
    {
        // The block buffers hold blockSize samples, so a backlog is pulled in chunks: with 1300
        // ready and a blockSize of 512, the pulls are 512, 512 and 276.
        const auto count = juce::jmin (blockSize, autoStage.getNumReady());
        alignedInputBlocks.setNumSamples (count);
        cleanedBlocks.setNumSamples (count);
        autoStage.pull (alignedInputBlocks.pointers, cleanedBlocks.pointers, gainPointers, count);

        // The stage hands on the gains it applied: nothing to read back.
        addFrames (alignedInputBlocks, count);

        if (const auto written = write (cleanedBlocks, count); written.failed())
            return written;
    }

    return juce::Result::ok();
}

juce::Result SessionRender::writeCompleteRows()
{
    // Frames end at the same sample on every track, so rows go out as soon as they are complete.
    while (! pendingFrames.empty() && ! pendingFrames.front().empty())
    {
        for (size_t t = 0; t < pendingFrames.size(); ++t)
        {
            rowLevels[t] = pendingFrames[t].front().first;
            rowGains[t] = pendingFrames[t].front().second;
            pendingFrames[t].pop_front();
        }

        // A failed row stops the render with the writer's finish result.
        if (! csv.addRow (rowLevels.data(), rowGains.data()))
            return failureOf (csv.finish(), plan.gainsCsv);
    }

    return juce::Result::ok();
}

void SessionRender::addToMix (const TrackBlocks& cleaned, int numSamples)
{
    mixBlock.setSize (plan.mixChannels, numSamples, false, false, true);
    mixBlock.clear();

    for (int t = 0; t < cleaned.buffers.size(); ++t)
    {
        const auto& track = cleaned[t];
        // The mix gain is the placement gain times the track's static gain; without static gains,
        // the factor is 1.
        const auto gain = placementGain (track.getNumChannels(), mixBlock.getNumChannels()) * (mixGains.empty() ? 1.0f : mixGains[(size_t) t]);

        for (int ch = 0; ch < mixBlock.getNumChannels(); ++ch)
            mixBlock.addFrom (ch, 0, track, sourceChannel (track.getNumChannels(), ch), 0, numSamples, gain);
    }
}

void SessionRender::addLeveledToMix (const TrackBlocks& cleaned, int numSamples)
{
    // The mix as the static gains make it, for what the leveling is measured against (the
    // callback takes its own copy).
    if (onUnleveledMixBlock != nullptr)
    {
        // mixBlock holds the unleveled mix only for the callback, and is cleared and rebuilt right
        // after.
        addToMix (cleaned, numSamples);
        onUnleveledMixBlock (mixBlock, numSamples);
    }

    mixBlock.setSize (plan.mixChannels, numSamples, false, false, true);
    mixBlock.clear();

    for (int t = 0; t < cleaned.buffers.size(); ++t)
    {
        const auto& track = cleaned[t];
        const auto& curve = mixGainCurves[(size_t) t];
        const auto scale = placementGain (track.getNumChannels(), mixBlock.getNumChannels());

        // Straight ramps from bend to bend of the curve.
        for (int done = 0; done < numSamples;)
        {
            const auto from = mixedSamples + done;
            // Each ramp stops at the next bend or at the block's end. With mixedSamples at 1000,
            // done at 0, the next bend at 1100 and 512 samples, the first ramp covers 100 samples,
            // from at(1000) to at(1100).
            const auto count = (int) juce::jmin ((juce::int64) (numSamples - done), curve.nextBend (from) - from);
            const auto startGain = scale * curve.at (from), endGain = scale * curve.at (from + count);

            for (int ch = 0; ch < mixBlock.getNumChannels(); ++ch)
                mixBlock.addFromWithRamp (ch, done, track.getReadPointer (sourceChannel (track.getNumChannels(), ch), done), count, startGain, endGain);

            done += count;
        }
    }

    // Keeps the curves' position in session samples from block to block.
    mixedSamples += numSamples;
}

juce::Result SessionRender::write (const TrackBlocks& cleaned, int numSamples)
{
    // Rows complete so far go out before the audio, and a failure there writes nothing of this
    // block.
    if (const auto written = writeCompleteRows(); written.failed())
        return written;

    for (size_t o = 0; o < plan.outputs.size(); ++o)
    {
        const auto& planned = plan.outputs[o];
        outputBlock.setSize (planned.numChannels, numSamples, false, false, true);
        int channel = 0;

        // The tracks' channels are stacked in plan order: for tracks {2, 3} with 2 and 1 channels,
        // output channels 0 and 1 come from track 2, and channel 2 from track 3.
        for (auto t : planned.tracks)
            for (int ch = 0; ch < channels[t]; ++ch)
                outputBlock.copyFrom (channel++, 0, cleaned[t], ch, 0, numSamples);

        if (! outputs.getUnchecked ((int) o)->write (outputBlock, numSamples))
            return failureOf (outputs.getUnchecked ((int) o)->finish(), planned.target);
    }

    if (plan.mix != juce::File())
    {
        if (mixGainCurves.empty())
            addToMix (cleaned, numSamples);
        else
            addLeveledToMix (cleaned, numSamples);

        // The peak is kept across every block of the session, after leveling and before the
        // callback sees the block.
        for (int ch = 0; ch < mixBlock.getNumChannels(); ++ch)
            mixPeak = juce::jmax (mixPeak, mixBlock.getMagnitude (ch, 0, numSamples));

        if (onMixBlock != nullptr)
            onMixBlock (mixBlock, numSamples);

        if (! mixOutput.write (mixBlock, numSamples))
            return failureOf (mixOutput.finish(), plan.mix);
    }

    return juce::Result::ok();
}

juce::Result SessionRender::finishWriters()
{
    // Flushes each builder's partial last frame, so the final rows can be completed below.
    for (auto& builder : frameBuilders)
        builder->finish();

    if (const auto written = writeCompleteRows(); written.failed())
        return written;

    for (auto* output : outputs)
        if (const auto finished = output->finish(); finished.failed())
            return finished;

    if (plan.mix != juce::File())
        if (const auto finished = mixOutput.finish(); finished.failed())
            return finished;

    if (const auto finished = csv.finish(); finished.failed())
        return finished;

    return writeGainPlot (pngFile, names, plotTraces);
}

juce::Result SessionRender::run (StagedFiles& staged, const juce::Array<juce::AudioProcessor*>& instances,
                                 const juce::Array<float>& noiseFloors, const std::optional<AutoMixSettings>& autoMix,
                                 const ProgressCallback& progress, const std::function<juce::String()>& stopRequested)
{
    // Must run before openWriters, which needs the names for the CSV header.
    prepareTracks (noiseFloors);

    if (const auto opened = openWriters (staged); opened.failed())
        return opened;

    RoundRobinRenderer renderer (instances, channels, blockSize);
    std::optional<AutoMixStage> autoStage;

    // Tracks past the registry's slots pass unchanged and take no part in the make-up.
    if (autoMix.has_value())
        autoStage.emplace (channels, *autoMix, juce::jmin (instances.size(), registrySlotCount),
                           inputs.getSampleRate(), blockSize);

    const auto length = inputs.getLength();

    const auto rendered = readWholeSessionUntilFailure (inputs, inputBlocks, blockSize, stopRequested, [&] (juce::int64 start, int numSamples)
    {
        if (autoStage.has_value())
        {
            keyBlocks.setNumSamples (numSamples);
            processedBlocks.setNumSamples (numSamples);
            // The instances hear the stage's keys, not the raw input. The stage may hold blocks
            // back, so passOnReady writes only what it has made ready.
            autoStage->makeKeys (inputBlocks.pointers, keyBlocks.pointers, numSamples);
            renderer.processRound (keyBlocks.pointers, processedBlocks.pointers, numSamples);
            autoStage->push (inputBlocks.pointers, keyBlocks.pointers, processedBlocks.pointers, numSamples);

            if (const auto passed = passOnReady (*autoStage); passed.failed())
                return passed;
        }
        else
        {
            cleanedBlocks.setNumSamples (numSamples);
            renderer.processRound (inputBlocks.pointers, cleanedBlocks.pointers, numSamples);

            if (const auto passed = passOn (inputBlocks, cleanedBlocks, numSamples); passed.failed())
                return passed;
        }

        // Progress is reported in samples read, so with autoMix it can run ahead of what is
        // written.
        if (progress != nullptr)
            progress ((double) (start + numSamples) / (double) length);

        return juce::Result::ok();
    });

    if (rendered.failed())
        return rendered;

    if (autoStage.has_value())
    {
        // Releases the samples the stage still holds, so the last pass writes the session's tail.
        autoStage->finish();

        if (const auto passed = passOnReady (*autoStage); passed.failed())
            return passed;
    }

    return finishWriters();
}
