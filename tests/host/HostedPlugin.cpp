/*
 * Holds the bundle paths and the list of loaded libraries as function-local statics, so main can
 * set them from the command line before any test reads them. create runs describe's scan, makes an
 * instance through the host library, checks that its code came from the named bundle and adds each
 * loaded library copy to librariesRun. The remaining helpers wrap GoogleTest expectations around
 * an instance: layouts, plain-effect properties, parameters set from text, and splitVst3State,
 * which reads a VST3 component state from its end to separate the processor's blob from the
 * wrapper's trailer.
 */
#include "HostedPlugin.h"

#include <HestrelBundle.h>
#include <HostedInstances.h>
#include <HostedParameters.h>

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>

juce::File& HostedPlugin::bundle()
{
    static juce::File file;
    return file;
}

juce::File& HostedPlugin::otherBundle()
{
    static juce::File file;
    return file;
}

juce::StringArray& HostedPlugin::librariesRun()
{
    static juce::StringArray libraries;
    return libraries;
}

juce::PluginDescription HostedPlugin::describe (const juce::File& bundleToScan)
{
    const auto found = HestrelHost::scanBundle (bundleToScan);
    // Zero or several descriptions both give an empty one.
    return found.size() == 1 ? *found[0] : juce::PluginDescription();
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::create (double sampleRate, int blockSize, const juce::File& bundleToLoad)
{
    juce::String error;
    auto instance = HestrelHost::createInstance (describe (bundleToLoad), sampleRate, blockSize, error);
    // Only an expectation, so the test goes on and the caller must check for nullptr.
    EXPECT_NE (instance, nullptr) << error;

    if (instance != nullptr)
    {
        const auto loaded = HestrelHost::checkLoadedFromBundle (bundleToLoad);
        EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();

        // addIfNotAlreadyThere keeps one entry per library path, however many instances ran from
        // it.
        for (const auto& library : HestrelHost::findLoadedCopies (bundleToLoad))
            librariesRun().addIfNotAlreadyThere (library);
    }

    return instance;
}

Steinberg::Vst::IComponent* HostedPlugin::componentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor  : public juce::ExtensionsVisitor
    {
        // Only the VST3 client case is overridden, so an instance of another format leaves the
        // component nullptr.
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

void HostedPlugin::expectPlainEffect (juce::AudioPluginInstance& instance)
{
    EXPECT_EQ (instance.getLatencySamples(), 0);
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_TRUE (instance.hasEditor());
}

void HostedPlugin::expectLayouts (juce::AudioPluginInstance& instance, std::initializer_list<LayoutCase> cases)
{
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // EXPECT, not ASSERT, so every case runs and each mismatch is reported by name.
        EXPECT_EQ (instance.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

::testing::AssertionResult HostedPlugin::setFromText (juce::AudioPluginInstance& instance, const Settings& settings)
{
    // Stops at the first refusal; parameters after it are left unset.
    for (const auto& [id, text] : settings)
        if (! HestrelHost::setParameterFromText (instance, id, text))
            return ::testing::AssertionFailure() << id << " refused " << text;

    return ::testing::AssertionSuccess();
}

HostedPlugin::Vst3StateParts HostedPlugin::splitVst3State (const juce::MemoryBlock& state)
{
    const auto identifierSize = vst3TrailerIdentifier.size();
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto size = state.getSize();

    // 16 is the 8-byte tree size plus the 8 bytes of padding before the tree; a shorter state, or
    // one not ending in the identifier, yields two empty blocks.
    if (size < identifierSize + 16 || std::string_view (bytes + size - identifierSize, identifierSize) != vst3TrailerIdentifier)
    {
        ADD_FAILURE() << "the component state has no trailer";
        return {};
    }

    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - identifierSize - 8);
    // Worked from the end: a 1000-byte state with a 100-byte tree has the tree start at 1000 - 15
    // - 8 - 100 = 877 and a blob of 869 bytes.
    const auto privateStart = size - identifierSize - 8 - privateSize;
    return { juce::MemoryBlock (bytes, privateStart - 8), juce::MemoryBlock (bytes + privateStart, privateSize) };
}
