/*
 * Decides the files a render writes: one cleaned file per input or, with split outputs, one mono
 * file per split channel, plus gains.csv, gains.png and the optional mix. planRender builds a
 * RenderPlan from the opened session, and getAllTargets lists every destination.
 */
#include "RenderPlan.h"

#include <measure/AudioTracks.h>

juce::Array<juce::File> RenderPlan::getAllTargets() const
{
    juce::Array<juce::File> targets;

    for (const auto& output : outputs)
        targets.add (output.target);

    if (mix != juce::File())
        targets.add (mix);

    targets.add (gainsCsv);
    targets.add (gainsPlot);

    if (mixLoudness != juce::File())
        targets.add (mixLoudness);

    return targets;
}

RenderPlan planRender (const SessionInputs& inputs, const juce::File& outputDirectory, bool splitOutputs, const juce::File& mix)
{
    RenderPlan plan;
    const auto& tracks = inputs.getTracks();

    for (int i = 0; i < inputs.getFiles().size(); ++i)
    {
        const auto& input = *inputs.getFiles().getUnchecked (i);
        const auto format = WavSampleFormat::closestTo (input.bitsPerSample, input.isFloatingPoint);
        const auto name = input.file.getFileNameWithoutExtension();
        PlannedOutput whole { getCleanedFile (outputDirectory, name), {}, input.numChannels, format, input.wavMetadata };

        for (int t = 0; t < (int) tracks.size(); ++t)
        {
            if (tracks[(size_t) t].input != i)
                continue;

            // A track with fewer channels than its input is a split channel: with split outputs,
            // one channel of a 4-channel file gets its own mono file, while unsplit tracks gather
            // into the input's whole-file output.
            const auto isSplitChannel = tracks[(size_t) t].numChannels < input.numChannels;

            if (splitOutputs && isSplitChannel)
                plan.outputs.push_back ({ getCleanedFile (outputDirectory, tracks[(size_t) t].name), { t }, 1, format, input.wavMetadata });
            else
                whole.tracks.push_back (t);
        }

        if (! whole.tracks.empty())
            plan.outputs.push_back (whole);
    }

    plan.gainsCsv = outputDirectory.getChildFile ("gains.csv");
    plan.gainsPlot = outputDirectory.getChildFile ("gains.png");
    plan.mix = mix;
    plan.mixChannels = 1;

    // The mix is stereo as soon as any track has more than one channel, mono otherwise.
    for (const auto& track : tracks)
        if (track.numChannels > 1)
            plan.mixChannels = 2;

    if (! inputs.getFiles().isEmpty())
        plan.mixMetadata = inputs.getFiles().getFirst()->wavMetadata;

    return plan;
}
