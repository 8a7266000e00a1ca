#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Runs lanes tracks' recursive filters (one state each) through their samples side by side,
    so that their chains of dependent steps overlap in the processor: each of a track's values
    becomes its filter's state after the value went in, step (lane, state, value) giving the
    next state. Each track takes the same operations in the same order as on its own.
*/
template <int lanes, typename Value, typename Step>
void followSideBySide (Value* const* values, Value* states, int numSamples, const Step& step) noexcept
{
    Value state[(size_t) lanes];
    Value* runs[(size_t) lanes];

    for (int l = 0; l < lanes; ++l)
    {
        state[l] = states[l];
        runs[l] = values[l];
    }

    for (int i = 0; i < numSamples; ++i)
        for (int l = 0; l < lanes; ++l)
            runs[l][i] = state[l] = step (l, state[l], runs[l][i]);

    for (int l = 0; l < lanes; ++l)
        states[l] = state[l];
}

/** followSideBySide() over any number of tracks, four at a time; step gets the track's index. */
template <typename Value, typename Step>
void followInGroups (Value* const* values, Value* states, int numTracks, int numSamples, const Step& step) noexcept
{
    for (int first = 0; first < numTracks; first += 4)
    {
        const auto inGroup = [&step, first] (int lane, Value state, Value value) { return step (first + lane, state, value); };

        switch (juce::jmin (4, numTracks - first))
        {
            case 1:  followSideBySide<1> (values + first, states + first, numSamples, inGroup); break;
            case 2:  followSideBySide<2> (values + first, states + first, numSamples, inGroup); break;
            case 3:  followSideBySide<3> (values + first, states + first, numSamples, inGroup); break;
            default: followSideBySide<4> (values + first, states + first, numSamples, inGroup); break;
        }
    }
}
