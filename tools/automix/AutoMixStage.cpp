#include "AutoMixStage.h"

#include <measure/GainFrames.h>

#include <OnePole.h>

#include <cmath>

namespace
{
    /** The time constant of the short-term level that expands the key: one syllable's rise. */
    constexpr float keyLevelMs = 10.0f;

    /** While nobody talks, every mic keeps the gain it had this long before the last talker fell
        silent: by then a room's reverberation has evened the mics' levels out and the shares are
        in the middle of moving.
    */
    constexpr double holdLookBackMs = 50.0;

    /** Keys are kept within this magnitude, so that the instances' sums of squares stay finite
        whatever the input holds.
    */
    constexpr float keyLimit = 1.0e15f;

    /** A key whose level (as the instance measures it) is below this power holds nothing at all
        (a dead mic): its gain can neither be read nor be heard, and takes no part in the make-up.
    */
    constexpr float deadKeyPower = 1.0e-20f;

    /** Key samples this small carry too little to read a gain from (the instances flush
        denormals, so nothing smaller than a normal float reaches them anyway).
    */
    constexpr float tinyKey = 1.0e-30f;

    /** How long the decision's allowance takes to open or close a mic fully: short enough to
        keep a word's start, long enough not to click.
    */
    constexpr double allowanceRampMs = 5.0;

    /** Within what the decision allows, the instances' gain shapes a mic fully where its
        talker's pattern stands out on it by shapingFromStandOutDb + shapingSpanDb or more (an
        ordinary room: their level comparisons hold), and not at all where it stands out by
        shapingFromStandOutDb or less (every mic hears everyone: the levels mislead, and the
        decision alone opens the mic).
    */
    constexpr float shapingFromStandOutDb = 5.0f, shapingSpanDb = 3.0f;

    /** Where the instances' gain shapes a mic, they may open it where the decision keeps it
        closed, as far as they shape it, once their made-up gain on it comes within this of
        unity: its talker then clearly leads the level comparison (an interjection too short for
        the path, a talker whose pattern it lost while they moved).
    */
    constexpr float instanceOpensWithinDb = 3.0f;
    const float instanceOpenGain = juce::Decibels::decibelsToGain (-instanceOpensWithinDb);

    /** Two talkers the decision has heard together for pairHeldFrames frames (10 ms each) or
        more each keep at least pairFloorDb, the share of one of two equal talkers: the
        instances' comparison gives the floor to the louder and would cut the other out of the
        overlap. Shorter runs are left to the instances (a path that wavers into two talkers for
        a syllable would open a mic on bleed), and so is a mic its instance shut outright.
    */
    constexpr juce::int64 pairHeldFrames = 12;
    constexpr float pairFloorDb = -3.0f;
    const float pairFloorGain = juce::Decibels::decibelsToGain (pairFloorDb);

    /** An instance's gain under this (-100 dB) has shut its mic outright. */
    constexpr float shutGain = 1.0e-5f;

    float meanSquareAt (const juce::AudioBuffer<float>& block, int sample) noexcept
    {
        float sum = 0.0f;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            sum += block.getSample (ch, sample) * block.getSample (ch, sample);

        return block.getNumChannels() > 0 ? sum / (float) block.getNumChannels() : 0.0f;
    }
}

float instanceShaping (float standOutDb) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (standOutDb - shapingFromStandOutDb) / shapingSpanDb);
}

double autoShortestOpeningMsFor (const std::optional<TalkerModel>& talkers) noexcept
{
    if (! talkers.has_value() || ! talkers->isUsable() || talkers->getNumMics() == 0)
        return autoShortestOpeningMs;

    // A mic on which no talker was found has no openings of its own to keep.
    double meanShaping = 0.0;

    for (auto standOut : talkers->standOutDb)
        if (! std::isnan (standOut))
            meanShaping += instanceShaping (standOut);

    meanShaping /= (double) talkers->getNumMics();
    return autoShortestOpeningMs * (1.0 - 0.5 * meanShaping);
}

AutoMixStage::AutoMixStage (const juce::Array<int>& channelsPerTrack, const AutoMixSettings& settings,
                            int participating, double sampleRate, int blockSize)
    : numParticipating (juce::jlimit (0, channelsPerTrack.size(), participating)),
      key (settings.key),
      keyCoefficient ((double) onePoleCoefficient ((float) sampleRate, keyLevelMs)),
      referencePower (std::pow (10.0, 0.1 * (double) settings.key.referenceDb)),
      gains ((size_t) channelsPerTrack.size(), std::vector<float> ((size_t) blockSize))
{
    jassert ((size_t) channelsPerTrack.size() == settings.trimsDb.size());
    jassert (settings.trimsDb.size() == settings.keyNoiseFloorsDb.size() && settings.trimsDb.size() == settings.rmsWindowsMs.size());

    const auto dipHalfWidth = juce::jmax (0, settings.shortestDipSamples / 2);
    const auto openingHalfWidth = juce::jmax (0, settings.shortestOpeningSamples / 2);
    const auto lookAhead = juce::jmax (0, settings.lookAheadSamples);
    tracks.reserve ((size_t) channelsPerTrack.size());

    for (int t = 0; t < channelsPerTrack.size(); ++t)
        tracks.emplace_back (dipHalfWidth, openingHalfWidth, lookAhead);

    // The decision runs only where every participating track is one of the learnt mics.
    if (settings.talkers.has_value() && settings.talkers->isUsable() && settings.talkers->getNumMics() == numParticipating)
    {
        bandMeter.emplace (numParticipating, sampleRate);
        path.emplace (*settings.talkers);
        bandLevels.resize ((size_t) numParticipating);
        frameLength = GainFrameBuilder::frameLengthFor (sampleRate);
        allowanceStep = (float) (1.0 / juce::jmax (1.0, allowanceRampMs * 0.001 * sampleRate));

        for (int t = 0; t < numParticipating; ++t)
            if (const auto standOut = settings.talkers->standOutDb[(size_t) t]; ! std::isnan (standOut))
                tracks[(size_t) t].shaping = instanceShaping (standOut);
    }

    const auto decisionDelay = path.has_value() ? (TalkerPath::getDelay() + 2) * frameLength : 0;
    capacity = juce::nextPowerOfTwo (blockSize + decisionDelay + (tracks.empty() ? 0 : tracks.front().opening.getDelay()) + 1);
    slotMask = capacity - 1;
    recentDecisions.resize (path.has_value() ? (size_t) (capacity / frameLength + 2) : 0);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        track.trim = juce::Decibels::decibelsToGain (settings.trimsDb[t], -200.0f);
        track.meter = AppliedGainMeter (tinyKey);
        track.detectorCoefficient = onePoleCoefficient ((float) sampleRate, settings.rmsWindowsMs[t]);
        track.noiseFloorGain = juce::Decibels::decibelsToGain (settings.keyNoiseFloorsDb[t], -100.0f);
        track.held.setSize (channelsPerTrack[(int) t], capacity);
        track.held.clear();
        track.heldGains.resize ((size_t) capacity);
        track.undecided.resize (path.has_value() ? (size_t) capacity : 0);
        track.recentGains.assign ((size_t) juce::jmax (1, juce::roundToInt (holdLookBackMs * 0.001 * sampleRate)), 1.0f);
    }
}

float AutoMixStage::keyFactor (Track& track, double meanSquare) const noexcept
{
    track.keyPower = keyCoefficient * track.keyPower + (1.0 - keyCoefficient) * meanSquare;
    const auto ratio = track.keyPower / referencePower;

    switch (key.exponent)
    {
        case 0:  return 1.0f;
        case 1:  return (float) std::sqrt (ratio);
        case 2:  return (float) ratio;
        default: return (float) std::pow (ratio, 0.5 * key.exponent);
    }
}

void AutoMixStage::makeKeys (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                             const juce::Array<juce::AudioBuffer<float>*>& keys, int numSamples)
{
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        const auto& input = *inputs.getUnchecked ((int) t);
        auto& output = *keys.getUnchecked ((int) t);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto trimmedPower = (double) meanSquareAt (input, i) * (double) track.trim * (double) track.trim;
            const auto gain = track.trim * keyFactor (track, trimmedPower);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
            {
                const auto value = input.getSample (ch, i) * gain;
                output.setSample (ch, i, std::isfinite (value) ? juce::jlimit (-keyLimit, keyLimit, value) : 0.0f);
            }
        }
    }
}

bool AutoMixStage::isAnyoneTalking (const juce::Array<juce::AudioBuffer<float>*>& keys, int sample) noexcept
{
    // The instances' own detector, step for step: a key under its Noise Floor counts as silent.
    bool anyone = false;

    for (int t = 0; t < numParticipating; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto next = track.detectorCoefficient * track.detectorPower
                        + (1.0f - track.detectorCoefficient) * meanSquareAt (*keys.getUnchecked (t), sample);

        if (std::isfinite (next))
            track.detectorPower = next;

        anyone = anyone || ! (std::sqrt (track.detectorPower) < track.noiseFloorGain);
    }

    return anyone;
}

void AutoMixStage::makeUp (int sample) noexcept
{
    double powerSum = 0.0;

    for (int t = 0; t < numParticipating; ++t)
        if (tracks[(size_t) t].detectorPower >= deadKeyPower)
            powerSum += (double) gains[(size_t) t][(size_t) sample] * gains[(size_t) t][(size_t) sample];

    // Instances never all close at once (with nobody above their floors they all stay open),
    // but a sum this small has nothing to make up.
    const auto factor = powerSum > 1.0e-12 ? (float) (1.0 / std::sqrt (powerSum)) : 1.0f;

    for (int t = 0; t < numParticipating; ++t)
        gains[(size_t) t][(size_t) sample] *= factor;
}

void AutoMixStage::push (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                         const juce::Array<juce::AudioBuffer<float>*>& keys,
                         const juce::Array<juce::AudioBuffer<float>*>& processed, int numSamples)
{
    jassert (numSamples <= (int) gains.front().size() && pushed - pulled + numSamples <= capacity);

    // The gain each instance applied: output over key, where the key is not tiny.
    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t].meter.measure (*keys.getUnchecked ((int) t), *processed.getUnchecked ((int) t), numSamples, gains[t].data());

    // Sample by sample, so that every track's windows move together.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto talking = isAnyoneTalking (keys, i);

        if (talking)
            makeUp (i);

        const auto slot = (int) (pushed & slotMask);
        bool decidedOne = false;

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            auto& track = tracks[t];
            auto gain = gains[t][(size_t) i];

            if ((int) t < numParticipating)
            {
                auto& recent = track.recentGains;

                if (talking)
                    recent[(size_t) (talkingSamples % (juce::int64) recent.size())] = gain;
                else if (talkingSamples > 0)
                    gain = recent[(size_t) (talkingSamples < (juce::int64) recent.size() ? 0 : talkingSamples % (juce::int64) recent.size())];
                else
                    gain = 1.0f;
            }

            gain = std::isnan (gain) ? 0.0f : juce::jlimit (0.0f, 1.0f, gain);
            gains[t][(size_t) i] = gain;

            const auto& input = *inputs.getUnchecked ((int) t);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                track.held.setSample (ch, slot, input.getSample (ch, i));

            if (path.has_value())
                track.undecided[(size_t) slot] = gain;
            else
                passToOpening (t, gain, decidedOne);
        }

        ++pushed;

        if (talking)
            ++talkingSamples;

        if (decidedOne)
            ++decided;
    }

    // The talkers' decision comes some frames late: the gains wait for it in their rings.
    if (path.has_value())
        measureBands (inputs, numSamples);
}

void AutoMixStage::passToOpening (size_t t, float gain, bool& decidedOne)
{
    float cleaned = 0.0f;

    if (tracks[t].opening.push (gain, cleaned))
    {
        tracks[t].heldGains[(size_t) (decided & slotMask)] = cleaned;
        decidedOne = true;
    }
}

void AutoMixStage::measureBands (const juce::Array<juce::AudioBuffer<float>*>& inputs, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, frameLength - inFrame);

        for (int t = 0; t < numParticipating; ++t)
            bandMeter->add (t, *inputs.getUnchecked (t), done, count);

        done += count;

        if ((inFrame += count) == frameLength)
            endBandFrame();
    }
}

void AutoMixStage::endBandFrame()
{
    bandMeter->endFrame (bandLevels.data());
    inFrame = 0;
    TalkersInFrame talkers;

    if (path->push (bandLevels.data(), talkers))
        applyDecision (talkers, juce::jmin ((framesDecided + 1) * frameLength, pushed));
}

void AutoMixStage::applyDecision (const TalkersInFrame& talkers, juce::int64 end)
{
    recentDecisions[(size_t) (framesDecided % (juce::int64) recentDecisions.size())] = talkers;

    // While nobody talks, the last talkers' mics stay open; before anyone has, every mic is.
    if (! talkers.isNobody())
    {
        lastTalkers = talkers;
        anyoneYet = true;
    }

    // What the decision says of each mic holds for the whole frame.
    for (int t = 0; t < numParticipating; ++t)
    {
        auto& track = tracks[(size_t) t];
        const auto together = anyoneYet && lastTalkers.second >= 0 && lastTalkers.includes (t);

        if (! together)
            track.togetherSince = framesDecided + 1;

        track.allowed = ! anyoneYet || lastTalkers.includes (t);
        track.togetherLongEnough = together && framesDecided - track.togetherSince >= pairHeldFrames;
    }

    for (auto sample = framesDecided * frameLength; sample < end; ++sample)
    {
        const auto slot = (size_t) (sample & slotMask);
        bool decidedOne = false;

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            auto& track = tracks[t];
            auto gain = track.undecided[slot];

            if ((int) t < numParticipating)
            {
                track.allowance = rampTowards (track.allowance, track.allowed);
                track.instanceAllowance = rampTowards (track.instanceAllowance, gain >= instanceOpenGain);
                track.pairFloor = rampTowards (track.pairFloor, track.togetherLongEnough && gain >= shutGain);

                // Speech in a pattern that belongs to no mic's talker (one who moved far from
                // where they were learnt, a voice the session seldom heard): the path cannot say
                // who talks, so the instances may open any mic there, as without the decision,
                // whatever the room. The mics the decision holds open stay as they are.
                track.unattributed = rampTowards (track.unattributed, talkers.unattributed);

                const auto instancesOpen = track.shaping + (1.0f - track.shaping) * track.unattributed;
                const auto shaped = 1.0f - track.shaping * (1.0f - gain);
                gain = juce::jmax (track.allowance, track.instanceAllowance * instancesOpen)
                     * juce::jmax (shaped, track.pairFloor * pairFloorGain);
            }

            passToOpening (t, gain, decidedOne);
        }

        if (decidedOne)
            ++decided;
    }

    ++framesDecided;
}

float AutoMixStage::rampTowards (float current, bool open) const noexcept
{
    return juce::jlimit (0.0f, 1.0f, current + (open ? allowanceStep : -allowanceStep));
}

std::optional<bool> AutoMixStage::isTalking (juce::int64 frame, int track) const noexcept
{
    if (recentDecisions.empty() || frame < 0 || frame >= framesDecided || frame < framesDecided - (juce::int64) recentDecisions.size())
        return std::nullopt;

    return recentDecisions[(size_t) (frame % (juce::int64) recentDecisions.size())].includes (track);
}

void AutoMixStage::finish()
{
    if (path.has_value())
    {
        if (inFrame > 0)
            endBandFrame();

        for (TalkersInFrame talkers; path->finish (talkers);)
            applyDecision (talkers, juce::jmin ((framesDecided + 1) * frameLength, pushed));
    }

    for (bool decidedOne = true; decidedOne;)
    {
        decidedOne = false;

        for (auto& track : tracks)
        {
            float cleaned = 0.0f;

            if (track.opening.finish (cleaned))
            {
                track.heldGains[(size_t) (decided & slotMask)] = cleaned;
                decidedOne = true;
            }
        }

        if (decidedOne)
            ++decided;
    }
}

int AutoMixStage::getNumReady() const noexcept
{
    return (int) (decided - pulled);
}

int AutoMixStage::pull (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                        const juce::Array<juce::AudioBuffer<float>*>& cleaned,
                        const std::vector<float*>& gainsOut, int maxSamples)
{
    const auto count = juce::jmin (maxSamples, getNumReady());

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        auto& input = *inputs.getUnchecked ((int) t);
        auto& output = *cleaned.getUnchecked ((int) t);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = (int) ((pulled + i) & slotMask);
            const auto gain = track.heldGains[(size_t) slot];
            gainsOut[t][i] = gain;

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
            {
                const auto sample = track.held.getSample (ch, slot);
                input.setSample (ch, i, sample);
                output.setSample (ch, i, sample * gain);
            }
        }
    }

    pulled += count;
    return count;
}
