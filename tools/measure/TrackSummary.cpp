/*
 * Gathers, one frame at a time, how often a track's gain was open, partly open or closed, and the
 * linear gains of the frames whose input level was above the noise floor, then turns them into one
 * summary line. add() is called once per frame. The share and mean getters divide by the counts
 * gathered so far, and format() joins them with the floor in dB.
 */
#include "TrackSummary.h"

#include "DecibelText.h"

#include <limits>

namespace
{
    /** A mic counts as closed below this gain. */
    const float closedGain = juce::Decibels::decibelsToGain (-20.0f);

    // Rounds to a whole percent (0.334 gives "33 %"). Each share is rounded on its own, so the
    // three printed figures need not add up to 100.
    juce::String percent (double share)
    {
        return juce::String (juce::roundToInt (share * 100.0)) + " %";
    }
}

TrackSummary::TrackSummary (float floorDb)
    : noiseFloorDb (floorDb),
      // No cut-off: a quiet track trimmed up by --auto can have its floor below -100 dB.
      floorLevel (juce::Decibels::decibelsToGain (floorDb, std::numeric_limits<float>::lowest()))
{
}

void TrackSummary::add (float level, float gain) noexcept
{
    ++frames;

    // A level exactly at the floor does not count as above it.
    if (level > floorLevel)
    {
        sumOfGainsAboveFloor += gain;
        ++framesAboveFloor;
    }

    // A gain exactly at openGain (-6 dB) counts as open. Gains from closedGain (-20 dB) up to just
    // below openGain are left for the partly open share.
    if (gain >= openGain)
        ++framesOpen;
    else if (gain < closedGain)
        ++framesClosed;
}

double TrackSummary::getOpenShare() const noexcept        { return frames > 0 ? (double) framesOpen / (double) frames : 0.0; }
double TrackSummary::getClosedShare() const noexcept      { return frames > 0 ? (double) framesClosed / (double) frames : 0.0; }
// Partly open is whatever is neither open nor closed, so the three shares add up to 1 before
// rounding.
double TrackSummary::getPartlyOpenShare() const noexcept  { return frames > 0 ? (double) (frames - framesOpen - framesClosed) / (double) frames : 0.0; }

float TrackSummary::getMeanGainAboveFloorDb() const noexcept
{
    // The mean is taken over linear gains before the conversion to dB: gains 1.0 and 0.1 average
    // to 0.55, about -5.2 dB, not to the -10 dB of the mean of their dB values.
    return framesAboveFloor > 0 ? amplitudeToDecibels ((float) (sumOfGainsAboveFloor / (double) framesAboveFloor)) : 0.0f;
}

juce::String TrackSummary::format (const juce::String& name) const
{
    const auto mean = wasEverAboveFloor() ? "mean gain " + formatDecibels (getMeanGainAboveFloorDb(), "dB") + " above its noise floor"
                                          : juce::String ("never above its noise floor");

    return name + ": open " + percent (getOpenShare()) + ", partly open " + percent (getPartlyOpenShare())
           + ", closed " + percent (getClosedShare()) + "; " + mean + " (" + formatDecibels (noiseFloorDb, "dB") + ")";
}
