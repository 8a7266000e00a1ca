#pragma once

#include "SessionAnalysis.h"

#include <functional>

/**
    The first pass of --auto and --analyze: streams every track once, block by block, into
    frame levels (memory stays the same whatever the session's length) and analyses them, then
    reads a few stretches again in which each mic's loudest bleed's talker leads, to time that
    bleed. Stops with the read error or when stopRequested() says so.
*/
juce::Result analyseSession (SessionInputs& inputs, int blockSize, SessionAnalysis& analysis,
                             const std::function<void (double)>& progress,
                             const std::function<juce::String()>& stopRequested);
