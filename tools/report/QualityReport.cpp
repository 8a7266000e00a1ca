/*
 * Scores ways of gating each mic of a session against one another. buildQualityReport derives four
 * reference gains per mic (unity, a noise gate tuned by tuneNoiseGate, the oracle gate and the
 * ideal frame gate), then appends the renders' own gains. It hands each set to measureMethod,
 * which measures every mic's energies and folds them into per-mic and total figures plus the noise
 * pumping of the set. formatQualityReport turns the finished report into two markdown tables and
 * explanatory lines. Mic order is shared throughout: micNames, gateSettings, each method's perMic
 * and each gains vector follow the mics' order.
 */
#include "QualityReport.h"

#include <cmath>

MethodFigures measureMethod (const juce::String& method, const std::vector<MicComponents>& mics,
                             const std::vector<std::vector<float>>& gains)
{
    // gains[m] is the per-sample gain applied to mics[m], so both vectors need one entry per mic
    // in the same order.
    jassert (mics.size() == gains.size());

    MethodFigures figures;
    figures.method = method;
    ComponentEnergies total;
    // The overlaps are found once for the whole session and shared by every mic's measurement.
    const auto overlaps = findOverlaps (mics);

    for (size_t m = 0; m < mics.size(); ++m)
    {
        const auto energies = measureEnergies (mics[m], gains[m], overlaps);
        figures.perMic.push_back (computeFigures (energies));
        // The total figures come from the energies summed over all mics, not from averaging the
        // per-mic figures, so mics with more energy weigh more.
        total += energies;
    }

    figures.total = computeFigures (total);
    figures.noisePumping = measureNoisePumping (mics, gains);
    return figures;
}

NoiseGateSettings tuneNoiseGate (const MicComponents& mic, const juce::AudioBuffer<float>& mix)
{
    // A candidate counts only if its kept figures are at or above these values, that is, it loses
    // at most 1 dB of direct signal and 3 dB of onset.
    constexpr double allowedDirectLossDb = -1.0, allowedOnsetLossDb = -3.0;
    NoiseGateSettings best;
    best.thresholdDb = -70.0f;
    // Starts far below any reachable improvement, so the first candidate within the loss limits is
    // taken.
    auto bestImprovement = -1.0e9;

    // 61 thresholds from -70 to -10 dB inclusive, each measured with otherwise default settings.
    for (int thresholdDb = -70; thresholdDb <= -10; ++thresholdDb)
    {
        NoiseGateSettings candidate;
        candidate.thresholdDb = (float) thresholdDb;
        const auto figures = computeFigures (measureEnergies (mic, computeNoiseGateGain (mix, mic.sampleRate, candidate)));

        // The strict comparison keeps the lower threshold on ties; if no candidate meets the
        // limits, best stays at -70 dB with the default settings.
        if (figures.directKeptDb >= allowedDirectLossDb && figures.onsetKeptDb >= allowedOnsetLossDb
            && figures.signalToBleedImprovementDb > bestImprovement)
        {
            bestImprovement = figures.signalToBleedImprovementDb;
            best = candidate;
        }
    }

    return best;
}

QualityReport buildQualityReport (const std::vector<MicComponents>& mics, const std::vector<RenderedGains>& renders)
{
    QualityReport report;
    std::vector<std::vector<float>> unity, gate, oracle, idealFrames;

    // Seconds are computed with the first mic's sample rate; the mics read by readDemoSession all
    // share it.
    for (const auto& overlap : findOverlaps (mics))
        report.overlapSeconds += overlap.getLength() / mics.front().sampleRate;

    for (const auto& mic : mics)
    {
        report.micNames.add (mic.name);
        const auto mix = mic.makeMix();
        // Each mic's noise gate is tuned on its own mix, and the chosen floorGain is reused by the
        // oracle and ideal frame gates, so all three close to the same level.
        const auto settings = tuneNoiseGate (mic, mix);
        report.gateSettings.push_back (settings);

        // Unity gain over the mic's length: the no-processing baseline.
        unity.emplace_back ((size_t) mic.getNumSamples(), 1.0f);
        gate.push_back (computeNoiseGateGain (mix, mic.sampleRate, settings));
        oracle.push_back (computeOracleGateGain (mic.getNumSamples(), mic.ownTurns, mic.sampleRate, settings.floorGain));
        idealFrames.push_back (computeIdealFrameGateGain (mic.direct, mic.bleed, mic.sampleRate, settings.floorGain));
    }

    // The reference methods come first in this fixed order, then the renders in the order given;
    // formatQualityReport lists the methods in this same order.
    report.methods.push_back (measureMethod ("no processing", mics, unity));
    report.methods.push_back (measureMethod ("noise gate", mics, gate));
    report.methods.push_back (measureMethod ("oracle gate", mics, oracle));
    report.methods.push_back (measureMethod ("ideal frame gate", mics, idealFrames));

    for (const auto& render : renders)
        report.methods.push_back (measureMethod (render.method, mics, render.gains));

    return report;
}

namespace
{
    juce::String decibels (double value)
    {
        // energyRatioDb's limits: one side was silent.
        if (std::abs (value) >= 300.0)
            return value > 0.0 ? "+inf" : "-inf";

        // Values within 0.05 of zero print as "+0.0" rather than "-0.0"; others get one decimal
        // and a plus sign when positive, so 2.34 gives "+2.3" and -1.26 gives "-1.3".
        return (value > -0.05 ? "+" : "") + juce::String (std::abs (value) < 0.05 ? 0.0 : value, 1);
    }

    juce::String row (const juce::StringArray& cells)
    {
        return "| " + cells.joinIntoString (" | ") + " |\n";
    }
}

juce::String formatQualityReport (const QualityReport& report)
{
    juce::String text;
    text << row ({ "method", "mic", "bleed reduction (dB)", "direct kept (dB)", "onset kept (dB)", "signal-to-bleed improvement (dB)",
                   "own turns open (%)", "direct kept in overlaps (dB)" });
    text << row ({ "---", "---", "---:", "---:", "---:", "---:", "---:", "---:" });

    for (const auto& method : report.methods)
    {
        // Runs one past the last mic, so each method's rows end with its total row.
        for (size_t m = 0; m <= method.perMic.size(); ++m)
        {
            const auto isTotal = m == method.perMic.size();
            const auto& f = isTotal ? method.total : method.perMic[m];
            // micNames is indexed by the same position as perMic; the open share prints as a
            // rounded whole percent.
            text << row ({ method.method, isTotal ? juce::String ("**total**") : report.micNames[(int) m],
                           decibels (f.bleedReductionDb), decibels (f.directKeptDb),
                           decibels (f.onsetKeptDb), decibels (f.signalToBleedImprovementDb),
                           juce::String (juce::roundToInt (f.ownTurnsOpenPercent)),
                           f.directKeptInOverlapsDb ? decibels (*f.directKeptInOverlapsDb) : juce::String ("n/a") });
        }
    }

    text << "\n";
    text << row ({ "method", "noise jumps / min" });
    text << row ({ "---", "---:" });

    // n/a where the pumping measure found no speech to count over.
    for (const auto& method : report.methods)
        text << row ({ method.method, method.noisePumping.hasSpeech() ? juce::String (method.noisePumping.getJumpsPerMinute(), 1)
                                                                        : juce::String ("n/a") });

    juce::StringArray thresholds;

    // The tuned thresholds are whole decibels, so they print with no decimals.
    for (size_t m = 0; m < report.gateSettings.size(); ++m)
        thresholds.add (report.micNames[(int) m] + " " + juce::String (report.gateSettings[m].thresholdDb, 0) + " dB");

    // The speech minutes shown are the first method's, or 0 when there are no methods.
    text << "\nnoise gate: sample-peak key, 1 ms attack, 100 ms hold, 200 ms release, closed = silent; threshold per mic ("
         << thresholds.joinIntoString (", ")
         << ") = the best signal-to-bleed improvement that keeps the direct signal within 1 dB and the onsets within 3 dB,"
         << " searched from -70 to -10 dB in 1 dB steps.\n"
         << "oracle gate: unity during the mic's own talker's turns, silent otherwise, 5 ms smoothing.\n"
         << "ideal frame gate: unity in every 10 ms frame where the mic's own talker is louder than its bleed, silent otherwise,"
         << " 5 ms smoothing.\n"
         << "onset: the first 30 ms of each of the mic's own talker's turns.\n"
         << "own turns open: the share of the own talker's turns with the mic's gain within 6 dB of unity.\n"
         << "direct kept in overlaps: direct kept over only the samples where two or more talkers' turns overlap ("
         << juce::String (report.overlapSeconds, 1) << " s here; n/a where no direct sound falls in them).\n"
         << "noise jumps / min: the mics' noise through their gains, summed as in a mix and levelled in 20 ms frames;"
         << " jumps of more than 6 dB from one frame to the next, both inside a turn, per minute of such frames ("
         << juce::String (report.methods.empty() ? 0.0 : report.methods.front().noisePumping.speechMinutes, 1) << " min here).\n";
    return text;
}
