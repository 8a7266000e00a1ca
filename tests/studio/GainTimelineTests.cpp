// What the window's gain plot draws from: a render's frames, kept one by one for a short session
// and merged into a bounded number of columns for a long one, without losing a single frame's
// extreme.

#include <measure/GainFrames.h>
#include <studio/GainTimeline.h>

#include <gtest/gtest.h>

TEST (GainTimeline, KeepsEveryFrameOfAShortTrackAndALongOnesExtremesWithinItsColumns)
{
    struct Case { const char* name; juce::int64 frames; size_t columns; };

    const Case cases[] { { "short: every frame", 1000, 1000 },
                         { "long: four frames a column", 3 * (juce::int64) GainTimeline::maxColumns + 7, GainTimeline::maxColumns * 3 / 4 + 2 } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);

        // Open at unity all along but for one frame at -40 dB; the talker talks in the middle third.
        const auto dip = testCase.frames / 2 + 1;
        GainTimeline timeline;

        for (juce::int64 f = 0; f < testCase.frames; ++f)
            timeline.add (0, 0.1f, f == dip ? 0.01f : 1.0f, f >= testCase.frames / 3 && f < 2 * testCase.frames / 3);

        EXPECT_EQ (timeline.getNumColumns (0), testCase.columns);
        EXPECT_DOUBLE_EQ (timeline.getSeconds(), (double) testCase.frames * frameSeconds);
        EXPECT_TRUE (timeline.hasTalking());

        const auto seconds = [] (juce::int64 frame) { return (double) frame * frameSeconds; };
        // Over four frames (a long track's column) around the dip.
        const auto dipSpan = timeline.spanOf (0, GainTimeline::Trace::gain, seconds (dip - 2), seconds (dip + 2));
        ASSERT_TRUE (dipSpan.has_value());
        EXPECT_NEAR (dipSpan->lowestDb, -40.0f, 0.01f) << "the one frame's dip is kept";

        const auto elsewhere = timeline.spanOf (0, GainTimeline::Trace::gain, seconds (10), seconds (20));
        ASSERT_TRUE (elsewhere.has_value());
        EXPECT_EQ (elsewhere->lowestDb, 0.0f);
        EXPECT_EQ (elsewhere->highestDb, 0.0f);

        const auto level = timeline.spanOf (0, GainTimeline::Trace::level, 0.0, timeline.getSeconds());
        ASSERT_TRUE (level.has_value());
        EXPECT_NEAR (level->highestDb, -20.0f, 0.01f);

        EXPECT_FALSE (timeline.spanOf (0, GainTimeline::Trace::gain, -1.0, 0.0).has_value()) << "before the first frame";
        EXPECT_FALSE (timeline.spanOf (1, GainTimeline::Trace::gain, 0.0, 1.0).has_value()) << "a track that has no frames";

        EXPECT_EQ (timeline.talkingShare (0, 0.0, seconds (testCase.frames / 4)), 0.0f);
        EXPECT_EQ (timeline.talkingShare (0, seconds (testCase.frames * 2 / 5), seconds (testCase.frames / 2)), 1.0f);
        EXPECT_NEAR (timeline.talkingShare (0, seconds (testCase.frames / 6), seconds (testCase.frames / 2)), 0.5f, 0.01f);
    }
}
