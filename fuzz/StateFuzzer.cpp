// Feeds the processor's setStateInformation what a damaged or hand-edited project could hold,
// under AddressSanitizer and UndefinedBehaviorSanitizer, and checks after every input:
//
//  - every parameter is finite, inside its range and on its grid;
//  - a refused blob changes nothing: the state saved after it is byte for byte the one before;
//  - a blob that a conforming XML parser (expat) finds malformed, or whose document element is
//    not the state's, is refused; a plain, well-formed state document is taken;
//  - an accepted blob's re-saved state loads, into a fresh instance, to the same values.
//
// Whether the processor took a blob is read from the outcome (its state tree was replaced), and
// what it should have done is judged by expat, so that a fault in the processor's own checks
// shows here instead of being repeated.
//
// An input that starts with the blob's magic is used as the whole blob; any other input is
// wrapped as the XML text of a blob, so both the header and the text get mutated. Two
// instances live for the whole run (constructing them per input would cost most of the time);
// each input starts from the same baseline state, loaded first.

#include "PluginProcessor.h"
#include "StateBlob.h"
#include "StateBlobJudge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    void fail (const char* what)
    {
        std::fprintf (stderr, "hestrel_state_fuzzer: %s\n", what);
        std::abort();
    }

    juce::MemoryBlock blobFor (const uint8_t* data, size_t size)
    {
        if (size >= 4 && juce::ByteOrder::littleEndianInt (data) == StateBlobLayout::magic)
            return { data, size };

        return stateBlobAround (std::string (reinterpret_cast<const char*> (data), size));
    }

    juce::MemoryBlock save (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void checkValues (ZIDodavAzaviduroProcessor& p)
    {
        for (auto* parameter : p.parameters.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto plain = p.parameters.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();

            if (! std::isfinite (plain) || plain < range.start || plain > range.end)
                fail ("a parameter is outside its range");

            if (range.snapToLegalValue (plain) != plain)
                fail ("a parameter is off its grid");

            if (! std::isfinite (parameter->getValue()))
                fail ("a parameter's normalised value is not finite");
        }
    }

    bool sameValues (ZIDodavAzaviduroProcessor& a, ZIDodavAzaviduroProcessor& b)
    {
        for (auto* parameter : a.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;

            if (a.parameters.getRawParameterValue (id)->load() != b.parameters.getRawParameterValue (id)->load())
                return false;
        }

        return true;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    // Never destroyed: libFuzzer leaves through exit(), after JUCE's own statics are gone.
    ZIDodavAzaviduroProcessor* fuzzed = nullptr;
    ZIDodavAzaviduroProcessor* reloaded = nullptr;
    juce::MemoryBlock baseline;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    fuzzed = new ZIDodavAzaviduroProcessor();
    reloaded = new ZIDodavAzaviduroProcessor();

    // Not the defaults, so that a blob that wrongly resets a value shows as a change.
    fuzzed->parameters.getParameter (ParameterIDs::weight)->setValueNotifyingHost (0.3f);
    fuzzed->parameters.getParameter (ParameterIDs::rmsWindow)->setValueNotifyingHost (0.7f);
    baseline = save (*fuzzed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return -1;

    const auto blob = blobFor (data, size);
    const auto verdict = judgeStateBlob (blob);

    auto& p = *fuzzed;
    p.setStateInformation (baseline.getData(), (int) baseline.getSize());
    const auto before = save (p);
    const auto treeBefore = p.parameters.state;

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    checkValues (p);
    const auto after = save (p);
    const auto accepted = p.parameters.state != treeBefore;

    if (! accepted)
    {
        if (after != before)
            fail ("a refused blob changed the state");

        if (verdict == StateBlobVerdict::accept)
            fail ("a plain, well-formed state was refused");

        return 0;
    }

    if (verdict == StateBlobVerdict::refuse)
        fail ("a malformed blob or another document was accepted");

    if (judgeStateBlob (after) == StateBlobVerdict::refuse)
        fail ("the state saved after an accepted blob is malformed");

    reloaded->setStateInformation (baseline.getData(), (int) baseline.getSize());
    const auto reloadedTree = reloaded->parameters.state;
    reloaded->setStateInformation (after.getData(), (int) after.getSize());
    checkValues (*reloaded);

    if (reloaded->parameters.state == reloadedTree)
        fail ("the state saved after an accepted blob was refused");

    if (! sameValues (p, *reloaded))
        fail ("the re-saved state loads to other values");

    return 0;
}
