/*
 * Finds WAV files whose RIFF or data size is 0 or runs past the end of the file, and works out the
 * sizes they would have had. repairedStream() wraps the file's stream so that those four-byte
 * fields read as the new values, while every other byte and every position passes through
 * unchanged. inspect() walks the header once and then returns the stream to where the caller left
 * it. The list of patches it builds is the only state PatchedStream is given.
 */
#include "UnfinishedWav.h"

namespace
{
    bool isChunk (const char* id, const char* name) noexcept
    {
        return std::memcmp (id, name, 4) == 0;
    }

    /** Passes a stream through with a few 32-bit sizes read as other values. */
    class PatchedStream final : public juce::InputStream
    {
    public:
        PatchedStream (std::unique_ptr<juce::InputStream> sourceToUse, std::vector<std::pair<juce::int64, juce::uint32>> patchesToApply)
            : source (std::move (sourceToUse)), patches (std::move (patchesToApply)) {}

        juce::int64 getTotalLength() override    { return source->getTotalLength(); }
        bool isExhausted() override               { return source->isExhausted(); }
        juce::int64 getPosition() override        { return source->getPosition(); }
        bool setPosition (juce::int64 position) override    { return source->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            // Patches are placed by absolute file offset. For a patch at offset 4, a read that
            // starts at 2 and gets 10 bytes overwrites bytes[2..5], least significant byte first.
            // A read that covers only part of a field gets only those bytes.
            const auto start = source->getPosition();
            const auto got = source->read (destination, maxBytes);
            auto* bytes = static_cast<juce::uint8*> (destination);

            for (const auto& [offset, value] : patches)
                for (int i = 0; i < 4; ++i)
                    if (const auto at = offset + i - start; at >= 0 && at < got)
                        bytes[at] = (juce::uint8) (value >> (8 * i));

            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        std::vector<std::pair<juce::int64, juce::uint32>> patches;
    };
}

UnfinishedWav UnfinishedWav::inspect (juce::InputStream& stream)
{
    UnfinishedWav wav;
    const auto origin = stream.getPosition();
    const auto total = stream.getTotalLength();
    char id[4];

    // Reads from offset 0, wherever the stream was. A file shorter than 12 bytes, or one that is
    // not RIFF/WAVE, is returned with no patches.
    const auto isRiffWave = total >= 12 && stream.setPosition (0) && stream.read (id, 4) == 4 && isChunk (id, "RIFF");
    const auto riffSize = isRiffWave ? (juce::int64) (juce::uint32) stream.readInt() : 0;

    if (! isRiffWave || stream.read (id, 4) != 4 || ! isChunk (id, "WAVE"))
    {
        stream.setPosition (origin);
        return wav;
    }

    // Walk the chunks by their own sizes, whatever the RIFF size says, to the data chunk.
    juce::int64 position = 12, dataStart = -1, dataSize = 0;
    int blockAlign = 0;

    // Stops at the first data chunk, or when the next chunk header no longer fits in the file.
    while (position + 8 <= total && stream.setPosition (position) && stream.read (id, 4) == 4)
    {
        const auto size = (juce::int64) (juce::uint32) stream.readInt();

        if (isChunk (id, "data"))
        {
            dataStart = position + 8;
            dataSize = size;
            break;
        }

        // blockAlign sits 12 bytes into the fmt body, after the format tag, channel count, sample
        // rate and byte rate.
        if (isChunk (id, "fmt ") && size >= 16 && stream.setPosition (position + 8 + 12))
            blockAlign = (int) (juce::uint16) stream.readShort();

        // Chunks are padded to an even length: a chunk of size 5 moves the walk on by 14 bytes.
        position += 8 + size + (size & 1);
    }

    stream.setPosition (origin);

    // The RIFF size counts the bytes after its own 8-byte header, hence the + 8.
    const auto riffUnfinished = riffSize == 0 || riffSize + 8 > total;
    const auto dataUnfinished = dataSize == 0 || dataStart + dataSize > total;

    // Without a data chunk nothing is patched, even when the RIFF size is wrong.
    if (dataStart < 0 || (! riffUnfinished && ! dataUnfinished))
        return wav;

    juce::StringArray faults;

    if (riffUnfinished)
    {
        // Making the RIFF size total - 8 makes the RIFF chunk end exactly at the end of the file.
        wav.patches.emplace_back (4, (juce::uint32) (total - 8));
        faults.add (riffSize == 0 ? "its RIFF size is 0" : "its RIFF size points past the end of the file");
    }

    if (dataUnfinished)
    {
        // For example, data starting at byte 44 of a 1,000,047-byte file with blockAlign 4 has
        // 1,000,003 bytes left, trimmed to 1,000,000. The size field is the four bytes just before
        // dataStart.
        auto size = total - dataStart;

        if (blockAlign > 0)
            size -= size % blockAlign;   // whole sample frames only

        wav.patches.emplace_back (dataStart - 4, (juce::uint32) juce::jmin (size, (juce::int64) 0xffffffff));
        faults.add (dataSize == 0 ? "its data size is 0" : "its data size points past the end of the file");
    }

    // When both sizes are wrong this gives, for example, "its RIFF size is 0 and its data size is
    // 0".
    wav.fault = faults.joinIntoString (" and ");
    return wav;
}

std::unique_ptr<juce::InputStream> UnfinishedWav::repairedStream (std::unique_ptr<juce::InputStream> stream) const
{
    // When nothing needs mending, the caller's stream is handed back itself, not wrapped.
    if (! needsRepair())
        return stream;

    return std::make_unique<PatchedStream> (std::move (stream), patches);
}
