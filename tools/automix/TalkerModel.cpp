#include "TalkerModel.h"

#include "BestAssignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    /** Frames whose most active mic stands this far above its noise hold speech to learn from. */
    constexpr float learnActivityDb = 15.0f;

    /** Mics whose loudest frame is below this hear nothing: digital silence or a dead input. */
    constexpr float silenceDb = -100.0f;

    /** Fewer frames of speech than 2 s of them are too few to learn talkers from. */
    constexpr int minSpeechFrames = 200;

    /** At most this many frames go into the clustering, evenly spread over the session. */
    constexpr int maxClusteredFrames = 16384;

    /** Clusterings tried from different starts; the tightest is kept. */
    constexpr int clusteringStarts = 8;
    constexpr int clusteringRounds = 40;

    /** A frame's pattern spans at most this many dB under its loudest mic. */
    constexpr float patternRangeDb = 24.0f;

    /** A cluster that stands out this much (dB) on a second mic is two talkers at once. */
    constexpr float overlapStandOutDb = 3.0f;

    /** A second pattern of a talker must stand out on their mic at least this share of the first's. */
    constexpr double secondPatternShare = 0.35;

    /** A talker whose main pattern stands out this much (dB) on their mic stands out clearly. */
    constexpr double clearStandOutDb = 8.0;

    /** Clusters per mic that hears anything: room for a second pattern of each talker. */
    constexpr int clustersPerMic = 2;

    /** A talker's pattern must stand out on their mic by this much (dB) to be theirs. */
    constexpr float minStandOutDb = 1.0f;

    /** Two mics closer than this (dB) in most frames carry the same audio. */
    constexpr float copyToleranceDb = 0.01f;

    /** A small deterministic generator (splitmix64): the same choices on every machine. */
    struct Random
    {
        std::uint64_t state;

        std::uint64_t next() noexcept
        {
            auto z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        double uniform() noexcept    { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    };

    double squaredDistance (const float* a, const float* b, int size) noexcept
    {
        double sum = 0.0;

        for (int i = 0; i < size; ++i)
            sum += (double) (a[i] - b[i]) * (a[i] - b[i]);

        return sum;
    }

    /** squaredDistance() from a point to each of k centres (stored dimension by dimension:
        dimension d of centre c at d * k + c), each summed over the dimensions in order as there.
    */
    void squaredDistances (const float* __restrict point, const float* __restrict centresByDimension, int dims, int k,
                           double* __restrict distances) noexcept
    {
        std::fill (distances, distances + k, 0.0);

        for (int d = 0; d < dims; ++d)
        {
            const auto* centres = centresByDimension + (size_t) d * (size_t) k;

            for (int c = 0; c < k; ++c)
                distances[c] += (double) (point[d] - centres[c]) * (point[d] - centres[c]);
        }
    }

    struct Clustering
    {
        std::vector<std::vector<float>> centres;
        double inertia = std::numeric_limits<double>::infinity();
    };

    /** k-means from k-means++ starts over points of dims values each. */
    Clustering cluster (const std::vector<float>& points, int dims, int k, Random& random)
    {
        const auto n = (int) (points.size() / (size_t) dims);
        auto point = [&] (int i) { return points.data() + (size_t) i * (size_t) dims; };

        Clustering result;
        std::vector<double> nearest ((size_t) n, std::numeric_limits<double>::infinity());
        const auto first = std::min (n - 1, (int) (random.uniform() * n));
        result.centres.emplace_back (point (first), point (first) + dims);

        while ((int) result.centres.size() < k)
        {
            double total = 0.0;

            for (int i = 0; i < n; ++i)
            {
                nearest[(size_t) i] = std::min (nearest[(size_t) i], squaredDistance (point (i), result.centres.back().data(), dims));
                total += nearest[(size_t) i];
            }

            auto pick = random.uniform() * total;
            int chosen = n - 1;

            for (int i = 0; i < n; ++i)
                if ((pick -= nearest[(size_t) i]) < 0.0)
                {
                    chosen = i;
                    break;
                }

            result.centres.emplace_back (point (chosen), point (chosen) + dims);
        }

        std::vector<int> label ((size_t) n, -1);
        std::vector<float> centresByDimension ((size_t) dims * (size_t) k);
        std::vector<double> distances ((size_t) k);

        for (int round = 0; round < clusteringRounds; ++round)
        {
            bool changed = false;
            result.inertia = 0.0;

            // The centres dimension by dimension, so that a point's distances to all of them
            // grow side by side.
            for (int c = 0; c < k; ++c)
                for (int d = 0; d < dims; ++d)
                    centresByDimension[(size_t) d * (size_t) k + (size_t) c] = result.centres[(size_t) c][(size_t) d];

            for (int i = 0; i < n; ++i)
            {
                squaredDistances (point (i), centresByDimension.data(), dims, k, distances.data());
                int best = 0;
                auto bestDistance = std::numeric_limits<double>::infinity();

                for (int c = 0; c < k; ++c)
                    if (const auto d = distances[(size_t) c]; d < bestDistance)
                    {
                        bestDistance = d;
                        best = c;
                    }

                changed = changed || label[(size_t) i] != best;
                label[(size_t) i] = best;
                result.inertia += bestDistance;
            }

            if (! changed)
                break;

            std::vector<std::vector<double>> sums ((size_t) k, std::vector<double> ((size_t) dims, 0.0));
            std::vector<int> counts ((size_t) k, 0);

            for (int i = 0; i < n; ++i)
            {
                auto& sum = sums[(size_t) label[(size_t) i]];

                for (int d = 0; d < dims; ++d)
                    sum[(size_t) d] += point (i)[d];

                ++counts[(size_t) label[(size_t) i]];
            }

            for (int c = 0; c < k; ++c)
                if (counts[(size_t) c] > 0)
                    for (int d = 0; d < dims; ++d)
                        result.centres[(size_t) c][(size_t) d] = (float) (sums[(size_t) c][(size_t) d] / counts[(size_t) c]);
        }

        return result;
    }

    /** Mics whose levels lie within copyToleranceDb of each other in most frames. */
    juce::String findCopies (const FrameLevelStore& frames, const std::vector<bool>& silent)
    {
        const auto numMics = frames.getNumTracks();

        for (int a = 0; a < numMics; ++a)
            for (int b = a + 1; b < numMics; ++b)
            {
                if (silent[(size_t) a] || silent[(size_t) b])
                    continue;

                int same = 0;

                for (int k = 0; k < frames.size(); ++k)
                    if (std::abs (frames.level (k, a) - frames.level (k, b)) < copyToleranceDb)
                        ++same;

                if (same * 2 > frames.size())
                    return "mic " + juce::String (a + 1) + " and mic " + juce::String (b + 1) + " carry the same audio";
            }

        return {};
    }
}

float makeTalkerPattern (const float* levelsDb, const std::vector<float>& noiseFloorsDb, float* pattern) noexcept
{
    const auto numMics = (int) noiseFloorsDb.size();
    auto activity = -std::numeric_limits<float>::infinity();
    double mean = 0.0;

    for (int m = 0; m < numMics; ++m)
    {
        const auto level = std::isfinite (levelsDb[m]) ? levelsDb[m] : noiseFloorsDb[(size_t) m];
        const auto above = level - noiseFloorsDb[(size_t) m];
        activity = std::max (activity, above);
        const auto clean = above < 30.0f ? 10.0f * std::log10 (std::max (std::pow (10.0f, 0.1f * above) - 1.0f, 0.1f)) : above;
        pattern[m] = noiseFloorsDb[(size_t) m] + clean;
    }

    if (numMics == 0)
        return activity;

    // Mics far under the loudest say only that they hear little; how little is their noise's
    // chance, which would split one talker's frames into several patterns.
    const auto loudest = *std::max_element (pattern, pattern + numMics);

    for (int m = 0; m < numMics; ++m)
    {
        pattern[m] = std::max (pattern[m], loudest - patternRangeDb);
        mean += pattern[m];
    }

    for (int m = 0; m < numMics; ++m)
        pattern[m] -= (float) (mean / juce::jmax (1, numMics));

    return activity;
}

static void assignSignatures (TalkerModel&, const std::vector<std::vector<float>>& centres, const std::vector<bool>& silent);

TalkerModel learnTalkers (const FrameLevelStore& frames)
{
    TalkerModel model;
    const auto numMics = frames.getNumTracks();
    std::vector<bool> silent ((size_t) numMics, true);
    int numHeard = 0;

    for (int m = 0; m < numMics; ++m)
    {
        auto levels = trackLevels (frames, m);
        silent[(size_t) m] = levels.empty() || *std::max_element (levels.begin(), levels.end()) < silenceDb;
        numHeard += silent[(size_t) m] ? 0 : 1;
        model.noiseFloorsDb.push_back (levels.empty() ? -150.0f : percentile (std::move (levels), 0.10));
    }

    model.standOutDb.assign ((size_t) numMics, std::numeric_limits<float>::quiet_NaN());
    model.talkShare.assign ((size_t) numMics, 0.0);

    if (numHeard < 2)
    {
        model.unusableReason = numMics < 2 ? "one mic alone" : "fewer than two mics hear anything";
        return model;
    }

    if (const auto copies = findCopies (frames, silent); copies.isNotEmpty())
    {
        model.unusableReason = copies;
        return model;
    }

    // The frames with speech, as patterns, smoothed over three frames (30 ms) as the path hears them.
    std::vector<float> smoothed ((size_t) numMics), pattern ((size_t) numMics), points;
    int numSpeech = 0;

    for (int k = 0; k < frames.size(); ++k)
    {
        const auto first = std::max (0, k - 1), last = std::min (frames.size() - 1, k + 1);

        for (int m = 0; m < numMics; ++m)
            smoothed[(size_t) m] = meanPowerDb (frames.frame (first) + m, last - first + 1, numMics);

        if (makeTalkerPattern (smoothed.data(), model.noiseFloorsDb, pattern.data()) >= learnActivityDb)
        {
            points.insert (points.end(), pattern.begin(), pattern.end());
            ++numSpeech;
        }
    }

    if (numSpeech < minSpeechFrames)
    {
        model.unusableReason = "too little speech to learn the talkers from";
        return model;
    }

    if (numSpeech > maxClusteredFrames)
    {
        std::vector<float> sample;
        sample.reserve ((size_t) maxClusteredFrames * (size_t) numMics);

        for (int i = 0; i < maxClusteredFrames; ++i)
        {
            const auto from = points.begin() + (std::ptrdiff_t) ((size_t) ((juce::int64) i * numSpeech / maxClusteredFrames) * (size_t) numMics);
            sample.insert (sample.end(), from, from + numMics);
        }

        points.swap (sample);
        numSpeech = maxClusteredFrames;
    }

    // More clusters than talkers: a talker who moves or turns leaves a second pattern of their
    // own, and two talkers at once a pattern of both, which the clustering keeps apart.
    const auto numClusters = std::min (numHeard * clustersPerMic, numSpeech / 8);
    Random random { 0x4865737472656cull };
    Clustering tightest;

    for (int start = 0; start < clusteringStarts; ++start)
        if (auto tried = cluster (points, numMics, numClusters, random); tried.inertia < tightest.inertia)
            tightest = std::move (tried);

    model.spread = (float) std::max (1.0, tightest.inertia / ((double) numSpeech * numMics));
    assignSignatures (model, tightest.centres, silent);
    return model;
}

static void assignSignatures (TalkerModel& model, const std::vector<std::vector<float>>& centres, const std::vector<bool>& silent)
{
    const auto numMics = model.getNumMics();
    const auto numCentres = (int) centres.size();

    // How far each centre stands out on each mic: its level there against the other centres' mean.
    const auto size = std::max (numCentres, numMics);
    std::vector<std::vector<double>> standOut ((size_t) size, std::vector<double> ((size_t) size, 0.0));

    for (int c = 0; c < numCentres; ++c)
        for (int m = 0; m < numMics; ++m)
        {
            double others = 0.0;

            for (int o = 0; o < numCentres; ++o)
                if (o != c)
                    others += centres[(size_t) o][(size_t) m];

            standOut[(size_t) c][(size_t) m] = silent[(size_t) m] ? -1000.0 : centres[(size_t) c][(size_t) m] - others / std::max (1, numCentres - 1);
        }

    // Every mic gets the centre that stands out on it, jointly: a hot mic that is the loudest for
    // several talkers still gets only one of them. The columns past the mics take the rest.
    const auto assigned = findBestAssignment (standOut);
    std::vector<int> micOf ((size_t) numCentres, -1), primaryOf ((size_t) numMics, -1);

    for (int c = 0; c < numCentres; ++c)
        if (const auto mic = assigned[(size_t) c]; mic < numMics && standOut[(size_t) c][(size_t) mic] >= minStandOutDb)
        {
            micOf[(size_t) c] = mic;
            primaryOf[(size_t) mic] = c;
            model.standOutDb[(size_t) mic] = (float) standOut[(size_t) c][(size_t) mic];
        }

    // Each other centre is a second pattern of the talker where it stands out most (a talker
    // who moved, turned or spoke softly), unless it stands out on two mics at once: two talkers
    // together, whom the path hears as those two.
    std::vector<bool> keep ((size_t) numCentres, true);

    // Per mic: the mean of the other mics' talkers' main patterns there (NaN where none, or the mic hears nothing).
    std::vector<double> otherMainsAt ((size_t) numMics, std::numeric_limits<double>::quiet_NaN());

    for (int m = 0; m < numMics; ++m)
    {
        double others = 0.0;
        int count = 0;

        for (int o = 0; o < numMics; ++o)
            if (o != m && primaryOf[(size_t) o] >= 0)
            {
                others += centres[(size_t) primaryOf[(size_t) o]][(size_t) m];
                ++count;
            }

        if (count > 0 && ! silent[(size_t) m])
            otherMainsAt[(size_t) m] = others / count;
    }

    for (int c = 0; c < numCentres; ++c)
    {
        if (micOf[(size_t) c] >= 0)
            continue;

        // Measured against the main patterns of the other mics' talkers alone: a talker's own
        // second patterns, and the weak ones, would hide how far this one stands out.
        std::vector<double> row ((size_t) numMics, -1000.0), mainRow ((size_t) numMics, 0.0);

        for (int m = 0; m < numMics; ++m)
            if (const auto others = otherMainsAt[(size_t) m]; ! std::isnan (others))
            {
                row[(size_t) m] = centres[(size_t) c][(size_t) m] - others;

                if (primaryOf[(size_t) m] >= 0)
                    mainRow[(size_t) m] = centres[(size_t) primaryOf[(size_t) m]][(size_t) m] - others;
            }

        const auto& againstAll = standOut[(size_t) c];
        const auto mic = (int) (std::max_element (againstAll.begin(), againstAll.begin() + numMics) - againstAll.begin());
        const auto highest = row[(size_t) mic];
        row[(size_t) mic] = -1000.0;
        const auto secondHighest = *std::max_element (row.begin(), row.end());

        // Weakly shaped clusters (the room's reverberation, laughter) belong to nobody.
        if (primaryOf[(size_t) mic] < 0)
            continue;

        // Where the mic's talker stands out clearly (an ordinary room), a weaker second pattern
        // is theirs (they moved or turned) as long as it stands out against the other talkers;
        // where every mic hears everyone, only one that stands out against every pattern is.
        const auto mainAgainstAll = standOut[(size_t) primaryOf[(size_t) mic]][(size_t) mic];
        const auto secondOwn = mainRow[(size_t) mic] >= clearStandOutDb
                                 ? highest >= std::max ((double) minStandOutDb, secondPatternShare * mainRow[(size_t) mic])
                                       && againstAll[(size_t) mic] >= minStandOutDb
                                 : againstAll[(size_t) mic] >= std::max ((double) minStandOutDb, secondPatternShare * mainAgainstAll);

        if (! secondOwn)
            continue;

        if (secondHighest >= overlapStandOutDb)
            keep[(size_t) c] = false;
        else
            micOf[(size_t) c] = mic;
    }

    // Each mic's first pattern before every second one, so that a mic's first signature is its
    // talker's main pattern.
    for (auto firstPatterns : { true, false })
        for (int c = 0; c < numCentres; ++c)
            if (keep[(size_t) c] && firstPatterns == (micOf[(size_t) c] >= 0 && primaryOf[(size_t) micOf[(size_t) c]] == c))
            {
                model.signatures.push_back (centres[(size_t) c]);
                model.micOf.push_back (micOf[(size_t) c]);
            }

    if (std::all_of (model.micOf.begin(), model.micOf.end(), [] (int mic) { return mic < 0; }))
        model.unusableReason = "no talker stands out on any mic";
}

float meanPowerDb (const float* levelsDb, int count, int stride) noexcept
{
    double power = 0.0;
    int finite = 0;

    for (int i = 0; i < count; ++i)
        if (const auto level = levelsDb[i * stride]; std::isfinite (level))
        {
            power += std::pow (10.0, 0.1 * level);
            ++finite;
        }

    return finite > 0 && power > 0.0 ? (float) (10.0 * std::log10 (power / finite)) : std::numeric_limits<float>::quiet_NaN();
}

juce::String describeTalkerDecision (const TalkerModel& model)
{
    if (model.isUsable())
        return "who talks: decided from all mics at once; only the mics of those talking may open";

    return "who talks: each mic on its own (" + model.unusableReason + ")";
}
