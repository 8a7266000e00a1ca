#pragma once

#include <vector>

/**
    The largest true peak of a signal exactly as libebur128 reads it (its 49-tap Hann-windowed
    sinc at 4x below 96 kHz and 2x below 192 kHz, the samples alone from there, and never less than
    the largest sample), at a fraction of libebur128's cost.

    libebur128 interpolates every sample, where only the largest point matters. A point is a sum
    of the last few samples times the taps, so it is at most the largest of those samples times
    the largest absolute sum of any point's taps: while that bound stays at or under the peak
    found so far, the points are not computed. Where it does not, they are computed as libebur128
    computes them (the same taps, added in the same order in double, rounded to float), so the
    peak is the same number to the last bit.
*/
class TruePeakMax
{
public:
    /** For 1 or more channels at this rate (taken to the whole Hz, as libebur128 takes it). */
    TruePeakMax (int numChannels, double sampleRate);

    /** Adds the next numSamples samples of one channel, stride apart (the channel count for
        interleaved frames).
    */
    void add (int channel, const float* samples, int numSamples, int stride = 1) noexcept;

    /** The largest true peak over every channel so far, as a magnitude (0 for silence). */
    double getPeak() const noexcept    { return peak; }

private:
    /** The points of libebur128's interpolation, a polyphase filter: point f's taps weigh the
        samples delays[f][t] back from the newest. */
    struct Point
    {
        std::vector<double> taps;
        std::vector<int> delays;
    };

    struct Channel
    {
        std::vector<float> history;   // the last `reach` samples, each written twice so they are contiguous
        int position = 0;
        int samplesSinceLoud = 0;     // how many of the newest samples are at most quietLimit
    };

    std::vector<Point> points;
    int reach = 1;                    // samples a point weighs
    double largestTapSum = 0.0;
    std::vector<Channel> channels;
    double peak = 0.0;
    double quietLimit = 0.0;          // a sample above this may lift a point over the peak

    void addEach (Channel& channel, const float* samples, int numSamples, int stride) noexcept;
    void raisePeakTo (double magnitude) noexcept;
};
