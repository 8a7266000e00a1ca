/*
 * Splits every track into frames of frameLength samples and, as each frame ends, keeps each
 * track's K-weighted mean square. When the talker model is usable and has no more mics than there
 * are tracks, a band meter and TalkerPath decide who talks. Those decisions come out later than
 * the frames they describe, so levels and samples wait in rings of ringFrames frames until give
 * takes them by frame number. Without a usable model, each frame's talker comes from the owners
 * list. give feeds the turns, the leveler, and each decided talker's loudness meter. finish must
 * be called to end the last partial frame and drain the path.
 */
#include "SpeechLevelTracker.h"

#include <measure/GainFrames.h>

#include <cmath>

SpeechLevelTracker::SpeechLevelTracker (const juce::Array<int>& channelsPerTrack, double sampleRate, const TalkerModel* talkers,
                                        std::vector<int> frameOwners, int stride, std::vector<float> gates, SpeechLeveler* levelerToFeed,
                                        TalkerTurns* turnsToFeed)
    : gatesDb (std::move (gates)),
      leveler (levelerToFeed),
      turns (turnsToFeed),
      frameLength (GainFrameBuilder::frameLengthFor (sampleRate)),
      owners (std::move (frameOwners)),
      ownerStride (juce::jmax (1, stride))
{
    for (auto numChannels : channelsPerTrack)
    {
        Track track;
        track.filters.assign ((size_t) numChannels, KWeighting (sampleRate));
        tracks.push_back (std::move (track));
    }

    // Tracks given no gate entry default to -70 dB.
    gatesDb.resize (tracks.size(), -70.0f);

    if (talkers != nullptr && talkers->isUsable() && talkers->getNumMics() <= (int) tracks.size())
    {
        bandMeter.emplace (talkers->getNumMics(), sampleRate);
        path.emplace (*talkers);
        bandLevels.resize ((size_t) talkers->getNumMics());
        // The rings hold two frames more than the path's delay, so a frame's data is still there
        // when its decision arrives.
        ringFrames = TalkerPath::getDelay() + 2;

        for (int t = 0; t < talkers->getNumMics(); ++t)
        {
            tracks[(size_t) t].recentSamples.setSize (channelsPerTrack[t], ringFrames * frameLength);
            talkerMeters.push_back (std::make_unique<LoudnessMeter> (channelsPerTrack[t], sampleRate, LoudnessMeter::MonoWeighting::oneChannel,
                                                                  LoudnessMeter::Reading::loudnessOnly));
        }
    }

    recentLevels.resize ((size_t) ringFrames * tracks.size());
    recentFrameLengths.resize ((size_t) ringFrames);
}

SpeechLevelTracker::~SpeechLevelTracker() = default;

void SpeechLevelTracker::add (const TrackBlocks& blocks, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        // A block may end partway through a frame; inFrame carries the position over to the next
        // call.
        const auto count = juce::jmin (numSamples - done, frameLength - inFrame);

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            auto& track = tracks[t];
            const auto& block = blocks[(int) t];

            // Without a leveler, the K-weighting is skipped entirely.
            for (int ch = 0; ch < block.getNumChannels() && leveler != nullptr; ++ch)
            {
                auto& filter = track.filters[(size_t) ch];
                const auto* samples = block.getReadPointer (ch, done);

                for (int i = 0; i < count; ++i)
                {
                    const auto weighted = filter.process ((double) samples[i]);
                    track.sumOfSquares += weighted * weighted;
                }
            }

            if (bandMeter.has_value() && (int) t < (int) bandLevels.size())
            {
                bandMeter->add ((int) t, block, done, count);

                // The slot is the current frame's place in the ring plus the offset within it;
                // with a frameLength of 480, frame 7, a ringFrames of 5, and an inFrame of 100,
                // the slot is 2 × 480 + 100 = 1060.
                const auto slot = (int) (framesEnded % ringFrames) * frameLength + inFrame;

                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    track.recentSamples.copyFrom (ch, slot, block, ch, done, count);
            }
        }

        done += count;

        if ((inFrame += count) == frameLength)
            endFrame();
    }
}

void SpeechLevelTracker::endFrame()
{
    auto* levels = recentLevels.data() + (size_t) (framesEnded % ringFrames) * tracks.size();

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        // The level divides by the frame's true length, so a short last frame is not diluted; jmax
        // guards a length of zero.
        levels[t] = tracks[t].sumOfSquares / (double) juce::jmax (1, inFrame);
        tracks[t].sumOfSquares = 0.0;

        // A filter fed damaged samples stays damaged: start it again.
        if (! std::isfinite (levels[t]))
            for (auto& filter : tracks[t].filters)
                filter.reset();
    }

    // Kept so a talker's meter reads only the samples the frame really had.
    recentFrameLengths[(size_t) (framesEnded % ringFrames)] = inFrame;
    inFrame = 0;
    ++framesEnded;

    if (path.has_value())
    {
        bandMeter->endFrame (bandLevels.data());

        // The path returns a decision only once its delay has passed, for an earlier frame than
        // this one.
        if (TalkersInFrame talkers; path->push (bandLevels.data(), talkers))
            give (talkers);
    }
    else
    {
        // framesEnded - 1 is the frame just ended; with a stride of 3, frames 0 to 2 map to
        // owners[0]. Frames past the list go to no one (-1).
        const auto kept = (size_t) ((framesEnded - 1) / ownerStride);
        TalkersInFrame talkers;
        talkers.first = kept < owners.size() ? owners[kept] : -1;
        give (talkers);
    }
}

void SpeechLevelTracker::give (const TalkersInFrame& talkers)
{
    const auto frame = framesDecided++;
    const auto slot = (int) (frame % ringFrames);
    const auto* levels = recentLevels.data() + (size_t) slot * tracks.size();

    if (turns != nullptr)
        turns->addFrame (talkers.first, talkers.second);

    // Up to two talkers share a frame, and each one is measured and leveled.
    for (auto talker : { talkers.first, talkers.second })
    {
        if (talker < 0 || talker >= (int) tracks.size())
            continue;

        // Only learnt mics have loudness meters; other tracks can still feed the leveler.
        if ((size_t) talker < talkerMeters.size())
        {
            const auto& samples = tracks[(size_t) talker].recentSamples;
            const float* channels[2] {};

            for (int ch = 0; ch < samples.getNumChannels() && ch < 2; ++ch)
                channels[ch] = samples.getReadPointer (ch, slot * frameLength);

            talkerMeters[(size_t) talker]->addPlanar (channels, recentFrameLengths[(size_t) slot]);
        }

        const auto meanSquare = levels[talker];

        // A mean square of 1e-6 is -60 dB and passes a -70 dB gate; silence (0) never reaches the
        // log.
        if (leveler != nullptr && meanSquare > 0.0 && 10.0 * std::log10 (meanSquare) >= (double) gatesDb[(size_t) talker])
            leveler->addFrame (talker, frame, meanSquare);
    }
}

std::vector<std::optional<double>> SpeechLevelTracker::getDecidedLoudness() const
{
    std::vector<std::optional<double>> loudness;

    for (const auto& meter : talkerMeters)
        loudness.push_back (meter->getMeasures().integratedLufs);

    return loudness;
}

void SpeechLevelTracker::finish()
{
    // A partial last frame still counts, with its own length.
    if (inFrame > 0)
        endFrame();

    // Drains the decisions the path still holds for the last frames.
    if (path.has_value())
        for (TalkersInFrame talkers; path->finish (talkers);)
            give (talkers);
}
