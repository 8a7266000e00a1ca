// The test main's crash report (tests/common/CrashReport): a test process that crashes on any of
// its threads names the running test and its stack, and still ends by the signal.

#include <CrashReport.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#if JUCE_LINUX
 #include <sys/wait.h>
#endif

// Run only by the test below, in a process of its own.
TEST (CrashReport, DISABLED_CrashOnAnotherThread)
{
    std::thread ([] { std::raise (SIGSEGV); }).join();
}

TEST (CrashReport, ACrashOnAnyThreadNamesTheTestAndEndsByItsSignal)
{
    if (! CrashReport::isAvailable())
        GTEST_SKIP() << "no crash report in this build (Windows, or a sanitizer reports crashes itself)";

   #if JUCE_LINUX
    // This binary again, running the test that crashes as any test run would: its own main, its
    // own report. (A death test would not do: GoogleTest tells its child's listeners nothing.)
    const juce::TemporaryFile log (".txt");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto command = "'" + self + "' --gtest_filter=CrashReport.DISABLED_CrashOnAnotherThread"
                       + " --gtest_also_run_disabled_tests > /dev/null 2> '" + log.getFile().getFullPathName() + "'";
    const auto status = std::system (command.toRawUTF8());

    // The shell says a child killed by a signal exited with 128 plus the signal.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 128 + SIGSEGV);

    const auto report = log.getFile().loadFileAsString();
    const auto heading = juce::String ("*** crashed with signal SIGSEGV in CrashReport.DISABLED_CrashOnAnotherThread; the stack:\n");
    ASSERT_TRUE (report.contains (heading)) << report;
    EXPECT_TRUE (report.fromFirstOccurrenceOf (heading, false, false).containsChar ('[')) << "no stack frames: " << report;
   #endif
}
