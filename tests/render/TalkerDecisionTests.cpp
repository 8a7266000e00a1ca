/*
 * These tests build made-up four-mic room levels from a script of who talks in each frame. They
 * learn a TalkerModel from those levels, then run a TalkerPath over every frame to check that its
 * decisions follow turns, overlaps and pauses. A second test gives sessions that cannot be read
 * and checks the reason learnTalkers gives, which describeTalkerDecision repeats. The third test
 * writes decided frames as short run strings, passes them through OverlapBridge and compares the
 * output, written back as runs. The path and the bridge are both driven the same way: push each
 * frame, keep any frame released, then call finish until it returns false, so output can lag
 * input.
 */
#include <automix/FrameLevelStore.h>
#include <automix/OverlapBridge.h>
#include <automix/TalkerModel.h>
#include <automix/TalkerPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
    /** Who talks in each frame of a made-up conversation (mics of the talkers, empty for nobody). */
    using Script = std::vector<std::set<int>>;

    void addTurn (Script& script, std::set<int> talkers, int frames)
    {
        // Appends the same talker set `frames` times, so addTurn (script, { 0 }, 400) adds 400
        // frames in which only mic 1's talker speaks.
        script.insert (script.end(), (size_t) frames, talkers);
    }

    /** Four mics around a table where every mic hears everyone: a talker reaches the others' mics
        8 dB down, mic 1 is 6 dB hot (the loudest mic for the talkers of mics 1 and 2), mic 4's
        guest never talks, and every level wobbles by up to 3 dB from frame to frame over a
        noise floor of -60 dB.
    */
    FrameLevelStore makeRoomFrames (const Script& script)
    {
        constexpr int numMics = 4;
        FrameLevelStore frames (numMics, (int) script.size());
        // A fixed seed makes the wobble, and so the test's outcome, the same on every run.
        juce::Random random (11);
        std::vector<float> levels (numMics);

        for (const auto& talkers : script)
        {
            for (int m = 0; m < numMics; ++m)
            {
                // Starts from the -60 dB floor as a power of 1e-6 and adds each talker's power, so
                // overlapping talkers sum in power rather than in dB; a silent frame stays at
                // exactly -60 dB.
                double power = std::pow (10.0, -6.0);

                for (auto talker : talkers)
                {
                    // The talker of mic 2 (index 1) reaches mic 1 at -20 - 8 + 6 = -22 dB and
                    // their own mic at -20 dB, each plus or minus 1.5 dB; the talker of mic 1
                    // reaches it at -14 dB.
                    const auto db = -20.0 + (m == talker ? 0.0 : -8.0) + (m == 0 ? 6.0 : 0.0) + 3.0 * (random.nextDouble() - 0.5);
                    power += std::pow (10.0, 0.1 * db);
                }

                levels[(size_t) m] = (float) (10.0 * std::log10 (power));
            }

            frames.add (levels.data());
        }

        return frames;
    }

    std::vector<TalkersInFrame> decideAll (const TalkerModel& model, const FrameLevelStore& frames)
    {
        // The path decides from the model passed in here.
        TalkerPath path (model);
        std::vector<TalkersInFrame> decided;
        std::vector<float> levels ((size_t) frames.getNumTracks());
        TalkersInFrame talkers;

        for (int k = 0; k < frames.size(); ++k)
        {
            for (int m = 0; m < frames.getNumTracks(); ++m)
                levels[(size_t) m] = frames.level (k, m);

            // Push returns true only when a decision is ready in talkers, which may be for an
            // earlier frame than the one just pushed.
            if (path.push (levels.data(), talkers))
                decided.push_back (talkers);
        }

        // Drains the frames still held after the last push; without this the final frames would be
        // missing and the size check would fail.
        while (path.finish (talkers))
            decided.push_back (talkers);

        return decided;
    }
}

TEST (TalkerDecision, LearnsTheTalkersWhereTheyStandOutAndFollowsTurnsOverlapsAndPauses)
{
    Script script;
    // Six turns of 400 frames, each followed by 100 silent frames, give 3000 frames; the turn { 1,
    // 2 } is the overlap.
    for (const auto& turn : std::vector<std::set<int>> { { 0 }, { 1 }, { 2 }, { 1, 2 }, { 0 }, { 2 } })
    {
        addTurn (script, turn, 400);
        addTurn (script, {}, 100);
    }

    const auto frames = makeRoomFrames (script);
    const auto model = learnTalkers (frames);
    // The decision checks below need a usable model, so the test stops here and prints the reason
    // if it is not.
    ASSERT_TRUE (model.isUsable()) << model.unusableReason;

    // Each talker on their own mic, though mic 1 is the loudest for two of them; the silent
    // guest's mic gets no talker.
    std::set<int> mics;

    for (auto mic : model.micOf)
        mics.insert (mic);

    EXPECT_TRUE (mics.count (0) && mics.count (1) && mics.count (2));
    EXPECT_EQ (mics.count (3), 0u);
    // Mic 4 never has a talker, so it has no stand-out value and holds NaN.
    EXPECT_TRUE (std::isnan (model.standOutDb[3]));

    for (int m = 0; m < 3; ++m)
        EXPECT_GT (model.standOutDb[(size_t) m], 4.0f) << "mic " << m + 1;

    // Every frame decided once, in order; away from the changes, as the script says.
    const auto decided = decideAll (model, frames);
    ASSERT_EQ (decided.size(), script.size());
    int agreed = 0, judged = 0, overlapsWithBoth = 0, overlaps = 0;

    // Judges a frame only when the script is the same 20 frames before and after it, which leaves
    // out the changes where the path may lag. This gives 360 frames per turn and 60 per pause,
    // 2520 in all, of which 360 are overlap.
    for (size_t k = 20; k + 20 < script.size(); ++k)
    {
        if (script[k - 20] != script[k] || script[k + 20] != script[k])
            continue;

        ++judged;
        std::set<int> found;

        // A negative mic means no mic, so found holds the zero to two decided mics for comparison
        // with the script's set.
        for (auto mic : { decided[k].first, decided[k].second })
            if (mic >= 0)
                found.insert (mic);

        agreed += found == script[k] ? 1 : 0;

        if (script[k].size() == 2)
        {
            ++overlaps;
            overlapsWithBoth += found == script[k] ? 1 : 0;
        }
    }

    // With 2520 judged frames, more than 2394 must agree; with 360 overlap frames, more than 324
    // must keep both mics.
    EXPECT_GT (agreed, judged * 95 / 100);
    EXPECT_GT (overlapsWithBoth, overlaps * 90 / 100) << "two at once keep both mics";
}

TEST (TalkerDecision, SessionsItCannotReadSayWhy)
{
    struct Case
    {
        const char* what;
        int numMics;
        std::function<float (int frame, int mic)> level;
        const char* reason;
    };

    // The talker alternates every 300 frames: frames 0 to 299 are mic 1, 300 to 599 mic 2, and so
    // on.
    auto talkerOf = [] (int frame) { return (frame / 300) % 2; };

    // The copied case ignores the mic argument, so both mics get identical levels. The few-words
    // case speaks only in frames 0 to 99, all on mic 1, over a floor that varies slightly.
    const Case cases[] {
        { "one mic", 1, [&] (int k, int) { return k % 300 < 250 ? -20.0f : -60.0f; }, "one mic alone" },
        { "all silence", 3, [] (int, int) { return -150.0f; }, "fewer than two mics hear anything" },
        { "one mic copied", 2, [&] (int k, int) { return talkerOf (k) == 0 ? -20.0f : -60.0f; }, "mic 1 and mic 2 carry the same audio" },
        { "a few words", 2, [&] (int k, int m) { return k < 100 && m == talkerOf (k) ? -20.0f : -60.0f + 0.5f * (float) (k % 7 + m); },
          "too little speech to learn the talkers from" },
    };

    for (const auto& c : cases)
    {
        FrameLevelStore frames (c.numMics, 2000);
        std::vector<float> levels ((size_t) c.numMics);

        for (int k = 0; k < 2000; ++k)
        {
            for (int m = 0; m < c.numMics; ++m)
                levels[(size_t) m] = c.level (k, m);

            frames.add (levels.data());
        }

        const auto model = learnTalkers (frames);
        EXPECT_FALSE (model.isUsable()) << c.what;
        EXPECT_EQ (model.unusableReason, juce::String (c.reason)) << c.what;
        // With no usable model, the description falls back to each mic on its own and gives the
        // same reason.
        EXPECT_EQ (describeTalkerDecision (model), "who talks: each mic on its own (" + juce::String (c.reason) + ")") << c.what;
    }
}

namespace
{
    /** Decided frames written as runs: "12*6" is six frames of mics 1 and 2 at once, "2*10" ten
        of mic 2 alone, ".*5" five of nobody, "u*5" five of speech the path cannot name.
    */
    std::vector<TalkersInFrame> framesFrom (const juce::String& runs)
    {
        std::vector<TalkersInFrame> frames;

        for (const auto& run : juce::StringArray::fromTokens (runs, " ", ""))
        {
            // The part before '*' names the mics and the part after it is the count, so "12*6"
            // gives who "12" and six copies.
            const auto who = run.upToFirstOccurrenceOf ("*", false, false);
            TalkersInFrame talkers;
            talkers.unattributed = who == "u";

            if (who != "." && who != "u")
            {
                // Digits are 1-based mic numbers turned into indices, so only mics 1 to 9 can be
                // written; a single digit leaves second at -1.
                talkers.first = who.substring (0, 1).getIntValue() - 1;
                talkers.second = who.length() > 1 ? who.substring (1, 2).getIntValue() - 1 : -1;
            }

            frames.insert (frames.end(), (size_t) run.fromFirstOccurrenceOf ("*", false, false).getIntValue(), talkers);
        }

        return frames;
    }

    /** The frames as runs again, each frame's mics in ascending order. */
    juce::String runsOf (const std::vector<TalkersInFrame>& frames)
    {
        juce::StringArray runs;
        juce::String last;
        int count = 0;

        // Loops one past the end so that the final run is written out on that extra pass.
        for (size_t k = 0; k <= frames.size(); ++k)
        {
            juce::String who;

            if (k < frames.size())
            {
                const auto& t = frames[k];
                const auto low = std::min (t.first, t.second), high = std::max (t.first, t.second);
                // Sorting the pair makes first 1 and second 0 print as "12"; a lone talker has low
                // at -1 and prints only high + 1.
                who = t.unattributed ? "u" : t.isNobody() ? "." : (low >= 0 ? juce::String (low + 1) : "") + juce::String (high + 1);
            }

            // count > 0 skips the flush at the first frame, where last is still empty.
            if (k == frames.size() || (count > 0 && who != last))
            {
                runs.add (last + "*" + juce::String (count));
                count = 0;
            }

            last = who;
            ++count;
        }

        return runs.joinIntoString (" ");
    }
}

TEST (TalkerDecision, AnOverlapTheBridgeKeepsWhole)
{
    struct Case
    {
        const char* what;
        const char* decided;
        const char* expected;
    };

    // In these cases, a stretch of at most 30 frames between two runs of mic 1 becomes mics 1 and
    // 2 for its whole length. A 31-frame stretch, a handover, silence, unnamed speech and runs at
    // either end stay as decided.
    const Case cases[] {
        { "the path's dips inside an interjection are bridged", "1*40 2*10 12*6 2*10 12*4 1*40", "1*40 12*30 1*40" },
        { "a short reply keeps the turn's mic open", "1*40 2*30 1*40", "1*40 12*30 1*40" },
        { "a longer gap is not bridged, not even in its middle", "1*40 2*31 1*40", "1*40 2*31 1*40" },
        { "a turn handed over is left as it is", "1*40 2*60 .*10 3*20", "1*40 2*60 .*10 3*20" },
        { "nobody and speech the path cannot name are left as they are", "1*40 .*10 1*10 u*10 1*40", "1*40 .*10 1*10 u*10 1*40" },
        { "at the ends nothing is assumed", "2*5 1*40 2*5", "2*5 1*40 2*5" },
    };

    for (const auto& c : cases)
    {
        OverlapBridge bridge;
        std::vector<TalkersInFrame> out;
        TalkersInFrame talkers;

        for (const auto& frame : framesFrom (c.decided))
            if (bridge.push (frame, talkers))
                out.push_back (talkers);

        while (bridge.finish (talkers))
            out.push_back (talkers);

        EXPECT_EQ (runsOf (out), juce::String (c.expected)) << c.what;
    }
}
