#pragma once

#include "SessionAnalysis.h"

#include <functional>

/**
    The first pass of --auto and --analyze: streams every track once, block by block, into
    frame levels, full-band and in the speech band (memory stays the same whatever the session's
    length), analyses them and learns from the speech band who talks (TalkerModel), then
    reads a few stretches again in which each mic's loudest bleed's talker leads, to time that
    bleed. Stops with the read error or when stopRequested() says so.
*/
juce::Result analyseSession (SessionInputs& inputs, int blockSize, SessionAnalysis& analysis,
                             const std::function<void (double)>& progress,
                             const std::function<juce::String()>& stopRequested);
