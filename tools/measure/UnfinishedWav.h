#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

/**
    A WAV file whose recording never finished: its RIFF or data size is 0 (the placeholder a
    recorder writes first) or points past the end of the file. JUCE's reader then finds no audio
    or runs past the end; read through repairedStream(), the file shows the sizes it would have
    had, its audio running to the end of the file in whole sample frames. Nothing else about it
    changes.
*/
class UnfinishedWav
{
public:
    /** Looks at the header of the file open in stream (from its start, which it goes back to).
        Anything but an unfinished RIFF WAV with a data chunk gives an UnfinishedWav that needs no
        repair: it is read as it is.
    */
    static UnfinishedWav inspect (juce::InputStream& stream);

    /** Whether the file's sizes need mending. */
    bool needsRepair() const noexcept    { return ! patches.empty(); }

    /** What was wrong, for a warning: "its RIFF and data sizes are 0". */
    const juce::String& describeFault() const noexcept    { return fault; }

    /** The stream as it reads with the sizes mended. */
    std::unique_ptr<juce::InputStream> repairedStream (std::unique_ptr<juce::InputStream> stream) const;

private:
    /** Where in the file a 32-bit little-endian size goes, and the size it reads as. */
    std::vector<std::pair<juce::int64, juce::uint32>> patches;
    juce::String fault;
};
