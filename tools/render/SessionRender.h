#pragma once

#include "GainCsv.h"
#include "GainPlot.h"
#include "MixGainCurve.h"
#include "RenderPlan.h"
#include "RoundRobinRenderer.h"
#include "StagedFiles.h"
#include "WavOutput.h"

#include <automix/AutoMixStage.h>
#include <measure/AppliedGainMeter.h>
#include <measure/TrackSummary.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <optional>

/**
    Streams a session through the hosted instances: reads a block of every track, renders the
    round, measures the gain each track got and writes the cleaned blocks, the mix and the rows
    of gains.csv to the staged files; at the end draws gains.png and checks every file. Memory
    stays the same whatever the session's length.
*/
class SessionRender
{
public:
    using ProgressCallback = std::function<void (double fractionDone)>;

    SessionRender (SessionInputs& inputs, const RenderPlan& plan, int blockSize);
    ~SessionRender();

    /** Renders the whole session into temporary files staged beside the plan's targets.
        instances and noiseFloors (dB, for the summaries) hold one entry per track; with autoMix
        the instances hear the tracks' keys and the stage decides the gains. Stops at
        the first error, or when stopRequested() says so.
    */
    juce::Result run (StagedFiles& staged, const juce::Array<juce::AudioProcessor*>& instances,
                      const juce::Array<float>& noiseFloors, const std::optional<AutoMixSettings>& autoMix,
                      const ProgressCallback& progress, const std::function<juce::String()>& stopRequested);

    /** Each track's static gain (linear) in the mix, for a balanced mix; the cleaned tracks are
        written without it. Empty (the default): every track enters the mix as it is.
    */
    void setMixGains (std::vector<float> gainsPerTrack)    { mixGains = std::move (gainsPerTrack); }

    /** Each track's gain in the mix as it moves over the session, for a leveled mix (one curve
        per track; they take the static gains' place in the mix). The mix as the static gains
        alone would have made it goes to onUnleveledMixBlock, where that is set.
    */
    void setMixGainCurves (std::vector<MixGainCurve> curvesPerTrack)    { mixGainCurves = std::move (curvesPerTrack); }

    /** Writes the mix (32-bit float WAV) to this file instead of staging it beside the plan's
        mix: the intermediate that the loudness normalisation reads. The caller removes it.
    */
    void setMixIntermediate (const juce::File& file)    { mixIntermediate = file; }

    /** Called with every block of the mix as it is written (the block, its length): to measure
        the mix while it is made.
    */
    std::function<void (const juce::AudioBuffer<float>&, int)> onMixBlock;

    /** With gain curves: called with every block of the mix as the static gains make it (the
        block, its length), to measure what the leveling changed; the block is reused afterwards.
    */
    std::function<void (const juce::AudioBuffer<float>&, int)> onUnleveledMixBlock;

    /** Called with every frame of every track as it is measured (the track, its input level and
        applied gain, linear, and with autoMix whether its talker talks in it), as gains.png gets it.
    */
    std::function<void (int track, float level, float gain, std::optional<bool> talking)> onFrame;

    const std::vector<TrackSummary>& getSummaries() const noexcept    { return summaries; }

    /** The mix's highest sample magnitude (linear). */
    float getMixPeak() const noexcept    { return mixPeak; }

private:
    SessionInputs& inputs;
    const RenderPlan& plan;
    int blockSize;

    juce::StringArray names;
    juce::Array<int> channels;
    juce::File pngFile;

    // The writers, open on their temporary files.
    juce::OwnedArray<WavOutput> outputs;
    WavOutput mixOutput;
    GainCsvWriter csv;

    // Per track: what was read, what the instance heard and made of it, what is written.
    TrackBlocks inputBlocks, keyBlocks, processedBlocks, alignedInputBlocks, cleanedBlocks;
    juce::AudioBuffer<float> outputBlock, mixBlock;

    // Measuring: the applied gain, cut into frames for the summaries, the plot and gains.csv.
    std::vector<AppliedGainMeter> meters;
    std::vector<std::vector<float>> gains;
    std::vector<float*> gainPointers;
    std::vector<std::unique_ptr<GainFrameBuilder>> frameBuilders;
    std::vector<std::deque<std::pair<float, float>>> pendingFrames;
    std::vector<float> rowLevels, rowGains;
    std::vector<TrackSummary> summaries;
    std::vector<GainPlotTrace> plotTraces;
    std::vector<juce::int64> framesAdded;        // per track: frames measured so far
    const AutoMixStage* deciding = nullptr;      // --auto: says who talks in each frame, for the plot
    float mixPeak = 0.0f;
    std::vector<float> mixGains;
    std::vector<MixGainCurve> mixGainCurves;
    juce::int64 mixedSamples = 0;
    juce::File mixIntermediate;

    // The stages, in the order the session goes through them.
    void prepareTracks (const juce::Array<float>& noiseFloors);            // buffers, meters and frames per track
    juce::Result openWriters (StagedFiles& staged);                        // every output on its temporary file
    juce::Result passOnReady (AutoMixStage& autoStage);                    // --auto: what the stage has aligned
    juce::Result passOn (const TrackBlocks& input, const TrackBlocks& cleaned, int numSamples);   // measure, then write
    void measure (const TrackBlocks& input, const TrackBlocks& cleaned, int numSamples);         // the gains as output over input
    void addFrames (const TrackBlocks& input, int numSamples);                                    // gains known: cut into frames
    juce::Result write (const TrackBlocks& cleaned, int numSamples);            // gains.csv rows, the tracks, the mix
    juce::Result writeCompleteRows();
    void addToMix (const TrackBlocks& cleaned, int numSamples);
    void addLeveledToMix (const TrackBlocks& cleaned, int numSamples);
    juce::Result finishWriters();                                          // flush and check, then gains.png
};
