/*
 * Encodes float blocks into a constant-bit-rate MP3 file through LAME, with a title tag and a
 * LAME/Info frame. begin() checks the channels, rate and bit rate, configures LAME, replaces the
 * file and writes the ID3v2 tag; write() encodes blocks into a growing byte buffer and appends
 * them; finish() flushes LAME, appends the ID3v1 tag, seeks back to overwrite the first frame with
 * the Info frame and closes everything. The failed flag is shared by all three: once set, write()
 * and finish() refuse to go on.
 */
#include "Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <vector>

namespace
{
    // Bit rates in kb/s for MPEG-1 and for MPEG-2/2.5, and every sample rate an MP3 may have;
    // lookups compare exactly, so 44100.0 matches and 44099.9 does not.
    constexpr int mpeg1BitRates[] { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    constexpr int mpeg2BitRates[] { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    constexpr double sampleRates[] { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };

    /** MPEG-1 (32 kHz and up) takes other bit rates than MPEG-2 and 2.5 (below). */
    bool isMpeg1 (double sampleRate) noexcept    { return sampleRate >= 32000.0; }

    template <typename Table>
    bool contains (const Table& table, int value) noexcept
    {
        return std::find (std::begin (table), std::end (table), value) != std::end (table);
    }

    /** Whether a text is plain ASCII, which every ID3 reader reads alike (ID3v1 too). */
    bool isAscii (const juce::String& text)
    {
        // The string is iterated by code point, so any character above 0x7f, however it is stored,
        // counts as non-ASCII.
        for (auto c : text)
            if (c > 0x7f)
                return false;

        return true;
    }
}

struct Mp3Encoder::Lame
{
    // lame_init() can return null; begin() checks flags before using it, and the destructor closes
    // only a real handle.
    Lame() : flags (lame_init()) {}
    ~Lame() { if (flags != nullptr) lame_close (flags); }

    lame_t flags;
};

bool Mp3Encoder::isSampleRateAllowed (double sampleRate) noexcept
{
    return std::find (std::begin (sampleRates), std::end (sampleRates), sampleRate) != std::end (sampleRates);
}

bool Mp3Encoder::isBitRateAllowed (int kbps, double sampleRate) noexcept
{
    return isMpeg1 (sampleRate) ? contains (mpeg1BitRates, kbps) : contains (mpeg2BitRates, kbps);
}

bool Mp3Encoder::isAnyMp3BitRate (int kbps) noexcept
{
    return contains (mpeg1BitRates, kbps) || contains (mpeg2BitRates, kbps);
}

int Mp3Encoder::defaultBitRate (int channels, double sampleRate) noexcept
{
    if (channels == 1)
        return 128;

    return isMpeg1 (sampleRate) ? 192 : 160;
}

Mp3Encoder::Mp3Encoder() = default;
Mp3Encoder::~Mp3Encoder() = default;

juce::Result Mp3Encoder::begin (const juce::File& fileToWrite, int channels, double sampleRate, int kbps, const juce::String& title)
{
    file = fileToWrite;
    numChannels = channels;
    // Starting as failed keeps write() and finish() refusing until begin() reaches its end;
    // earlier output and LAME state are dropped first.
    failed = true;
    stream.reset();
    lame = std::make_unique<Lame>();

    const auto fail = [this] (const juce::String& why) { return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + why); };

    if (lame->flags == nullptr || channels < 1 || channels > 2 || ! isSampleRateAllowed (sampleRate) || ! isBitRateAllowed (kbps, sampleRate))
        return fail ("an MP3 of " + juce::String (channels) + " channels at " + juce::String (sampleRate, 0) + " Hz and "
                     + juce::String (kbps) + " kb/s cannot be made");

    auto* flags = lame->flags;
    // The same input and output rate keeps LAME from resampling.
    lame_set_in_samplerate (flags, (int) sampleRate);
    lame_set_out_samplerate (flags, (int) sampleRate);
    lame_set_num_channels (flags, channels);
    lame_set_mode (flags, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR (flags, vbr_off);
    lame_set_brate (flags, kbps);
    lame_set_quality (flags, 2);         // LAME's "high quality" search
    lame_set_bWriteVbrTag (flags, 1);    // the Info tag: delay and padding, for exact decoding
    lame_set_write_id3tag_automatic (flags, 0);
    id3tag_init (flags);

    if (title.isNotEmpty())
    {
        if (isAscii (title))
        {
            id3tag_set_title (flags, title.toRawUTF8());
        }
        else
        {
            // A non-ASCII title goes in as a null-terminated UTF-16 string. Code points above
            // 0xffff become surrogate pairs: for 0x1F600, 0x1F600 - 0x10000 is 0xF600, giving
            // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            std::vector<unsigned short> utf16 { 0xfeff };   // ID3v2 wants the byte-order mark

            for (auto c : title)
            {
                if (c > 0xffff)
                {
                    utf16.push_back ((unsigned short) (0xd800 + ((c - 0x10000) >> 10)));
                    utf16.push_back ((unsigned short) (0xdc00 + ((c - 0x10000) & 0x3ff)));
                }
                else
                {
                    utf16.push_back ((unsigned short) c);
                }
            }

            utf16.push_back (0);
            // Only the ID3v2 tag is written for such a title.
            id3tag_v2_only (flags);
            id3tag_set_textinfo_utf16 (flags, "TIT2", utf16.data());
        }
    }

    if (lame_init_params (flags) < 0)
        return fail ("LAME refused its settings");

    // A JUCE FileOutputStream on an existing file appends to it, so the old file is deleted first
    // to start from empty.
    if (file.exists() && ! file.deleteFile())
        return fail ("the file cannot be replaced");

    stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return fail ("the file cannot be created");

    bufferSize = 16384;
    buffer.malloc (bufferSize);

    // The ID3v2 tag goes first; the Info frame after it is rewritten once the length is known.
    const auto tagSize = lame_get_id3v2_tag (flags, buffer, bufferSize);
    // A tag larger than the buffer is treated as a failure, so writeOut() writes nothing and
    // begin() fails.
    failed = tagSize > bufferSize;

    if (! writeOut (tagSize))
        return fail ("the file cannot be written");

    // The first audio frame starts right after the ID3v2 tag; finish() seeks back here to
    // overwrite it with the finished Info frame.
    firstFramePosition = (juce::int64) tagSize;
    return juce::Result::ok();
}

bool Mp3Encoder::writeOut (size_t numBytes)
{
    // A failure sticks: later calls keep returning false even when they write nothing.
    if (numBytes > 0 && ! stream->write (buffer, numBytes))
        failed = true;

    return ! failed;
}

bool Mp3Encoder::write (const float* const* channels, int numSamples)
{
    if (failed || stream == nullptr)
        return false;

    // LAME's worst case: 1.25 bytes per sample and 7200 more.
    const auto needed = (size_t) numSamples * 5 / 4 + 7200;

    // The buffer only grows: 1024 samples need 1280 + 7200 = 8480 bytes and fit in the 16384 from
    // begin(), while 8192 need 17440 and reallocate it.
    if (needed > bufferSize)
    {
        bufferSize = needed;
        buffer.malloc (bufferSize);
    }

    // A mono file passes channel 0 as both inputs.
    const auto encoded = lame_encode_buffer_ieee_float (lame->flags, channels[0], channels[numChannels > 1 ? 1 : 0], numSamples,
                                                        buffer, (int) bufferSize);

    if (encoded < 0)
    {
        failed = true;
        return false;
    }

    return writeOut ((size_t) encoded);
}

juce::Result Mp3Encoder::finish()
{
    const auto fail = [this] { return juce::Result::fail ("cannot write " + file.getFullPathName() + ": writing failed (is the disk full?)"); };

    if (failed || stream == nullptr)
        return fail();

    // LAME holds samples back between calls; the flush encodes them into the last frames.
    const auto flushed = lame_encode_flush (lame->flags, buffer, (int) bufferSize);

    if (flushed < 0 || ! writeOut ((size_t) flushed))
        return fail();

    const auto v1Size = lame_get_id3v1_tag (lame->flags, buffer, bufferSize);

    if (v1Size > bufferSize || ! writeOut (v1Size))
        return fail();

    const auto infoSize = lame_get_lametag_frame (lame->flags, buffer, bufferSize);

    // The Info frame now carries the real length, delay and padding, and it replaces the first
    // frame written at firstFramePosition.
    if (infoSize > bufferSize || ! stream->setPosition (firstFramePosition) || ! writeOut (infoSize))
        return fail();

    stream->flush();
    const auto ok = stream->getStatus().wasOk();
    // Closing the stream and freeing LAME here makes a second finish() fail, since stream is then
    // null.
    stream.reset();
    lame.reset();
    return ok ? juce::Result::ok() : fail();
}
