#pragma once

/** Who talks in one frame: nobody, one mic's talker, or two at once (-1 where none). */
struct TalkersInFrame
{
    int first = -1, second = -1;

    /** Someone talks, but in a pattern that belongs to no mic's talker: nobody the path can name. */
    bool unattributed = false;

    /** The second talker was brought back between two stretches where the path heard them. */
    bool secondBridged = false;

    bool isNobody() const noexcept                 { return first < 0 && second < 0; }
    bool includes (int mic) const noexcept         { return mic >= 0 && (first == mic || second == mic); }
};
