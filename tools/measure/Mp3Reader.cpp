/*
 * Presents an MP3 file as a JUCE reader of float samples, decoded with FFmpeg. Decoder owns
 * FFmpeg's contexts for one pass from the start of the file. The reader keeps the last decoded
 * frame in pending, with nextSample as the file position of its first unread sample. open()
 * decodes the whole file once to count samples and find damage, then restarts. readSamples() takes
 * frames in order and restarts whenever a read asks for an earlier position.
 */
#include "Mp3Reader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

/** One pass of FFmpeg's demuxer and MP3 decoder over the file. */
struct Mp3Reader::Decoder
{
    // Frees what open() allocated, in reverse order; open() can stop partway, leaving later
    // pointers null.
    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }

    /** Opens the file; why it cannot be decoded, or nothing. */
    juce::String open (const juce::File& file)
    {
        av_log_set_level (AV_LOG_QUIET);   // its complaints become one line of ours

        if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0
            || avformat_find_stream_info (format, nullptr) < 0)
            return "not an MP3 file that can be decoded";

        // Only a best audio stream that holds MP3 is taken, so an .mp3 file carrying another codec
        // is refused.
        stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

        if (stream < 0 || format->streams[stream]->codecpar->codec_id != AV_CODEC_ID_MP3)
            return "not an MP3 file (it holds no MP3 audio)";

        // The floating-point decoder: no rounding to 16 bits on the way.
        const auto* mp3 = avcodec_find_decoder_by_name ("mp3float");
        codec = avcodec_alloc_context3 (mp3);
        packet = av_packet_alloc();
        frame = av_frame_alloc();

        if (mp3 == nullptr || codec == nullptr || packet == nullptr || frame == nullptr
            || avcodec_parameters_to_context (codec, format->streams[stream]->codecpar) < 0
            || avcodec_open2 (codec, mp3, nullptr) < 0)
            return "its MP3 decoder cannot be opened";

        return {};
    }

    /** The next decoded frame into frame: its sample count, 0 at the end, -1 on an error. */
    int next()
    {
        // Asks the decoder for a frame first. EAGAIN means it needs input, so a packet is read and
        // sent and the loop asks again. Frames with no samples are passed over.
        for (;;)
        {
            const auto received = avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                if (frame->nb_samples > 0)
                    return frame->nb_samples;

                continue;
            }

            if (received == AVERROR_EOF)
                return 0;

            // After the flush the decoder should not want input again; EAGAIN then ends the pass
            // as an error instead of looping.
            if (received != AVERROR (EAGAIN) || drained)
                return -1;

            const auto read = av_read_frame (format, packet);

            if (read == AVERROR_EOF)
            {
                drained = true;
                avcodec_send_packet (codec, nullptr);   // gives out what the decoder holds
                continue;
            }

            if (read < 0)
                return -1;

            // Packets of other streams are dropped unsent and count as success.
            const auto sent = packet->stream_index == stream ? avcodec_send_packet (codec, packet) : 0;
            av_packet_unref (packet);

            if (sent < 0)
                return -1;
        }
    }

    int channels() const noexcept    { return codec->ch_layout.nb_channels; }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false;
    bool failed = false;
};

bool Mp3Reader::isAvailable() noexcept
{
    return true;
}

bool Mp3Reader::isMp3File (const juce::File& file)
{
    return file.hasFileExtension ("mp3");
}

// No input stream goes to the base class because the decoder opens the file by its path.
Mp3Reader::Mp3Reader (const juce::File& fileToRead)
    : juce::AudioFormatReader (nullptr, "MP3 file"), file (fileToRead)
{
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

Mp3Reader::~Mp3Reader() = default;

// Starts a fresh Decoder from the file's start with nothing pending, and returns its message,
// which is empty on success.
juce::String Mp3Reader::restart()
{
    decoder = std::make_unique<Decoder>();
    nextSample = 0;
    pendingOffset = pendingCount = 0;
    return decoder->open (file);
}

juce::Result Mp3Reader::open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto fail = [&file] (const juce::String& why) { return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + why); };
    std::unique_ptr<Mp3Reader> mp3 (new Mp3Reader (file));

    if (const auto why = mp3->restart(); why.isNotEmpty())
        return fail (why);

    mp3->sampleRate = mp3->decoder->codec->sample_rate;
    mp3->numChannels = (unsigned int) mp3->decoder->channels();

    if (mp3->numChannels < 1 || mp3->numChannels > 2 || mp3->sampleRate <= 0.0)
        return fail ("not an MP3 file that can be decoded");

    // Decoded once through: its exact length, and any damage found now rather than mid-render.
    juce::int64 length = 0;

    // The sum of each frame's sample count is the decoded length. The loop stops at the end or on
    // an error, and decoder->failed tells the two apart.
    while (mp3->decodeNext())
        length += mp3->pendingCount;

    if (mp3->decoder->failed)
        return fail ("the MP3 cannot be decoded (damaged after " + juce::String ((double) length / mp3->sampleRate, 1) + " s)");

    mp3->lengthInSamples = length;

    // The counting pass left the decoder at the end, so reads must begin again from the first
    // sample.
    if (const auto why = mp3->restart(); why.isNotEmpty())
        return fail (why);

    reader = std::move (mp3);
    return juce::Result::ok();
}

bool Mp3Reader::decodeNext()
{
    const auto count = decoder->next();

    if (count <= 0)
    {
        decoder->failed = count < 0;
        return false;
    }

    const auto* frame = decoder->frame;
    const auto format = (AVSampleFormat) frame->format;

    // Every frame must keep the channel count found at open and be 32-bit float, planar or
    // interleaved; anything else fails the pass.
    if (frame->ch_layout.nb_channels != (int) numChannels || (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT))
    {
        decoder->failed = true;
        return false;
    }

    // Moves the position past what was left unread of the previous frame, so nextSample names the
    // new frame's first sample. Example: a 1152-sample frame read to offset 1000 adds 152 to the
    // 1000 already counted.
    nextSample += pendingCount - pendingOffset;
    pending.setSize ((int) numChannels, count, false, false, true);

    for (int ch = 0; ch < (int) numChannels; ++ch)
    {
        auto* destination = pending.getWritePointer (ch);

        if (format == AV_SAMPLE_FMT_FLTP)
        {
            juce::FloatVectorOperations::copy (destination, reinterpret_cast<const float*> (frame->extended_data[ch]), count);
        }
        else
        {
            const auto* interleaved = reinterpret_cast<const float*> (frame->extended_data[0]);

            for (int i = 0; i < count; ++i)
                destination[i] = interleaved[i * (int) numChannels + ch];
        }
    }

    pendingOffset = 0;
    pendingCount = count;
    return true;
}

bool Mp3Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile, int numSamples)
{
    // The JUCE helper zeroes the part of the request past lengthInSamples and shortens numSamples
    // to what the file holds.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    // The decoder only moves forward, so an earlier start means decoding again from the beginning.
    if (startSampleInFile < nextSample && restart().isNotEmpty())
        return false;

    while (numSamples > 0)
    {
        const auto available = nextSample + (pendingCount - pendingOffset);

        // The start lies past the pending frame, so frames are decoded and passed over; the end or
        // an error here fails the read.
        if (startSampleInFile >= available)
        {
            if (! decodeNext())
                return false;

            continue;
        }

        // Samples before the read's start are passed over.
        const auto skip = (int) (startSampleInFile - nextSample);
        pendingOffset += skip;
        nextSample += skip;

        // Example: with nextSample 1152 and a 1152-sample frame pending from offset 0, a read from
        // 2000 skips 848 and can take at most 304 samples before the next frame.
        const auto count = juce::jmin (numSamples, pendingCount - pendingOffset);

        // Destination channels beyond the file's are left untouched; the int pointers hold floats
        // because usesFloatingPointData is set.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr && ch < (int) numChannels)
                juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer,
                                                   pending.getReadPointer (ch, pendingOffset), count);

        pendingOffset += count;
        nextSample += count;
        startSampleInFile += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }

    return true;
}
