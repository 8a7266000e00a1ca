#include "AnalyseSession.h"

#include "SpeechBandMeter.h"
#include "TalkerPath.h"

#include <measure/GainFrames.h>

#include <HestrelIdentity.h>

#include <limits>

namespace
{
    /** Bleed later than this (ms) behind its talker is not looked for: mics in one room sit a few metres apart. */
    constexpr double maxBleedDelayMs = 15.0;

    /** How many stretches of a talker's audio the bleed's delay is measured over. */
    constexpr int delayStretches = 16;

    /** Frames louder than this (100 times full scale) hold damaged data, not sound: they are
        left out of every measure.
    */
    constexpr float damagedLevelDb = 40.0f;

    /** Kept frames: 2^17 (22 minutes of frames at full rate, then every second, ...). */
    constexpr int frameCapacity = 1 << 17;

    /** Each mic's talker's share of the kept frames, along the path the render will follow. */
    void estimateTalkShares (const FrameLevelStore& bandFrames, TalkerModel& talkers)
    {
        if (! talkers.isUsable() || bandFrames.size() == 0)
            return;

        TalkerPath path (talkers);
        std::vector<int> talking ((size_t) talkers.getNumMics(), 0);
        TalkersInFrame decided;

        auto count = [&]
        {
            for (int m = 0; m < talkers.getNumMics(); ++m)
                talking[(size_t) m] += decided.includes (m) ? 1 : 0;
        };

        for (int k = 0; k < bandFrames.size(); ++k)
            if (path.push (bandFrames.frame (k), decided))
                count();

        while (path.finish (decided))
            count();

        for (int m = 0; m < talkers.getNumMics(); ++m)
            talkers.talkShare[(size_t) m] = (double) talking[(size_t) m] / bandFrames.size();
    }

    /** The talker's mic summed to mono: a stereo track's channels together. */
    void addMono (const juce::AudioBuffer<float>& block, std::vector<float>& mono)
    {
        std::fill (mono.begin(), mono.end(), 0.0f);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::add (mono.data(), block.getReadPointer (ch), (int) mono.size());
    }

    /**
        How much later each mic's loudest bleed arrives than its talker's own mic: the lag (0 to
        maxBleedDelayMs) of the highest cross-correlation between the two, summed over a few
        stretches of audio in which that talker clearly leads, read again from the inputs.
    */
    juce::Result measureBleedDelays (SessionInputs& inputs, juce::int64 samplesPerKeptFrame, SessionAnalysis& analysis)
    {
        const auto& tracks = inputs.getTracks();
        const auto maxLag = juce::roundToInt (maxBleedDelayMs * 0.001 * inputs.getSampleRate());
        const auto window = juce::jmax (1024, 4 * maxLag);

        TrackBlocks blocks;

        for (const auto& track : tracks)
            blocks.add (track.numChannels, window + maxLag);

        std::vector<float> talkerMono ((size_t) (window + maxLag)), micMono ((size_t) (window + maxLag));

        for (size_t mic = 0; mic < tracks.size(); ++mic)
        {
            auto& micAnalysis = analysis.tracks[mic];
            const auto talker = micAnalysis.loudestBleedFrom;

            if (talker < 0)
                continue;

            const auto& led = analysis.ledFrames[(size_t) talker];
            const auto picks = juce::jmin ((int) led.size(), delayStretches);
            std::vector<double> correlation ((size_t) maxLag + 1, 0.0);

            for (int p = 0; p < picks; ++p)
            {
                const auto start = (juce::int64) led[(size_t) (p * (int) led.size() / picks)] * samplesPerKeptFrame;

                if (const auto read = inputs.readBlock (start, window + maxLag, blocks.pointers); read.failed())
                    return read;

                addMono (blocks[talker], talkerMono);
                addMono (blocks[(int) mic], micMono);

                for (int lag = 0; lag <= maxLag; ++lag)
                {
                    double sum = 0.0;

                    for (int i = 0; i < window; ++i)
                        sum += (double) talkerMono[(size_t) i] * micMono[(size_t) (i + lag)];

                    correlation[(size_t) lag] += sum;
                }
            }

            const auto best = std::max_element (correlation.begin(), correlation.end());

            if (picks > 0 && *best > 0.0)
                micAnalysis.bleedDelayMs = (float) (1000.0 * (double) (best - correlation.begin()) / inputs.getSampleRate());
        }

        return juce::Result::ok();
    }
}

juce::Result analyseSession (SessionInputs& inputs, int blockSize, SessionAnalysis& analysis,
                             const std::function<void (double)>& progress,
                             const std::function<juce::String()>& stopRequested)
{
    const auto& tracks = inputs.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto length = inputs.getLength();
    const auto frameLength = GainFrameBuilder::frameLengthFor (inputs.getSampleRate());
    // The talkers are learnt from the mics that take part in the mixing: tracks past the
    // registry's slots pass unchanged.
    const auto numTalkerMics = juce::jmin (numTracks, registrySlotCount);
    FrameLevelStore frames (numTracks, frameCapacity), bandFrames (numTalkerMics, frameCapacity);
    SpeechBandMeter bandMeter (numTalkerMics, inputs.getSampleRate());

    TrackBlocks blocks;
    std::vector<double> sumsOfSquares ((size_t) numTracks, 0.0);
    std::vector<float> frameLevels ((size_t) numTracks), bandLevels ((size_t) numTracks);
    int inFrame = 0;

    for (const auto& track : tracks)
        blocks.add (track.numChannels, blockSize);

    // Frames end at the same sample on every track: all tracks' levels of a frame go in together.
    auto endFrame = [&]
    {
        for (int t = 0; t < numTracks; ++t)
        {
            const auto meanSquare = sumsOfSquares[(size_t) t] / ((double) inFrame * tracks[(size_t) t].numChannels);
            const auto levelDb = amplitudeToDecibels ((float) std::sqrt (meanSquare), -150.0f);
            frameLevels[(size_t) t] = levelDb > damagedLevelDb ? std::numeric_limits<float>::quiet_NaN() : levelDb;
            sumsOfSquares[(size_t) t] = 0.0;
        }

        frames.add (frameLevels.data());
        bandMeter.endFrame (bandLevels.data());
        bandFrames.add (bandLevels.data());
        inFrame = 0;
    };

    const auto read = readWholeSession (inputs, blocks, blockSize, stopRequested, [&] (juce::int64 start, int numSamples)
    {
        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (numSamples - done, frameLength - inFrame);
            bandMeter.add (blocks.pointers, done, count);

            for (int t = 0; t < numTracks; ++t)
            {
                const auto& block = blocks[t];

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                {
                    const auto* samples = block.getReadPointer (ch, done);

                    for (int i = 0; i < count; ++i)
                        sumsOfSquares[(size_t) t] += (double) samples[i] * samples[i];
                }
            }

            done += count;

            if ((inFrame += count) == frameLength)
                endFrame();
        }

        if (progress != nullptr)
            progress ((double) (start + numSamples) / (double) length);
    });

    if (read.failed())
        return read;

    if (inFrame > 0)
        endFrame();

    analysis = analyseFrameLevels (frames);
    analysis.frameStride = frames.getStride();
    analysis.talkers = learnTalkers (bandFrames);
    estimateTalkShares (bandFrames, analysis.talkers);
    return measureBleedDelays (inputs, (juce::int64) frames.getStride() * frameLength, analysis);
}
