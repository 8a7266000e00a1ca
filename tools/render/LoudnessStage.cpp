#include "LoudnessStage.h"

#include "MixPublishing.h"
#include "RenderOptions.h"
#include "RenderPlan.h"
#include "SessionRender.h"
#include "SpeechLevelTracker.h"
#include "StagedFiles.h"
#include "TalkerLoudness.h"

#include <measure/DecibelText.h>
#include <measure/GainFrames.h>
#include <publish/BackgroundLoudnessMeter.h>
#include <publish/MixFileWriter.h>
#include <publish/MixLoudnessSummary.h>
#include <publish/TalkerTrim.h>

#if HESTREL_MP3
 #include <publish/Mp3Encoder.h>
#endif

#include <HestrelIdentity.h>

#include <algorithm>
#include <cmath>
#include <ostream>

struct LoudnessStage::State
{
    const RenderOptions& options;
    SessionInputs& inputs;
    std::function<juce::String()> stopRequested;

    std::vector<double> mixGainsDb;                    // --balance: each track's gain in the mix
    std::unique_ptr<BackgroundLoudnessMeter> mixMeter;  // --loudness: the mix as the render writes it
    std::unique_ptr<BackgroundLoudnessMeter> unleveledMixMeter;   // --level: the mix as the balance alone makes it
    std::optional<LoudnessMeasures> beforeLeveling;
    NormalisationResult published;
    Mp3Publishing mp3;

    /** --level: who talks where, kept to trim the talkers once published, and what the trims did. */
    struct Trimming
    {
        std::optional<SpeechLeveler> leveler;
        juce::int64 samplesPerPoint = 1;
        std::vector<std::optional<double>> heldDb;   // per track: how far the balance held its talker back; empty where not balanced
        std::vector<double> trimsDb;                 // what each talker was trimmed by
        std::optional<double> apartLu;               // how far apart the talkers stayed, as last measured
        int publishes = 0;                           // how many times the mix was published again to trim them
    };

    Trimming trimming;

    /** --level trims the peakier talkers up to the others, so the compressor takes more off
        their peaks (8 to 11 dB), and a reduction that comes down in 5 ms pulls the noise under the
        peak down with it within one 20 ms frame, a jump. Over 10 ms it is shared between two
        frames more often; longer attacks cost loudness that the gain and the trims make up by
        compressing harder still (at 20 and 40 ms, more jumps on two test sessions, not fewer).
    */
    static constexpr double leveledCompressorAttackMs = 10.0;

    LoudnessTarget target() const
    {
        LoudnessTarget target;
        target.targetLufs = options.loudnessLufs.value_or (target.targetLufs);
        target.ceilingDbtp = options.truePeakDbtp;

        if (options.level)
            target.compressorAttackMs = leveledCompressorAttackMs;

        return target;
    }

    /** --level, once published: the compressor and the limiter take more off a peakier talker's
        speech, and a talker's speech reaches the mix through more mics than their own, which
        leaves the talkers apart again. Each balanced talker is measured in the published mix over
        the points in which they alone talk, and stands where that puts them less what the balance
        held them under the others; where one stands more than talkerTrimToleranceLu from the
        mean, each is trimmed by what they missed where they talk, and the mix published again
        (at most maxTalkerTrimRounds times).
    */
    juce::Result trimTalkers (MixToPublish& mix, const LoudnessTarget& target);

    /** Each talker's speech loudness, in one more pass over the inputs as recorded; alsoMeasure
        sees the blocks of that pass too.
    */
    juce::Result measureTalkers (const SessionAnalysis& analysis, std::vector<std::optional<double>>& loudness,
                                const std::function<void (const TrackBlocks&, int)>& alsoMeasure = {})
    {
        return measureTalkerLoudness (inputs, analysis, 4096, loudness, stopRequested, alsoMeasure);
    }
};

namespace
{
    /** Points of the leveler's gain: 10 frames (100 ms) each, more for sessions so long that
        there would be more than this many, so that its memory has a bound.
    */
    constexpr juce::int64 maxLevelerPoints = 1 << 15;

    /** How far a talker may stand from the talkers' mean level in the published mix before they
        are trimmed (LU), how many times the mix is published again at most to trim them, and the
        largest trim (dB).
    */
    constexpr double talkerTrimToleranceLu = 0.25;
    constexpr int maxTalkerTrimRounds = 3;
    constexpr double maxTalkerTrimDb = 3.0;

    /** Leveled, every talker is to reach one level: a talker comes up as long as their mic's
        noise floor stays this far under the loudest talker's speech loudness (see MixBalance).
    */
    constexpr double leveledNoiseUnderSpeechDb = 20.0;

    /** Leveled, a track may be raised further than the balance's noise bound allows, and its
        raised noise then stands above the others': stepped in and out wherever its mic opens
        and closes, it pumps. What lies above that bound is given only inside its talker's
        turns, where their mic stays open, and comes in and goes out over this long (seconds),
        a few dB a frame at most, however far it is.
    */
    constexpr double noiseAboveBoundRampSeconds = 0.3;

    /** Frames at most this close to a mic's own quiet level are its pauses, not speech (dB). */
    constexpr float speechAboveQuietDb = 10.0f;

    /** The talkers who --auto decides from all mics, where the decision runs: one learnt mic per
        track that takes part (as AutoMixStage decides).
    */
    const TalkerModel* decidingTalkers (const SessionAnalysis& analysis, bool autoMix, int numTracks)
    {
        const auto& talkers = analysis.talkers;
        return autoMix && talkers.isUsable() && talkers.getNumMics() == juce::jmin (numTracks, registrySlotCount) ? &talkers : nullptr;
    }

    /** The gain per point (dB) with what lies above boundDb scaled by how far inside its
        talker's turns the point lies (0 to 1, TalkerTurns::insideTurns()).
    */
    std::vector<float> holdAboveBoundInsideTurns (std::vector<float> gainsDb, double boundDb, const std::vector<float>& inside)
    {
        for (size_t p = 0; p < gainsDb.size() && p < inside.size(); ++p)
            if (gainsDb[p] > boundDb)
                gainsDb[p] = (float) (boundDb + inside[p] * (gainsDb[p] - boundDb));

        return gainsDb;
    }

    /** "; leveled -3.1 to +4.2 dB while its talker talks", "; its talker keeps one level" where the
        leveling stays within 0.1 dB, or "; not leveled (no speech of its own)".
    */
    juce::String describeLeveling (const std::vector<float>& gainsDb)
    {
        if (gainsDb.empty())
            return "; not leveled (no speech of its own)";

        // Rounded as printed, and -0.0 printed as 0.
        const auto tenths = [] (float db) { return std::round (db * 10.0f) / 10.0f + 0.0f; };
        const auto [lowest, highest] = std::minmax_element (gainsDb.begin(), gainsDb.end());

        if (tenths (*lowest) == 0.0f && tenths (*highest) == 0.0f)
            return "; its talker keeps one level: not leveled";

        return "; leveled " + formatSignedDecibels (tenths (*lowest), "dB") + " to " + formatSignedDecibels (tenths (*highest), "dB")
             + " while its talker talks";
    }
}

LoudnessStage::LoudnessStage (const RenderOptions& options, SessionInputs& inputs, std::function<juce::String()> stopRequested)
    : state (std::make_unique<State> (State { options, inputs, std::move (stopRequested), {}, {}, {}, {}, {}, {}, {} }))
{
}

LoudnessStage::~LoudnessStage() = default;

bool LoudnessStage::isAvailable() noexcept
{
    return true;
}

juce::Result LoudnessStage::checkMixFormat (const RenderPlan& plan, double sampleRate) const
{
   #if HESTREL_MP3
    if (! MixFileWriter::isMp3Name (plan.mix.getFileName()))
        return juce::Result::ok();

    if (! Mp3Encoder::isSampleRateAllowed (sampleRate))
        return juce::Result::fail ("an MP3 mix is at 8, 11.025, 12, 16, 22.05, 24, 32, 44.1 or 48 kHz: the session is at "
                                   + juce::String (sampleRate, 0) + " Hz (write a .wav or .flac mix)");

    const auto kbps = state->options.mp3BitRate > 0 ? state->options.mp3BitRate : Mp3Encoder::defaultBitRate (plan.mixChannels, sampleRate);

    if (! Mp3Encoder::isBitRateAllowed (kbps, sampleRate))
        return juce::Result::fail ("an MP3 at " + juce::String (sampleRate, 0) + " Hz cannot have " + juce::String (kbps) + " kb/s (MP3 allows "
                                   + (sampleRate >= 32000.0 ? "32 to 320" : "8 to 160") + " kb/s in its steps)");
   #else
    juce::ignoreUnused (plan, sampleRate);
   #endif

    return juce::Result::ok();
}

juce::Result LoudnessStage::describeTalkerLoudness (const SessionAnalysis& analysis, juce::StringArray& perTrack)
{
    if (! canMeasureAt (state->inputs.getSampleRate()))
        return juce::Result::ok();

    std::vector<std::optional<double>> loudness;

    if (const auto measured = state->measureTalkers (analysis, loudness); measured.failed())
        return measured;

    for (const auto& talker : loudness)
        perTrack.add (::describeTalkerLoudness (talker));

    return juce::Result::ok();
}

juce::Result LoudnessStage::balance (const SessionAnalysis& analysis, SessionRender& render, std::ostream& out)
{
    const auto& inputs = state->inputs;
    const auto& tracks = inputs.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto* deciding = decidingTalkers (analysis, state->options.autoMix, numTracks);
    auto& leveler = state->trimming.leveler;
    std::optional<TalkerTurns> turns;
    std::optional<SpeechLevelTracker> tracker;

    if (state->options.level)
    {
        const auto frameLength = GainFrameBuilder::frameLengthFor (inputs.getSampleRate());
        const auto numFrames = (inputs.getLength() + frameLength - 1) / frameLength;
        const auto framesPerPoint = (int) juce::jmax ((juce::int64) 10, (numFrames + maxLevelerPoints - 1) / maxLevelerPoints);
        leveler.emplace (numTracks, (numFrames + framesPerPoint - 1) / framesPerPoint, framesPerPoint);
        turns.emplace (numTracks, leveler->getNumPoints(), framesPerPoint);
        state->trimming.samplesPerPoint = (juce::int64) framesPerPoint * frameLength;
    }

    // Who talks when: --auto's decision where it runs, which the leveler follows too.
    if (leveler.has_value() || deciding != nullptr)
    {
        juce::Array<int> channels;
        std::vector<float> gatesDb;

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            channels.add (tracks[t].numChannels);
            gatesDb.push_back (juce::jmax (-70.0f, analysis.tracks[t].quietLevelDb + speechAboveQuietDb));
        }

        tracker.emplace (channels, inputs.getSampleRate(), deciding, findTalkerStretches (analysis, inputs.getLength(), inputs.getSampleRate()),
                         analysis.frameStride, std::move (gatesDb), leveler.has_value() ? &*leveler : nullptr,
                         turns.has_value() ? &*turns : nullptr);
    }

    std::vector<std::optional<double>> loudness;
    const auto measured = state->measureTalkers (analysis, loudness, [&tracker] (const TrackBlocks& blocks, int numSamples)
    {
        if (tracker.has_value())
            tracker->add (blocks, numSamples);
    });

    if (measured.failed())
        return measured;

    auto measures = makeTalkerMeasures (analysis, loudness);

    if (tracker.has_value())
    {
        tracker->finish();

        // Where the decision runs, each learnt mic's talker is measured over the frames it found theirs.
        if (tracker->isDeciding())
        {
            const auto decided = tracker->getDecidedLoudness();

            for (size_t t = 0; t < decided.size(); ++t)
            {
                measures[t].speechLoudness = decided[t];
                measures[t].leadFraction = analysis.talkers.talkShare[t];
                measures[t].talkersDecided = true;
            }
        }
    }

    MixBalance balance;

    if (leveler.has_value())
        balance.noiseUnderSpeechDb = leveledNoiseUnderSpeechDb;

    const auto balanceGains = balance.gains (measures);
    const auto noiseCeilingDb = balance.noiseCeilingDb (measures);

    // Leveled, the balance's own bound on the noise, which a track's gain may pass only inside its talker's turns.
    const auto strictCeilingDb = MixBalance().noiseCeilingDb (measures);
    const auto rampPoints = (int) std::ceil (noiseAboveBoundRampSeconds * inputs.getSampleRate() / (double) state->trimming.samplesPerPoint);

    state->mixGainsDb.clear();
    state->trimming.heldDb.clear();
    std::vector<MixGainCurve> curves;
    const auto loudest = balance.loudestTalker (measures);

    for (size_t t = 0; t < measures.size(); ++t)
    {
        state->mixGainsDb.push_back (balanceGains[t].db);
        state->trimming.heldDb.push_back (balance.isBalanced (measures[t])
                                            ? std::optional<double> (*loudest - *measures[t].speechLoudness - balanceGains[t].db)
                                            : std::nullopt);
        auto line = describeMixGain (tracks[t].name, measures[t], balanceGains[t], balance, noiseCeilingDb);

        if (leveler.has_value())
        {
            // The balance's bound on boosts holds for the whole session (its noise floor is raised
            // in every pause); the leveler raises only a talker's soft stretches, measured from
            // frames well above the mic's noise, and within its own range.
            const auto boostRoomDb = balance.maxBoostDb - balanceGains[t].db;
            const auto levelingDb = leveler->hasSpeech ((int) t) ? leveler->gainsDb ((int) t, boostRoomDb) : std::vector<float>();
            std::vector<float> gainsDb;
            juce::String heldNote;

            for (auto gainDb : levelingDb)
                gainsDb.push_back ((float) balanceGains[t].db + gainDb);

            if (const auto& floor = measures[t].noiseFloorDb; floor && std::isfinite (*floor) && ! gainsDb.empty())
            {
                const auto boundDb = juce::jmin (balance.maxBoostDb, strictCeilingDb - *floor);
                const auto highest = *std::max_element (gainsDb.begin(), gainsDb.end());

                if (highest > boundDb)
                {
                    gainsDb = holdAboveBoundInsideTurns (std::move (gainsDb), boundDb, turns->insideTurns ((int) t, rampPoints));
                    heldNote = "; above " + formatSignedDecibels (boundDb, "dB") + " (its noise over the mix's noise ceiling, "
                          + formatDecibels (strictCeilingDb, "dBFS") + ") only inside its talker's turns";
                }
            }

            std::vector<float> curve;

            for (auto gainDb : gainsDb)
                curve.push_back (juce::Decibels::decibelsToGain (gainDb));

            if (curve.empty())
                curve.push_back (juce::Decibels::decibelsToGain ((float) balanceGains[t].db));

            curves.emplace_back (std::move (curve), state->trimming.samplesPerPoint);
            line += describeLeveling (levelingDb) + heldNote;
        }

        out << line << "\n";
    }

    out << std::flush;

    std::vector<float> gains;

    for (auto gainDb : state->mixGainsDb)
        gains.push_back (juce::Decibels::decibelsToGain ((float) gainDb));

    // Leveled, the curves make the mix; the static gains then make the mix it is measured against.
    render.setMixGains (std::move (gains));
    render.setMixGainCurves (std::move (curves));
    return juce::Result::ok();
}

void LoudnessStage::measureMixWhileRendered (SessionRender& render, int numChannels)
{
    state->mixMeter = std::make_unique<BackgroundLoudnessMeter> (numChannels, state->inputs.getSampleRate());
    render.onMixBlock = [meter = state->mixMeter.get()] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        meter->addPlanar (block.getArrayOfReadPointers(), numSamples);
    };

    if (state->options.level)
    {
        state->unleveledMixMeter = std::make_unique<BackgroundLoudnessMeter> (numChannels, state->inputs.getSampleRate());
        render.onUnleveledMixBlock = [meter = state->unleveledMixMeter.get()] (const juce::AudioBuffer<float>& block, int numSamples)
        {
            meter->addPlanar (block.getArrayOfReadPointers(), numSamples);
        };
    }
}

juce::Result LoudnessStage::publish (const RenderPlan& plan, const juce::File& intermediate, StagedFiles& staged)
{
    jassert (state->mixMeter != nullptr);
    const auto target = state->target();
    const auto before = state->mixMeter->getMeasures();
    MixToPublish mix { intermediate, staged.stage (plan.mix), plan.mix, plan.mixMetadata, state->options.mp3BitRate, state->options.title, {} };
    auto published = publishMix (mix, target, before, state->published, state->mp3, state->stopRequested);

    if (published.wasOk() && state->trimming.leveler.has_value())
        published = state->trimTalkers (mix, target);

    if (published.failed())
        return juce::Result::fail (staged.nameTargetsIn (published).getErrorMessage()
                                       .replace (intermediate.getFullPathName(), plan.mix.getFullPathName()));

    if (state->unleveledMixMeter != nullptr)
        state->beforeLeveling = state->unleveledMixMeter->getMeasures();

    MixLoudnessSummary summary { target, state->published, state->beforeLeveling, {} };
    const auto& tracks = state->inputs.getTracks();

    for (size_t t = 0; t < tracks.size(); ++t)
        summary.trackGainsDb.emplace_back (tracks[t].name, state->mixGainsDb.empty() ? 0.0 : state->mixGainsDb[t]);

    return staged.nameTargetsIn (summary.writeTo (staged.stage (plan.mixLoudness)));
}

juce::Result LoudnessStage::State::trimTalkers (MixToPublish& mix, const LoudnessTarget& target)
{
    trimming.trimsDb.assign (trimming.heldDb.size(), 0.0);
    std::vector<double> lastTrimsDb, lastMissing;   // the trims before the last step, and what each talker then missed

    for (int round = 0;; ++round)
    {
        std::unique_ptr<AudioFileMixSource> written;
        std::vector<std::optional<double>> loudness;

        if (const auto opened = openPublishedMix (mix, written); opened.failed())
            return opened;

        if (const auto measured = measureSoloTalkers (*written, *trimming.leveler, trimming.samplesPerPoint, target.mono, loudness); measured.failed())
            return measured;

        // Where each talker stands against one level: as measured, less what the balance held back.
        std::vector<std::optional<double>> levels;
        double sum = 0.0;
        int count = 0;

        for (size_t t = 0; t < trimming.heldDb.size() && t < loudness.size(); ++t)
        {
            levels.push_back (trimming.heldDb[t] && loudness[t] ? std::optional<double> (*loudness[t] + *trimming.heldDb[t]) : std::nullopt);

            if (levels.back())
            {
                sum += *levels.back();
                ++count;
            }
        }

        if (count < 2)
            return juce::Result::ok();

        const auto meanLevel = sum / count;
        auto lowest = meanLevel, highest = meanLevel, furthest = 0.0;

        for (const auto& level : levels)
        {
            if (level)
            {
                lowest = juce::jmin (lowest, *level);
                highest = juce::jmax (highest, *level);
                furthest = juce::jmax (furthest, std::abs (*level - meanLevel));
            }
        }

        trimming.apartLu = highest - lowest;

        if (furthest <= talkerTrimToleranceLu || round == maxTalkerTrimRounds)
            return juce::Result::ok();

        if (const auto reason = stopRequested(); reason.isNotEmpty())
            return juce::Result::fail (reason);

        // The compressor takes more off a talker the more they are raised: step by how much the
        // talkers followed their trims in the last step (a least-squares slope over all of them,
        // steadier than each one's own), at first by 1 LU per dB.
        std::vector<double> missing (levels.size(), 0.0);
        double followed = 0.0, moved = 0.0;

        for (size_t t = 0; t < levels.size(); ++t)
        {
            if (! levels[t])
                continue;

            missing[t] = meanLevel - *levels[t];

            if (! lastMissing.empty())
            {
                const auto step = trimming.trimsDb[t] - lastTrimsDb[t];
                followed += step * (lastMissing[t] - missing[t]);
                moved += step * step;
            }
        }

        const auto slope = moved > 1.0e-9 ? juce::jlimit (0.3, 1.0, followed / moved) : 1.0;
        lastTrimsDb = trimming.trimsDb;
        lastMissing = missing;

        for (size_t t = 0; t < levels.size(); ++t)
            trimming.trimsDb[t] = juce::jlimit (-maxTalkerTrimDb, maxTalkerTrimDb, trimming.trimsDb[t] + missing[t] / slope);

        std::vector<float> gains;

        for (auto trimDb : talkerTrimCurveDb (*trimming.leveler, trimming.trimsDb))
            gains.push_back (juce::Decibels::decibelsToGain (trimDb));

        mix.gainCurve = MixGainCurve (std::move (gains), trimming.samplesPerPoint);

        if (const auto again = publishMix (mix, target, std::nullopt, published, mp3, stopRequested); again.failed())
            return again;

        ++trimming.publishes;
    }
}

void LoudnessStage::summarise (const RenderPlan& plan, std::ostream& out, std::ostream& err) const
{
    const auto target = state->target();
    const auto& result = state->published;
    const auto isFlac = plan.mix.hasFileExtension ("flac");
    const auto isMp3 = plan.mix.hasFileExtension ("mp3");
    juce::String format = isFlac ? ", 24-bit FLAC" : ", 32-bit float";

   #if HESTREL_MP3
    if (isMp3)
        format = ", MP3 " + juce::String (state->options.mp3BitRate > 0 ? state->options.mp3BitRate
                                                                        : Mp3Encoder::defaultBitRate (plan.mixChannels, state->inputs.getSampleRate()))
                 + " kb/s" + (state->mp3.attempts > 1 ? ", encoded " + juce::String (state->mp3.attempts) + " times to decode on target" : juce::String())
                 + (state->mp3.ceilingLoweredDb > 0.0 ? " (its limiter's ceiling " + formatDecibels (state->mp3.ceilingLoweredDb, "dB")
                                                        + " lower, so that it decodes under the ceiling)" : juce::String());
   #endif

    out << "mix: " << (plan.mixChannels == 1 ? "mono" : "stereo") << format
        << ", written to " << plan.mix.getFullPathName() << "\n";

    if (state->beforeLeveling)
        out << "mix loudness before leveling: " << describeLoudness (*state->beforeLeveling) << "\n";

    out
        << "mix loudness before: " << describeLoudness (result.before) << "\n"
        << "mix loudness after:  " << describeLoudness (result.after) << (isMp3 ? " as decoded" : "") << " (target " << formatDecibels (target.targetLufs, "LUFS")
        << ", ceiling " << formatDecibels (target.ceilingDbtp, "dBTP") << "; gain " << formatSignedDecibels (result.gainDb, "dB")
        << (result.compressorThresholdDb ? ", compressor up to " + formatDecibels (result.compressorMaxReductionDb, "dB")
                                             + " above " + formatDecibels (*result.compressorThresholdDb, "dBFS") : juce::String())
        << ", limiter up to " << formatDecibels (result.limiterMaxReductionDb, "dB") << ")" << std::endl;

    if (state->trimming.apartLu)
    {
        out << "talkers once published: ";

        if (state->trimming.publishes > 0)
        {
            const auto [lowest, highest] = std::minmax_element (state->trimming.trimsDb.begin(), state->trimming.trimsDb.end());
            out << "trimmed " << formatSignedDecibels (*lowest, "dB") << " to " << formatSignedDecibels (*highest, "dB")
                << " where each talks (normalised " << state->trimming.publishes + 1 << " times), ";
        }

        out << "each within " << formatDecibels (*state->trimming.apartLu, "LU") << " of the others"
            << (state->trimming.publishes > 0 ? "" : ": not trimmed") << std::endl;
    }

    if (result.limitedHeavily)
        err << "hestrel-render: warning: the target is too loud for this material: the limiter took off up to "
            << formatDecibels (result.limiterMaxReductionDb, "dB")
            << (result.compressorThresholdDb ? " after the compressor took off up to " + formatDecibels (result.compressorMaxReductionDb, "dB")
                                             : juce::String()) << std::endl;

    if (! result.reachedTarget && result.after.integratedLufs)
        err << "hestrel-render: warning: the mix reached " << formatDecibels (*result.after.integratedLufs, "LUFS")
            << ", not " << juce::String (target.targetLufs, 1)
            << (result.compressorThresholdDb ? juce::String (": the compressor and the limiter would have had to take more than ")
                                                   + juce::String (LoudnessNormaliser::maxPeakReductionDb, 0)
                                                   + " dB off its loudest peak"
                                             : ": the limiter would have had to take off more than " + juce::String (LoudnessNormaliser::maxLimitingDb, 0) + " dB")
            << std::endl;
}
