#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>
#include <memory>

class SessionInputs;
class SessionRender;
class StagedFiles;
struct RenderOptions;
struct RenderPlan;
struct SessionAnalysis;

/**
    What hestrel-render does with loudness, behind one seam: each talker's speech loudness
    (--analyze, --balance), the balance gains of the mix (--balance), and the mix brought to its
    loudness target under the true-peak ceiling with its account, mix-loudness.json (--loudness).

    A build without libebur128 (the Windows build) links another unit for it, whose
    isAvailable() is false: there --analyze prints no speech loudness, and --balance and
    --loudness, which the command line refuses already, fail with one line.
*/
class LoudnessStage
{
public:
    /** Measures the inputs for these options; stopRequested() gives a reason to stop, or nothing. */
    LoudnessStage (const RenderOptions& options, SessionInputs& inputs, std::function<juce::String()> stopRequested);
    ~LoudnessStage();

    /** Whether this build measures loudness. */
    static bool isAvailable() noexcept;

    /** Whether loudness is measured at this rate: libebur128 takes 8 to 768 kHz. */
    static bool canMeasureAt (double sampleRate) noexcept    { return sampleRate >= 8000.0 && sampleRate <= 768000.0; }

    /** --loudness with an .mp3 mix: whether MP3 holds the session's rate and the bit rate asked
        for (or the default) at it; one line if not.
    */
    juce::Result checkMixFormat (const RenderPlan& plan, double sampleRate) const;

    /** --analyze: each talker's speech loudness in one more pass over the inputs, as text to
        follow each track's line (", speech loudness -23.1 LUFS"); none where it is not measured.
    */
    juce::Result describeTalkerLoudness (const SessionAnalysis& analysis, juce::StringArray& perTrack);

    /** --balance: each track's gain in the mix, from its talker's speech loudness (one more pass
        over the inputs), printed one line per track and handed to the render.
    */
    juce::Result balance (const SessionAnalysis& analysis, SessionRender& render, std::ostream& out);

    /** --loudness: the mix measured while the render writes it (beside it, on another core). */
    void measureMixWhileRendered (SessionRender& render, int numChannels);

    /** --loudness: the rendered intermediate mix brought to the target into the mix's staged
        file, and mix-loudness.json staged; one line on failure, naming the targets.
    */
    juce::Result publish (const RenderPlan& plan, const juce::File& intermediate, StagedFiles& staged);

    /** --loudness: where the published mix went, its loudness before and after, and a warning
        where the limiter worked hard or the target was out of reach.
    */
    void summarise (const RenderPlan& plan, std::ostream& out, std::ostream& err) const;

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (LoudnessStage)
};
