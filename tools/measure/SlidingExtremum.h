#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    The lowest (or highest) of the last values of a stream, in constant time per value: a
    monotonic queue of (index, value) in a ring sized once, a power of two.

    Push values with consecutive indices; drop the ones that fell out of the window with
    dropBefore(); front() is then the window's extremum. Values are floats unless another type
    is given.
*/
template <bool findMaximum, typename Value = float>
class SlidingExtremum
{
public:
    /** Room for a window of at most windowLength values. */
    void setWindowLength (int windowLength)
    {
        ring.resize ((size_t) juce::nextPowerOfTwo (juce::jmax (2, windowLength + 1)));
        mask = ring.size() - 1;
        head = count = 0;
    }

    /** Adds the value of the next index; values it outranks can never be the extremum again. */
    void push (juce::int64 index, Value value) noexcept
    {
        while (count > 0 && ! outranks (back().value, value))
            --count;

        ring[(head + count++) & mask] = { index, value };
    }

    /** Forgets the values before this index. */
    void dropBefore (juce::int64 index) noexcept
    {
        while (count > 0 && ring[head].index < index)
        {
            head = (head + 1) & mask;
            --count;
        }
    }

    bool isEmpty() const noexcept    { return count == 0; }

    /** The extremum of the values pushed and not dropped; the queue must not be empty. */
    Value front() const noexcept    { return ring[head].value; }

private:
    struct Entry
    {
        juce::int64 index;
        Value value;
    };

    std::vector<Entry> ring;
    size_t mask = 0, head = 0, count = 0;

    const Entry& back() const noexcept    { return ring[(head + count - 1) & mask]; }

    /** True when a, pushed earlier, stays a candidate after b. */
    static bool outranks (Value a, Value b) noexcept    { return findMaximum ? a > b : a < b; }
};
