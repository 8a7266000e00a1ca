#include "CrashReport.h"

#include <gtest/gtest.h>

#include <cstdio>

// The sanitizers report crashes themselves, better.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define HESTREL_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define HESTREL_SANITIZED 1
 #endif
#endif

#ifndef HESTREL_SANITIZED
 #define HESTREL_SANITIZED 0
#endif

#if defined (__unix__) && __has_include(<execinfo.h>) && ! HESTREL_SANITIZED
 #include <execinfo.h>
 #include <csignal>
 #include <cstring>
 #include <unistd.h>
 #define HESTREL_CRASH_REPORT 1
#endif

#ifndef HESTREL_CRASH_REPORT
 #define HESTREL_CRASH_REPORT 0
#endif

#if HESTREL_CRASH_REPORT
namespace
{
    /** The running test's full name, kept where a signal handler may read it without allocating. */
    char runningTest[512] = "(no test running)";
    constexpr auto runningTestRoom = sizeof (runningTest) - 1;

    class RunningTestName final : public ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo& info) override
        {
            std::snprintf (runningTest, runningTestRoom, "%s.%s", info.test_suite_name(), info.name());
        }

        void OnTestEnd (const ::testing::TestInfo&) override
        {
            std::snprintf (runningTest, runningTestRoom, "(between tests)");
        }
    };

    const char* signalName (int signalNumber) noexcept
    {
        switch (signalNumber)
        {
            case SIGSEGV: return "SIGSEGV";
            case SIGBUS:  return "SIGBUS";
            case SIGILL:  return "SIGILL";
            case SIGFPE:  return "SIGFPE";
            case SIGABRT: return "SIGABRT";
            default:      return "(another signal)";
        }
    }

    void writeText (const char* text) noexcept
    {
        for (auto length = std::strlen (text); length > 0;)
        {
            const auto written = ::write (STDERR_FILENO, text, length);

            if (written <= 0)
                return;

            text += written;
            length -= (size_t) written;
        }
    }

    // Only async-signal-safe calls here: write(), backtrace() (its unwinder loaded before any
    // signal, see install()), backtrace_symbols_fd() and raise(). The test's name may be being
    // rewritten by another thread: at worst it comes out garbled, never past its buffer's end,
    // which ends in a zero that nothing overwrites.
    void reportCrash (int signalNumber)
    {
        writeText ("\n*** crashed with signal ");
        writeText (signalName (signalNumber));
        writeText (" in ");
        writeText (runningTest);
        writeText ("; the stack:\n");

        void* frames[64];
        const auto numFrames = backtrace (frames, 64);
        backtrace_symbols_fd (frames, numFrames, STDERR_FILENO);

        // The handler was installed to run once (SA_RESETHAND): the signal again ends the
        // process as it would have without it.
        std::raise (signalNumber);
    }
}
#endif

void CrashReport::install()
{
   #if HESTREL_CRASH_REPORT
    ::testing::UnitTest::GetInstance()->listeners().Append (new RunningTestName());

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void* warmUp[1];
    backtrace (warmUp, 1);

    struct sigaction action {};
    action.sa_handler = reportCrash;
    action.sa_flags = (int) SA_RESETHAND;
    sigemptyset (&action.sa_mask);

    for (auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        sigaction (signalNumber, &action, nullptr);
   #endif
}

bool CrashReport::isAvailable() noexcept
{
    return HESTREL_CRASH_REPORT != 0;
}
