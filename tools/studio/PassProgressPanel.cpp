/*
 * Shows one progress bar for each render pass, indexed by the pass's enum value. Each bar is bound
 * to the double in its row. show reads each pass's progress from the worker and writes that double
 * and the bar's text. The bar itself displays whatever its double holds.
 */
#include "PassProgressPanel.h"

#include "StudioLook.h"

namespace
{
    // The order in which the passes are listed here and shown.
    constexpr RenderPass allPasses[] { RenderPass::analysing, RenderPass::measuring, RenderPass::rendering, RenderPass::normalising };

    juce::String getPassName (RenderPass pass)
    {
        switch (pass)
        {
            case RenderPass::analysing:   return "Analysing";
            case RenderPass::measuring:   return "Measuring";
            case RenderPass::rendering:   return "Rendering";
            case RenderPass::normalising: return "Normalising";
        }

        return {};
    }

    juce::String formatSeconds (double seconds)
    {
        // Rounds up, so 0.2 s left reads 0:01 rather than 0:00, and 75.3 s reads 1:16.
        const auto whole = (int) std::ceil (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
}

PassProgressPanel::PassProgressPanel()
{
    for (auto pass : allPasses)
    {
        auto& row = rows[(size_t) pass];
        // The bar keeps a reference to row.value, which stays put because rows is a fixed
        // std::array member.
        row.bar = std::make_unique<juce::ProgressBar> (row.value);
        row.bar->setComponentID ("progress-" + getPassName (pass).toLowerCase());
        row.bar->setTextToDisplay (getPassName (pass));
        addAndMakeVisible (*row.bar);
    }
}

juce::String PassProgressPanel::describe (RenderPass pass, const PassProgress& progress)
{
    const auto name = getPassName (pass);

    switch (progress.state)
    {
        case PassProgress::State::waiting:  return name;
        case PassProgress::State::finished: return name + ": done";
        case PassProgress::State::running:  break;
    }

    const auto left = progress.getSecondsLeft();
    // A running pass that returns a negative time left shows only its name followed by "...".
    return left >= 0.0 ? name + ": " + formatSeconds (left) + " left" : name + "...";
}

void PassProgressPanel::show (const RenderWorker* worker)
{
    for (auto pass : allPasses)
    {
        auto& row = rows[(size_t) pass];
        // Without a worker, each pass is given a default PassProgress.
        const auto progress = worker != nullptr ? worker->getProgress (pass) : PassProgress {};

        switch (progress.state)
        {
            case PassProgress::State::waiting:  row.value = 0.0; break;
            case PassProgress::State::finished: row.value = 1.0; break;
            case PassProgress::State::running:  row.value = progress.fractionDone; break;
        }

        row.bar->setTextToDisplay (describe (pass, progress));
    }
}

void PassProgressPanel::paint (juce::Graphics& g)
{
    StudioLook::drawPanel (g, getLocalBounds(), "Progress");
}

void PassProgressPanel::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (24);
    // Four bars and three 4-pixel gaps share the height under the title, with each bar at most 22
    // pixels tall.
    const auto height = juce::jmin (22, (area.getHeight() - 3 * 4) / 4);

    for (auto& row : rows)
    {
        row.bar->setBounds (area.removeFromTop (height));
        area.removeFromTop (4);
    }
}
