#include "GainOpening.h"

GainOpening::GainOpening (int halfWidthSamples, int lookAheadSamples)
    : halfWidth (juce::jmax (0, halfWidthSamples)), lookAhead (juce::jmax (0, lookAheadSamples))
{
    // A value is pushed before the one that left the window is dropped.
    lowest.setWindowLength (2 * halfWidth + 2);
    highest.setWindowLength (2 * halfWidth + lookAhead + 2);
}

bool GainOpening::push (float gain, float& decided) noexcept
{
    lowest.push (received++, gain);
    return advance (false, decided);
}

bool GainOpening::finish (float& decided) noexcept
{
    return advance (true, decided);
}

bool GainOpening::advance (bool ended, float& decided) noexcept
{
    // Erode the next sample once its window [i - halfWidth, i + halfWidth] has arrived (at the
    // ends, the part of it inside the curve): one per call keeps both queues within their rings.
    if (eroded < received && (ended || eroded + halfWidth < received))
    {
        lowest.dropBefore (eroded - halfWidth);
        highest.push (eroded, lowest.front());
        ++eroded;
    }

    // Then dilate over [i - halfWidth, i + halfWidth + lookAhead] of the eroded curve.
    if (decidedCount < eroded && (ended || decidedCount + halfWidth + lookAhead < eroded))
    {
        highest.dropBefore (decidedCount - halfWidth);
        decided = highest.front();
        ++decidedCount;
        return true;
    }

    return false;
}
