/*
 * Computes the plot's layout and draws what every panel shares: the mapping from linear values and
 * dB to y, the tick spacing, the title and legend, each panel's grid and frame, and the time axis.
 * Every y is clamped to the fixed 0 to -80 dB range. x positions are a time's fraction of the
 * session's seconds, so callers must pass seconds above zero.
 */
#include "GainPlotParts.h"

#include <measure/GainFrames.h>

using namespace GainPlotGeometry;

juce::Rectangle<float> GainPlotGeometry::plotArea (int track, float width) noexcept
{
    // Panels stack under the title by track index; the plotting area skips the header holding the
    // name and leaves 12 units below, so track 1 spans y 306 to 512.
    return { (float) leftMargin, (float) (titleHeight + track * panelHeight + panelHeader), width, (float) (panelHeight - panelHeader - 12) };
}

float GainPlotGeometry::yOf (float value, juce::Rectangle<float> area) noexcept
{
    return yOfDecibels (amplitudeToDecibels (value), area);
}

float GainPlotGeometry::yOfDecibels (float db, juce::Rectangle<float> area) noexcept
{
    // jmap runs from topDb to bottomDb, so 0 dB lands on the area's top, -80 dB on its bottom and
    // -40 dB halfway.
    return juce::jmap (juce::jlimit (bottomDb, topDb, db), topDb, bottomDb, area.getY(), area.getBottom());
}

double GainPlotParts::niceTickSpacing (double span)
{
    const auto rough = span / 8.0;
    // The floor keeps log10 away from zero or negative spans. For 45 s, rough is 5.625 and
    // magnitude is 1; steps 1, 2 and 5 fall short, so 10 is chosen.
    const auto magnitude = std::pow (10.0, std::floor (std::log10 (juce::jmax (rough, 1.0e-3))));

    for (auto step : { 1.0, 2.0, 5.0, 10.0 })
        if (step * magnitude >= rough)
            return step * magnitude;

    return 10.0 * magnitude;
}

void GainPlotParts::drawTitleAndLegend (juce::Graphics& g, float pictureWidth, bool showsTalking)
{
    g.setColour (GainPlotColours::text);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("Hestrel: input level and applied gain per track", juce::Rectangle<int> (leftMargin, 8, 700, 26),
                juce::Justification::centredLeft);

    // The legend, top right.
    g.setFont (juce::Font (14.0f));
    const auto legendX = pictureWidth - rightMargin - 330.0f;
    g.setColour (GainPlotColours::level);
    g.fillRect (legendX, 19.0f, 26.0f, 3.0f);
    g.setColour (GainPlotColours::text);
    const auto levelLegend = "input level (dBFS, " + juce::String (juce::roundToInt (frameSeconds * 1000.0)) + " ms RMS)";
    g.drawText (levelLegend, juce::Rectangle<float> (legendX + 32.0f, 10.0f, 190.0f, 20.0f), juce::Justification::centredLeft);
    g.setColour (GainPlotColours::gain);
    g.fillRect (legendX + 230.0f, 19.0f, 26.0f, 3.0f);
    g.setColour (GainPlotColours::text);
    g.drawText ("gain (dB)", juce::Rectangle<float> (legendX + 262.0f, 10.0f, 80.0f, 20.0f), juce::Justification::centredLeft);

    if (showsTalking)
    {
        g.setColour (GainPlotColours::talking);
        g.fillRect (legendX - 150.0f, 16.0f, 26.0f, talkingBandHeight);
        g.setColour (GainPlotColours::text);
        g.drawText ("its talker talks", juce::Rectangle<float> (legendX - 118.0f, 10.0f, 110.0f, 20.0f), juce::Justification::centredLeft);
    }
}

void GainPlotParts::drawPanelGrid (juce::Graphics& g, juce::Rectangle<float> area, double seconds, double tickSpacing)
{
    g.setColour (GainPlotColours::grid);

    // One line every 20 dB from 0 down to -80, five in all.
    for (float db = topDb; db >= bottomDb; db -= 20.0f)
    {
        const auto y = juce::jmap (db, topDb, bottomDb, area.getY(), area.getBottom());
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
    }

    // The small tolerance keeps the tick at the end of the span when accumulated rounding leaves t
    // just above seconds.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += tickSpacing)
        g.drawVerticalLine ((int) (area.getX() + (float) (t / seconds) * area.getWidth()), area.getY(), area.getBottom());

    g.setColour (GainPlotColours::text);
    g.setFont (juce::Font (13.0f));

    for (float db = topDb; db >= bottomDb; db -= 20.0f)
    {
        const auto y = juce::jmap (db, topDb, bottomDb, area.getY(), area.getBottom());
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (0.0f, y - 8.0f, area.getX() - 6.0f, 16.0f),
                    juce::Justification::centredRight);
    }
}

void GainPlotParts::drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name)
{
    g.setColour (GainPlotColours::text);
    g.drawRect (area, 1.0f);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (name, area.withY (area.getY() - (float) panelHeader).withHeight ((float) panelHeader - 2.0f),
                juce::Justification::bottomLeft);
}

void GainPlotParts::drawTimeAxis (juce::Graphics& g, int numTracks, float plotWidth, double seconds, double tickSpacing, int decimals)
{
    // The labels sit just under the last panel, in the axis strip that heightFor adds to the
    // height.
    const auto axisY = (float) (titleHeight + numTracks * panelHeight) - 6.0f;
    g.setColour (GainPlotColours::text);
    g.setFont (juce::Font (13.0f));

    for (double t = 0.0; t <= seconds + 1.0e-9; t += tickSpacing)
    {
        const auto x = (float) leftMargin + (float) (t / seconds) * plotWidth;
        g.drawText (juce::String (t, decimals), juce::Rectangle<float> (x - 30.0f, axisY - 6.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }

    g.drawText ("time (s)", juce::Rectangle<float> ((float) leftMargin, axisY + 12.0f, plotWidth, 18.0f), juce::Justification::centred);
}
