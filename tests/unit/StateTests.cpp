/*
 * Tests how ZIDodavAzaviduroProcessor saves its parameters to a state blob and loads them back. It
 * checks the exact bytes of a fresh save, byte-identical round trips, blobs refused without any
 * change, values clamped, snapped or defaulted on load, foreign XML kept for the next save, and
 * random damage never leaving a parameter out of range. The helpers build blobs around XML text
 * with stateBlobAround, optionally with a different length field, and read the XML back out of a
 * saved blob. Parameters are set and read in plain units, not the 0-to-1 range the host sees.
 */
#include "PluginProcessor.h"
#include "SharedBleedManager.h"
#include "StateBlob.h"

#include <JuceAssertionWatch.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
    // lengthField is passed on to stateBlobAround, so the length tests can write a field that
    // disagrees with the text.
    juce::MemoryBlock blobFrom (const juce::String& xmlText, std::optional<int> lengthField = {})
    {
        return stateBlobAround (xmlText.toStdString(), lengthField);
    }

    juce::String xmlWith (const juce::String& children, const juce::String& tag = "Parameters")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + ">" + children + "</" + tag + ">";
    }

    juce::String param (const char* id, const char* value)
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    }

    juce::MemoryBlock save (ZIDodavAzaviduroProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void load (ZIDodavAzaviduroProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::String xmlOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8-byte header and the final zero byte, so a 291-byte blob yields 282
        // characters of XML.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    float value (ZIDodavAzaviduroProcessor& p, const char* id)
    {
        // Reads the plain value, such as 300 for a fresh rmsWindow, not the normalised one.
        return p.parameters.getRawParameterValue (id)->load();
    }

    void set (ZIDodavAzaviduroProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.parameters.getParameter (id);
        // Takes a plain value and turns it into the 0-to-1 form that setValueNotifyingHost
        // expects.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // The XML a fresh instance saves: every parameter at its default, in this order.
    const juce::String freshXml = xmlWith (param (ParameterIDs::bleedReject, "-12.0") + param (ParameterIDs::maxAtten, "-60.0")
                                           + param (ParameterIDs::rmsWindow, "300.0") + param (ParameterIDs::smoothing, "5.0")
                                           + param (ParameterIDs::threshold, "-60.0") + param (ParameterIDs::weight, "100.0"));
}

TEST (State, FreshInstanceSavesTheExactBlob)
{
    ZIDodavAzaviduroProcessor p;
    const auto blob = save (p);

    ASSERT_EQ (blob.getSize(), 291u);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    const juce::uint8 header[] = { 0x56, 0x43, 0x32, 0x21, 0x1A, 0x01, 0x00, 0x00 };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (bytes[i], header[i]) << "byte " << i;

    EXPECT_EQ (bytes[290], 0);
    EXPECT_EQ (xmlOf (blob), freshXml);
    // A blob built from the same text matches byte for byte, so stateBlobAround frames text the
    // way the processor does.
    EXPECT_EQ (blob, blobFrom (freshXml));
}

TEST (State, SaveLoadSaveGivesTheSameBytesAndValues)
{
    ZIDodavAzaviduroProcessor a;
    set (a, ParameterIDs::rmsWindow, 123.0f);
    set (a, ParameterIDs::bleedReject, -20.5f);
    set (a, ParameterIDs::threshold, -47.3f);
    set (a, ParameterIDs::smoothing, 25.4f);
    set (a, ParameterIDs::weight, 37.0f);
    set (a, ParameterIDs::maxAtten, -18.5f);
    const auto first = save (a);

    ZIDodavAzaviduroProcessor b;
    load (b, first);
    // Loading and saving again reproduces the first blob exactly, not just the same values.
    EXPECT_EQ (save (b), first);

    for (const auto& parameter : hestrelParameters)
        EXPECT_EQ (value (b, parameter.parameterID), value (a, parameter.parameterID)) << parameter.parameterID;

    // The parameter holds the float 25.4 widened to double, which is not written as "25.4".
    EXPECT_FALSE (xmlOf (first).contains ("\"25.4\""));
}

TEST (State, RejectedBlobsChangeNothing)
{
    ZIDodavAzaviduroProcessor p;
    set (p, ParameterIDs::rmsWindow, 500.0f);
    const auto before = save (p);

    const auto goodText = xmlWith (param (ParameterIDs::rmsWindow, "20"));
    auto wrongMagic = blobFrom (goodText);
    // Only the first byte changes, so the length and text stay valid and the header check alone
    // must refuse it.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Each of these must be refused on load. 0xFFFFFFFB read as a signed 32-bit length is -5.
    // Dropping 13 characters removes exactly "</Parameters>", and dropping 20 also cuts into the
    // PARAM element.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blobs {
        { "empty",         {} },
        { "eight bytes",   juce::MemoryBlock (blobFrom (goodText).getData(), 8) },
        { "wrong magic",   wrongMagic },
        { "zero length",   blobFrom (goodText, 0) },
        { "negative",      blobFrom (goodText, (int) 0xFFFFFFFBu) },
        { "cut end tag",   blobFrom (goodText.dropLastCharacters (13)) },
        { "cut in child",  blobFrom (goodText.dropLastCharacters (20)) },
        { "cut in half",   blobFrom (goodText.substring (0, goodText.length() / 2)) },
        { "not xml",       blobFrom ("just some words") },
        { "empty text",    blobFrom ("", 1) },
        { "other root",    blobFrom (xmlWith (param (ParameterIDs::rmsWindow, "20"), "Settings")) },
        { "cut character", stateBlobAround (goodText.toStdString() + "\xf0\x9f") },
        { "bad utf-8",     stateBlobAround ("<Parameters><PARAM id=\"rmsWindow\" value=\"20\" note=\"\xff\"/></Parameters>") },
    };

    // Every rejected blob must leave both the rmsWindow value set above and the saved bytes
    // untouched.
    for (const auto& [name, blob] : blobs)
    {
        load (p, blob);
        EXPECT_EQ (value (p, ParameterIDs::rmsWindow), 500.0f) << name;
        EXPECT_EQ (save (p), before) << name;
    }

    // A null pointer with a nonzero size must be ignored as well.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (p), before);
}

TEST (State, LoadedValuesAreClampedSnappedOrDefaulted)
{
    struct Case { const char* name; juce::String children; const char* id; float expected; };
    // A PARAM with no value, or with nan, falls back to the default 300, not the 700 set
    // beforehand. Non-numeric text reads as 0. -12.26 goes to the nearer step, -12.5. 5000 and inf
    // are clamped to 1000 and 100.
    const Case cases[] = {
        { "clamped",        param (ParameterIDs::rmsWindow, "5000"),          ParameterIDs::rmsWindow,   1000.0f },
        { "snapped",        param (ParameterIDs::bleedReject, "-12.26"),      ParameterIDs::bleedReject, -12.5f },
        { "no value",       "<PARAM id=\"rmsWindow\"/>",          ParameterIDs::rmsWindow,   300.0f },
        { "nan value",      param (ParameterIDs::rmsWindow, "nan"),           ParameterIDs::rmsWindow,   300.0f },
        { "no number",      param (ParameterIDs::weight, "loud"),             ParameterIDs::weight,      0.0f },
        { "inf value",      param (ParameterIDs::smoothing, "inf"),           ParameterIDs::smoothing,   100.0f },
    };

    for (const auto& c : cases)
    {
        ZIDodavAzaviduroProcessor p;
        // Each case first moves its parameter off the default, and rmsWindow to 700, so the
        // expectation shows whether the load replaced, clamped or defaulted the value.
        set (p, c.id, juce::String (c.id) == ParameterIDs::weight ? 150.0f : -20.0f);
        set (p, ParameterIDs::rmsWindow, 700.0f);
        load (p, blobFrom (xmlWith (c.children)));
        EXPECT_FLOAT_EQ (value (p, c.id), c.expected) << c.name;
        EXPECT_TRUE (std::isfinite (value (p, c.id))) << c.name;
    }
}

TEST (State, MissingParameterKeepsItsValueAndIsAppended)
{
    ZIDodavAzaviduroProcessor p;
    set (p, ParameterIDs::weight, 150.0f);
    load (p, blobFrom (xmlWith (param (ParameterIDs::rmsWindow, "450") + param (ParameterIDs::maxAtten, "-6"))));

    EXPECT_FLOAT_EQ (value (p, ParameterIDs::weight), 150.0f);
    EXPECT_FLOAT_EQ (value (p, ParameterIDs::rmsWindow), 450.0f);
    EXPECT_FLOAT_EQ (value (p, ParameterIDs::maxAtten), -6.0f);

    const auto tree = p.parameters.copyState();
    // The loaded children come first, in blob order, and the parameters missing from the blob
    // follow them, weight among them.
    ASSERT_EQ (tree.getNumChildren(), 6);
    EXPECT_EQ (tree.getChild (0)["id"].toString(), ParameterIDs::rmsWindow);
    EXPECT_EQ (tree.getChild (1)["id"].toString(), ParameterIDs::maxAtten);

    bool weightAfterLoaded = false;
    for (int i = 2; i < 6; ++i)
        weightAfterLoaded |= tree.getChild (i)["id"].toString() == ParameterIDs::weight;

    EXPECT_TRUE (weightAfterLoaded);
}

TEST (State, ForeignContentAndLoadedTextsSurviveTheNextSave)
{
    // JUCE's XmlElement asserts when a tag name matches only ignoring case, as this lower-case
    // document element does.
    const JuceAssertionWatch::Expected caseInsensitiveTag { "juce_XmlElement.cpp:476" };
    ZIDodavAzaviduroProcessor p;
    const auto children = param (ParameterIDs::rmsWindow, "300") + "<EXTRA note=\"keep me\"/>"
                          + param ("futureKnob", "3.5") + param (ParameterIDs::weight, "5000");
    load (p, blobFrom (xmlWith (children, "parameters")));

    // 5000 is clamped to 200 on load, and the next save writes the clamped value.
    EXPECT_FLOAT_EQ (value (p, ParameterIDs::weight), 200.0f);
    const auto saved = xmlOf (save (p));

    // The lower-case root tag, the unknown EXTRA element and the futureKnob entry all come back in
    // the next save.
    EXPECT_TRUE (saved.contains ("<parameters>")) << saved;
    EXPECT_TRUE (saved.contains (param (ParameterIDs::rmsWindow, "300"))) << saved;
    EXPECT_TRUE (saved.contains ("<EXTRA note=\"keep me\"/>")) << saved;
    EXPECT_TRUE (saved.contains (param ("futureKnob", "3.5"))) << saved;
    EXPECT_TRUE (saved.contains (param (ParameterIDs::weight, "200.0"))) << saved;
}

TEST (State, LengthFieldBeyondTheDataUsesWhatIsThere)
{
    ZIDodavAzaviduroProcessor p;
    // The length field claims 100000 bytes, yet the load reads the text actually present.
    load (p, blobFrom (xmlWith (param (ParameterIDs::rmsWindow, "77")), 100000));
    EXPECT_FLOAT_EQ (value (p, ParameterIDs::rmsWindow), 77.0f);
}

TEST (State, LoadingKeepsTheSlot)
{
    ZIDodavAzaviduroProcessor p;
    const auto slot = p.slotIndex;
    load (p, blobFrom (freshXml));
    EXPECT_EQ (p.slotIndex, slot);
    // Only this test's processor is alive, so a load that re-registered would show up here as a
    // changed slot or a second active instance.
    EXPECT_EQ (SharedBleedManager::getInstance().getActiveCount(), 1);
}

TEST (State, DamagedBlobsNeverLeaveAValueOutOfRange)
{
    ZIDodavAzaviduroProcessor p;
    const auto valid = save (p);
    juce::Random random (2026);

    // Flipped bytes, cut tails and spliced garbage over a real blob, as a corrupt project would hold.
    // Garbage makes JUCE's XML reader assert on names that are not XML names, and its value
    // trees on text elements.
    const JuceAssertionWatch::Expected garbage { "juce_XmlElement.cpp:72", "juce_XmlElement.cpp:103",
                                                 "juce_ValueTree.cpp:1014" };
    // Each round starts from a fresh copy of the valid blob and overwrites 1 to 5 random bytes. It
    // then passes either the whole blob or a shorter prefix; the fixed seed repeats the same
    // rounds on every run.
    for (int round = 0; round < 2000; ++round)
    {
        juce::MemoryBlock blob (valid);
        auto* bytes = static_cast<juce::uint8*> (blob.getData());

        for (int flips = random.nextInt ({ 1, 6 }); --flips >= 0;)
            bytes[random.nextInt ((int) blob.getSize())] = (juce::uint8) random.nextInt (256);

        const auto size = random.nextBool() ? (int) blob.getSize() : random.nextInt ((int) blob.getSize());
        p.setStateInformation (blob.getData(), size);

        // The normalised value the host sees is checked first, then each plain value below.
        for (auto* parameter : p.getParameters())
        {
            const auto normalised = parameter->getValue();
            ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << "round " << round;
        }

        for (const auto& parameter : hestrelParameters)
            ASSERT_TRUE (std::isfinite (value (p, parameter.parameterID))) << parameter.parameterID << " in round " << round;
    }
}
