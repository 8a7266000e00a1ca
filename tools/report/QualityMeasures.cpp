/*
 * Computes the quality report's measures from mics split into direct, bleed and noise with known
 * turns. findOverlaps finds where turns of different talkers overlap. measureEnergies sums each
 * component's energy before and after a per-sample gain, over the whole mic, over turn onsets and
 * over those overlaps; the sums add across mics and computeFigures turns them into dB through
 * energyRatioDb. measureNoisePumping mixes all mics' noise through their gains and counts level
 * jumps during speech.
 */
#include "QualityMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

juce::AudioBuffer<float> MicComponents::makeMix() const
{
    // A bleed or noise buffer with fewer channels repeats its last channel into the rest, and only
    // the shorter of the two lengths is added.
    juce::AudioBuffer<float> mix (direct);

    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
    {
        mix.addFrom (ch, 0, bleed, juce::jmin (ch, bleed.getNumChannels() - 1), 0, juce::jmin (mix.getNumSamples(), bleed.getNumSamples()));
        mix.addFrom (ch, 0, noise, juce::jmin (ch, noise.getNumChannels() - 1), 0, juce::jmin (mix.getNumSamples(), noise.getNumSamples()));
    }

    return mix;
}

ComponentEnergies& ComponentEnergies::operator+= (const ComponentEnergies& other) noexcept
{
    // Plain sums, so figures over several mics come from total energies: a loud mic weighs more
    // than a quiet one, unlike an average of each mic's dB.
    directIn += other.directIn;
    directOut += other.directOut;
    bleedIn += other.bleedIn;
    bleedOut += other.bleedOut;
    onsetIn += other.onsetIn;
    onsetOut += other.onsetOut;
    overlapDirectIn += other.overlapDirectIn;
    overlapDirectOut += other.overlapDirectOut;
    turnSamples += other.turnSamples;
    turnSamplesOpen += other.turnSamplesOpen;
    return *this;
}

namespace
{
    /** Energy of a buffer over a range of samples, before and after the gain. */
    void addEnergies (const juce::AudioBuffer<float>& audio, const std::vector<float>& gain,
                      int start, int end, double& in, double& out)
    {
        // Both ends are clamped to what the buffer and the gain cover. The sums are added to,
        // never reset, so callers can accumulate over many ranges; every channel takes the same
        // gain value at a sample.
        end = juce::jmin (end, audio.getNumSamples(), (int) gain.size());

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);

            for (int i = juce::jmax (0, start); i < end; ++i)
            {
                const auto x = (double) samples[i];
                const auto y = x * (double) gain[(size_t) i];
                in += x * x;
                out += y * y;
            }
        }
    }
}

std::vector<juce::Range<int>> findOverlaps (const std::vector<MicComponents>& mics)
{
    // +1 where a talker starts talking, -1 where they stop; at the same sample the stops sort first.
    std::vector<std::pair<int, int>> changes;

    for (const auto& mic : mics)
    {
        // A sorted copy, so each talker's turns merge in one pass: turns that overlap or just meet
        // join, and empty turns are dropped.
        auto turns = mic.ownTurns;
        std::sort (turns.begin(), turns.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        juce::Range<int> merged;

        for (const auto& turn : turns)
        {
            if (turn.isEmpty())
                continue;

            if (! merged.isEmpty() && turn.getStart() <= merged.getEnd())
            {
                merged = merged.getUnionWith (turn);
                continue;
            }

            if (! merged.isEmpty())
                changes.insert (changes.end(), { { merged.getStart(), 1 }, { merged.getEnd(), -1 } });

            merged = turn;
        }

        if (! merged.isEmpty())
            changes.insert (changes.end(), { { merged.getStart(), 1 }, { merged.getEnd(), -1 } });
    }

    std::sort (changes.begin(), changes.end());
    std::vector<juce::Range<int>> overlaps;
    int talking = 0, start = 0;

    for (const auto& [position, change] : changes)
    {
        const auto before = talking;
        talking += change;

        // An overlap opens when the count reaches two and closes when it drops below two; position
        // > start drops empty ones. Example: A 0–100, B 50–150 and C 80–120 give counts 1, 2 at
        // 50, 3, 2, then 1 at 120, so there is one overlap, [50, 120).
        if (before < 2 && talking >= 2)
            start = position;
        else if (before >= 2 && talking < 2 && position > start)
            overlaps.push_back ({ start, position });
    }

    return overlaps;
}

ComponentEnergies measureEnergies (const MicComponents& mic, const std::vector<float>& gain,
                                   const std::vector<juce::Range<int>>& overlaps)
{
    ComponentEnergies energies;
    const auto length = mic.getNumSamples();
    addEnergies (mic.direct, gain, 0, length, energies.directIn, energies.directOut);
    addEnergies (mic.bleed, gain, 0, length, energies.bleedIn, energies.bleedOut);

    // At 48 kHz a 30 ms onset is 1440 samples; a shorter turn counts whole.
    const auto onsetLength = juce::roundToInt (onsetSeconds * mic.sampleRate);

    for (const auto& turn : mic.ownTurns)
    {
        addEnergies (mic.direct, gain, turn.getStart(), juce::jmin (turn.getEnd(), turn.getStart() + onsetLength),
                     energies.onsetIn, energies.onsetOut);

        // Samples are counted only where both the mic and the gain have them, and a sample counts
        // as open at openGain or above.
        for (auto i = juce::jmax (0, turn.getStart()); i < juce::jmin (turn.getEnd(), length, (int) gain.size()); ++i)
        {
            energies.turnSamples += 1.0;
            energies.turnSamplesOpen += gain[(size_t) i] >= openGain ? 1.0 : 0.0;
        }
    }

    for (const auto& overlap : overlaps)
        addEnergies (mic.direct, gain, overlap.getStart(), overlap.getEnd(), energies.overlapDirectIn, energies.overlapDirectOut);

    return energies;
}

double energyRatioDb (double numerator, double denominator) noexcept
{
    // Both sides silent means nothing changed, so 0 dB; one silent side gives the limit, and any
    // other ratio is clamped to ±300 dB. Example: 1.0 over 0.01 gives 20 dB.
    if (numerator <= 0.0 && denominator <= 0.0)
        return 0.0;

    if (numerator <= 0.0)
        return -300.0;

    if (denominator <= 0.0)
        return 300.0;

    return juce::jlimit (-300.0, 300.0, 10.0 * std::log10 (numerator / denominator));
}

QualityFigures computeFigures (const ComponentEnergies& e) noexcept
{
    QualityFigures figures;
    // Bleed puts in over out, so a cut comes out positive, while the kept figures put out over in.
    // With no side silent, the improvement equals directKept plus bleedReduction: -1 dB kept and a
    // 20 dB cut give 19 dB.
    figures.bleedReductionDb = energyRatioDb (e.bleedIn, e.bleedOut);
    figures.directKeptDb = energyRatioDb (e.directOut, e.directIn);
    figures.onsetKeptDb = energyRatioDb (e.onsetOut, e.onsetIn);
    figures.signalToBleedImprovementDb = energyRatioDb (e.directOut, e.bleedOut) - energyRatioDb (e.directIn, e.bleedIn);
    figures.ownTurnsOpenPercent = e.turnSamples > 0.0 ? 100.0 * e.turnSamplesOpen / e.turnSamples : 100.0;

    // Left empty when no direct energy falls in any overlap.
    if (e.overlapDirectIn > 0.0)
        figures.directKeptInOverlapsDb = energyRatioDb (e.overlapDirectOut, e.overlapDirectIn);

    return figures;
}

namespace
{
    /** Per frame of frameLength, whether every one of its samples lies inside a turn of any mic's talker. */
    std::vector<bool> findSpeechFrames (const std::vector<MicComponents>& mics, int numFrames, int frameLength)
    {
        const auto length = numFrames * frameLength;
        // A difference array: summing it up to a sample gives the number of turns that cover that
        // sample.
        std::vector<int> insideTurn ((size_t) length + 1, 0);   // +1 at a turn's start, -1 at its end

        for (const auto& mic : mics)
        {
            for (const auto& turn : mic.ownTurns)
            {
                // Turns are clamped to the frames measured, so anything past the last whole frame
                // is ignored.
                const auto start = juce::jlimit (0, length, turn.getStart()), end = juce::jlimit (0, length, turn.getEnd());

                if (start < end)
                {
                    ++insideTurn[(size_t) start];
                    --insideTurn[(size_t) end];
                }
            }
        }

        std::vector<bool> speech ((size_t) numFrames, true);
        int turnsOpen = 0;

        for (int i = 0; i < length; ++i)
        {
            turnsOpen += insideTurn[(size_t) i];

            // A single uncovered sample takes its whole frame out of speech.
            if (turnsOpen <= 0)
                speech[(size_t) (i / frameLength)] = false;
        }

        return speech;
    }
}

NoisePumping measureNoisePumping (const std::vector<MicComponents>& mics, const std::vector<std::vector<float>>& gains)
{
    jassert (mics.size() == gains.size());
    NoisePumping pumping;

    if (mics.empty())
        return pumping;

    // The common length is the shortest of the noise buffers and gains, and the mix has as many
    // channels as the widest mic.
    auto length = std::numeric_limits<int>::max();
    auto numChannels = 1;

    for (size_t m = 0; m < mics.size(); ++m)
    {
        length = juce::jmin (length, mics[m].noise.getNumSamples(), (int) gains[m].size());
        numChannels = juce::jmax (numChannels, mics[m].noise.getNumChannels());
    }

    // Frames follow the first mic's rate, 960 samples at 48 kHz, and a partial last frame is
    // dropped.
    const auto frameLength = juce::jmax (1, juce::roundToInt (noiseFrameSeconds * mics.front().sampleRate));
    const auto numFrames = length / frameLength;
    const auto speech = findSpeechFrames (mics, numFrames, frameLength);
    // Each mix channel's source on every mic: a mono mic feeds them all.
    std::vector<std::vector<const float*>> noiseOf ((size_t) numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        for (const auto& mic : mics)
            noiseOf[(size_t) ch].push_back (mic.noise.getReadPointer (juce::jmin (ch, mic.noise.getNumChannels() - 1)));

    auto previousLevelDb = 0.0;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        double energy = 0.0;

        for (const auto& sources : noiseOf)
        {
            for (int i = frame * frameLength; i < (frame + 1) * frameLength; ++i)
            {
                double sample = 0.0;

                // The mics are summed sample by sample through their gains before squaring, so
                // noise that adds or cancels between mics counts as it would in the mix.
                for (size_t m = 0; m < mics.size(); ++m)
                    sample += (double) sources[m][i] * (double) gains[m][(size_t) i];

                energy += sample * sample;
            }
        }

        // A silent frame (every mic shut) sits at -200 dB: silence to hiss is a jump too.
        const auto levelDb = 10.0 * std::log10 (juce::jmax (1.0e-20, energy / (frameLength * numChannels)));

        if (speech[(size_t) frame])
        {
            // Each speech frame adds its length: 960 samples at 48 kHz is 0.02 s, which is 1/3000
            // of a minute.
            pumping.speechMinutes += frameLength / mics.front().sampleRate / 60.0;

            // A jump counts only between two speech frames, but previousLevelDb follows every
            // frame. Example: -60 then -52 dB differ by 8 dB, which is more than noiseJumpDb, so
            // it counts.
            if (frame > 0 && speech[(size_t) frame - 1] && std::abs (levelDb - previousLevelDb) > noiseJumpDb)
                ++pumping.jumps;
        }

        previousLevelDb = levelDb;
    }

    return pumping;
}
