#pragma once

#include <measure/TrackSummary.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** One mic of a session, split into what it carries: its own talker, the other talkers' bleed
    and the room noise, with the sample ranges of its own talker's turns.
*/
struct MicComponents
{
    juce::String name;
    juce::AudioBuffer<float> direct, bleed, noise;
    std::vector<juce::Range<int>> ownTurns;
    double sampleRate = 48000.0;

    int getNumSamples() const noexcept    { return direct.getNumSamples(); }

    /** The mic's signal as recorded: the sum of the three components. */
    juce::AudioBuffer<float> makeMix() const;
};

/** Energies of the components before and after a gain, the sums the figures come from. They
    add up across mics for the total.
*/
struct ComponentEnergies
{
    double directIn = 0.0, directOut = 0.0;
    double bleedIn = 0.0, bleedOut = 0.0;
    double onsetIn = 0.0, onsetOut = 0.0;

    /** Own-talker energy over the samples where two or more talkers' turns overlap. */
    double overlapDirectIn = 0.0, overlapDirectOut = 0.0;

    /** Samples inside the own talker's turns, and how many of them had the mic open. */
    double turnSamples = 0.0, turnSamplesOpen = 0.0;

    ComponentEnergies& operator+= (const ComponentEnergies&) noexcept;
};

/** The figures of the quality report, in dB. */
struct QualityFigures
{
    /** Bleed energy in over bleed energy after the gain: higher is better. */
    double bleedReductionDb = 0.0;

    /** Own-talker energy after the gain over before: 0 is best. */
    double directKeptDb = 0.0;

    /** The same over the first 30 ms of each of the own talker's turns: 0 is best. */
    double onsetKeptDb = 0.0;

    /** Signal-to-bleed ratio after the gain minus before. */
    double signalToBleedImprovementDb = 0.0;

    /** How much of the own talker's turns the mic was open (gain within 6 dB of unity), in %. */
    double ownTurnsOpenPercent = 100.0;

    /** Direct kept over only the samples where two or more talkers' turns overlap, where a gate
        that gives the floor to one talker cuts the other; empty when no direct sound falls in
        them (a session without overlaps).
    */
    std::optional<double> directKeptInOverlapsDb;
};


/** How long a turn's onset counts, in seconds. */
inline constexpr double onsetSeconds = 0.030;

/** The sample ranges where two or more talkers' turns overlap, in order. Each talker's own
    turns are merged first, so a talker never overlaps themselves; turns that only meet do not
    overlap.
*/
std::vector<juce::Range<int>> findOverlaps (const std::vector<MicComponents>& mics);

/** Sums the energies of a mic's components before and after a per-sample gain (one value per
    sample, the same on every channel), the direct sound's also over the overlaps given (from
    findOverlaps).
*/
ComponentEnergies measureEnergies (const MicComponents& mic, const std::vector<float>& gain,
                                   const std::vector<juce::Range<int>>& overlaps = {});

/** Turns energies into the report's figures. */
QualityFigures computeFigures (const ComponentEnergies&) noexcept;

/** How long a frame of the noise-pumping measure is, in seconds, and the frame-to-frame change in
    level that counts as a jump, in dB.
*/
inline constexpr double noiseFrameSeconds = 0.020, noiseJumpDb = 6.0;

/** How much the noise of a session's mix pumps under a set of gains: closed mics that jump open
    for a moment between another talker's syllables bring their hiss, hum and room tone up and
    down with them.
*/
struct NoisePumping
{
    /** Frame-to-frame jumps of more than noiseJumpDb in the level of the mics' noise through
        their gains, summed as in a mix, between two frames that are both inside a turn.
    */
    int jumps = 0;

    /** Minutes of frames inside any talker's turn. */
    double speechMinutes = 0.0;

    bool hasSpeech() const noexcept    { return speechMinutes > 0.0; }

    /** Jumps per minute of speech; 0 for a session without speech. */
    double getJumpsPerMinute() const noexcept    { return hasSpeech() ? jumps / speechMinutes : 0.0; }
};

/** Sums the noise components of all mics through their per-sample gains (channel by channel, a
    mono mic into every channel of the mix), levels the sum in frames of noiseFrameSeconds (RMS,
    whole frames only) and counts the jumps between consecutive frames that both lie wholly
    inside a turn of any talker.
*/
NoisePumping measureNoisePumping (const std::vector<MicComponents>& mics, const std::vector<std::vector<float>>& gains);

/** 10 log10 of a ratio of energies, with silence on either side held at -300 / +300 dB. */
double energyRatioDb (double numerator, double denominator) noexcept;
