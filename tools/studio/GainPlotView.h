#pragma once

#include "GainTimeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The render's gain plot, the picture it wrote as gains.png (each track's level and gain over
    time, and who talks when), in a scrolling view that zooms in time: the zoom slider or Ctrl
    with the mouse wheel. It is drawn at the window's resolution from the render's frames, for
    the part in sight only, so zooming in shows the frames themselves rather than a stretched
    picture.
*/
class GainPlotView  : public juce::Component
{
public:
    GainPlotView();

    /** Shows a render's gains, its tracks named as the engine names them (nullptr clears the view). */
    void show (std::shared_ptr<const GainTimeline> gains, const juce::StringArray& trackNames);

    /** Shows the plot this many times wider than the view (1 to 32). */
    void setZoom (double timesWider);

    bool hasPlot() const noexcept    { return canvas.gains != nullptr; }

    /** Called with the place in the session (0 to 1) where the plot was clicked. */
    std::function<void (double)> onSeek;

    /** Draws the playback's place (0 to 1) as a line over every track, or none (a negative value). */
    void setPlayhead (double fraction);

    /** Where a track's level and gain are plotted across the whole session, in this view's
        coordinates as it is scrolled now (when zoomed, mostly out of sight).
    */
    juce::Rectangle<float> getTrackArea (int track) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    /** The whole plot at its zoomed width, painting only what is in sight. */
    struct Canvas  : public juce::Component
    {
        std::shared_ptr<const GainTimeline> gains;
        juce::StringArray names;
        float scale = 1.0f;        // window pixels per unit of gains.png
        double playhead = -1.0;
        std::function<void (double)> onClick;

        /** The plotting area's width, in units of gains.png. */
        float getPlotWidth() const noexcept;

        /** A track's plotting area, in the canvas's pixels. */
        juce::Rectangle<float> getTrackArea (int track) const noexcept;

        double fractionAt (float x) const noexcept;
        float xOf (double fraction) const noexcept;
        void repaintPlayhead();

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        void drawTraces (juce::Graphics& g, int track, juce::Rectangle<int> clip, double seconds) const;
    };

    Canvas canvas;
    juce::Viewport viewport;
    juce::Slider zoom { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label zoomLabel { {}, "Zoom" };

    void layOutCanvas();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainPlotView)
};
