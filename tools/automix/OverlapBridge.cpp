#include "OverlapBridge.h"

#include <algorithm>
#include <cstddef>

namespace
{
    /** The longest gap (frames, 10 ms each) in which a dropped talker is brought back: the
        path's dips inside an overlap last up to a few tenths of a second.
    */
    constexpr int reachFrames = 30;
    constexpr int ringFrames = 2 * reachFrames + 1;
}

OverlapBridge::OverlapBridge()
    : ring ((size_t) ringFrames)
{
}

int OverlapBridge::getReach() noexcept
{
    return reachFrames;
}

const TalkersInFrame& OverlapBridge::at (long long frame) const noexcept
{
    return ring[(size_t) (frame % ringFrames)];
}

bool OverlapBridge::push (const TalkersInFrame& in, TalkersInFrame& out)
{
    ring[(size_t) (received % ringFrames)] = in;
    ++received;

    if (received <= reachFrames)
        return false;

    out = bridged (handedOut++);
    return true;
}

bool OverlapBridge::finish (TalkersInFrame& out)
{
    if (handedOut >= received)
        return false;

    out = bridged (handedOut++);
    return true;
}

TalkersInFrame OverlapBridge::bridged (long long frame) const noexcept
{
    auto talkers = at (frame);

    if (talkers.first < 0 || talkers.second >= 0 || talkers.unattributed)
        return talkers;

    // Where each other mic was last in the decision before this frame and where it is next
    // after it, within reach (at most two mics a frame).
    struct Nearest
    {
        int mic, frames;
    };

    auto nearestEach = [&] (int direction, Nearest* found)
    {
        int count = 0;

        for (int k = 1; k <= reachFrames; ++k)
        {
            const auto other = frame + direction * k;

            if (other < 0 || other >= received)
                break;

            for (auto mic : { at (other).first, at (other).second })
                if (mic >= 0 && mic != talkers.first
                     && std::none_of (found, found + count, [mic] (const Nearest& n) { return n.mic == mic; }))
                    found[count++] = { mic, k };
        }

        return count;
    };

    Nearest before[2 * reachFrames], after[2 * reachFrames];
    const auto numBefore = nearestEach (-1, before), numAfter = nearestEach (1, after);

    // The mic on both sides of the shortest gap within reach (the lower mic of a tie). A gap is
    // bridged whole or not at all, so a long one does not open in its middle.
    int bestMic = -1, bestGap = reachFrames + 1;

    for (int b = 0; b < numBefore; ++b)
        for (int a = 0; a < numAfter; ++a)
        {
            if (after[a].mic != before[b].mic)
                continue;

            const auto mic = before[b].mic, gap = before[b].frames + after[a].frames - 1;

            if (gap < bestGap || (gap == bestGap && mic < bestMic))
            {
                bestGap = gap;
                bestMic = mic;
            }
        }

    if (bestMic >= 0)
    {
        talkers.second = bestMic;
        talkers.secondBridged = true;
    }

    return talkers;
}
