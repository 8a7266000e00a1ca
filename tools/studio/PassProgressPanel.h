#pragma once

#include "RenderWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One bar per pass of the render (analysing, measuring, rendering, normalising), each with the time it has left. */
class PassProgressPanel  : public juce::Component
{
public:
    PassProgressPanel();

    /** Shows where each pass of this job stands; nullptr shows every bar empty. */
    void show (const RenderWorker* worker);

    /** The bar's text for one pass: its name, and its time left while it runs, or "done". */
    static juce::String describe (RenderPass pass, const PassProgress& progress);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct PassRow
    {
        double value = 0.0;   // what the bar shows: 0 to 1, or -1 for a pass that cannot tell
        std::unique_ptr<juce::ProgressBar> bar;
    };

    std::array<PassRow, 4> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassProgressPanel)
};
