/*
 * Turns each talker's per-frame speech energy into a gain curve in dB that levels their speech
 * against their own average. addFrame() accumulates mean squares into fixed points of
 * framesPerPoint frames; gainsDb() then looks only at the points where that talker spoke, compares
 * each point's short-term level with the overall level, smooths the result forward and backward,
 * and holds it across the silent points.
 */
#include "SpeechLeveler.h"

#include <algorithm>
#include <cmath>

SpeechLeveler::SpeechLeveler (int talkers, std::int64_t pointsPerTalker, int frames, SpeechLevelerSettings levelerSettings)
    : numTalkers (std::max (0, talkers)),
      numPoints (std::max<std::int64_t> (0, pointsPerTalker)),
      framesPerPoint (std::max (1, frames)),
      settings (levelerSettings),
      points ((size_t) (numTalkers * numPoints))
{
}

void SpeechLeveler::addFrame (int talker, std::int64_t frame, double meanSquare) noexcept
{
    // With framesPerPoint 10, frame 57 falls in point 5.
    const auto point = frame / framesPerPoint;

    // Silent or non-finite frames are skipped, so a point's count holds only the frames that had
    // energy.
    if (talker < 0 || talker >= numTalkers || point < 0 || point >= numPoints || ! std::isfinite (meanSquare) || meanSquare <= 0.0)
        return;

    auto& p = points[(size_t) (talker * numPoints + point)];
    p.sum += (float) meanSquare;
    ++p.count;
}

bool SpeechLeveler::hasSpeech (int talker) const noexcept
{
    if (talker < 0 || talker >= numTalkers)
        return false;

    const auto* first = points.data() + talker * numPoints;
    return std::any_of (first, first + numPoints, [] (const Point& p) { return p.count > 0; });
}

std::uint32_t SpeechLeveler::getFrames (int talker, std::int64_t point) const noexcept
{
    if (talker < 0 || talker >= numTalkers || point < 0 || point >= numPoints)
        return 0;

    return points[(size_t) (talker * numPoints + point)].count;
}

std::vector<float> SpeechLeveler::gainsDb (int talker, double maxBoostDb) const
{
    std::vector<float> gains ((size_t) numPoints, 0.0f);

    if (! hasSpeech (talker))
        return gains;

    const auto* talkerPoints = points.data() + talker * numPoints;

    // The talker's own time: only the points in which they talk, with the frames counted so far.
    std::vector<std::int64_t> speaking;
    // Prefix sums with a leading 0: sumBefore[k] and framesBefore[k] cover the first k speaking
    // points, so any run of them is a difference of two entries.
    std::vector<double> sumBefore { 0.0 }, framesBefore { 0.0 };

    for (std::int64_t p = 0; p < numPoints; ++p)
    {
        if (talkerPoints[p].count == 0)
            continue;

        speaking.push_back (p);
        sumBefore.push_back (sumBefore.back() + (double) talkerPoints[p].sum);
        framesBefore.push_back (framesBefore.back() + (double) talkerPoints[p].count);
    }

    const auto numSpeaking = speaking.size();
    const auto levelDb = [] (double sum, double frames) { return 10.0 * std::log10 (std::max (sum / frames, 1.0e-20)); };
    const auto ownLevelDb = levelDb (sumBefore.back(), framesBefore.back());
    const auto halfWindow = 0.5 * settings.windowSeconds / settings.frameSeconds;
    const auto boostBound = std::clamp (maxBoostDb, 0.0, settings.maxBoostDb);

    // Short-term level: the speech within half a window either side of each point's middle.
    std::vector<double> wanted (numSpeaking);
    size_t first = 0, last = 0;

    for (size_t i = 0; i < numSpeaking; ++i)
    {
        // The middle is measured in the talker's own frames: with counts 4 and 6, framesBefore is
        // 0, 4, 10 and the second point's middle is 7.
        const auto middle = 0.5 * (framesBefore[i] + framesBefore[i + 1]);

        // Both window edges only move forward as i grows, so the scan is linear.
        while (framesBefore[first + 1] <= middle - halfWindow)
            ++first;

        last = std::max (last, i);

        while (last + 1 < numSpeaking && framesBefore[last + 1] < middle + halfWindow)
            ++last;

        const auto shortTermDb = levelDb (sumBefore[last + 1] - sumBefore[first], framesBefore[last + 1] - framesBefore[first]);
        // A stretch 6 dB quieter than the talker's overall level asks for +6 dB, clamped between
        // the cut and boost limits.
        wanted[i] = std::clamp (ownLevelDb - shortTermDb, -settings.maxCutDb, boostBound);
    }

    // Smoothed forwards and backwards, each step as long as the speech in its point.
    const auto timeConstantFrames = std::max (1.0, settings.smoothingSeconds / settings.frameSeconds);
    std::vector<double> smoothed (wanted);

    for (size_t i = 1; i < numSpeaking; ++i)
    {
        // Each step decays by the speech in its point: 10 frames against a 50-frame time constant
        // keep exp(-0.2), about 0.82, of the previous value.
        const auto keep = std::exp (-(double) talkerPoints[speaking[i]].count / timeConstantFrames);
        smoothed[i] = keep * smoothed[i - 1] + (1.0 - keep) * wanted[i];
    }

    // Counts down from numSpeaking - 2 to 0; numSpeaking is at least 1 because hasSpeech() found a
    // point with frames.
    for (size_t i = numSpeaking - 1; i-- > 0;)
    {
        const auto keep = std::exp (-(double) talkerPoints[speaking[i]].count / timeConstantFrames);
        smoothed[i] = keep * smoothed[i + 1] + (1.0 - keep) * smoothed[i];
    }

    // Held through the points without their speech; before their first word, at its value.
    size_t next = 0;
    auto held = smoothed.front();

    for (std::int64_t p = 0; p < numPoints; ++p)
    {
        if (next < numSpeaking && speaking[next] == p)
            held = smoothed[next++];

        gains[(size_t) p] = (float) held;
    }

    return gains;
}
