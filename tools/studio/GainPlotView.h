#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The render's gain plot, the picture it wrote as gains.png (each track's level and gain over
    time, and who talks when), in a scrolling view that zooms in time: the zoom slider or
    Ctrl with the mouse wheel.
*/
class GainPlotView  : public juce::Component
{
public:
    GainPlotView();

    /** Shows this picture (an invalid image clears the view). */
    void setPlot (const juce::Image& plot);

    /** Shows the plot this many times wider than the view (1 to 32). */
    void setZoom (double timesWider);

    bool hasPlot() const noexcept    { return canvas.plot.isValid(); }

    /** Called with the place in the session (0 to 1) where the plot was clicked. */
    std::function<void (double)> onSeek;

    /** Draws the playback's place (0 to 1) as a line over every track, or none (a negative value). */
    void setPlayhead (double fraction);

    /** The place in the session (0 to 1) under this x on the canvas, from the plot's margins. */
    static double fractionAt (double canvasX, double canvasWidth) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    /** The plot stretched in time to its zoomed width. */
    struct Canvas  : public juce::Component
    {
        juce::Image plot;
        double playhead = -1.0;
        std::function<void (double)> onClick;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
    };

    Canvas canvas;
    juce::Viewport viewport;
    juce::Slider zoom { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label zoomLabel { {}, "Zoom" };

    void layOutCanvas();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainPlotView)
};
