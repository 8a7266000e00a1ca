// What a host's scanner reads straight from the module's VST3 factory.

#include "BundleModule.h"
#include "HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

namespace
{
    using namespace Steinberg;

    /** Opens the module the way a VST3 host does: load the library, call its entry point, then
        GetPluginFactory.
    */
    class Module
    {
    public:
        // Each step depends on the one before: enter is tried only on an open library, and the
        // factory is fetched only after a successful entry, so a null factory means any of the
        // three steps failed.
        Module()
        {
            using GetFactory = IPluginFactory* (PLUGIN_API*) ();
            entered = library.isOpen() && library.enter();
            auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));

            if (entered && getFactory != nullptr)
                factory = getFactory();
        }

        // The destructor body runs before the members are destroyed, so the factory is released
        // before the library member calls the exit function and closes the handle.
        ~Module()
        {
            if (factory != nullptr)
                factory->release();
        }

        // Opened fresh rather than with onlyIfLoaded, as a scanner opens a module it has not seen.
        BundleModule library { HostedPlugin::bundle() };
        bool entered = false;
        IPluginFactory* factory = nullptr;
    };

    std::string bytesOf (const TUID id)
    {
        // A TUID is 16 bytes; held in a std::string, IDs can be compared and printed by gtest.
        return std::string (id, id + 16);
    }

    /** A class ID's bytes as the SDK lays out its four words: in COM's GUID order on Windows, big-endian
        elsewhere. Hosts show and save both as the same 32 hex digits.
    */
    std::string classId (juce::uint32 w1, juce::uint32 w2, const char* manufacturer, const char* plugin)
    {
        // bigEndianInt reads four characters as a big-endian word, so "Vmra" gives the word whose
        // top byte is 'V'.
        const auto word = [] (const char* code) { return (juce::uint32) juce::ByteOrder::bigEndianInt (code); };
        // INLINE_UID lays the four words out in the platform's byte order, so the bytes compared
        // match what the factory reports on each platform.
        const TUID id = INLINE_UID (w1, w2, word (manufacturer), word (plugin));
        return bytesOf (id);
    }
}

TEST (Factory, IdentityAsAHostScannerSeesIt)
{
    Module module;
    ASSERT_TRUE (module.library.isOpen()) << module.library.getError();
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "VelmoraAudio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    ASSERT_EQ (module.factory->countClasses(), 2);

    const struct { const char* category; std::string cid; } expected[] = {
        { "Audio Module Class",         classId (0xABCDEF01, 0x9182FAEB, "Vmra", "Hsrl") },
        { "Component Controller Class", classId (0xABCDEF01, 0x1234ABCD, "Vmra", "Hsrl") },
    };

    IPluginFactory2* factory2 = nullptr;
    const TUID factory2Iid = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    // queryInterface adds a reference to the factory, which the release at the end of the test
    // drops.
    ASSERT_EQ (module.factory->queryInterface (factory2Iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    for (int i = 0; i < 2; ++i)
    {
        PClassInfo classInfo;
        ASSERT_EQ (module.factory->getClassInfo (i, &classInfo), kResultOk);
        EXPECT_EQ (bytesOf (classInfo.cid), expected[i].cid) << "class " << i;
        EXPECT_STREQ (classInfo.category, expected[i].category);
        EXPECT_STREQ (classInfo.name, "Hestrel");
        // 0x7FFFFFFF is the SDK's cardinality for a class that may be instantiated any number of
        // times.
        EXPECT_EQ (classInfo.cardinality, 0x7FFFFFFF);

        PClassInfo2 info2;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_STREQ (info2.vendor, "VelmoraAudio");
        EXPECT_STREQ (info2.version, HESTREL_PROJECT_VERSION);
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.2");
        EXPECT_EQ (info2.classFlags, 0u);

        // Only the audio module class, index 0, is checked for its subcategory.
        if (i == 0)
        {
            EXPECT_STREQ (info2.subCategories, "Fx");
        }
    }

    factory2->release();
}

TEST (Factory, ScanShowsOneEffect)
{
    // The same identity as seen through the plug-in description rather than through the raw
    // factory.
    const auto description = HostedPlugin::describe();

    EXPECT_EQ (description.name, "Hestrel");
    EXPECT_EQ (description.manufacturerName, "VelmoraAudio");
    EXPECT_EQ (description.version, HESTREL_PROJECT_VERSION);
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}
