#include "HestrelBundle.h"

#include <HestrelIdentity.h>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <link.h>
 #include <sys/utsname.h>
#elif JUCE_WINDOWS
 #include <windows.h>
#endif

HestrelHost::Format HestrelHost::getBundleFormat (const juce::File& bundle)
{
    return bundle.hasFileExtension ("lv2") ? Format::lv2 : Format::vst3;
}

HestrelHost::Format HestrelHost::getDescribedFormat (const juce::PluginDescription& description)
{
    return description.pluginFormatName == juce::LV2PluginFormat::getFormatName() ? Format::lv2 : Format::vst3;
}

juce::String HestrelHost::getFormatName (Format format)
{
    return format == Format::lv2 ? "LV2" : "VST3";
}

namespace
{
    /** JUCE's hosting of each format, one for the process, created when first needed and
        deleted when JUCE shuts down (before the leak detector counts).
    */
    struct Formats  : private juce::DeletedAtShutdown
    {
        ~Formats() override    { clearSingletonInstance(); }

        std::unique_ptr<juce::VST3PluginFormat> vst3;
        std::unique_ptr<juce::LV2PluginFormat> lv2;

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Formats)
    };

    JUCE_IMPLEMENT_SINGLETON (Formats)
}

juce::AudioPluginFormat& HestrelHost::getFormat (Format format)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // JUCE's LV2 host creates instances only of the plug-ins that its own scans found.
    auto& formats = *Formats::getInstance();

    if (format == Format::lv2)
    {
        if (formats.lv2 == nullptr)
            formats.lv2 = std::make_unique<juce::LV2PluginFormat>();

        return *formats.lv2;
    }

    if (formats.vst3 == nullptr)
        formats.vst3 = std::make_unique<juce::VST3PluginFormat>();

    return *formats.vst3;
}

juce::File HestrelHost::findDefaultBundle()
{
   #if JUCE_WINDOWS
    // Where Windows hosts look for VST3 bundles; the build tree is on the machine that cross-built it.
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
               .getChildFile ("Common Files").getChildFile ("VST3").getChildFile ("Hestrel.vst3");
   #else
    const juce::File candidates[] = { juce::File ("~/.vst3/Hestrel.vst3"),
                                      juce::File ("/usr/lib/vst3/Hestrel.vst3"),
                                      juce::File (HESTREL_BUILT_BUNDLE) };

    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;

    return candidates[0];
   #endif
}

juce::File HestrelHost::getBundleLibrary (const juce::File& bundle)
{
   #if JUCE_LINUX
    if (getBundleFormat (bundle) == Format::lv2)
    {
        // The manifest names the binary (JUCE's build calls it lib<name>.so).
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto binary = manifest.fromFirstOccurrenceOf ("lv2:binary <", false, false).upToFirstOccurrenceOf (">", false, false);
        return bundle.getChildFile (binary.isNotEmpty() ? binary : "lib" + bundle.getFileNameWithoutExtension() + ".so");
    }

    struct utsname machine {};

    if (uname (&machine) != 0)
        return {};

    return bundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #elif JUCE_WINDOWS && defined (_WIN64)
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #else
    juce::ignoreUnused (bundle);
    return {};
   #endif
}

namespace
{
    /** Opens the library as a host would, looks for its entry point and closes it again: the
        system's reason when it does not open, whether the entry point is there when it does.
    */
    juce::Result findEntryPoint (const juce::File& library, const char* entryPoint, bool& found)
    {
       #if JUCE_LINUX
        auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const auto* reason = dlerror();
            return juce::Result::fail (juce::String (reason != nullptr ? reason : "it cannot be opened"));
        }

        found = dlsym (handle, entryPoint) != nullptr;
        dlclose (handle);
       #elif JUCE_WINDOWS
        auto* handle = LoadLibraryW (library.getFullPathName().toWideCharPointer());

        if (handle == nullptr)
            return juce::Result::fail (library.getFullPathName() + " cannot be opened (Windows error "
                                       + juce::String ((int) GetLastError()) + ")");

        found = GetProcAddress (handle, entryPoint) != nullptr;
        FreeLibrary (handle);
       #else
        juce::ignoreUnused (library, entryPoint);
        found = true;
       #endif

        return juce::Result::ok();
    }
}

juce::Result HestrelHost::checkBundleLibrary (const juce::File& bundle)
{
    const auto library = getBundleLibrary (bundle);

    if (library == juce::File())
        return juce::Result::ok();

    if (! library.existsAsFile())
        return juce::Result::fail (bundle.getFullPathName() + " has no " + library.getRelativePathFrom (bundle));

    const auto isLv2 = getBundleFormat (bundle) == Format::lv2;

    if (isLv2 && ! bundle.getChildFile ("manifest.ttl").existsAsFile())
        return juce::Result::fail (bundle.getFullPathName() + " has no manifest.ttl");

    const auto* entryPoint = isLv2 ? "lv2_descriptor" : "GetPluginFactory";
    bool hasEntryPoint = false;

    if (const auto opened = findEntryPoint (library, entryPoint, hasEntryPoint); opened.failed())
        return opened;

    if (! hasEntryPoint)
        return juce::Result::fail (library.getFullPathName() + " is not " + (isLv2 ? "an LV2" : "a VST3")
                                   + " plug-in (no " + entryPoint + ")");

    return juce::Result::ok();
}

juce::OwnedArray<juce::PluginDescription> HestrelHost::scanBundle (const juce::File& bundle)
{
    const auto format = getBundleFormat (bundle);
    auto& host = getFormat (format);
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == Format::lv2)
    {
        // JUCE's LV2 host finds plug-ins by URI among the bundles it has read; each folder once.
        static juce::StringArray foldersRead;
        const auto folder = bundle.getParentDirectory().getFullPathName();

        if (! foldersRead.contains (folder))
        {
            host.searchPathsForPlugins (juce::FileSearchPath (folder), false);
            foldersRead.add (folder);
        }

        host.findAllTypesForFile (found, hestrelLv2Uri);
    }
    else
    {
       #if JUCE_WINDOWS
        // JUCE 7.0.5's host loads a Windows module by the path it is given: the library inside the bundle.
        const auto library = getBundleLibrary (bundle);
        host.findAllTypesForFile (found, (bundle.isDirectory() && library.existsAsFile() ? library : bundle).getFullPathName());
       #else
        host.findAllTypesForFile (found, bundle.getFullPathName());
       #endif
    }

    return found;
}

juce::StringArray HestrelHost::findLoadedCopies (const juce::File& bundle)
{
    struct Search
    {
        juce::String fileName;
        juce::StringArray found;
    };

    Search search { getBundleLibrary (bundle).getFileName(), {} };

   #if JUCE_LINUX
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
                     {
                         auto& s = *static_cast<Search*> (data);
                         const juce::String name (info->dlpi_name);

                         if (juce::File::isAbsolutePath (name) && juce::File (name).getFileName() == s.fileName)
                             s.found.addIfNotAlreadyThere (juce::File (name).getFullPathName());

                         return 0;
                     },
                     &search);
   #endif

    return search.found;
}

juce::Result HestrelHost::checkLoadedFromBundle (const juce::File& bundle)
{
    const auto library = getBundleLibrary (bundle);

    // The bundle's own library may be loaded as well (checkBundleLibrary() opens it, and JUCE's
    // libraries may stay loaded after dlclose), so any other copy counts: it is the one that runs.
    auto others = findLoadedCopies (bundle);
    others.removeString (library.getFullPathName());

    if (! others.isEmpty())
        return juce::Result::fail ("JUCE's " + getFormatName (getBundleFormat (bundle))
                                   + " host loaded " + others.joinIntoString (", ") + " instead of "
                                   + library.getFullPathName() + " (a bundle with the same identity that it reads first)");

    return juce::Result::ok();
}
