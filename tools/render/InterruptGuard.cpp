/*
 * Records the first watched termination signal instead of letting it end the process, so a render
 * can stop by itself and report which signal stopped it; getSignal() reads the record, and zero
 * means none arrived. The constructor clears the record and installs the handler, saving the
 * previous handlers in file-level storage. The destructor restores them, so guards must not
 * overlap, or the saved handlers would be overwritten.
 */
#include "InterruptGuard.h"

#include <csignal>

#if JUCE_WINDOWS
// Windows has no sigaction, SIGHUP or SIGXFSZ: Ctrl-C, Ctrl-Break and SIGTERM are watched. The C
// runtime restores the default handler before it calls ours, so a second signal acts as usual.
namespace
{
    volatile std::sig_atomic_t receivedSignal = 0;
    constexpr int watchedSignals[] { SIGINT, SIGTERM, SIGBREAK };
    void (*previous[std::size (watchedSignals)]) (int);

    extern "C" void noteSignal (int signal)
    {
        receivedSignal = signal;
    }
}

InterruptGuard::InterruptGuard()
{
    receivedSignal = 0;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        previous[i] = std::signal (watchedSignals[i], noteSignal);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        std::signal (watchedSignals[i], previous[i]);
}
#else
namespace
{
    volatile std::sig_atomic_t receivedSignal = 0;
    constexpr int watchedSignals[] { SIGINT, SIGTERM, SIGHUP };
    struct sigaction previous[std::size (watchedSignals)], previousFileSizeAction;

    extern "C" void noteSignal (int signal)
    {
        receivedSignal = signal;
    }
}

InterruptGuard::InterruptGuard()
{
    receivedSignal = 0;

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND restores the default action once the handler has run, so a second signal of the
    // same kind acts as usual.
    action.sa_flags = static_cast<int> (SA_RESETHAND);

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &action, &previous[i]);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    // Ignoring SIGXFSZ makes a write past the file size limit fail with an error instead of
    // killing the process, so the writers' stream status checks can report it.
    sigaction (SIGXFSZ, &ignore, &previousFileSizeAction);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previous[i], nullptr);

    sigaction (SIGXFSZ, &previousFileSizeAction, nullptr);
}
#endif

int InterruptGuard::getSignal() noexcept
{
    return (int) receivedSignal;
}

juce::String InterruptGuard::getSignalName (int signal)
{
    switch (signal)
    {
        case SIGINT:  return "SIGINT";
        case SIGTERM: return "SIGTERM";
       #if JUCE_WINDOWS
        case SIGBREAK: return "SIGBREAK";
       #else
        case SIGHUP:  return "SIGHUP";
       #endif
        // Signals outside the watched set are named by their number.
        default:      return "signal " + juce::String (signal);
    }
}
