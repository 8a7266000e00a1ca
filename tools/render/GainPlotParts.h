#pragma once

#include <juce_graphics/juce_graphics.h>

/** The plot's layout in its own units, gains.png's pixels: the width and side margins; the height
    grows with the number of tracks.
*/
namespace GainPlotGeometry
{
    inline constexpr int imageWidth = 1400;
    inline constexpr int leftMargin = 70, rightMargin = 24;

    /** The width of a panel's plotting area. */
    inline constexpr int plotWidth = imageWidth - leftMargin - rightMargin;

    inline constexpr int panelHeight = 240;
    inline constexpr int panelHeader = 22;
    inline constexpr int titleHeight = 44;
    inline constexpr int axisHeight = 40;

    /** The dB range of every panel, top to bottom. */
    inline constexpr float topDb = 0.0f, bottomDb = -80.0f;

    /** The height of the band that shows when a track's talker talks. */
    inline constexpr float talkingBandHeight = 8.0f;

    /** The picture's height for this many tracks (at least one panel). */
    constexpr int heightFor (int numTracks) noexcept    { return titleHeight + (numTracks > 1 ? numTracks : 1) * panelHeight + axisHeight; }

    /** Where a track's level and gain are plotted (0-based track), its plotting area this wide. */
    juce::Rectangle<float> plotArea (int track, float width = (float) plotWidth) noexcept;

    /** The y of a level or gain (linear) in a plotting area, held within the panel's dB range. */
    float yOf (float value, juce::Rectangle<float> area) noexcept;

    /** The y of a value in dB in a plotting area, held within the panel's dB range. */
    float yOfDecibels (float db, juce::Rectangle<float> area) noexcept;
}

/** The plot's colours. */
namespace GainPlotColours
{
    inline const juce::Colour background { 0xffffffff };
    inline const juce::Colour grid { 0xffdddddd };
    inline const juce::Colour text { 0xff222222 };
    inline const juce::Colour level { 0xff7aa6d6 };
    inline const juce::Colour gain { 0xffd9480f };
    inline const juce::Colour talking { 0xff2f9e44 };
}

/**
    What gains.png and the window's zoomable plot draw alike, in the plot's units (a window
    scales them to its pixels): the title and legend, each panel's grid, labels and frame, and
    the time axis. Only the traces differ: each draws them from the data it keeps.
*/
namespace GainPlotParts
{
    /** A tick spacing of 1, 2 or 5 times a power of ten that gives about eight ticks over the span. */
    double niceTickSpacing (double span);

    /** The title at the top left and the legend at the top right of a picture this wide. */
    void drawTitleAndLegend (juce::Graphics& g, float pictureWidth, bool showsTalking);

    /** A panel's dB grid, its time ticks every tickSpacing over seconds, and its dB labels left of it. */
    void drawPanelGrid (juce::Graphics& g, juce::Rectangle<float> area, double seconds, double tickSpacing);

    /** A panel's outline and the track's name above it, drawn over its traces. */
    void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name);

    /** The time axis under the last panel: a label every tickSpacing, with this many decimals. */
    void drawTimeAxis (juce::Graphics& g, int numTracks, float plotWidth, double seconds, double tickSpacing, int decimals);
}
