/*
 * Reads a file's loudness independently of the tool by running ffmpeg with its ebur128 filter and
 * true-peak metering on. The integrated loudness comes from the final summary. The true peak is
 * the highest of the per-frame, per-channel metadata values. findOnPath locates a program by
 * searching the folders on PATH in order.
 */
#include "FfmpegLoudness.h"

#include <publish/LoudnessMeter.h>

juce::File findOnPath (const juce::String& program)
{
    // PATH is split on ':' only, and the first folder holding a file of that name wins.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program); candidate.existsAsFile())
            return candidate;

    // An empty File, whose existsAsFile is false, is what callers test for to skip.
    return {};
}

FfmpegReading readWithFfmpeg (const juce::File& ffmpeg, const juce::File& file)
{
    FfmpegReading reading;
    juce::ChildProcess process;

    // The summary rounds the true peak to 0.1 dB: the frames' metadata give it to 0.001 (linear).
    if (! process.start (juce::StringArray { ffmpeg.getFullPathName(), "-nostats", "-hide_banner", "-i", file.getFullPathName(),
                                             "-af", "ebur128=peak=true:metadata=1,ametadata=mode=print", "-f", "null", "-" },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return reading;

    reading.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    double truePeak = 0.0;
    int numPeaks = 0;

    for (const auto& line : juce::StringArray::fromLines (reading.output))
        if (line.contains ("lavfi.r128.true_peaks_ch"))
        {
            // These metadata values are linear, so the largest one is kept and converted to dBTP
            // once with decibelsOf.
            truePeak = juce::jmax (truePeak, line.fromLastOccurrenceOf ("=", false, false).getDoubleValue());
            ++numPeaks;
        }

    // The summary comes last: "I: -16.0 LUFS".
    const auto integrated = reading.output.fromLastOccurrenceOf ("Summary:", false, false).fromFirstOccurrenceOf ("I:", false, false).trimStart();

    // A reading counts only if ffmpeg exited with 0, the summary had an I: value and at least one
    // peak line was seen.
    reading.ran = process.getExitCode() == 0 && integrated.isNotEmpty() && numPeaks > 0;
    reading.integratedLufs = integrated.getDoubleValue();
    reading.truePeakDbtp = decibelsOf (truePeak);
    reading.output = reading.output.fromLastOccurrenceOf ("Summary:", true, false);   // what a failure shows
    return reading;
}
