#include "JuceAssertionWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

namespace
{
    constexpr std::string_view assertionMarker = "JUCE Assertion failure in ";

    /** The places that live Expected objects name, and how many assertions they let pass.
        Never destroyed: JUCE writes at exit too.
    */
    struct Expectations
    {
        std::mutex lock;
        std::vector<std::string> places;
        std::atomic<int> expectedCount { 0 };

        static Expectations& get()
        {
            static auto* expectations = new Expectations();
            return *expectations;
        }

        /** Whether an Expected names the place ("file:line") or its whole file. */
        bool expects (std::string_view place)
        {
            const auto file = place.substr (0, place.rfind (':'));
            const std::lock_guard<std::mutex> guard (lock);
            return std::any_of (places.begin(), places.end(), [&] (const auto& p) { return p == place || p == file; });
        }
    };

    /** One thread's line under way. Trivially destructible, so that text written while the
        program ends still finds it.
    */
    struct PendingLine
    {
        char text[256];
        size_t length;

        std::string_view view() const noexcept    { return { text, length }; }
    };

    thread_local PendingLine pendingLine {};

    /** std::cerr's buffer while the watch is on: assertion lines are judged, the rest is passed
        on to the buffer it replaced.
    */
    class WatchingBuffer final : public std::streambuf
    {
    public:
        explicit WatchingBuffer (std::streambuf* stderrBuffer) : out (stderrBuffer) {}

    protected:
        int_type overflow (int_type c) override
        {
            if (! traits_type::eq_int_type (c, traits_type::eof()))
            {
                const auto character = traits_type::to_char_type (c);
                take (&character, 1);
            }

            return traits_type::not_eof (c);
        }

        std::streamsize xsputn (const char* text, std::streamsize count) override
        {
            take (text, (size_t) count);
            return count;
        }

        // std::cerr flushes after every insertion: JUCE's line arrives as its text, a flush, then
        // the end of line. Only text that may still become an assertion line waits for the rest.
        int sync() override
        {
            if (! mayBecomeAssertion (pendingLine.view()))
                passOnPending();

            const std::lock_guard<std::mutex> guard (outLock);
            return out->pubsync();
        }

    private:
        static bool mayBecomeAssertion (std::string_view text) noexcept
        {
            const auto common = std::min (text.size(), assertionMarker.size());
            return text.substr (0, common) == assertionMarker.substr (0, common);
        }

        void take (const char* text, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
            {
                if (pendingLine.length == sizeof (pendingLine.text))
                    passOnPending();

                pendingLine.text[pendingLine.length++] = text[i];

                if (text[i] == '\n')
                    endLine();
            }
        }

        void endLine()
        {
            const auto line = pendingLine.view();

            if (line.substr (0, assertionMarker.size()) == assertionMarker && judgeAssertion (line))
                pendingLine.length = 0;
            else
                passOnPending();
        }

        /** True when the assertion line is dealt with: expected, or a failure of the running test. */
        static bool judgeAssertion (std::string_view line)
        {
            auto place = line.substr (assertionMarker.size());
            place = place.substr (0, place.find_last_not_of ("\r\n") + 1);
            auto& expectations = Expectations::get();

            if (expectations.expects (place))
            {
                ++expectations.expectedCount;
                return true;
            }

            if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr)
                return false;

            ADD_FAILURE() << "JUCE Assertion failure in " << place << ", which this test does not expect";
            return true;
        }

        void passOnPending()
        {
            const std::lock_guard<std::mutex> guard (outLock);
            out->sputn (pendingLine.text, (std::streamsize) pendingLine.length);
            pendingLine.length = 0;
        }

        std::streambuf* out;
        std::mutex outLock;
    };

    /** Says at the end of the run how many assertions the tests provoked on purpose. */
    class ExpectedCountReport final : public ::testing::EmptyTestEventListener
    {
        void OnTestProgramEnd (const ::testing::UnitTest&) override
        {
            if (const auto count = Expectations::get().expectedCount.load(); count > 0)
                std::printf ("JUCE assertion failures provoked on purpose by the tests that expect them: %d\n", count);
        }
    };
}

void JuceAssertionWatch::install()
{
    static auto* watch = new WatchingBuffer (std::cerr.rdbuf());
    std::cerr.rdbuf (watch);
    ::testing::UnitTest::GetInstance()->listeners().Append (new ExpectedCountReport());
}

JuceAssertionWatch::Expected::Expected (std::initializer_list<const char*> placesProvoked)
    : places (placesProvoked.begin(), placesProvoked.end())
{
    auto& expectations = Expectations::get();
    const std::lock_guard<std::mutex> guard (expectations.lock);
    expectations.places.insert (expectations.places.end(), places.begin(), places.end());
}

JuceAssertionWatch::Expected::~Expected()
{
    auto& expectations = Expectations::get();
    const std::lock_guard<std::mutex> guard (expectations.lock);

    for (const auto& place : places)
        expectations.places.erase (std::find (expectations.places.begin(), expectations.places.end(), place));
}
