#pragma once

#include "QualityMeasures.h"
#include "ReferenceGates.h"

#include <juce_core/juce_core.h>

/** The figures of one way of processing the session, per mic and over all mics, and how much
    the noise of its mix pumps (a figure of the whole session).
*/
struct MethodFigures
{
    juce::String method;
    std::vector<QualityFigures> perMic;
    QualityFigures total;
    NoisePumping noisePumping;
};

/** The quality report: the methods side by side, and how the noise gate was tuned. */
struct QualityReport
{
    juce::StringArray micNames;
    std::vector<MethodFigures> methods;
    std::vector<NoiseGateSettings> gateSettings;

    /** How long two or more talkers' turns overlap in the session, in seconds. */
    double overlapSeconds = 0.0;
};

/** The figures of a set of per-mic gains. */
MethodFigures measureMethod (const juce::String& method, const std::vector<MicComponents>& mics,
                             const std::vector<std::vector<float>>& gains);

/** The noise gate tuned for one mic: of the thresholds from -70 to -10 dB in 1 dB steps, the one
    with the best signal-to-bleed improvement among those that keep the direct signal within
    1 dB and the onsets within 3 dB, as a user tuning by ear would (the lowest threshold if
    none does).
*/
NoiseGateSettings tuneNoiseGate (const MicComponents& mic, const juce::AudioBuffer<float>& mix);

/** One render of the session to report on: its name in the table and the gain it applied to each mic. */
struct RenderedGains
{
    juce::String method;
    std::vector<std::vector<float>> gains;
};

/** Builds the report from the session and the renders' gains, after the reference methods (no
    processing, the tuned noise gate, the oracle gate and the ideal frame gate).
*/
QualityReport buildQualityReport (const std::vector<MicComponents>& mics, const std::vector<RenderedGains>& renders);

/** The report as markdown: the per-mic table (direct kept in overlaps "n/a" where no direct sound
    falls in them), the noise jumps per minute of speech of each method, and lines on the
    reference gates and the measures.
*/
juce::String formatQualityReport (const QualityReport&);
