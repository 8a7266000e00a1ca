/*
 * Opens the bundle's shared library through the platform loader and keeps its handle, so tests can
 * look up exports and drive the module's entry and exit functions as a VST3 host does. The
 * constructor either loads the library or, with onlyIfLoaded, only reaches a copy the process
 * already holds. enter calls the entry function and records whether it succeeded. The destructor
 * runs the matching exit only after a successful enter, and closes the handle after that.
 */
#include "BundleModule.h"

#include <HestrelBundle.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

BundleModule::BundleModule (const juce::File& bundle, bool onlyIfLoaded)
{
    const auto library = HestrelHost::getBundleLibrary (bundle);

   #if JUCE_WINDOWS
    const auto path = library.getFullPathName();
    HMODULE module = nullptr;

    if (onlyIfLoaded)
        GetModuleHandleExW (0, path.toWideCharPointer(), &module);
    else
        module = LoadLibraryW (path.toWideCharPointer());

    handle = module;

    if (handle == nullptr)
        error = "cannot open " + path + " (Windows error " + juce::String ((int) GetLastError()) + ")";
   #else
    // RTLD_NOLOAD makes dlopen return a handle only when the library is already resident; RTLD_NOW
    // resolves every symbol at open, so a missing one fails here rather than at a later call.
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | (onlyIfLoaded ? RTLD_NOLOAD : RTLD_LOCAL));

    if (handle == nullptr)
        if (const auto* reason = dlerror())
            error = reason;
   #endif
}

BundleModule::~BundleModule()
{
    // The exit function lives in the library, so it must run before the handle is closed below.
    if (entered)
    {
       #if JUCE_WINDOWS
        if (auto exit = reinterpret_cast<bool (*)()> (getFunction ("ExitDll")))
       #else
        if (auto exit = reinterpret_cast<bool (*)()> (getFunction ("ModuleExit")))
       #endif
            exit();
    }

    if (handle != nullptr)
    {
       #if JUCE_WINDOWS
        FreeLibrary (static_cast<HMODULE> (handle));
       #else
        dlclose (handle);
       #endif
    }
}

void* BundleModule::getFunction (const char* name) const
{
    if (handle == nullptr)
        return nullptr;

   #if JUCE_WINDOWS
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
   #else
    return dlsym (handle, name);
   #endif
}

bool BundleModule::enter()
{
   #if JUCE_WINDOWS
    auto entry = reinterpret_cast<bool (*)()> (getFunction ("InitDll"));
    entered = entry != nullptr && entry();
   #else
    auto entry = reinterpret_cast<bool (*) (void*)> (getFunction ("ModuleEntry"));
    // On Linux the entry point is handed the library's own handle.
    entered = entry != nullptr && entry (handle);
   #endif

    return entered;
}
