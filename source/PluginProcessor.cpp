/*
 * Implements the processor that lowers its own signal when other instances sharing the same
 * manager are louder. The constructor takes a slot from SharedBleedManager and the destructor
 * gives it back. Per sample, processBlock publishes this instance's RMS, gated by the threshold,
 * into that slot, asks the manager for a target gain, holds it above the Max Attenuation floor,
 * smooths it and applies it to every channel. After each block it stores meter values in atomics
 * that the editor's timers poll. Saved state is the parameter tree written as binary XML; loading
 * checks the raw text first and adjusts the loaded values before the tree replaces the live state.
 */
#include "PluginProcessor.h"
#include "FiniteFloatParameter.h"
#include "PluginEditor.h"
#include "SharedBleedManager.h"
#include "StateTextCheck.h"
#include "identity/OnePole.h"

#include <cmath>

//==============================================================================
namespace
{
    int truncateToInt (float value) noexcept
    {
        // Clamping to ±2e9 before the cast keeps the conversion inside int's range, and NaN or
        // infinity gives 0; the cast truncates toward zero, so 12.7 becomes 12 and -3.9 becomes
        // -3.
        return std::isfinite (value) ? (int) juce::jlimit (-2.0e9f, 2.0e9f, value) : 0;
    }

    juce::String valueToText (const ValueText& text, float value)
    {
        // Only definitions that carry a minusInfinityAtOrBelow bound show "-inf", for any value at
        // or below that bound.
        if (text.minusInfinityAtOrBelow.has_value() && value <= *text.minusInfinityAtOrBelow)
            return "-inf";

        // With zero decimals the number is truncated rather than rounded; the unit is appended
        // with no separator.
        return (text.decimals == 0 ? juce::String (truncateToInt (value)) : juce::String (value, text.decimals)) + text.unit;
    }

    /** The framework's text-to-value applies: typed "nan" reads as NaN, which the parameter
        turns into its default, as it does a loaded "nan" and a NaN from the host.
    */
    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const ParameterDefinition& definition)
    {
        // The display lambda keeps a reference to the definition's text, so the definition must
        // outlive the parameter.
        return std::make_unique<FiniteFloatParameter> (juce::ParameterID { definition.parameterID, 1 }, definition.displayName,
                                                       juce::NormalisableRange<float> (definition.minimum, definition.maximum,
                                                                                       definition.interval, definition.skew),
                                                       definition.defaultValue,
                                                       juce::AudioParameterFloatAttributes()
                                                           .withLabel ({})
                                                           .withCategory (juce::AudioProcessorParameter::genericParameter)
                                                           .withStringFromValueFunction ([&text = definition.text] (float v, int)
                                                                                         {
                                                                                             return valueToText (text, v);
                                                                                         }));
    }

    /** Decibels at or below this become a gain of 0. */
    constexpr float silenceDb = -100.0f;

    /** Where Max Attenuation reads "-inf" there is no floor at all. */
    float floorGainFor (float maxAttenDb) noexcept
    {
        // This is evaluated at compile time, so the Max Attenuation definition must carry a "-inf"
        // bound.
        constexpr auto noFloorAtOrBelowDb = *getParameterDefinition (ParameterIDs::maxAtten).text.minusInfinityAtOrBelow;
        // For example, -20 dB gives a floor gain of 0.1; at or below the bound the floor is 0, so
        // the knob can cut all the way to silence.
        return maxAttenDb <= noFloorAtOrBelowDb ? 0.0f : juce::Decibels::decibelsToGain (maxAttenDb, silenceDb);
    }
}

//==============================================================================
ZIDodavAzaviduroProcessor::ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& state,
                                                             const char* parameterID)
    : value (state.getRawParameterValue (parameterID))
{
    // get() dereferences this pointer without a check, so every ID passed in must name a parameter
    // in the state.
    jassert (value != nullptr);

    // The default is kept in real units, the same units as the raw value, so that get() can return
    // it directly.
    if (auto* parameter = state.getParameter (parameterID))
        defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
}

float ZIDodavAzaviduroProcessor::ParameterReader::get() const noexcept
{
    // A relaxed load is enough here: only a single value is read, and no ordering with other data
    // is needed.
    const auto v = value->load (std::memory_order_relaxed);
    // NaN or infinity from the host or from a loaded state falls back to the default, so it never
    // reaches the coefficient or gain maths.
    return std::isfinite (v) ? v : defaultValue;
}

//==============================================================================
ZIDodavAzaviduroProcessor::ZIDodavAzaviduroProcessor()
    : AudioProcessor (BusesProperties().withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      slotIndex (SharedBleedManager::getInstance().registerInstance())
{
}

ZIDodavAzaviduroProcessor::~ZIDodavAzaviduroProcessor()
{
    // A negative slot means registration failed, and there is nothing to give back.
    if (slotIndex >= 0)
        SharedBleedManager::getInstance().unregisterInstance (slotIndex);
}

juce::AudioProcessorValueTreeState::ParameterLayout ZIDodavAzaviduroProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Parameters are added in table order, which sets their order in the host.
    for (const auto& definition : hestrelParameters)
        layout.add (makeParameter (definition));

    return layout;
}

//==============================================================================
const juce::String ZIDodavAzaviduroProcessor::getName() const    { return JucePlugin_Name; }

// The coefficients are used as c·old + (1−c)·new, so a value of c nearer 1 makes the follower
// slower.
void ZIDodavAzaviduroProcessor::updateCoefficients (float rmsWindowMs, float smoothingMs) noexcept
{
    // This uses the rate stored by prepareToPlay, so prepareToPlay must run before the first
    // block.
    const auto fs = (float) currentSampleRate;
    rmsCoeff = onePoleCoefficient (fs, rmsWindowMs);
    smoothingCoeff = onePoleCoefficient (fs, smoothingMs);
}

void ZIDodavAzaviduroProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;

    const auto rmsWindowMs = rmsWindowValue.get();
    const auto smoothingMs = smoothingValue.get();
    updateCoefficients (rmsWindowMs, smoothingMs);

    // The detector restarts from silence and the gain restarts from unity, so a restart does not
    // open mid-attenuation.
    powerEnvelope = 0.0f;
    appliedGain = 1.0f;
}

void ZIDodavAzaviduroProcessor::releaseResources() {}

void ZIDodavAzaviduroProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Without a slot, the buffer passes through unchanged and the meter atomics keep their last
    // values.
    if (slotIndex < 0)
        return;

    const auto rmsWindowMs = rmsWindowValue.get();
    const auto smoothingMs = smoothingValue.get();
    // Recomputing on every block lets knob moves take effect from the next block onward.
    updateCoefficients (rmsWindowMs, smoothingMs);

    const auto bleedRejectDb = bleedRejectValue.get();
    const auto thresholdDb = thresholdValue.get();
    // For example, -40 dB gives 0.01; at or below -100 dB the gain is 0, so no level is treated as
    // silent.
    const auto thresholdGain = juce::Decibels::decibelsToGain (thresholdDb, silenceDb);
    // The weight is a percentage: 50 becomes 0.5.
    const auto weightFactor = weightValue.get() / 100.0f;
    const auto floorGain = floorGainFor (maxAttenValue.get());

    auto& manager = SharedBleedManager::getInstance();
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        float sumOfSquares = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            sumOfSquares += channels[ch][i] * channels[ch][i];

        // The power is averaged over the channels: L=0.5 and R=0.3 give (0.25+0.09)/2 = 0.17. A
        // buffer with no channels counts as silence.
        const auto meanSquare = numChannels > 0 ? sumOfSquares / (float) numChannels : 0.0f;
        const auto nextEnvelope = rmsCoeff * powerEnvelope + (1.0f - rmsCoeff) * meanSquare;

        // A NaN, infinite or overflowing sample would otherwise poison the detector for good.
        if (std::isfinite (nextEnvelope))
            powerEnvelope = nextEnvelope;

        const auto rms = std::sqrt (powerEnvelope);
        // An RMS below the threshold is published as silentLevel. For example, an RMS of 0.005
        // against a threshold of 0.01 is reported as silent, so quiet bleed does not count as
        // activity.
        manager.publishLevel (slotIndex, rms < thresholdGain ? SharedBleedManager::silentLevel : rms, weightFactor);

        // The manager is asked for a target on every sample, and the floor keeps the target from
        // going below the Max Attenuation gain.
        const auto target = juce::jmax (floorGain, manager.computeTargetGain (slotIndex, bleedRejectDb));
        // Smoothing the gain stops it from jumping when the target changes suddenly.
        appliedGain = smoothingCoeff * appliedGain + (1.0f - smoothingCoeff) * target;

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= appliedGain;
    }

    // Meter values are written once per block, from the state after the last sample, for the
    // editor to poll.
    displayLevel.store (std::sqrt (powerEnvelope), std::memory_order_relaxed);
    displayGain.store (appliedGain, std::memory_order_relaxed);
    // The meter floor caps the decibel reading, so a gain of 0 reads as the floor instead of
    // -infinity.
    displayGainDb.store (juce::Decibels::gainToDecibels (appliedGain, meterFloorDb), std::memory_order_relaxed);
    displayThresholdDb.store (thresholdDb, std::memory_order_relaxed);
}

double ZIDodavAzaviduroProcessor::getTailLengthSeconds() const    { return 0.0; }
bool ZIDodavAzaviduroProcessor::acceptsMidi() const               { return false; }
bool ZIDodavAzaviduroProcessor::producesMidi() const              { return false; }
bool ZIDodavAzaviduroProcessor::isMidiEffect() const              { return false; }

juce::AudioProcessorEditor* ZIDodavAzaviduroProcessor::createEditor()    { return new ZIDodavAzaviduroEditor (*this); }
bool ZIDodavAzaviduroProcessor::hasEditor() const                        { return true; }

int ZIDodavAzaviduroProcessor::getNumPrograms()                                 { return 1; }
int ZIDodavAzaviduroProcessor::getCurrentProgram()                              { return 0; }
void ZIDodavAzaviduroProcessor::setCurrentProgram (int)                         {}
const juce::String ZIDodavAzaviduroProcessor::getProgramName (int)              { return {}; }
void ZIDodavAzaviduroProcessor::changeProgramName (int, const juce::String&)    {}

//==============================================================================
void ZIDodavAzaviduroProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

/** True when the text of a state blob is safe for the framework's XML reader: well-formed
    UTF-8 up to its end or its first zero byte (a multi-byte sequence cut short would make the
    reader read past the text), and XML that passes the strict check of StateTextCheck.
*/
static bool hasSafeText (const void* data, int sizeInBytes)
{
    using namespace StateBlobLayout;

    // A blob too short to reach the text offset cannot hold any XML.
    if (data == nullptr || sizeInBytes <= textOffset)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (bytes + lengthOffset);
    // The stored length is trusted only up to the bytes actually present: for example, 100 bytes,
    // an offset of 8 and a field of 500 give 92.
    const auto textBytes = juce::jmin (sizeInBytes - textOffset, lengthField);

    // A zero or negative length field is rejected here, before any byte is read as text.
    return textBytes > 0
            && juce::CharPointer_UTF8::isValidString (bytes + textOffset, textBytes)
            && StateTextCheck::isSafeToParse (bytes + textOffset, (size_t) textBytes);
}

void ZIDodavAzaviduroProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! hasSafeText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // A blob whose root tag is not the parameter tree's type is ignored, and the current state
    // stays as it is.
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto loadedState = juce::ValueTree::fromXml (*xml);

    if (! loadedState.isValid())
        return;

    // This must run before replaceState, because binding the tree is what would clamp or reset the
    // values.
    prepareLoadedState (loadedState);
    parameters.replaceState (loadedState);
}

/** Prepares a loaded tree so that binding it keeps what the user had:

    - a "value" that the binding will change (clamped to the range, snapped to the grid, or a
      NaN turned into the default) is replaced by the value the parameter will hold, in the
      framework's double form; left as it was, it would be saved again as loaded whenever the
      result equals the current value;
    - a parameter that the tree lacks gets a child holding its current value, after the loaded
      ones (the framework would otherwise reset it to its default).
*/
void ZIDodavAzaviduroProcessor::prepareLoadedState (juce::ValueTree& loadedState) const
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : loadedState)
    {
        const auto* valueText = child.getPropertyPointer (valueProperty);
        auto* parameter = parameters.getParameter (child[idProperty].toString());

        if (valueText == nullptr || parameter == nullptr)
            continue;

        // As the value-tree state reads it, binds it and reads it back from the parameter.
        const auto loaded = (float) *valueText;

        // When the loaded value equals the live value, binding leaves both unchanged, so nothing
        // needs rewriting.
        if (loaded == parameters.getRawParameterValue (parameter->paramID)->load())
            continue;

        // A round trip through the normalised range applies the same clamping and snapping as
        // binding.
        const auto bound = parameter->convertFrom0to1 (parameter->convertTo0to1 (loaded));
        // A second round trip gives the value the parameter will actually report once it has been
        // bound.
        const auto held = parameter->convertFrom0to1 (parameter->convertTo0to1 (bound));

        // The negated equality is also true when the loaded value is NaN, so a NaN is always
        // rewritten.
        if (! (held == loaded))
            child.setProperty (valueProperty, (double) held, nullptr);
    }

    for (auto* parameter : getParameters())
    {
        // Only ranged parameters have a paramID to look up in the tree.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || loadedState.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, parameters.getRawParameterValue (ranged->paramID)->load(), nullptr);
        // Missing children are appended after the loaded ones, so the loaded children keep their
        // order.
        loadedState.appendChild (child, nullptr);
    }
}

bool ZIDodavAzaviduroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // Input and output must match, and only mono or stereo is accepted.
    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Each instance the host creates registers its own slot with the shared manager.
    return new ZIDodavAzaviduroProcessor();
}
