/*
 * Keeps the loudness stage's interface without measuring anything: checks and measuring do nothing
 * and succeed, and only balance and publish fail, naming the option that asked for them.
 */
#include "LoudnessStage.h"

// The loudness stage of a build without libebur128: nothing is measured.

struct LoudnessStage::State {};

namespace
{
    // Builds the one-line failure from the option's own text, so "--balance" reads "--balance is
    // not available in this build (...)".
    juce::Result notAvailable (const char* option)
    {
        return juce::Result::fail (juce::String (option) + " is not available in this build (it has no loudness measurement)");
    }
}

// Every argument is ignored, since State holds nothing.
LoudnessStage::LoudnessStage (const RenderOptions&, SessionInputs&, std::function<juce::String()>) {}
LoudnessStage::~LoudnessStage() = default;

bool LoudnessStage::isAvailable() noexcept                                                          { return false; }
juce::Result LoudnessStage::checkMixFormat (const RenderPlan&, double) const                        { return juce::Result::ok(); }
juce::Result LoudnessStage::describeTalkerLoudness (const SessionAnalysis&, juce::StringArray&)     { return juce::Result::ok(); }
juce::Result LoudnessStage::balance (const SessionAnalysis&, SessionRender&, std::ostream&)         { return notAvailable ("--balance"); }
void LoudnessStage::measureMixWhileRendered (SessionRender&, int)                                  {}
// With --loudness this fails only after the render, so the staged files are discarded and nothing
// is replaced.
juce::Result LoudnessStage::publish (const RenderPlan&, const juce::File&, StagedFiles&)           { return notAvailable ("--loudness"); }
void LoudnessStage::summarise (const RenderPlan&, std::ostream&, std::ostream&) const              {}
