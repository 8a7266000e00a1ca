#include "AutoMixStage.h"

#include "SideBySide.h"

#include <measure/GainFrames.h>

#include <OnePole.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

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

    /** Two talkers the decision has heard together for more than pairHeldFrames frames (10 ms
        each) of one overlap each keep at least pairFloorDb, the share of one of two equal
        talkers: the instances' comparison gives the floor to the louder and would cut the other
        out of the overlap. An overlap runs on through the gaps the bridge filled (the path
        swings between the one, the other and both), but only the frames where the path heard
        the two count, and only there does the floor hold; 60 ms of them keep the start of a
        reply said into another's turn. Shorter overlaps are left to the instances (a path that
        wavers into two talkers for a frame or two would open a mic on bleed), and so is a mic
        its instance shut outright.
    */
    constexpr juce::int64 pairHeldFrames = 6;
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

    /** The lowest power whose square root is not under level: a detector's power p is under
        the level (sqrt (p) < level) exactly where p is under this, without a square root per
        sample (the square root rounds, so the level squared can be a step off).
    */
    float lowestPowerNotUnder (float level) noexcept
    {
        auto power = level * level;

        while (power > 0.0f && ! (std::sqrt (std::nextafter (power, 0.0f)) < level))
            power = std::nextafter (power, 0.0f);

        while (std::sqrt (power) < level)
            power = std::nextafter (power, std::numeric_limits<float>::infinity());

        return power;
    }

    /** Where anyone talks (a detector's power not under its track's floor power) and the sum
        of squares of the live tracks' gains, adding one track's samples to those of the
        tracks before it.
    */
    void gatherTalkers (const float* __restrict powers, const float* __restrict trackGains, float floorPower,
                        std::uint8_t* __restrict talking, double* __restrict livePowerSums, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            talking[i] |= powers[i] >= floorPower ? 1 : 0;

            // A dead key takes no part in the make-up (adding 0 leaves a sum of squares as it is).
            livePowerSums[i] += powers[i] >= deadKeyPower ? (double) trackGains[i] * trackGains[i] : 0.0;
        }
    }

    /** Every sample's meanSquareAt() of a block. */
    template <typename Value>
    void meanSquaresOf (const juce::AudioBuffer<float>& block, int numSamples, Value* meanSquares) noexcept
    {
        if (block.getNumChannels() == 1)
        {
            // One channel: 0 + x * x, divided by 1, is x * x.
            const auto* samples = block.getReadPointer (0);

            for (int i = 0; i < numSamples; ++i)
                meanSquares[i] = (Value) (samples[i] * samples[i]);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                meanSquares[i] = (Value) meanSquareAt (block, i);
        }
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
      gains ((size_t) channelsPerTrack.size(), std::vector<float> ((size_t) blockSize)),
      talkingAt ((size_t) blockSize),
      livePowerSums ((size_t) blockSize),
      makeUpFactors ((size_t) blockSize),
      recentSlots ((size_t) blockSize),
      openings ((int) channelsPerTrack.size(), settings.shortestDipSamples / 2, settings.shortestOpeningSamples / 2, settings.lookAheadSamples),
      openingRows ((size_t) juce::jmax (blockSize, GainFrameBuilder::frameLengthFor (sampleRate)) * (size_t) channelsPerTrack.size()),
      decidedRow ((size_t) channelsPerTrack.size()),
      keyFactors ((size_t) blockSize),
      keyPowerStorage ((size_t) channelsPerTrack.size() * (size_t) blockSize),
      keyPowerStates ((size_t) channelsPerTrack.size()),
      detectorStorage ((size_t) channelsPerTrack.size() * (size_t) blockSize),
      detectorStates ((size_t) channelsPerTrack.size())
{
    for (int t = 0; t < channelsPerTrack.size(); ++t)
    {
        keyPowerRuns.push_back (keyPowerStorage.data() + (size_t) t * (size_t) blockSize);
        detectorRuns.push_back (detectorStorage.data() + (size_t) t * (size_t) blockSize);
    }

    jassert ((size_t) channelsPerTrack.size() == settings.trimsDb.size());
    jassert (settings.trimsDb.size() == settings.keyNoiseFloorsDb.size() && settings.trimsDb.size() == settings.rmsWindowsMs.size());

    tracks.resize ((size_t) channelsPerTrack.size());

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
    capacity = juce::nextPowerOfTwo (blockSize + decisionDelay + openings.getDelay() + 1);
    slotMask = capacity - 1;
    recentDecisions.resize (path.has_value() ? (size_t) (capacity / frameLength + 2) : 0);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        track.trim = juce::Decibels::decibelsToGain (settings.trimsDb[t], -200.0f);
        track.meter = AppliedGainMeter (tinyKey);
        track.detectorCoefficient = onePoleCoefficient ((float) sampleRate, settings.rmsWindowsMs[t]);
        track.noiseFloorPower = lowestPowerNotUnder (juce::Decibels::decibelsToGain (settings.keyNoiseFloorsDb[t], -100.0f));
        track.held.setSize (channelsPerTrack[(int) t], capacity);
        track.held.clear();
        track.heldGains.resize ((size_t) capacity);
        track.undecided.resize (path.has_value() ? (size_t) capacity : 0);
        track.recentGains.assign ((size_t) juce::jmax (1, juce::roundToInt (holdLookBackMs * 0.001 * sampleRate)), 1.0f);
    }
}

void AutoMixStage::makeKeys (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                             const juce::Array<juce::AudioBuffer<float>*>& keys, int numSamples)
{
    const auto numTracks = (int) tracks.size();

    // Each track's trimmed power, then its short-term level: the tracks' levels followed side by side.
    for (int t = 0; t < numTracks; ++t)
    {
        auto* powers = keyPowerRuns[(size_t) t];
        const auto trim = (double) tracks[(size_t) t].trim;
        meanSquaresOf (*inputs.getUnchecked (t), numSamples, powers);

        for (int i = 0; i < numSamples; ++i)
            powers[i] = powers[i] * trim * trim;

        keyPowerStates[(size_t) t] = tracks[(size_t) t].keyPower;
    }

    const auto coefficient = keyCoefficient;
    followInGroups (keyPowerRuns.data(), keyPowerStates.data(), numTracks, numSamples,
                    [coefficient] (int, double level, double power) { return coefficient * level + (1.0 - coefficient) * power; });

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        track.keyPower = keyPowerStates[(size_t) t];
        const auto& input = *inputs.getUnchecked (t);
        auto& output = *keys.getUnchecked (t);
        applyKeyFactors (keyPowerRuns[(size_t) t], numSamples);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            const auto* samples = input.getReadPointer (ch);
            auto* keySamples = output.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto value = samples[i] * (track.trim * keyFactors[(size_t) i]);
                keySamples[i] = std::isfinite (value) ? juce::jlimit (-keyLimit, keyLimit, value) : 0.0f;
            }
        }
    }
}

void AutoMixStage::applyKeyFactors (const double* keyPowers, int numSamples) noexcept
{
    // The key's gain for each short-term power: (power / reference) to the half exponent.
    auto* factors = keyFactors.data();

    switch (key.exponent)
    {
        case 0:
            std::fill (factors, factors + numSamples, 1.0f);
            break;

        case 1:
            for (int i = 0; i < numSamples; ++i)
                factors[i] = (float) std::sqrt (keyPowers[i] / referencePower);

            break;

        case 2:
            for (int i = 0; i < numSamples; ++i)
                factors[i] = (float) (keyPowers[i] / referencePower);

            break;

        default:
            for (int i = 0; i < numSamples; ++i)
                factors[i] = (float) std::pow (keyPowers[i] / referencePower, 0.5 * key.exponent);

            break;
    }
}

void AutoMixStage::findTalkers (const juce::Array<juce::AudioBuffer<float>*>& keys, int numSamples) noexcept
{
    // The instances' own detector, step for step: a key under its Noise Floor counts as silent.
    // The participating tracks' detectors run side by side; what they say of each sample is
    // then gathered in track order.
    for (int t = 0; t < numParticipating; ++t)
    {
        meanSquaresOf (*keys.getUnchecked (t), numSamples, detectorRuns[(size_t) t]);
        detectorStates[(size_t) t] = tracks[(size_t) t].detectorPower;
    }

    followInGroups (detectorRuns.data(), detectorStates.data(), numParticipating, numSamples,
                    [this] (int t, float power, float meanSquare)
                    {
                        const auto coefficient = tracks[(size_t) t].detectorCoefficient;
                        const auto next = coefficient * power + (1.0f - coefficient) * meanSquare;
                        return std::isfinite (next) ? next : power;
                    });

    std::fill (talkingAt.begin(), talkingAt.begin() + numSamples, (std::uint8_t) 0);
    std::fill (livePowerSums.begin(), livePowerSums.begin() + numSamples, 0.0);

    for (int t = 0; t < numParticipating; ++t)
    {
        auto& track = tracks[(size_t) t];
        track.detectorPower = detectorStates[(size_t) t];
        gatherTalkers (detectorRuns[(size_t) t], gains[(size_t) t].data(), track.noiseFloorPower, talkingAt.data(), livePowerSums.data(), numSamples);
    }
}

void AutoMixStage::makeUp (int numSamples) noexcept
{
    // Instances never all close at once (with nobody above their floors they all stay open),
    // but a sum this small has nothing to make up.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto powerSum = livePowerSums[(size_t) i];
        makeUpFactors[(size_t) i] = talkingAt[(size_t) i] != 0 && powerSum > 1.0e-12 ? (float) (1.0 / std::sqrt (powerSum)) : 1.0f;
    }

    for (int t = 0; t < numParticipating; ++t)
    {
        auto* trackGains = gains[(size_t) t].data();

        for (int i = 0; i < numSamples; ++i)
            trackGains[i] *= makeUpFactors[(size_t) i];
    }
}

void AutoMixStage::holdThroughPauses (int numSamples) noexcept
{
    // Where in the ring of recent gains each sample writes (someone talks) or reads (nobody
    // does; -1 before anyone has talked): the same for every track.
    const auto ringSize = (juce::int64) tracks.front().recentGains.size();
    auto talked = talkingSamples;

    for (int i = 0; i < numSamples; ++i)
    {
        if (talkingAt[(size_t) i] != 0)
            recentSlots[(size_t) i] = (int) (talked++ % ringSize);
        else
            recentSlots[(size_t) i] = talked > 0 ? (int) (talked < ringSize ? 0 : talked % ringSize) : -1;
    }

    for (int t = 0; t < numParticipating; ++t)
    {
        auto* recent = tracks[(size_t) t].recentGains.data();
        auto* trackGains = gains[(size_t) t].data();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto slot = recentSlots[(size_t) i];

            if (talkingAt[(size_t) i] != 0)
                recent[slot] = trackGains[i];
            else
                trackGains[i] = slot >= 0 ? recent[slot] : 1.0f;
        }
    }

    talkingSamples = talked;
}

void AutoMixStage::push (const juce::Array<juce::AudioBuffer<float>*>& inputs,
                         const juce::Array<juce::AudioBuffer<float>*>& keys,
                         const juce::Array<juce::AudioBuffer<float>*>& processed, int numSamples)
{
    jassert (numSamples <= (int) gains.front().size() && pushed - pulled + numSamples <= capacity);

    // The gain each instance applied: output over key, where the key is not tiny.
    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t].meter.measure (*keys.getUnchecked ((int) t), *processed.getUnchecked ((int) t), numSamples, gains[t].data());

    // Every track's windows move together: each step below takes the whole round, track by
    // track, and gives what a sample-by-sample pass over all tracks would.
    if (! tracks.empty())
    {
        findTalkers (keys, numSamples);
        makeUp (numSamples);
        holdThroughPauses (numSamples);
    }

    const auto firstSlot = (int) (pushed & slotMask);
    const auto firstRun = juce::jmin (numSamples, capacity - firstSlot);
    const auto numTracks = tracks.size();

    for (size_t t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[t];
        auto* trackGains = gains[t].data();

        for (int i = 0; i < numSamples; ++i)
            trackGains[i] = std::isnan (trackGains[i]) ? 0.0f : juce::jlimit (0.0f, 1.0f, trackGains[i]);

        // Into the rings, in at most two runs.
        const auto& input = *inputs.getUnchecked ((int) t);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            track.held.copyFrom (ch, firstSlot, input, ch, 0, firstRun);
            track.held.copyFrom (ch, 0, input, ch, firstRun, numSamples - firstRun);
        }

        if (path.has_value())
        {
            std::copy (trackGains, trackGains + firstRun, track.undecided.begin() + firstSlot);
            std::copy (trackGains + firstRun, trackGains + numSamples, track.undecided.begin());
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                openingRows[(size_t) i * numTracks + t] = trackGains[i];
        }
    }

    if (! path.has_value())
        passToOpenings (numSamples);

    pushed += numSamples;

    // The talkers' decision comes some frames late: the gains wait for it in their rings.
    if (path.has_value())
        measureBands (inputs, numSamples);
}

void AutoMixStage::passToOpenings (int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (openings.push (openingRows.data() + (size_t) i * tracks.size(), decidedRow.data()))
            holdDecidedRow();
}

void AutoMixStage::holdDecidedRow() noexcept
{
    const auto slot = (size_t) (decided++ & slotMask);

    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t].heldGains[slot] = decidedRow[t];
}

void AutoMixStage::measureBands (const juce::Array<juce::AudioBuffer<float>*>& inputs, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, frameLength - inFrame);

        bandMeter->add (inputs, done, count);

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
        // An overlap runs on through the gaps the bridge filled; only the frames where the
        // path heard the two count towards its length.
        const auto together = anyoneYet && lastTalkers.second >= 0 && lastTalkers.includes (t);
        const auto heardTogether = together && ! lastTalkers.secondBridged;
        track.framesHeardTogether = together ? track.framesHeardTogether + (heardTogether ? 1 : 0) : 0;

        track.allowed = ! anyoneYet || lastTalkers.includes (t);
        track.togetherLongEnough = heardTogether && track.framesHeardTogether > pairHeldFrames;
    }

    // Track by track: each track's ramps and opening see the frame's samples in order, as
    // they would sample by sample.
    const auto first = framesDecided * frameLength;
    const auto numSamples = (int) juce::jmax ((juce::int64) 0, end - first);
    const auto numTracks = tracks.size();

    for (size_t t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[t];
        auto* frameGains = openingRows.data() + t;

        for (int i = 0; i < numSamples; ++i)
        {
            auto gain = track.undecided[(size_t) ((first + i) & slotMask)];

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

            frameGains[(size_t) i * numTracks] = gain;
        }
    }

    passToOpenings (numSamples);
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

    while (! tracks.empty() && openings.finish (decidedRow.data()))
        holdDecidedRow();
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

    // The rings hand out at most two runs: to their end, then from their start.
    const auto firstSlot = (int) (pulled & slotMask);
    const auto firstRun = juce::jmin (count, capacity - firstSlot);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto& track = tracks[t];
        auto& input = *inputs.getUnchecked ((int) t);
        auto& output = *cleaned.getUnchecked ((int) t);

        for (auto [from, to, length] : { std::tuple (firstSlot, 0, firstRun), std::tuple (0, firstRun, count - firstRun) })
        {
            // An empty run may start at the buffer's end, where no pointer may be asked for.
            if (length <= 0)
                continue;

            const auto* heldGains = track.heldGains.data() + from;
            std::copy (heldGains, heldGains + length, gainsOut[t] + to);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
            {
                const auto* held = track.held.getReadPointer (ch, from);
                auto* original = input.getWritePointer (ch, to);
                auto* written = output.getWritePointer (ch, to);

                for (int i = 0; i < length; ++i)
                {
                    original[i] = held[i];
                    written[i] = held[i] * heldGains[i];
                }
            }
        }
    }

    pulled += count;
    return count;
}
