#pragma once

#include <juce_core/juce_core.h>

/** What ffmpeg's ebur128 filter reads for a file: integrated loudness and true peak. */
struct FfmpegReading
{
    bool ran = false;
    double integratedLufs = 0.0, truePeakDbtp = 0.0;
    juce::String output;
};

/** The program's file on PATH, or a file that does not exist. */
juce::File findOnPath (const juce::String& program);

/** Runs ffmpeg's ebur128 filter (true peak on) over a file: an independent reading of the loudness. */
FfmpegReading readWithFfmpeg (const juce::File& ffmpeg, const juce::File& file);
