#pragma once

#include "TalkersInFrame.h"

#include <vector>

/**
    Mends the decided frames where the path drops one of two talkers for a moment. Through an
    overlap (an interjection over a turn) the frames' patterns swing from one talker to the
    other syllable by syllable, and the path wavers between the one, the other and both: left
    as it is, each mic would close and open again inside the overlap. Where a mic's talker drops
    out of the decision for getReach() frames or fewer while one other talker alone is decided,
    and comes back, every frame of that gap gets them as a second talker (the two at once). A
    longer gap is left whole, and so are frames of nobody and of speech the path cannot name.

    Hands each frame out getReach() frames after it came in, in order. Deterministic.
*/
class OverlapBridge
{
public:
    OverlapBridge();

    /** Takes the next decided frame. Returns true and sets out when the frame getReach()
        frames back is final (one per call once it has begun).
    */
    bool push (const TalkersInFrame& in, TalkersInFrame& out);

    /** The frames have ended: returns true and sets out while frames are still held. */
    bool finish (TalkersInFrame& out);

    /** How many frames late a frame comes out. */
    static int getReach() noexcept;

private:
    std::vector<TalkersInFrame> ring;   // the frames as decided, for reach frames either side
    long long received = 0, handedOut = 0;

    TalkersInFrame bridged (long long frame) const noexcept;
    const TalkersInFrame& at (long long frame) const noexcept;
};
