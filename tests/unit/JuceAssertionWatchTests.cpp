// The test main's watch on JUCE's assertion failures (tests/common/JuceAssertionWatch): real
// jasserts, raised here, on this thread and on others.

#include <JuceAssertionWatch.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace
{
    void raiseAssertion()
    {
        jassertfalse;
    }

    void raiseAssertionOnAnotherThread()
    {
        // The join makes the assertion happen before this returns, so the failure it reports lands
        // inside the enclosing expectation.
        std::thread other (raiseAssertion);
        other.join();
    }
}

TEST (JuceAssertionWatch, AnUnexpectedAssertionFailsTheRunningTest)
{
   #if ! JUCE_DEBUG
    GTEST_SKIP() << "jassert does nothing in a release build";
   #endif

    EXPECT_NONFATAL_FAILURE (raiseAssertion(), "which this test does not expect");
    // An assertion on another thread is reported from that thread, so only the all-threads form
    // catches it; the match is this file's name followed by a colon, as the report names the
    // place.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (raiseAssertionOnAnotherThread(), "JuceAssertionWatchTests.cpp:");
}

TEST (JuceAssertionWatch, AnAssertionAtAPlaceNotNamedFailsTheTest)
{
   #if ! JUCE_DEBUG
    GTEST_SKIP() << "jassert does nothing in a release build";
   #endif

    const JuceAssertionWatch::Expected elsewhere { "juce_NormalisableRange.h:253", "JuceAssertionWatchTests.cpp:1" };
    // An Expected whose places are all elsewhere gives this assertion no cover.
    EXPECT_NONFATAL_FAILURE (raiseAssertion(), "which this test does not expect");
}

TEST (JuceAssertionWatch, ExpectedAssertionsPassFromAnyThreadAndOnlyWhileExpected)
{
   #if ! JUCE_DEBUG
    GTEST_SKIP() << "jassert does nothing in a release build";
   #endif

    {
        // A bare file name covers every assertion raised from this file, on this thread or
        // another, while the object lives.
        const JuceAssertionWatch::Expected here { "JuceAssertionWatchTests.cpp" };
        raiseAssertion();
        raiseAssertionOnAnotherThread();
    }

    EXPECT_NONFATAL_FAILURE (raiseAssertion(), "which this test does not expect");
}

// JUCE writes its line as the text, a flush, then the end of line; the watch joins the pieces.
TEST (JuceAssertionWatch, ALineWrittenInPiecesIsOneAssertion)
{
    // Written by hand through std::cerr, this needs no debug build, unlike the jassert tests
    // above.
    EXPECT_NONFATAL_FAILURE (std::cerr << "JUCE Assertion failure in " << std::flush << "juce_Made.cpp" << std::flush << ":7" << std::endl,
                             "juce_Made.cpp:7, which this test does not expect");

    const JuceAssertionWatch::Expected made { "juce_Made.cpp:7" };
    std::cerr << "JUCE Assertion failure in " << std::flush << "juce_Made.cpp:7" << std::endl;
}
