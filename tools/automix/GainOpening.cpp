#include "GainOpening.h"

template <bool findMaximum>
void GainOpening::Window<findMaximum>::setSpan (int samplesBefore, int samplesAfter)
{
    before = juce::jmax (0, samplesBefore);
    after = juce::jmax (0, samplesAfter);

    // A value is pushed before the one that left the window is dropped, and at the end one
    // more is pushed than is taken out.
    extremum.setWindowLength (before + after + 3);
}

template <bool findMaximum>
bool GainOpening::Window<findMaximum>::next (bool ended, float& value) noexcept
{
    // The next value once its window has arrived (at the ends, the part inside the curve).
    if (sent >= received || ! (ended || sent + after < received))
        return false;

    extremum.dropBefore (sent - before);
    value = extremum.front();
    ++sent;
    return true;
}

GainOpening::GainOpening (int closeHalfWidthSamples, int openHalfWidthSamples, int lookAheadSamples)
{
    const auto close = juce::jmax (0, closeHalfWidthSamples), open = juce::jmax (0, openHalfWidthSamples);
    closeWiden.setSpan (close, close);
    shrink.setSpan (close + open, close + open);
    openWiden.setSpan (open, open + juce::jmax (0, lookAheadSamples));
}

int GainOpening::getDelay() const noexcept
{
    return closeWiden.after + shrink.after + openWiden.after;
}

bool GainOpening::push (float gain, float& decided) noexcept
{
    closeWiden.push (gain);
    return advance (false, decided);
}

int GainOpening::push (const float* gains, int numGains, float* decided) noexcept
{
    int numDecided = 0;

    for (int i = 0; i < numGains; ++i)
    {
        closeWiden.push (gains[i]);

        if (advance (false, decided[numDecided]))
            ++numDecided;
    }

    return numDecided;
}

bool GainOpening::finish (float& decided) noexcept
{
    return advance (true, decided);
}

bool GainOpening::advance (bool ended, float& decided) noexcept
{
    // One value through each window per call keeps every queue within its ring.
    float value = 0.0f;

    if (closeWiden.next (ended, value))
        shrink.push (value);

    if (shrink.next (ended, value))
        openWiden.push (value);

    return openWiden.next (ended, decided);
}
