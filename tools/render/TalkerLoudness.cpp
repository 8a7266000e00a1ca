/*
 * Measures each talker's speech loudness over the frames given to them, and words the loudness and
 * mix-gain lines. findTalkerStretches turns the first pass's led frames into one owner per kept
 * frame through assignTalkers. measureTalkerLoudness reads the session once, cuts each block into
 * runs that lie in one frame, and feeds every owned run to its track's own LoudnessMeter.
 * makeTalkerMeasures pairs that loudness, index by index, with each track's analysis for the
 * balance.
 */
#include "TalkerLoudness.h"

#include <measure/DecibelText.h>
#include <measure/GainFrames.h>
#include <publish/LoudnessMeter.h>

#include <limits>

namespace
{
    /** How far from a frame its talker leads a talker's stretch reaches: across the gaps between
        syllables and words, which the loudness gate then leaves out.
    */
    constexpr double stretchReachSeconds = 0.3;

    /**
        Which track's talker each kept frame belongs to: the talker who leads the nearest frame
        that any talker leads, if that is at most reach kept frames away; -1 for none.
    */
    std::vector<int> assignTalkers (const SessionAnalysis& analysis, int numKeptFrames, int reach)
    {
        // leader marks the frames led in the first pass, and owner is the result. A frame listed
        // under two tracks ends up with the later track, because later tracks overwrite.
        std::vector<int> leader ((size_t) numKeptFrames, -1), owner ((size_t) numKeptFrames, -1);

        for (size_t t = 0; t < analysis.ledFrames.size(); ++t)
            for (auto k : analysis.ledFrames[t])
                if (k >= 0 && k < numKeptFrames)
                    leader[(size_t) k] = (int) t;

        // Distance to the nearest led frame before and after each frame, with its leader.
        std::vector<int> before ((size_t) numKeptFrames, -1), beforeDistance ((size_t) numKeptFrames, std::numeric_limits<int>::max());

        // Forward sweep: last is the latest led frame at or before k, so a led frame is at
        // distance 0 from itself. Frames before the first led one keep distance max and no leader.
        for (int k = 0, last = -1; k < numKeptFrames; ++k)
        {
            if (leader[(size_t) k] >= 0)
                last = k;

            if (last >= 0)
            {
                before[(size_t) k] = leader[(size_t) last];
                beforeDistance[(size_t) k] = k - last;
            }
        }

        // Backward sweep to the next led frame at or after k; a tie goes to the earlier leader.
        // With led frames 10 (track 0) and 14 (track 1), frame 12 is 2 from each and goes to track
        // 0, while frame 13 is 1 from 14 and goes to track 1.
        for (int k = numKeptFrames - 1, next = -1; k >= 0; --k)
        {
            if (leader[(size_t) k] >= 0)
                next = k;

            const auto afterDistance = next >= 0 ? next - k : std::numeric_limits<int>::max();
            const auto nearest = afterDistance < beforeDistance[(size_t) k] ? afterDistance : beforeDistance[(size_t) k];

            // Frames with no led frame within reach stay -1, as do all frames when nothing was
            // led; the max distances never pass this test.
            if (nearest <= reach)
                owner[(size_t) k] = afterDistance < beforeDistance[(size_t) k] ? leader[(size_t) next] : before[(size_t) k];
        }

        return owner;
    }
}

std::vector<int> findTalkerStretches (const SessionAnalysis& analysis, juce::int64 length, double sampleRate)
{
    const auto frameLength = GainFrameBuilder::frameLengthFor (sampleRate);
    const auto stride = juce::jmax (1, analysis.frameStride);
    // Both counts round up, so a partial last frame counts: 1000 samples at a frame length of 480
    // are 3 frames, and with stride 2 they are 2 kept frames.
    const auto numFrames = (length + frameLength - 1) / frameLength;
    const auto numKeptFrames = (int) ((numFrames + stride - 1) / stride);
    // Reach is counted in kept frames and is at least one: with 10 ms frames and stride 2, 0.3 /
    // 0.01 / 2 gives 15.
    const auto reach = juce::jmax (1, juce::roundToInt (stretchReachSeconds / frameSeconds / stride));
    return assignTalkers (analysis, numKeptFrames, reach);
}

juce::Result measureTalkerLoudness (SessionInputs& inputs, const SessionAnalysis& analysis, int blockSize,
                                    std::vector<std::optional<double>>& loudness,
                                    const std::function<juce::String()>& stopRequested,
                                    const std::function<void (const TrackBlocks&, int)>& alsoMeasure)
{
    const auto& tracks = inputs.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto sampleRate = inputs.getSampleRate();
    const auto frameLength = GainFrameBuilder::frameLengthFor (sampleRate);
    const auto stride = juce::jmax (1, analysis.frameStride);
    const auto owner = findTalkerStretches (analysis, inputs.getLength(), sampleRate);

    TrackBlocks blocks;
    std::vector<std::unique_ptr<LoudnessMeter>> meters;

    for (const auto& track : tracks)
    {
        blocks.add (track.numChannels, blockSize);
        meters.push_back (std::make_unique<LoudnessMeter> (track.numChannels, sampleRate, LoudnessMeter::MonoWeighting::oneChannel,
                                                          LoudnessMeter::Reading::loudnessOnly));
    }

    const float* channels[2] {};

    const auto read = readWholeSession (inputs, blocks, blockSize, stopRequested, [&] (juce::int64 start, int numSamples)
    {
        // The extra measure sees each whole block before it is split, whether or not any talker
        // owns it.
        if (alsoMeasure != nullptr)
            alsoMeasure (blocks, numSamples);

        // Runs of samples within one frame, each handed to the meter of the frame's talker.
        for (int done = 0; done < numSamples;)
        {
            // frame counts from the session's start. With a frame length of 480, start 1000 and
            // 512 samples, the first run lies in frame 2 and ends at sample 1440, so it is 440
            // samples long; the second lies in frame 3 and takes the other 72.
            const auto frame = (start + done) / frameLength;
            const auto count = (int) juce::jmin ((juce::int64) (numSamples - done), (frame + 1) * frameLength - (start + done));
            // The kept frame the sample's frame falls in gives the owner; a run owned by no track
            // reaches no meter.
            const auto talker = owner[(size_t) (frame / stride)];

            if (talker >= 0 && talker < numTracks)
            {
                const auto& block = blocks[talker];

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    channels[ch] = block.getReadPointer (ch, done);

                meters[(size_t) talker]->addPlanar (channels, count);
            }

            done += count;
        }
    });

    // On a read error or a stop, loudness is left as it was.
    if (read.failed())
        return read;

    loudness.clear();

    for (const auto& meter : meters)
        loudness.push_back (meter->getMeasures().integratedLufs);

    return juce::Result::ok();
}

std::vector<TalkerMeasure> makeTalkerMeasures (const SessionAnalysis& analysis, const std::vector<std::optional<double>>& loudness)
{
    std::vector<TalkerMeasure> measures;

    for (size_t t = 0; t < loudness.size(); ++t)
    {
        // analysis.tracks is indexed by loudness's index. A silent track gets no noise floor.
        const auto& track = analysis.tracks[t];
        measures.push_back ({ loudness[t], track.leadShare,
                              track.silent ? std::nullopt : std::optional<double> (track.quietLevelDb) });
    }

    return measures;
}

juce::String describeTalkerLoudness (const std::optional<double>& loudness)
{
    return loudness ? ", speech loudness " + formatDecibels (*loudness, "LUFS") : juce::String (", no speech to measure");
}

juce::String describeMixGain (const juce::String& trackName, const TalkerMeasure& measure, const BalanceGain& gain,
                              const MixBalance& balance, double noiseCeilingDb)
{
    auto line = trackName + ": mix gain " + formatSignedDecibels (gain.db, "dB");

    if (! measure.speechLoudness)
        return line + " (no speech of its own to measure)";

    line += " (its talker's speech " + formatDecibels (*measure.speechLoudness, "LUFS");

    if (! balance.isBalanced (measure))
        return line + (measure.talkersDecided ? ", talking " : ", leading ") + juce::String (juce::roundToInt (measure.leadFraction * 100.0))
                    + " % of the time: too little to balance)";

    switch (gain.heldBy)
    {
        case BoostBound::noise:
            return line + ", held where its noise floor, " + formatDecibels (measure.noiseFloorDb, "dBFS")
                        + ", reaches the mix's noise ceiling, " + formatDecibels (noiseCeilingDb, "dBFS") + ")";
        case BoostBound::limit:
            return line + ", raised by at most " + formatSignedDecibels (balance.maxBoostDb, "dB") + ")";
        case BoostBound::none:
            break;
    }

    return line + ")";
}
