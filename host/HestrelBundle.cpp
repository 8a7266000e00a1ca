#include "HestrelBundle.h"

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <sys/utsname.h>
#elif JUCE_WINDOWS
 #include <windows.h>
#endif

juce::File HestrelHost::findDefaultBundle()
{
   #if JUCE_WINDOWS
    // Where Windows hosts look for VST3 bundles; the build tree is on the machine that cross-built it.
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
               .getChildFile ("Common Files").getChildFile ("VST3").getChildFile ("Hestrel.vst3");
   #else
    const juce::File installed ("~/.vst3/Hestrel.vst3");
    const juce::File built (HESTREL_BUILT_BUNDLE);

    if (installed.isDirectory())
        return installed;

    if (built.isDirectory())
        return built;

    return installed;
   #endif
}

juce::File HestrelHost::getBundleLibrary (const juce::File& bundle)
{
   #if JUCE_LINUX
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

juce::Result HestrelHost::checkBundleLibrary (const juce::File& bundle)
{
   #if JUCE_LINUX
    const auto library = getBundleLibrary (bundle);

    if (library == juce::File())
        return juce::Result::ok();

    if (! library.existsAsFile())
        return juce::Result::fail (bundle.getFullPathName() + " has no " + library.getRelativePathFrom (bundle));

    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const auto* reason = dlerror();
        return juce::Result::fail (juce::String (reason != nullptr ? reason : "it cannot be opened"));
    }

    const auto hasFactory = dlsym (handle, "GetPluginFactory") != nullptr;
    dlclose (handle);

    if (! hasFactory)
        return juce::Result::fail (library.getFullPathName() + " is not a VST3 plug-in (no GetPluginFactory)");
   #elif JUCE_WINDOWS
    const auto library = getBundleLibrary (bundle);

    if (library == juce::File())
        return juce::Result::ok();

    if (! library.existsAsFile())
        return juce::Result::fail (bundle.getFullPathName() + " has no " + library.getRelativePathFrom (bundle));

    auto* handle = LoadLibraryW (library.getFullPathName().toWideCharPointer());

    if (handle == nullptr)
        return juce::Result::fail (library.getFullPathName() + " cannot be opened (Windows error "
                                   + juce::String ((int) GetLastError()) + ")");

    const auto hasFactory = GetProcAddress (handle, "GetPluginFactory") != nullptr;
    FreeLibrary (handle);

    if (! hasFactory)
        return juce::Result::fail (library.getFullPathName() + " is not a VST3 plug-in (no GetPluginFactory)");
   #else
    juce::ignoreUnused (bundle);
   #endif

    return juce::Result::ok();
}

juce::OwnedArray<juce::PluginDescription> HestrelHost::scanBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

   #if JUCE_WINDOWS
    // JUCE 7.0.5's host loads a Windows module by the path it is given: the library inside the bundle.
    const auto library = getBundleLibrary (bundle);
    format.findAllTypesForFile (found, (bundle.isDirectory() && library.existsAsFile() ? library : bundle).getFullPathName());
   #else
    format.findAllTypesForFile (found, bundle.getFullPathName());
   #endif

    return found;
}
