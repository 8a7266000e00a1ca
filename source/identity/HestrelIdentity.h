#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

/*  The facts about Hestrel that the plug-in, its tools, tests and benchmarks all depend on.
    Plain C++ with no JUCE, so that anything can include it; each fact is written only here.
*/

/** The LV2 plug-in's URI: its identity in every LV2 host and saved session, as the VST3 class IDs
    are for VST3 hosts, so it never changes. The build reads it from this line for the bundle's
    manifest and the LV2 wrapper, which must agree with it.
*/
inline constexpr const char* hestrelLv2Uri = "https://velmoraaudio.com/plugins/hestrel";

/** The parameter IDs. They reach host automation and saved projects, so they never change. */
namespace ParameterIDs
{
    inline constexpr const char* rmsWindow   = "rmsWindow";
    inline constexpr const char* bleedReject = "bleedReject";
    inline constexpr const char* threshold   = "threshold";
    inline constexpr const char* smoothing   = "smoothing";
    inline constexpr const char* weight      = "weight";
    inline constexpr const char* maxAtten    = "maxAtten";
}

/** The palette accent that draws a knob's value arc (HestrelPalette.h holds the colours). */
enum class KnobAccent
{
    accent,
    accentCyan,
    accentWarm,
    accentGreen,
    accentPurple,
    accentRed
};

/** How a parameter's value reads as text: the number, then the unit. */
struct ValueText
{
    /** Decimal places: 1, or 0 for a whole number cut towards zero (299.9 reads "299"). */
    int decimals;

    /** After the number, with its leading space: " ms". */
    const char* unit;

    /** Values at or below this read "-inf" (the parameter's "off" end), if it has one. */
    std::optional<float> minusInfinityAtOrBelow = {};
};

/** One parameter as the host, the window and the tools know it. */
struct ParameterDefinition
{
    const char* parameterID;    /**< Stable ID, one of ParameterIDs. */
    const char* displayName;    /**< The name the host shows. */
    const char* knobCaption;    /**< The caption above the knob in the window. */
    float minimum, maximum;     /**< The plain range. */
    float interval, skew;       /**< Snapping step, and skew (0.5 gives the low end more travel). */
    float defaultValue;         /**< A fresh instance's value, and the knob's double-click value. */
    ValueText text;             /**< How the host, the value box and the tools show a value. */
    KnobAccent knobColour;      /**< The knob's value arc. */
};

/** The six parameters in the order the plug-in creates them, the host lists them and the window
    lays out its knobs (two rows of three).
*/
inline constexpr std::array<ParameterDefinition, 6> hestrelParameters {{
    //  ID                         host name          knob caption    min      max      step  skew  default  text
    { ParameterIDs::rmsWindow,   "RMS Window",      "RMS WINDOW",   10.0f,   1000.0f, 1.0f, 0.5f, 300.0f,  { 0, " ms" },
      KnobAccent::accent },
    { ParameterIDs::bleedReject, "Bleed Rejection", "BLEED REJECT", -30.0f,  -3.0f,   0.5f, 1.0f, -12.0f,  { 1, " dB" },
      KnobAccent::accentCyan },
    { ParameterIDs::threshold,   "Noise Floor",     "NOISE FLOOR",  -80.0f,  0.0f,    0.1f, 1.0f, -60.0f,  { 1, " dB" },
      KnobAccent::accentWarm },
    { ParameterIDs::smoothing,   "Smoothing",       "SMOOTHING",    0.5f,    100.0f,  0.1f, 0.5f, 5.0f,    { 1, " ms" },
      KnobAccent::accentGreen },
    { ParameterIDs::weight,      "Weight",          "WEIGHT",       0.0f,    200.0f,  1.0f, 1.0f, 100.0f,  { 0, " %" },
      KnobAccent::accentPurple },
    // The two lowest settings read "-inf": there the gain has no floor at all.
    { ParameterIDs::maxAtten,    "Max Attenuation", "MAX ATTEN",    -60.0f,  0.0f,    0.5f, 1.0f, -60.0f,  { 1, " dB", -59.5f },
      KnobAccent::accentRed },
}};

/** The definition of a parameter ID, or nullptr for an ID the plug-in does not have. */
constexpr const ParameterDefinition* findParameterDefinition (std::string_view parameterID) noexcept
{
    for (const auto& parameter : hestrelParameters)
        if (parameterID == parameter.parameterID)
            return &parameter;

    return nullptr;
}

/** The definition of one of ParameterIDs (an unknown ID does not compile where it is constant). */
constexpr const ParameterDefinition& getParameterDefinition (std::string_view parameterID) noexcept
{
    return *findParameterDefinition (parameterID);
}

/** The window's level meters and gain read-out span from this up to 0 dB; the processor's
    published gain in dB never goes below it.
*/
inline constexpr float meterFloorDb = -60.0f;

/** How a saved state frames its XML text (the framework's binary XML): a magic number, the
    text's length in bytes, the text and a zero byte; both numbers are 32-bit little-endian.
*/
namespace StateBlobLayout
{
    inline constexpr unsigned int magic = 0x21324356;   /**< "VC2!" as the blob's first four bytes. */
    inline constexpr int lengthOffset = 4;              /**< Where the text's length is (a signed int). */
    inline constexpr int textOffset = 8;                /**< Where the text starts. */
}

/** How many instances in one process can share the bleed registry; later ones pass audio unchanged. */
inline constexpr int registrySlotCount = 16;
