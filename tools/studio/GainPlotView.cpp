#include "GainPlotView.h"

#include "StudioLook.h"

#include <render/GainPlot.h>

#include <HestrelPalette.h>

GainPlotView::GainPlotView()
{
    viewport.setViewedComponent (&canvas, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    zoom.setComponentID ("zoom");
    zoom.setTitle ("Zoom in time");
    zoom.setRange (1.0, 32.0, 0.25);
    zoom.setWantsKeyboardFocus (true);   // the arrow keys zoom
    zoom.setSkewFactorFromMidPoint (4.0);
    zoom.setNumDecimalPlacesToDisplay (1);
    zoom.setTextValueSuffix ("x");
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

void GainPlotView::setPlayhead (double fraction)
{
    if (canvas.playhead != fraction)
    {
        canvas.playhead = fraction;
        canvas.repaint();
    }
}

double GainPlotView::fractionAt (double canvasX, double canvasWidth) noexcept
{
    using namespace GainPlotGeometry;
    const auto imageX = canvasX / juce::jmax (1.0, canvasWidth) * imageWidth;
    return juce::jlimit (0.0, 1.0, (imageX - leftMargin) / plotWidth);
}

void GainPlotView::setPlot (const juce::Image& plot)
{
    canvas.plot = plot;
    layOutCanvas();
    repaint();
}

void GainPlotView::setZoom (double timesWider)
{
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
    if (! e.mods.isCtrlDown())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    zoom.setValue (zoom.getValue() * (wheel.deltaY > 0 ? 1.25 : 0.8));
}

void GainPlotView::layOutCanvas()
{
    const auto visibleWidth = juce::jmax (1, viewport.getMaximumVisibleWidth());

    if (! canvas.plot.isValid())
    {
        canvas.setSize (visibleWidth, juce::jmax (1, viewport.getMaximumVisibleHeight()));
        return;
    }

    // At 1x the whole session fits the view's width; the height keeps the picture's proportion at 1x.
    const auto scale = (double) visibleWidth / canvas.plot.getWidth();
    const auto height = juce::roundToInt (canvas.plot.getHeight() * scale);
    const auto centre = viewport.getViewPositionX() + viewport.getViewWidth() / 2;
    const auto oldWidth = juce::jmax (1, canvas.getWidth());

    canvas.setSize (juce::roundToInt (visibleWidth * zoom.getValue()), height);
    viewport.setViewPosition (juce::roundToInt ((double) centre * canvas.getWidth() / oldWidth) - viewport.getViewWidth() / 2,
                              viewport.getViewPositionY());
}

void GainPlotView::Canvas::paint (juce::Graphics& g)
{
    if (! plot.isValid())
        return;

    g.drawImage (plot, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    if (playhead >= 0.0)
    {
        using namespace GainPlotGeometry;
        const auto x = (float) ((leftMargin + playhead * plotWidth) / imageWidth * getWidth());
        g.setColour (BColors::accentCyan);
        g.fillRect (x - 1.0f, 0.0f, 2.0f, (float) getHeight());
    }
}

void GainPlotView::Canvas::mouseDown (const juce::MouseEvent& e)
{
    if (plot.isValid() && onClick != nullptr)
        onClick (fractionAt (e.position.x, getWidth()));
}
