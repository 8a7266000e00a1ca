#pragma once

#include "GatedLoudness.h"
#include "TruePeakMax.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

/** What a LoudnessMeter measured over everything it was given. */
struct LoudnessMeasures
{
    /** Gated integrated loudness in LUFS; empty when the gate left nothing (silence, or less
        than one 400 ms block of audio): there is no integrated loudness then.
    */
    std::optional<double> integratedLufs;

    /** Loudness range in LU; empty when there is no integrated loudness. */
    std::optional<double> rangeLu;

    /** The largest true peak over the channels in dBTP, as libebur128 reads it (4x oversampled
        below 96 kHz, 2x below 192 kHz, the samples themselves from 192 kHz); -inf for silence.
    */
    double truePeakDbtp = -std::numeric_limits<double>::infinity();

    /** The largest sample magnitude over the channels in dBFS; -inf for silence. */
    double samplePeakDbfs = -std::numeric_limits<double>::infinity();
};

/**
    Integrated loudness, loudness range, true peak and sample peak of a mono or stereo signal,
    as libebur128 measures them (K-weighting, 400 ms blocks, absolute and relative gates), to the
    last bit: GatedLoudness and TruePeakMax reproduce its arithmetic, where it only matters.

    It keeps a histogram of block loudness rather than every block, so its memory does not grow
    with the length of what it measures (the integrated loudness is then exact to a few
    hundredths of a LU).

    A mono signal is measured as one channel by default, as BS.1770 sums channels: a mono file
    reads 3 LU below the same audio as a two-channel file with it in both channels. Players put a
    mono file on both speakers, where it sounds as loud as that stereo file, which is why mono
    podcasts aim 3 LU lower (-19 LUFS mono for -16 stereo). MonoWeighting::bothSpeakers counts a
    mono channel twice instead, so a mono mix can be held to a stereo target.
*/
class LoudnessMeter
{
public:
    /** How a mono signal is weighted. */
    enum class MonoWeighting
    {
        oneChannel,     /**< one channel, weight 1: what BS.1770 and libebur128 read for a mono file */
        bothSpeakers    /**< counted twice: the loudness of the file played on two speakers */
    };

    /** What a meter reads. */
    enum class Reading
    {
        everything,       /**< integrated loudness, loudness range, true and sample peaks */
        loudnessOnly      /**< integrated loudness alone (no range, no peaks): a quarter of the work */
    };

    /** A meter for 1 or 2 channels at this rate. Throws std::invalid_argument for other channel
        counts or a rate outside 8 to 768 kHz (libebur128's range).
    */
    LoudnessMeter (int numChannels, double sampleRate, MonoWeighting mono = MonoWeighting::oneChannel,
                   Reading reading = Reading::everything);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** Adds numSamples frames of interleaved samples (numChannels per frame). */
    void addInterleaved (const float* samples, int numSamples);

    /** Adds numSamples samples of each channel, one pointer per channel. */
    void addPlanar (const float* const* channels, int numSamples);

    /** Everything measured so far. */
    LoudnessMeasures getMeasures() const;

    int getNumChannels() const noexcept   { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    int numChannels;
    double sampleRate;
    Reading reading;
    std::optional<GatedLoudness> loudness;
    std::optional<TruePeakMax> truePeak;   // where the peaks are read
    std::vector<float> interleaved;
};

/** A level in dB of a linear magnitude; -inf for 0. */
double decibelsOf (double magnitude) noexcept;
