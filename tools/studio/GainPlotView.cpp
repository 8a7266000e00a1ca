/*
 * Shows the render's gain plot in a scrolling, zoomable view. GainPlotView owns a Canvas inside a
 * Viewport and a zoom slider. Whenever the data, the size or the zoom changes, layOutCanvas
 * resizes the canvas to the zoomed width. Canvas::paint draws the grid, the frames and the time
 * axis in gains.png's units under a scale transform. It draws the traces column by column in
 * window pixels, only inside the clip. Clicks on the canvas become a fraction of the session,
 * passed on through onSeek. The playhead is repainted as a narrow strip, so it can move without
 * redrawing the plot.
 */
#include "GainPlotView.h"

#include "StudioLook.h"

#include <measure/GainFrames.h>
#include <render/GainPlotParts.h>

#include <HestrelPalette.h>

#include <cmath>

namespace
{
    /** Enough decimals for time labels this far apart. */
    int decimalsFor (double tickSpacing)
    {
        // Picks the decimals for one tick step. For 0.5, log10 is about -0.30, its floor is -1,
        // and negated that gives 1 decimal. For 10, it gives -1, which is held at 0. The 1e-9
        // nudge keeps an exact power of ten such as 0.1 from landing just under -1 and getting an
        // extra decimal.
        return juce::jmax (0, (int) -std::floor (std::log10 (tickSpacing) + 1.0e-9));
    }
}

GainPlotView::GainPlotView()
{
    // The false leaves the canvas owned by this view, since it is a member and not a heap object
    // the viewport could delete.
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    zoom.setComponentID ("zoom");
    zoom.setTitle ("Zoom in time");
    // The skew puts 4x at the slider's midpoint, so the range 1 to 4 gets as much travel as 4 to
    // 32.
    zoom.setRange (1.0, 32.0, 0.25);
    zoom.setWantsKeyboardFocus (true);   // the arrow keys zoom
    zoom.setSkewFactorFromMidPoint (4.0);
    zoom.setNumDecimalPlacesToDisplay (1);
    zoom.setTextValueSuffix ("x");
    // Every zoom change, whether from the slider, the keys, setZoom or the wheel, lays the canvas
    // out again.
    zoom.onValueChange = [this] { layOutCanvas(); };
    addAndMakeVisible (zoom);

    zoomLabel.setFont (StudioLook::labelFont());
    addAndMakeVisible (zoomLabel);

    canvas.onClick = [this] (double fraction)
    {
        if (onSeek != nullptr)
            onSeek (fraction);
    };
}

void GainPlotView::show (std::shared_ptr<const GainTimeline> gains, const juce::StringArray& trackNames)
{
    // A nullptr here makes hasPlot false, so layOutCanvas fits the canvas to the view and paint
    // shows the placeholder text.
    canvas.gains = std::move (gains);
    canvas.names = trackNames;
    layOutCanvas();
    canvas.repaint();
    // Repaints this view as well, because its own paint draws the placeholder that appears or
    // disappears with the data.
    repaint();
}

void GainPlotView::setPlayhead (double fraction)
{
    // Repaints the old line's strip before the value changes and the new one after it, since
    // repaintPlayhead works from the current playhead.
    if (canvas.playhead != fraction)
    {
        canvas.repaintPlayhead();
        canvas.playhead = fraction;
        canvas.repaintPlayhead();
    }
}

juce::Rectangle<float> GainPlotView::getTrackArea (int track) const
{
    // Adds the canvas's offset within this view, which goes negative as the viewport scrolls
    // right, to turn canvas pixels into this view's coordinates.
    return canvas.getTrackArea (track) + getLocalPoint (&canvas, juce::Point<int>()).toFloat();
}

void GainPlotView::setZoom (double timesWider)
{
    // Goes through the slider, so the value is held to 1 to 32 and the slider's callback does the
    // layout.
    zoom.setValue (timesWider);
}

void GainPlotView::paint (juce::Graphics& g)
{
    StudioLook::drawPanel (g, getLocalBounds(), "Gains");

    if (! hasPlot())
    {
        g.setColour (BColors::textDim);
        g.setFont (StudioLook::labelFont());
        g.drawText ("The gain of every track appears here after a render", viewport.getBounds(), juce::Justification::centred);
    }
}

void GainPlotView::resized()
{
    // Lays out a 24-pixel strip along the top, with the slider at its right and the label just
    // before it, then a 4-pixel gap and the viewport below. The canvas is then laid out again for
    // the new visible width.
    auto area = getLocalBounds().reduced (10);
    auto top = area.removeFromTop (24);
    zoom.setBounds (top.removeFromRight (200));
    zoomLabel.setBounds (top.removeFromRight (50));
    area.removeFromTop (4);
    viewport.setBounds (area);
    layOutCanvas();
}

void GainPlotView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without Ctrl the wheel is not a zoom gesture, so the event takes the base Component's
    // handling.
    if (! e.mods.isCtrlDown())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // A notch up multiplies the zoom by 1.25 and a notch down by 0.8, its inverse, so 4x goes to
    // 5x and back to 4x. The slider then clamps the result.
    zoom.setValue (zoom.getValue() * (wheel.deltaY > 0 ? 1.25 : 0.8));
}

void GainPlotView::layOutCanvas()
{
    using namespace GainPlotGeometry;
    // Kept at least 1, so the canvas gets a usable size even before the viewport has been laid
    // out.
    const auto visibleWidth = juce::jmax (1, viewport.getMaximumVisibleWidth());

    if (! hasPlot())
    {
        canvas.setSize (visibleWidth, juce::jmax (1, viewport.getMaximumVisibleHeight()));
        return;
    }

    // The place in the middle of the view stays there.
    const auto centre = canvas.fractionAt ((float) (viewport.getViewPositionX() + viewport.getViewWidth() / 2));

    // At 1x the whole session fits the view's width, in gains.png's proportions; zooming widens
    // the plotting area only: the margins, the lettering and the height stay as they are.
    canvas.scale = (float) visibleWidth / (float) imageWidth;
    // Only the plotting width is multiplied by the zoom, in gains.png units, and the scale then
    // turns the total into window pixels.
    const auto width = canvas.scale * (float) (leftMargin + rightMargin + plotWidth * zoom.getValue());
    // The height depends only on the number of tracks and the scale, never on the zoom.
    canvas.setSize (juce::roundToInt (width), juce::roundToInt ((float) heightFor (canvas.names.size()) * canvas.scale));
    // Scrolls so that the fraction that was in the middle before the resize is in the middle
    // again.
    viewport.setViewPosition (juce::roundToInt (canvas.xOf (centre)) - viewport.getViewWidth() / 2, viewport.getViewPositionY());
}

float GainPlotView::Canvas::getPlotWidth() const noexcept
{
    using namespace GainPlotGeometry;
    // Reverses layOutCanvas's width sum: the canvas width divided by the scale, less both margins.
    // It is kept at least 1, so the later divisions by this width stay finite.
    return juce::jmax (1.0f, (float) getWidth() / scale - (float) (leftMargin + rightMargin));
}

juce::Rectangle<float> GainPlotView::Canvas::getTrackArea (int track) const noexcept
{
    // The track's area is taken in gains.png units from the shared geometry, then scaled into
    // canvas pixels.
    return GainPlotGeometry::plotArea (track, getPlotWidth()).transformedBy (juce::AffineTransform::scale (scale));
}

double GainPlotView::Canvas::fractionAt (float x) const noexcept
{
    const auto area = getTrackArea (0);
    // Track 0's horizontal extent serves as the time axis. For example, with the area at x 50 and
    // 1000 wide, x 550 gives 0.5. Clicks in the margins are clamped to the start or the end.
    return juce::jlimit (0.0, 1.0, (double) ((x - area.getX()) / area.getWidth()));
}

float GainPlotView::Canvas::xOf (double fraction) const noexcept
{
    const auto area = getTrackArea (0);
    // The inverse of fractionAt, without clamping.
    return area.getX() + (float) fraction * area.getWidth();
}

void GainPlotView::Canvas::repaintPlayhead()
{
    // Repaints a strip 5 pixels wide around the 2-pixel line, which leaves room for the rounding
    // of xOf. Nothing is repainted while there is no plot or the playhead is negative.
    if (gains != nullptr && playhead >= 0.0)
        repaint (juce::roundToInt (xOf (playhead)) - 2, 0, 5, getHeight());
}

void GainPlotView::Canvas::paint (juce::Graphics& g)
{
    // With no data the canvas paints nothing, and GainPlotView's own panel and placeholder show
    // through.
    if (gains == nullptr)
        return;

    g.fillAll (GainPlotColours::background);

    // gains.png's parts, scaled to the window, with time ticks as for the span in sight.
    const auto seconds = juce::jmax (gains->getSeconds(), frameSeconds);
    const auto plotWidth = getPlotWidth();
    // Time ticks are spaced as if the gains.png plot width held only the part in sight. For
    // example, 600 s at 4x zoom gets the tick spacing of a 150 s plot.
    const auto tickSpacing = GainPlotParts::niceTickSpacing (seconds * GainPlotGeometry::plotWidth / plotWidth);
    // Only tracks that have both a name and gains are drawn.
    const auto numTracks = juce::jmin (names.size(), gains->getNumTracks());
    const auto inPictureUnits = juce::AffineTransform::scale (scale);

    {
        // The saved state undoes the picture-unit transform before the traces, which are drawn in
        // window pixels.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (inPictureUnits);
        GainPlotParts::drawTitleAndLegend (g, (float) getWidth() / scale, gains->hasTalking());

        for (int t = 0; t < numTracks; ++t)
            GainPlotParts::drawPanelGrid (g, GainPlotGeometry::plotArea (t, plotWidth), seconds, tickSpacing);
    }

    // The clip bounds limit the per-pixel trace work to the columns being repainted.
    for (int t = 0; t < numTracks; ++t)
        drawTraces (g, t, g.getClipBounds(), seconds);

    {
        // Frames and the time axis go after the traces, so they sit on top of them.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (inPictureUnits);

        for (int t = 0; t < numTracks; ++t)
            GainPlotParts::drawPanelFrame (g, GainPlotGeometry::plotArea (t, plotWidth), names[t]);

        GainPlotParts::drawTimeAxis (g, juce::jmax (1, names.size()), plotWidth, seconds, tickSpacing, decimalsFor (tickSpacing));
    }

    if (playhead >= 0.0)
    {
        g.setColour (BColors::accentCyan);
        // The playhead is drawn last, 2 pixels wide and centred on its x, so it stays above
        // everything else.
        g.fillRect (xOf (playhead) - 1.0f, 0.0f, 2.0f, (float) getHeight());
    }
}

void GainPlotView::Canvas::drawTraces (juce::Graphics& g, int track, juce::Rectangle<int> clip, double seconds) const
{
    const auto area = getTrackArea (track);

    // A track wholly outside the repainted region costs nothing.
    if (! clip.intersects (area.getSmallestIntegerContainer()))
        return;

    // In the window's own pixels, one column at a time, across the part of the plot in sight.
    const auto left = juce::jmax (clip.getX(), (int) std::floor (area.getX()));
    const auto right = juce::jmin (clip.getRight(), (int) std::ceil (area.getRight()));
    const auto secondsPerPixel = seconds / (double) area.getWidth();
    // Pixel x covers the times from startOf (x) up to startOf (x + 1). For example, an area at x
    // 40 and 800 wide, showing 400 s, gives 0.5 s per pixel, so pixel 240 covers 100 s to 100.5 s.
    const auto startOf = [&] (int x) { return ((double) x - (double) area.getX()) * secondsPerPixel; };

    struct TraceLook { GainTimeline::Trace trace; juce::Colour colour; float thickness; };

    // The level is drawn first and thinner, so the gain trace lies over it.
    for (const auto& look : { TraceLook { GainTimeline::Trace::level, GainPlotColours::level, 1.2f },
                              TraceLook { GainTimeline::Trace::gain, GainPlotColours::gain, 2.0f } })
    {
        g.setColour (look.colour);
        const auto thickness = look.thickness * scale;

        for (int x = left; x < right; ++x)
            if (const auto span = gains->spanOf (track, look.trace, startOf (x), startOf (x + 1)))
            {
                const auto top = GainPlotGeometry::yOfDecibels (span->highestDb, area);
                const auto bottom = GainPlotGeometry::yOfDecibels (span->lowestDb, area);
                // Each bar spans the pixel's highest to lowest dB, widened by half the thickness
                // at each end. A pixel whose span is a single value still shows a line of the
                // trace's thickness.
                g.fillRect (juce::Rectangle<float> ((float) x, top - thickness * 0.5f, 1.0f, bottom - top + thickness));
            }
    }

    // Who talks: a band along the bottom, as dark as the share of the frames under each pixel.
    if (gains->hasTalking())
    {
        const auto bandHeight = GainPlotGeometry::talkingBandHeight * scale;

        for (int x = left; x < right; ++x)
            if (const auto share = gains->talkingShare (track, startOf (x), startOf (x + 1)); share > 0.0f)
            {
                // The alpha follows the share of frames marked as talking: 0.25 gives a quarter of
                // the colour's alpha, and pixels with no talking are skipped.
                g.setColour (GainPlotColours::talking.withMultipliedAlpha (share));
                g.fillRect (juce::Rectangle<float> ((float) x, area.getBottom() - bandHeight, 1.0f, bandHeight));
            }
    }
}

void GainPlotView::Canvas::mouseDown (const juce::MouseEvent& e)
{
    // Clicks do nothing while there is no plot or nobody listens.
    if (gains != nullptr && onClick != nullptr)
        onClick (fractionAt (e.position.x));
}
