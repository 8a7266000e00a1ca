#include "TalkerPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    /** Frames are decided this many frames (10 ms each) after they come in. */
    constexpr int lagFrames = 30;

    /** Below this activity (dB above the noise) a frame holds nobody; the costs of a talker and
        of nobody grow by costPerDb for every dB the frame lies on the wrong side of it.
    */
    constexpr float quietDb = 6.0f, costPerDb = 0.3f;

    /** A frame's pattern counts fully from this much activity on, not at all at quietDb - 4. */
    constexpr float fullActivityDb = 15.0f, noActivityDb = 6.0f;

    /** What two talkers at once cost beyond their pattern: one talker is the likelier. */
    constexpr float overlapCost = 2.0f;

    /** What a change of the path costs: from one talker to another, between nobody and
        someone, and between a talker alone and with another. Going from one talker to another
        through a quiet frame costs what the change itself does, or the path would slip from
        talker to talker through every gap between two words.
    */
    constexpr float changeCost = 15.0f, onsetCost = changeCost / 2.0f, shareCost = 8.0f;

    /** The balances of two talkers at once that a frame is compared with (dB, the second's):
        out to 12 dB either way, for a reply said softly into a louder talker's turn, which at
        6 dB the path took for the louder talker alone.
    */
    constexpr float pairBalancesDb[] = { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f };
    constexpr int numBalances = (int) std::size (pairBalancesDb);

    /** How fast a signature follows its talker: this share of each frame decided as theirs. */
    constexpr float driftRate = 0.002f;

    constexpr int ringFrames = lagFrames + 2;

    /** How often (frames) the pairs of the signatures that drifted are remade. */
    constexpr int pairRefreshFrames = 32;

    /** The pattern of two talkers at once, the second balanceDb louder than as they are apart. */
    void combineTalkerPatterns (const std::vector<float>& a, const std::vector<float>& b, float balanceDb, float* both) noexcept
    {
        const auto numMics = a.size();
        double mean = 0.0;

        for (size_t m = 0; m < numMics; ++m)
        {
            both[m] = 10.0f * std::log10 (std::pow (10.0f, 0.1f * a[m]) + std::pow (10.0f, 0.1f * (b[m] + balanceDb)));
            mean += both[m];
        }

        for (size_t m = 0; m < numMics; ++m)
            both[m] -= (float) (mean / (double) std::max<size_t> (1, numMics));
    }
}

int TalkerPath::getDelay() noexcept
{
    return lagFrames + 1 + OverlapBridge::getReach();   // the lag, a frame of the smoothing, the bridge
}

TalkerPath::TalkerPath (const TalkerModel& learnt)
    : model (learnt), numMics (learnt.getNumMics())
{
    jassert (model.isUsable());
    const auto numSignatures = (int) model.signatures.size();
    pairsWith.resize ((size_t) numSignatures);
    states.push_back ({});

    for (int s = 0; s < numSignatures; ++s)
        states.push_back ({ s, -1 });

    // Two at once: the main patterns of two mics' talkers (a talker's second patterns would
    // multiply the pairs for little: they are compared with every frame alone).
    std::vector<bool> isMain ((size_t) numSignatures, false);
    std::vector<bool> micHasMain ((size_t) numMics, false);

    for (int a = 0; a < numSignatures; ++a)
        if (const auto mic = model.micOf[(size_t) a]; mic >= 0 && ! micHasMain[(size_t) mic])
            isMain[(size_t) a] = micHasMain[(size_t) mic] = true;

    for (int a = 0; a < numSignatures; ++a)
        for (int b = a + 1; b < numSignatures; ++b)
        {
            if (! isMain[(size_t) a] || ! isMain[(size_t) b])
                continue;

            pairsWith[(size_t) a].push_back ((int) states.size());
            pairsWith[(size_t) b].push_back ((int) states.size());
            states.push_back ({ a, b });
        }

    pairTemplates.resize (states.size());
    drifted.assign ((size_t) numSignatures, false);

    for (size_t s = 0; s < states.size(); ++s)
        makePairTemplates (s);

    rawLevels.resize ((size_t) numMics * 3);
    scores.assign (states.size(), 0.0);
    nextScores.resize (states.size());
    backPointers.resize ((size_t) ringFrames * states.size());
    patterns.resize ((size_t) ringFrames * (size_t) numMics);
    activities.resize ((size_t) ringFrames);
    pattern.resize ((size_t) numMics);
    smoothed.resize ((size_t) numMics);
}

void TalkerPath::makePairTemplates (size_t s)
{
    const auto& state = states[s];

    if (state.b < 0)
        return;

    const auto& a = model.signatures[(size_t) state.a];
    const auto& b = model.signatures[(size_t) state.b];
    auto& templates = pairTemplates[s];
    templates.resize ((size_t) numBalances * (size_t) numMics);

    for (int w = 0; w < numBalances; ++w)
        combineTalkerPatterns (a, b, pairBalancesDb[w], templates.data() + (size_t) w * (size_t) numMics);
}

void TalkerPath::step (const float* levelsDb)
{
    const auto activity = makeTalkerPattern (levelsDb, model.noiseFloorsDb, pattern.data());
    const auto slot = (size_t) (stepped % ringFrames);
    std::copy (pattern.begin(), pattern.end(), patterns.begin() + (std::ptrdiff_t) (slot * (size_t) numMics));
    activities[slot] = activity;

    const auto weight = juce::jlimit (0.0f, 1.0f, (activity - noActivityDb) / (fullActivityDb - noActivityDb));
    const auto quiet = costPerDb * juce::jmax (0.0f, quietDb - activity);
    const auto unit = 1.0 / ((double) numMics * model.spread);

    auto distance = [&] (const float* signature)
    {
        double sum = 0.0;

        for (int m = 0; m < numMics; ++m)
            sum += (double) (pattern[(size_t) m] - signature[m]) * (pattern[(size_t) m] - signature[m]);

        return sum * unit;
    };

    // The best ways into each state: staying, or the cheapest change.
    const auto numStates = states.size();
    size_t cheapest = 0;

    for (size_t s = 1; s < numStates; ++s)
        if (scores[s] < scores[cheapest])
            cheapest = s;

    auto* back = backPointers.data() + slot * numStates;

    for (size_t s = 0; s < numStates; ++s)
    {
        const auto& state = states[s];
        auto best = scores[s];
        auto from = s;

        auto consider = [&] (size_t previous, double cost)
        {
            if (scores[previous] + cost < best)
            {
                best = scores[previous] + cost;
                from = previous;
            }
        };

        consider (cheapest, s == 0 || cheapest == 0 ? onsetCost : changeCost);
        consider (0, onsetCost);

        double frameCost;

        if (state.a < 0)
        {
            for (size_t o = 1; o < numStates; ++o)
                consider (o, onsetCost);

            frameCost = costPerDb * juce::jmax (0.0f, activity - quietDb);
        }
        else if (state.b < 0)
        {
            for (auto pair : pairsWith[(size_t) state.a])
                consider ((size_t) pair, shareCost);

            frameCost = weight * distance (model.signatures[(size_t) state.a].data()) + quiet;
        }
        else
        {
            consider ((size_t) state.a + 1, shareCost);
            consider ((size_t) state.b + 1, shareCost);

            auto nearest = std::numeric_limits<double>::infinity();

            for (int w = 0; w < numBalances; ++w)
                nearest = std::min (nearest, distance (pairTemplates[s].data() + (size_t) w * (size_t) numMics));

            frameCost = weight * nearest + quiet + overlapCost;
        }

        nextScores[s] = best + frameCost;
        back[s] = (std::uint16_t) from;
    }

    // Only differences matter: keep the scores near zero.
    const auto lowest = *std::min_element (nextScores.begin(), nextScores.end());

    for (size_t s = 0; s < numStates; ++s)
        scores[s] = nextScores[s] - lowest;

    ++stepped;
}

int TalkerPath::bestState() const noexcept
{
    return (int) (std::min_element (scores.begin(), scores.end()) - scores.begin());
}

int TalkerPath::stateAt (juce::int64 frame, int state) const noexcept
{
    for (auto f = stepped - 1; f > frame; --f)
        state = backPointers[(size_t) (f % ringFrames) * states.size() + (size_t) state];

    return state;
}

TalkersInFrame TalkerPath::talkersOf (int s) const noexcept
{
    const auto& state = states[(size_t) s];
    TalkersInFrame talkers;

    if (state.a >= 0)
        talkers.first = model.micOf[(size_t) state.a];

    talkers.unattributed = state.a >= 0 && talkers.first < 0;

    if (state.b >= 0)
        talkers.second = model.micOf[(size_t) state.b];

    return talkers;
}

void TalkerPath::follow (juce::int64 frame, int s)
{
    const auto& state = states[(size_t) s];
    const auto slot = (size_t) (frame % ringFrames);

    if (state.a < 0 || state.b >= 0 || model.micOf[(size_t) state.a] < 0 || activities[slot] < fullActivityDb)
        return;

    auto& signature = model.signatures[(size_t) state.a];
    const auto* framePattern = patterns.data() + slot * (size_t) numMics;

    for (int m = 0; m < numMics; ++m)
        signature[(size_t) m] += driftRate * (framePattern[m] - signature[(size_t) m]);

    drifted[(size_t) state.a] = true;
}

void TalkerPath::refreshDriftedPairs()
{
    for (size_t a = 0; a < drifted.size(); ++a)
        if (drifted[a])
        {
            for (auto pair : pairsWith[a])
                makePairTemplates ((size_t) pair);

            drifted[a] = false;
        }
}

void TalkerPath::smoothRawFrames (int firstRow) noexcept
{
    for (int m = 0; m < numMics; ++m)
        smoothed[(size_t) m] = meanPowerDb (rawLevels.data() + firstRow * numMics + m, 3 - firstRow, numMics);
}

bool TalkerPath::push (const float* levelsDb, TalkersInFrame& decided)
{
    // Keep the last three frames; the middle one, smoothed over all three (power mean), is stepped.
    std::copy (rawLevels.begin() + numMics, rawLevels.end(), rawLevels.begin());
    std::copy (levelsDb, levelsDb + numMics, rawLevels.end() - numMics);
    ++rawCount;

    if (rawCount < 2)
        return false;

    smoothRawFrames (rawCount == 2 ? 1 : 0);
    step (smoothed.data());

    if (stepped <= lagFrames)
        return false;

    const auto frame = decidedFrames++;
    const auto state = stateAt (frame, bestState());
    follow (frame, state);

    // The signatures drift slowly: their pairs need remaking only now and then.
    if (decidedFrames % pairRefreshFrames == 0)
        refreshDriftedPairs();

    return bridge.push (talkersOf (state), decided);
}

bool TalkerPath::finish (TalkersInFrame& decided)
{
    if (! finished)
    {
        finished = true;

        // The last frame, smoothed with the one before it alone.
        if (rawCount >= 1)
        {
            smoothRawFrames (rawCount >= 2 ? 1 : 2);
            step (smoothed.data());
        }

        // Every frame still open, along the best path to the end.
        auto state = bestState();

        for (auto f = stepped - 1; f >= decidedFrames; --f)
        {
            tail.push_back (talkersOf (state));
            state = backPointers[(size_t) (f % ringFrames) * states.size() + (size_t) state];
        }

        std::reverse (tail.begin(), tail.end());
    }

    while (tailRead < tail.size())
        if (bridge.push (tail[tailRead++], decided))
            return true;

    return bridge.finish (decided);
}
