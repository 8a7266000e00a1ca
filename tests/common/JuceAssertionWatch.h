#pragma once

#include <initializer_list>
#include <string>
#include <vector>

/** JUCE's assertion failures as test failures.

    JUCE 7.0.5 has no assertion callback. In a Debug build a failed jassert writes one line,
    "JUCE Assertion failure in <file>:<line>", through Logger::outputDebugString, which on Linux
    writes straight to std::cerr (the current Logger sees it only in builds with
    JUCE_LOG_ASSERTIONS). A plug-in bundle that a test loads has a JUCE of its own, out of reach
    of this process's Logger, but it writes to the same std::cerr: the C++ library's, one for the
    whole process.

    So the watch takes over std::cerr's buffer and reads what comes through it line by line. An
    assertion in a file that the running test announced with Expected passes without a line; any
    other assertion fails the running test, whichever thread raised it; every other line goes on
    to stderr as it came.

    What it cannot see: a child process's assertions (a test that runs hestrel-render reads its
    stderr itself), text written to stderr other than through std::cerr (the sanitizers' reports
    pass untouched), and Release builds, where jassert does nothing. An assertion outside any
    test (before the first or at exit, such as those of JUCE's leak detector) has no test to
    fail: it is printed as JUCE wrote it.
*/
namespace JuceAssertionWatch
{
    /** Puts the watch on std::cerr for the rest of the process: call once in main, before the
        tests run. At the end of the run it prints how many assertions the tests expected.
    */
    void install();

    /** For its lifetime, the assertion failures named are what the running test provokes on
        purpose, from any thread: they pass without a line and fail nothing. Each is named as JUCE
        prints it, by source file name and line ("juce_NormalisableRange.h:253"), or by file name
        alone for any line of it. Any other assertion still fails the test.
    */
    class Expected
    {
    public:
        explicit Expected (std::initializer_list<const char*> places);
        ~Expected();

        Expected (const Expected&) = delete;
        Expected& operator= (const Expected&) = delete;

    private:
        std::vector<std::string> places;
    };
}
