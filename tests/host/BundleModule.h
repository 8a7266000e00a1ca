#pragma once

#include <juce_core/juce_core.h>

/** The bundle's library opened by hand, as a VST3 host opens it: dlopen on Linux, LoadLibrary on
    Windows. Closed again when this goes.
*/
class BundleModule
{
public:
    /** Opens the library of the bundle; with onlyIfLoaded, only reaches it when the process has
        it loaded already (as JUCE's host leaves it), without loading it again.
    */
    explicit BundleModule (const juce::File& bundle, bool onlyIfLoaded = false);
    ~BundleModule();

    /** True when the library is open. */
    bool isOpen() const noexcept               { return handle != nullptr; }

    /** Why the library did not open, in the system's words. */
    const juce::String& getError() const noexcept   { return error; }

    /** An exported function, or nullptr. */
    void* getFunction (const char* name) const;

    /** Calls the module's entry point (ModuleEntry on Linux, InitDll on Windows); the matching
        exit runs when this goes.
    */
    bool enter();

private:
    void* handle = nullptr;
    bool entered = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (BundleModule)
};
