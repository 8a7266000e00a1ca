#include "SessionAnalysis.h"

#include <measure/GainFrames.h>

#include <HestrelIdentity.h>

#include <algorithm>
#include <cmath>

namespace
{
    /** Frames this far below full scale hold nothing: digital silence or a dead input. */
    constexpr float silenceDb = -100.0f;

    /** A track clearly leads a frame when, trimmed, it is this much louder than every other track... */
    constexpr float leadMarginDb = 6.0f;

    /** ...and this far above its own quiet level. */
    constexpr float leadAboveFloorDb = 15.0f;

    /** Fewer led frames than 0.3 s of them are too few to measure a talker or their bleed by. */
    constexpr int minLedFrames = (int) (0.3 / frameSeconds + 0.5);

    /** A frame this close to its track's noise floor says too little about what else it holds. */
    constexpr float minAboveNoiseDb = 3.0f;

    /** The Noise Floor sits this far above the measured floor, and never closer to it than the
        smaller margin, nor closer to the talker's level than speechToThresholdDb.
    */
    constexpr float thresholdAboveFloorDb = 10.0f, minThresholdAboveFloorDb = 6.0f, speechToThresholdDb = 30.0f;

    /** The RMS Window for speech. */
    constexpr float speechRmsWindowMs = 35.0f;

    /** The Bleed Rejection nearest the talker that the parameter allows. */
    constexpr float closestBleedRejectDb = getParameterDefinition (ParameterIDs::bleedReject).maximum;

    /** True when no track holds damaged data in frame k. */
    bool isWholeFrame (const FrameLevelStore& frames, int k)
    {
        for (int t = 0; t < frames.getNumTracks(); ++t)
            if (std::isnan (frames.level (k, t)))
                return false;

        return true;
    }

    /** The track that clearly leads frame k once trimmed, or -1. */
    int leaderOf (const FrameLevelStore& frames, int k, const SessionAnalysis& analysis)
    {
        int leader = -1;
        float loudest = -1.0e9f, second = -1.0e9f;

        for (int t = 0; t < frames.getNumTracks(); ++t)
        {
            const auto& track = analysis.tracks[(size_t) t];
            const auto trimmed = frames.level (k, t) + track.trimDb;

            if (trimmed > loudest)
            {
                second = loudest;
                loudest = trimmed;
                leader = t;
            }
            else
            {
                second = juce::jmax (second, trimmed);
            }
        }

        if (leader < 0 || analysis.tracks[(size_t) leader].silent || loudest - second < leadMarginDb
            || frames.level (k, leader) < analysis.tracks[(size_t) leader].quietLevelDb + leadAboveFloorDb)
            return -1;

        return leader;
    }

    /** Trims that bring every talker to the loudest one's level: where balancing the margins starts. */
    void chooseTrims (SessionAnalysis& analysis)
    {
        auto reference = -1.0e9f;

        for (const auto& track : analysis.tracks)
            if (! track.silent)
                reference = juce::jmax (reference, track.speechDb);

        for (auto& track : analysis.tracks)
            track.trimDb = track.silent ? 0.0f : reference - track.speechDb;
    }

    /** The led frames of every track, as frame indices. */
    std::vector<std::vector<int>> findLedFrames (const FrameLevelStore& frames, const SessionAnalysis& analysis)
    {
        std::vector<std::vector<int>> led ((size_t) frames.getNumTracks());

        for (int k = 0; k < frames.size(); ++k)
            if (const auto leader = isWholeFrame (frames, k) ? leaderOf (frames, k, analysis) : -1; leader >= 0)
                led[(size_t) leader].push_back (k);

        return led;
    }

    /** A frame's level without the track's own noise (power subtracted), or NaN when the frame
        is too close to the noise to tell what else is there.
    */
    float aboveNoise (float levelDb, float noiseFloorDb)
    {
        if (levelDb < noiseFloorDb + minAboveNoiseDb)
            return std::numeric_limits<float>::quiet_NaN();

        return 10.0f * std::log10 (std::pow (10.0f, 0.1f * levelDb) - std::pow (10.0f, 0.1f * noiseFloorDb));
    }

    /** Median over the frames the talker leads of the talker's mic minus the other mic, as
        recorded and without either mic's noise; NaN when the talker is lost in the other mic's noise.
    */
    float medianLead (const FrameLevelStore& frames, const std::vector<int>& ledFrames, int talker, int mic, const SessionAnalysis& analysis)
    {
        std::vector<float> differences;
        differences.reserve (ledFrames.size());

        for (auto k : ledFrames)
        {
            const auto other = aboveNoise (frames.level (k, mic), analysis.tracks[(size_t) mic].quietLevelDb);

            if (! std::isnan (other))
                differences.push_back (aboveNoise (frames.level (k, talker), analysis.tracks[(size_t) talker].quietLevelDb) - other);
        }

        // Too few frames stand out of the noise: the bleed, if any, lies below it.
        if ((int) differences.size() < minLedFrames || differences.size() * 2 < ledFrames.size())
            return std::numeric_limits<float>::quiet_NaN();

        return percentile (std::move (differences), 0.5);
    }

    /**
        Trims that give every pair of mics the same margin both ways: talker i on mic i over
        mic j equals talker j on mic j over mic i. That undoes the preamps' differences, not
        the talkers' own loudness, and makes the smallest margin between a talker and their
        bleed, which the one Bleed Rejection must sit in, as large as it can be. Tracks that
        share no such pair with another keep the trim that levels their talker.
    */
    void balanceMargins (const FrameLevelStore& frames, const std::vector<std::vector<int>>& led, SessionAnalysis& analysis)
    {
        const auto numTracks = frames.getNumTracks();
        std::vector<std::vector<float>> wanted ((size_t) numTracks, std::vector<float> ((size_t) numTracks, std::numeric_limits<float>::quiet_NaN()));
        std::vector<bool> paired ((size_t) numTracks, false);

        for (int i = 0; i < numTracks; ++i)
        {
            for (int j = i + 1; j < numTracks; ++j)
            {
                if ((int) led[(size_t) i].size() < minLedFrames || (int) led[(size_t) j].size() < minLedFrames
                    || analysis.tracks[(size_t) i].silent || analysis.tracks[(size_t) j].silent)
                    continue;

                // trim i - trim j that makes both margins equal
                const auto difference = 0.5f * (medianLead (frames, led[(size_t) j], j, i, analysis) - medianLead (frames, led[(size_t) i], i, j, analysis));

                if (std::isnan (difference))
                    continue;

                wanted[(size_t) i][(size_t) j] = difference;
                wanted[(size_t) j][(size_t) i] = -difference;
                paired[(size_t) i] = paired[(size_t) j] = true;
            }
        }

        // Least squares over all pairs, by relaxation from the trims that level the talkers.
        std::vector<float> trims ((size_t) numTracks);

        for (int t = 0; t < numTracks; ++t)
            trims[(size_t) t] = analysis.tracks[(size_t) t].trimDb;

        for (int sweep = 0; sweep < 200; ++sweep)
        {
            for (int i = 0; i < numTracks; ++i)
            {
                float sum = 0.0f;
                int count = 0;

                for (int j = 0; j < numTracks; ++j)
                {
                    if (! std::isnan (wanted[(size_t) i][(size_t) j]))
                    {
                        sum += trims[(size_t) j] + wanted[(size_t) i][(size_t) j];
                        ++count;
                    }
                }

                if (count > 0)
                    trims[(size_t) i] = sum / (float) count;
            }
        }

        float lowest = 0.0f;
        bool first = true;

        for (int t = 0; t < numTracks; ++t)
        {
            if (paired[(size_t) t])
                analysis.tracks[(size_t) t].trimDb = trims[(size_t) t];

            if (! analysis.tracks[(size_t) t].silent)
            {
                lowest = first ? analysis.tracks[(size_t) t].trimDb : juce::jmin (lowest, analysis.tracks[(size_t) t].trimDb);
                first = false;
            }
        }

        for (auto& track : analysis.tracks)
            if (! track.silent)
                track.trimDb -= lowest;
    }

    void measureBleed (const FrameLevelStore& frames, const std::vector<std::vector<int>>& led, SessionAnalysis& analysis)
    {
        const auto numTracks = frames.getNumTracks();

        for (int talker = 0; talker < numTracks; ++talker)
        {
            const auto& ledFrames = led[(size_t) talker];

            if ((int) ledFrames.size() < minLedFrames)
                continue;

            for (int mic = 0; mic < numTracks; ++mic)
            {
                auto& micAnalysis = analysis.tracks[(size_t) mic];

                if (mic == talker || micAnalysis.silent)
                    continue;

                const auto lead = medianLead (frames, ledFrames, talker, mic, analysis);

                if (std::isnan (lead))
                    continue;

                const auto bleed = micAnalysis.trimDb - analysis.tracks[(size_t) talker].trimDb - lead;

                if (std::isnan (micAnalysis.loudestBleedDb) || bleed > micAnalysis.loudestBleedDb)
                {
                    micAnalysis.loudestBleedDb = bleed;
                    micAnalysis.loudestBleedFrom = talker;
                }

                if (std::isnan (analysis.strongestBleedDb) || bleed > analysis.strongestBleedDb)
                    analysis.strongestBleedDb = bleed;
            }
        }
    }

    float roundTo (float value, float step)
    {
        return std::round (value / step) * step;
    }
}

SessionAnalysis analyseFrameLevels (const FrameLevelStore& frames)
{
    SessionAnalysis analysis;
    const auto numTracks = frames.getNumTracks();
    analysis.tracks.resize ((size_t) numTracks);

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = analysis.tracks[(size_t) t];
        const auto levels = trackLevels (frames, t);
        track.silent = levels.empty() || *std::max_element (levels.begin(), levels.end()) < silenceDb;

        if (track.silent)
            continue;

        track.quietLevelDb = percentile (levels, 0.10);
        track.speechDb = percentile (levels, 0.99);   // a first guess, refined from the frames the track leads
    }

    // The loud end of all frames puts the talkers roughly level; the frames each track then
    // clearly leads are its own talker's, whose loud end does not depend on how much they talk.
    // From those frames the margins between mics are balanced, and the led frames found again
    // with the balanced trims; two rounds are enough for them to settle.
    std::vector<std::vector<int>> led;

    for (int round = 0; round < 3; ++round)
    {
        chooseTrims (analysis);

        if (round > 0)
            balanceMargins (frames, led, analysis);

        led = findLedFrames (frames, analysis);

        if (round == 2)
            break;

        for (int t = 0; t < numTracks; ++t)
        {
            const auto& ledFrames = led[(size_t) t];

            if ((int) ledFrames.size() < minLedFrames)
                continue;

            std::vector<float> levels;
            levels.reserve (ledFrames.size());

            for (auto k : ledFrames)
                levels.push_back (frames.level (k, t));

            analysis.tracks[(size_t) t].speechDb = percentile (std::move (levels), 0.9);
        }
    }

    for (int t = 0; t < numTracks; ++t)
        analysis.tracks[(size_t) t].leadShare = frames.size() > 0 ? (double) led[(size_t) t].size() / frames.size() : 0.0;

    measureBleed (frames, led, analysis);
    analysis.ledFrames = std::move (led);

    // Speech: syllables last 100 to 300 ms; a 35 ms window follows them (a word's start lifts
    // the level 15 dB in about a millisecond) and holds across the short gaps inside words.
    analysis.rmsWindowMs = speechRmsWindowMs;

    // Once the mics are balanced, a talker's own mic leads every other by the bleed's margin,
    // so the margin can sit as close to the talker as the knob goes: a mic starts to fade 3 dB
    // below the loudest and is closed 15 dB below, where the bleed measured in a room (8 to
    // 18 dB down) lies. Without any bleed measured there is nothing to place it by.
    if (! std::isnan (analysis.strongestBleedDb))
        analysis.bleedRejectDb = closestBleedRejectDb;

    analysis.keyExponent = chooseKeyExponent (analysis.strongestBleedDb);

    const auto& noiseFloor = getParameterDefinition (ParameterIDs::threshold);

    for (auto& track : analysis.tracks)
    {
        if (track.silent)
            continue;

        const auto floorDb = track.quietLevelDb + track.trimDb;
        const auto speechDb = track.speechDb + track.trimDb;
        const auto wanted = juce::jmin (floorDb + thresholdAboveFloorDb, speechDb - speechToThresholdDb);
        track.thresholdDb = juce::jlimit (noiseFloor.minimum, noiseFloor.maximum,
                                          roundTo (juce::jmax (floorDb + minThresholdAboveFloorDb, wanted), noiseFloor.interval));
    }

    return analysis;
}

namespace
{
    juce::String signedDb (float value)
    {
        return (value >= 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
    }

    juce::String plainDb (float value)
    {
        return juce::String (value, 1) + " dB";
    }
}

juce::String describeTrackAnalysis (const SessionAnalysis& analysis, const std::vector<SessionTrack>& tracks, size_t index)
{
    const auto& track = analysis.tracks[index];
    const auto& name = tracks[index].name;

    if (track.silent)
        return name + ": silent throughout, nothing to measure: default settings, no trim";

    juce::String line;
    line << name << ": trim " << signedDb (track.trimDb) << ", "
         << getParameterDefinition (ParameterIDs::threshold).displayName << " " << plainDb (track.thresholdDb)
         << "; measured: noise floor " << plainDb (track.quietLevelDb) << ", talker " << plainDb (track.speechDb)
         << ", leads " << juce::String (juce::roundToInt (track.leadShare * 100.0)) << " % of the time";

    if (track.loudestBleedFrom >= 0)
    {
        line << ", loudest bleed " << plainDb (track.loudestBleedDb) << " (" << tracks[(size_t) track.loudestBleedFrom].name;

        if (! std::isnan (track.bleedDelayMs))
            line << ", " << juce::String (track.bleedDelayMs, 1) << " ms late";

        line << ")";
    }

    return line;
}

juce::String describeTalkerOnMic (const SessionAnalysis& analysis, size_t mic)
{
    const auto& model = analysis.talkers;

    if (! model.isUsable() || mic >= model.standOutDb.size() || analysis.tracks[mic].silent)
        return {};

    if (std::isnan (model.standOutDb[mic]))
        return "; no talker of its own found";

    return "; its talker talks " + juce::String (juce::roundToInt (model.talkShare[mic] * 100.0)) + " % of the session, own mic stands out "
         + juce::String (model.standOutDb[mic], 1) + " dB";
}

juce::String describeSharedSettings (const SessionAnalysis& analysis)
{
    juce::String line;
    line << "every track: " << getParameterDefinition (ParameterIDs::rmsWindow).displayName << " " << juce::String (analysis.rmsWindowMs, 0) << " ms, "
         << getParameterDefinition (ParameterIDs::bleedReject).displayName << " " << plainDb (analysis.bleedRejectDb);

    if (! std::isnan (analysis.strongestBleedDb))
        line << " (strongest bleed " << plainDb (analysis.strongestBleedDb) << ")";

    return line;
}

juce::String describeKeyNoiseFloor (const TrackAnalysis& track, float keyNoiseFloorDb)
{
    if (track.silent || std::abs (keyNoiseFloorDb - track.thresholdDb) < 0.05f)
        return {};

    return "; on its key: " + juce::String (getParameterDefinition (ParameterIDs::threshold).displayName) + " " + plainDb (keyNoiseFloorDb);
}

juce::String describeAutoMixStage (const KeyExpansion& key, double shortestDipMs, double shortestOpeningMs)
{
    juce::String line ("every instance hears ");

    if (key.exponent == 0)
        line << "its track as trimmed";
    else
        line << "a key of its track with level differences " << (key.exponent == 1 ? "doubled" : key.exponent == 2 ? "tripled" : "multiplied by " + juce::String (key.getFactor(), 0))
             << " (level " << plainDb (key.referenceDb) << " unchanged)";

    line << "; every mic held while nobody talks; ";

    if (juce::roundToInt (shortestDipMs) == juce::roundToInt (shortestOpeningMs))
        line << "its dips and openings shorter than " << juce::roundToInt (shortestOpeningMs) << " ms removed";
    else
        line << "its dips shorter than " << juce::roundToInt (shortestDipMs) << " ms and openings shorter than " << juce::roundToInt (shortestOpeningMs) << " ms removed";

    return line;
}
