/*
 * Writes the gains CSV. open() creates the file through a 64 KiB buffered stream, refuses a file
 * that is not open and empty, and writes a header with a level and a gain column per track.
 * addRow() then appends one row per frame, and finish() flushes and reports whether the stream
 * stayed healthy. Each row's time is the row counter times the frame length, so rows must arrive
 * in frame order from frame zero.
 */
#include "GainCsv.h"

#include "StagedFiles.h"

#include <measure/GainFrames.h>

namespace
{
    /** A CSV field as RFC 4180 writes it: quoted (its quotes doubled) where it holds a comma, a
        quote or a line break, as it is otherwise.
    */
    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }
}

juce::Result GainCsvWriter::open (const juce::File& fileToWrite, const juce::StringArray& trackNames)
{
    file = fileToWrite;
    numTracks = trackNames.size();
    stream = std::make_unique<juce::FileOutputStream> (file, 1 << 16);

    if (! isOpenAndEmpty (*stream))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::String header ("time_s");

    for (const auto& name : trackNames)
        header << "," << csvField (name + "_level_db") << "," << csvField (name + "_gain_db");

    *stream << header << "\n";
    return juce::Result::ok();
}

bool GainCsvWriter::addRow (const float* levels, const float* gains)
{
    juce::String line (juce::String ((double) row++ * frameSeconds, 3));

    for (int t = 0; t < numTracks; ++t)
        line << "," << juce::String (amplitudeToDecibels (levels[t]), 2) << "," << juce::String (amplitudeToDecibels (gains[t]), 2);

    line << "\n";
    // Both flags false write the text as it is, not as UTF-16, and a null line ending leaves line
    // breaks unconverted; the status check also catches an earlier failed write.
    return stream->writeText (line, false, false, nullptr) && stream->getStatus().wasOk();
}

juce::Result GainCsvWriter::finish()
{
    stream->flush();
    const auto ok = stream->getStatus().wasOk();
    stream.reset();

    return ok ? juce::Result::ok()
              : juce::Result::fail ("cannot write " + file.getFullPathName() + ": the disk may be full or the file too large");
}
