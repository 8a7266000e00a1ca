#pragma once

#include "LoudnessMeter.h"
#include "MixStreams.h"
#include "PeakCompressor.h"
#include "TruePeakLimiter.h"

#include <functional>
#include <optional>

/** What the mix should reach. */
struct LoudnessTarget
{
    /** Integrated loudness in LUFS, -40 to -5: -16 for a stereo podcast, -19 mono, -23 broadcast. */
    double targetLufs = -16.0;

    /** The highest true peak in dBTP, at most 0. */
    double ceilingDbtp = -1.0;

    /** How a mono mix's loudness is read (see LoudnessMeter). */
    LoudnessMeter::MonoWeighting mono = LoudnessMeter::MonoWeighting::oneChannel;

    /** How long before a peak the compressor's gain starts to come down, in ms: the longer, the
        less what it takes off a peak moves the noise under that peak from one moment to the next.
    */
    double compressorAttackMs = PeakCompressor::Settings().attackMs;

    /** One line on what is wrong with these values, or ok. */
    juce::Result check() const;
};

/** What a normalisation did. */
struct NormalisationResult
{
    LoudnessMeasures before;          /**< the mix as it came */
    LoudnessMeasures after;           /**< the mix as written */
    double gainDb = 0.0;              /**< the static gain applied before the compressor and the limiter */
    double limiterMaxReductionDb = 0.0;

    /** The compressor's threshold in dBFS where the mix was compressed before the limiter; empty
        where it was not (its peaks were low enough for the limiter alone). */
    std::optional<double> compressorThresholdDb;
    double compressorMaxReductionDb = 0.0;   /**< the compressor's largest reduction; 0 where it did not run */
    int passes = 0;                   /**< passes over the source, the measuring one included */

    /** Whether the written mix is within LoudnessNormaliser::tolerance of the target. */
    bool reachedTarget = false;

    /** Whether the gain stopped short of the target because the peaks would have had to come down
        further than LoudnessNormaliser allows (see maxLimitingDb and maxPeakReductionDb). */
    bool peakReductionExhausted = false;

    /** Whether the limiter had to take off more than LoudnessNormaliser::heavyLimitingDb, after
        what the compressor took: the target is too loud for this material at this ceiling. */
    bool limitedHeavily = false;
};

/**
    Brings a mix to a loudness target under a true-peak ceiling, in passes over a MixSource.

    Pass 1 measures the mix as it comes. The static gain is then the target minus that loudness;
    pass 2 applies it, limits the true peak (TruePeakLimiter) and writes to the sink while measuring
    what it writes. The limiter takes some loudness off where it acts; when the written mix ends
    more than `tolerance` from the target, the gain is corrected and the mix written again (the
    sink begins anew), up to maxWritePasses times. The correction divides what is missing by how
    much the loudness rose per dB of gain between the last two passes, so that it converges in a
    pass or two even where the limiter works hard. Limiting does not grow without end: once the
    limiter takes off more than maxLimitingDb the mix is left as it is, short of the target, and
    the result says so.

    Speech often peaks 20 dB over its loudness, and a loud target would then have the limiter take
    off 6 dB or more, which sounds squashed. Where the gain would have the limiter take off more
    than limiterShareDb, a PeakCompressor after the gain (4:1, soft knee, a few ms of look-ahead,
    150 ms release) takes the peaks down first: in every pass its threshold is set from the
    measured peaks and that pass's gain, so that the loudest peak leaves about limiterShareDb for
    the limiter; it stays at least minThresholdOverTargetDb above the target loudness, so that it
    only ever touches peaks. The loudness the compression takes is made up by the same correcting
    passes. Where the limiter alone does, nothing is compressed and the mix is as it always was.
    Compression does not grow without end either: the gain is raised no further than where the
    loudest peak would stand maxPeakReductionDb over the limiter's ceiling.

    A mix without integrated loudness (silent, or shorter than one 400 ms block) is not normalised:
    normalise() fails and writes nothing, rather than raising silence by an unbounded gain.
*/
class LoudnessNormaliser
{
public:
    /** How far from the target the written mix may end before another pass, in LU. */
    static constexpr double tolerance = 0.3;

    /** Limiter reduction above which the result counts as heavily limited, in dB. */
    static constexpr double heavyLimitingDb = 3.0;

    /** Limiter reduction beyond which the gain is not raised further, in dB. */
    static constexpr double maxLimitingDb = 12.0;

    /** The limiter reduction, in dB, that the compressor leaves to the limiter on the loudest peak;
        also the predicted limiter reduction above which the mix is compressed. */
    static constexpr double limiterShareDb = 2.5;

    /** Where the mix is compressed, the most the compressor and the limiter together take off
        its loudest peak, in dB: the gain is raised no further. */
    static constexpr double maxPeakReductionDb = 20.0;

    /** The compressor's threshold is at least this far over the target loudness, in dB. */
    static constexpr double minThresholdOverTargetDb = 8.0;

    /** The compressor's ratio and knee width (dB). */
    static constexpr double compressionRatio = 4.0;
    static constexpr double compressionKneeDb = 6.0;

    /** Writing passes at most (the measuring pass not counted). */
    static constexpr int maxWritePasses = 4;

    /** Samples per block read from the source. */
    static constexpr int blockSize = 4096;

    explicit LoudnessNormaliser (LoudnessTarget target, TruePeakLimiter::Settings limiter = {});

    /** Called after each pass with its number (from 1); for a progress display. */
    std::function<void (int pass)> onPassFinished;

    /** Measures source, then writes it normalised and limited to sink. On failure (an unreadable
        source, a failed write, a mix without integrated loudness) it returns one line saying why;
        the sink may then hold an unfinished mix, which the caller discards.
    */
    juce::Result normalise (MixSource& source, MixSink& sink, NormalisationResult& result) const;

    /** The same for a mix already measured as it was made (before: what measure() would give),
        which skips the measuring pass.
    */
    juce::Result normalise (MixSource& source, MixSink& sink, const LoudnessMeasures& before, NormalisationResult& result) const;

    /** Only the measuring pass: what normalise() calls "before". */
    static juce::Result measure (MixSource& source, LoudnessMeter::MonoWeighting mono, LoudnessMeasures& measures);

private:
    LoudnessTarget target;
    TruePeakLimiter::Settings limiterSettings;

    /** The compressor for a mix measured as before and raised by gainDb, or nothing where the
        limiter alone stays within limiterShareDb. */
    std::optional<PeakCompressor::Settings> compressionFor (const LoudnessMeasures& before, double gainDb) const;

    juce::Result writePass (MixSource& source, MixSink& sink, double gainDb, const std::optional<PeakCompressor::Settings>& compression,
                            NormalisationResult& result) const;
};
