/*
 * Exercises how PlanEngine turns fed draws into the cycles of each slot. The first draw opens a
 * cycle at its own issue and settles it at once, and every later draw settles, keeps open or voids
 * the open cycle before the next one opens at issue + 1. Settings shape that history: cycle
 * length, the wipe rule on a closing miss, the history limit and, when a next draw is passed, the
 * hit percent that steers a bounded replay search seeded from issue, draw seed and clock uptime.
 * Live cycles instead seed from issue, draw seed and the slot's name seed, with 32-bit wrapping.
 */
#include "base/number_text.h"
#include "draws/draw_history.h"
#include "plan/plan_engine.h"
#include "plan/plan_text.h"
#include "predict/attribute_predictors.h"
#include "predict/number_set_predictors.h"
#include "predict/random_source.h"
#include "support/bundled_draws.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

class PlanCyclesTest : public testing::Test {
protected:
    void SetUp() override { ResetRandom(); }

    const PlanSlot& slot(size_t index = 0) const { return engine.slots()[index]; }
    // Collects the state of each cycle of the first slot, oldest first, so whole histories can be
    // compared at once.
    std::vector<int32_t> states() const {
        std::vector<int32_t> result;
        for (const auto& cycle : slot().cycles) {
            result.push_back(cycle.state);
        }
        return result;
    }

    FakeClock clock{0, 1000};
    PlanEngine engine{clock};
};

TEST_F(PlanCyclesTest, FirstDrawOpensACycleAtItsIssueAndChecksItAtOnce) {
    engine.addSlot(ChampionOnePredictor());
    // A third argument of 0 applies the cycle length to every slot whatever the name.
    engine.setCycleIssues(1, "", 0);
    ASSERT_TRUE(engine.feedDraw("341", kMissDraw, 5, ""));
    // With no cycle yet, the first draw opens one at its own issue and settles it immediately,
    // then opens the next at issue + 1, hence two cycles.
    ASSERT_EQ(slot().cycleCount(), 2);
    const PlanCycle& first = slot().cycles[0];
    EXPECT_EQ(first.firstIssue, "341");
    EXPECT_EQ(first.lastIssue, "341");
    EXPECT_EQ(first.state, kCycleMiss);
    EXPECT_EQ(first.checkedIssue, "341");
    EXPECT_EQ(first.checkedNumbers, kMissDraw);
    const PlanCycle& open = slot().cycles[1];
    EXPECT_EQ(open.firstIssue, "342");
    EXPECT_EQ(open.state, kCycleOpen);
    EXPECT_EQ(open.checkedIssue, "");
}

TEST_F(PlanCyclesTest, OneIssueCyclesCloseOnEveryDraw) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(0);
    const char* draws[] = {kHitDraw, kMissDraw, kMissDraw, kHitDraw};
    int32_t issue = 500;
    for (const char* draw : draws) {
        engine.feedDraw(std::to_string(issue++), draw, 5, "");
    }
    // Four draws close four cycles, and the fifth entry is the cycle opened by the last draw; the
    // wipe rule is off so the history depends on the draws alone.
    EXPECT_EQ(states(),
              (std::vector<int32_t>{kCycleHit, kCycleMiss, kCycleMiss, kCycleHit, kCycleOpen}));
}

TEST_F(PlanCyclesTest, LongerCycleStaysOpenUntilItsLastIssueOrAHit) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(3, "", 0);
    engine.feedDraw("340", kHitDraw, 5, ""); // opens 340-342, hits, opens 341-343
    // The next cycle starts at the draw's issue + 1, not after the settled cycle's last issue, so
    // 340-342 and 341-343 overlap.
    ASSERT_EQ(slot().cycles.back().firstIssue, "341");
    ASSERT_EQ(slot().cycles.back().lastIssue, "343");

    engine.feedDraw("341", kMissDraw, 5, "");
    ASSERT_EQ(slot().cycleCount(), 2);
    EXPECT_EQ(slot().cycles.back().state, kCycleOpen);
    // A miss before the last issue leaves the cycle open but records the draw it was last checked
    // against.
    EXPECT_EQ(slot().cycles.back().checkedIssue, "341");

    engine.feedDraw("342", kHitDraw, 5, "");
    ASSERT_EQ(slot().cycleCount(), 3);
    // A hit settles a multi-issue cycle before its last issue, and the next cycle spans 343 to
    // 345.
    EXPECT_EQ(slot().cycles[1].state, kCycleHit);
    EXPECT_EQ(slot().cycles[1].checkedIssue, "342");
    EXPECT_EQ(slot().cycles[2].firstIssue, "343");
    EXPECT_EQ(slot().cycles[2].lastIssue, "345");

    engine.feedDraw("343", kMissDraw, 5, "");
    engine.feedDraw("344", kMissDraw, 5, "");
    engine.feedDraw("345", kMissDraw, 5, "");
    ASSERT_EQ(slot().cycleCount(), 4);
    // Only a miss at the cycle's last issue closes it as a miss.
    EXPECT_EQ(slot().cycles[2].state, kCycleMiss);
    EXPECT_EQ(slot().cycles[2].checkedIssue, "345");
}

TEST_F(PlanCyclesTest, ADrawPastTheLastIssueVoidsTheCycleAndSettlesNothing) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("100", kHitDraw, 5, ""); // the open cycle plays 101
    // 101 to 104 never came: the prediction for 101 is not checked against 105's draw.
    engine.feedDraw("105", kHitDraw, 5, "");
    // The draw at 105 settles nothing and gets no cycle of its own: the void cycle is followed
    // directly by the one starting at 106.
    EXPECT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleVoid, kCycleOpen}));
    EXPECT_EQ(slot().cycles[1].firstIssue, "101");
    EXPECT_EQ(slot().cycles[1].checkedIssue, "");
    EXPECT_EQ(slot().cycles.back().firstIssue, "106");
    engine.feedDraw("106", kMissDraw, 5, "");
    EXPECT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleVoid, kCycleMiss, kCycleOpen}));
    EXPECT_EQ(slot().cycles.back().firstIssue, "107");
    const std::string text = engine.renderSlotAt(1);
    // A void cycle renders with its own marker where a result would stand.
    EXPECT_NE(text.find("101期 测试【P】 →无开奖\r\n"), std::string::npos) << text;
}

TEST_F(PlanCyclesTest, ADrawWithinAMultiIssueCycleSettlesIt) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(3, "", 0);
    engine.feedDraw("100", kHitDraw, 5, ""); // the open cycle plays 101 to 103
    engine.feedDraw("101", kMissDraw, 5, "");
    // 102 never came; 103 still belongs to the cycle.
    engine.feedDraw("103", kHitDraw, 5, "");
    // 103 lies inside 101-103, so it settles that cycle; the missing 102 is not counted against
    // it.
    EXPECT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleHit, kCycleOpen}));
    EXPECT_EQ(slot().cycles[1].checkedIssue, "103");
    EXPECT_EQ(slot().cycles.back().firstIssue, "104");
    // Past 106, the cycle 104-106 had none of its draws.
    engine.feedDraw("107", kMissDraw, 5, "");
    EXPECT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleHit, kCycleVoid, kCycleOpen}));
    EXPECT_EQ(slot().cycles.back().firstIssue, "108");
    EXPECT_EQ(slot().cycles.back().lastIssue, "110");
}

TEST_F(PlanCyclesTest, IssuesOfADayAndACountKeepTheirOrder) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("20261212178", kHitDraw, 5, "");
    engine.feedDraw("20261212179", kHitDraw, 5, "");
    EXPECT_EQ(slot().cycles.back().firstIssue, "20261212180");
    // The day's last draw was 179: the cycle for 180 has no draw and the next day's first
    // draw settles nothing.
    engine.feedDraw("20261213001", kHitDraw, 5, "");
    // Issues are compared as plain integers, so the next day's first issue lies far past the open
    // cycle's single issue and voids it.
    EXPECT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleHit, kCycleVoid, kCycleOpen}));
    EXPECT_EQ(slot().cycles.back().firstIssue, "20261213002");
}

TEST_F(PlanCyclesTest, ADrawOlderThanTheOpenCycleSettlesNothing) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("100", kHitDraw, 5, "");
    const auto before = slot().cycles;
    // Both 100 and 99 come before the open cycle's first issue 101, so neither changes any cycle.
    engine.feedDraw("100", kHitDraw, 5, "");
    engine.feedDraw("99", kMissDraw, 5, "");
    EXPECT_EQ(slot().cycles, before);
}

TEST_F(PlanCyclesTest, VoidCyclesCountInNoStatistics) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.feedDraw("100", kHitDraw, 5, "");
    engine.feedDraw("105", kHitDraw, 5, "");
    // The void cycle is left out of every count; the open cycle counts in the total but as neither
    // hit nor miss.
    const PlanStatistics counted = CountCycles(slot());
    EXPECT_EQ(counted.total, 2); // the hit and the open cycle
    EXPECT_EQ(counted.hits, 1);
    EXPECT_EQ(counted.misses, 0);
}

TEST_F(PlanCyclesTest, BadDrawsChangeNothing) {
    engine.addSlot(ChampionOnePredictor());
    engine.feedDraw("100", kHitDraw, 5, "");
    const auto before = slot().cycles;
    // Nine numbers, a next draw that splits into one space-separated field, and an empty draw are
    // each refused without touching the cycles.
    EXPECT_FALSE(engine.feedDraw("101", "01,02,03", 5, ""));
    EXPECT_FALSE(engine.feedDraw("101", kHitDraw, 5, "01 02"));
    EXPECT_FALSE(engine.feedDraw("101", "", 5, ""));
    EXPECT_EQ(slot().cycles, before);
    // A zero seed is accepted and skipped.
    EXPECT_TRUE(engine.feedDraw("101", kHitDraw, 0, ""));
    EXPECT_EQ(slot().cycles, before);
}

TEST_F(PlanCyclesTest, EngineWithoutSlotsAcceptsEveryDraw) {
    EXPECT_TRUE(engine.feedDraw("1", kHitDraw, 5, kMissDraw));
    EXPECT_EQ(engine.getSlotCount(), 0);
}

TEST_F(PlanCyclesTest, WipeRuleDropsTheSlotsCyclesAtAClosingMiss) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(1);
    engine.feedDraw("1", kHitDraw, 5, "");
    engine.feedDraw("2", kMissDraw, 5, "");
    engine.feedDraw("3", kHitDraw, 5, "");
    ASSERT_EQ(states(), (std::vector<int32_t>{kCycleHit, kCycleMiss, kCycleHit, kCycleOpen}));
    engine.feedDraw("4", kMissDraw, 5, ""); // last three: miss, hit, miss
    // The wipe drops every cycle of the slot, the one just settled included, leaving only the
    // cycle opened for issue 5.
    ASSERT_EQ(slot().cycleCount(), 1);
    EXPECT_EQ(slot().cycles[0].state, kCycleOpen);
    EXPECT_EQ(slot().cycles[0].firstIssue, "5");
}

TEST_F(PlanCyclesTest, ClosingHitNeverWipesAndWipeOffKeepsAll) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(1);
    engine.feedDraw("1", kMissDraw, 5, "");
    ASSERT_EQ(slot().cycleCount(), 2); // one miss alone does not wipe
    engine.feedDraw("2", kHitDraw, 5, "");
    EXPECT_EQ(slot().cycleCount(), 3);

    // With the wipe rule off, the misses at 3 and 4 keep all five cycles.
    engine.setWipeOnLosingStreak(0);
    engine.feedDraw("3", kMissDraw, 5, "");
    engine.feedDraw("4", kMissDraw, 5, "");
    EXPECT_EQ(slot().cycleCount(), 5);
}

TEST_F(PlanCyclesTest, HistoryLimitDropsTheOldestCycles) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setHistoryLimit(3);
    for (int32_t issue = 10; issue < 20; ++issue) {
        engine.feedDraw(std::to_string(issue), issue % 2 ? kHitDraw : kMissDraw, 5, "");
        // The limit holds after every draw, even the first, which adds two cycles at once.
        EXPECT_LE(slot().cycleCount(), 3);
    }
    // After issues 10 to 19 only the last three remain: the cycles at 18 and 19 and the open one
    // at 20.
    EXPECT_EQ(slot().cycles.front().firstIssue, "18");
    EXPECT_EQ(slot().cycles.back().firstIssue, "20");
}

TEST_F(PlanCyclesTest, NegativeHistoryLimitKeepsEveryCycle) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(0);
    engine.setHistoryLimit(-2);
    // A negative limit is stored as 0, which keeps every cycle.
    EXPECT_EQ(engine.historyLimit(), 0);
    for (int32_t issue = 10; issue < 15; ++issue) {
        engine.feedDraw(std::to_string(issue), kHitDraw, 5, "");
    }
    // Nothing dropped: the cycle the first draw opened is still there.
    EXPECT_EQ(slot().cycles.front().firstIssue, "10");
    EXPECT_EQ(slot().cycles.back().firstIssue, "15");
}

TEST_F(PlanCyclesTest, CountRecentLooksBackOverTheLatestCycles) {
    engine.addSlot(ChampionOnePredictor());
    engine.setCycleIssues(1, "", 0);
    engine.setWipeOnLosingStreak(0);
    int32_t issue = 1;
    for (const char* draw : {kHitDraw, kMissDraw, kHitDraw, kMissDraw}) {
        engine.feedDraw(std::to_string(issue++), draw, 5, "");
    }
    // Cycles: hit, miss, hit, miss, open.
    const PlanSlot& s = slot();
    // After the state come how many recent cycles to look at and how many must match; a last
    // argument of 1 requires the matches to run unbroken from the newest cycle, the open one
    // included.
    EXPECT_FALSE(engine.countRecent(s, kCycleMiss, 3, 2, 0)); // open, miss, hit
    EXPECT_TRUE(engine.countRecent(s, kCycleMiss, 4, 2, 0));
    EXPECT_FALSE(engine.countRecent(s, kCycleMiss, 4, 2, 1)); // the open cycle breaks the run
    EXPECT_TRUE(engine.countRecent(s, kCycleOpen, 1, 1, 1));
    EXPECT_FALSE(engine.countRecent(s, kCycleHit, 10, 6, 0)); // fewer cycles than needed
}

TEST_F(PlanCyclesTest, LiveCycleTakesThePredictorsFirstPrediction) {
    PlaceNumberSetPredictor predictor;
    predictor.置参数(1, 5, "冠军5胆1期", 1);
    engine.addSlot(predictor);
    clock.setUptime(777);
    engine.feedDraw("709881", "08,07,01,02,04,03,06,09,10,05", 777, "");
    // Live seed: issue + draw seed + the slot's name seed, here 709881 + 777 = 710658 before the
    // name seed is added.
    const int32_t seed = 709881 + 777 + slot().nameSeed;
    EXPECT_EQ(slot().cycles.back().prediction, predictor.取下期预测(seed));
    // The first cycle, settled at once, and the open one share that seed, so both carry the same
    // prediction.
    EXPECT_EQ(slot().cycles.front().prediction, predictor.取下期预测(seed));
    EXPECT_EQ(clock.uptimeReads(), 0); // live cycles read no uptime of their own
}

TEST_F(PlanCyclesTest, ReplayedCyclePredictionComesFromTheSearch) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "冠军单双");
    engine.addSlot(predictor);
    engine.setCycleIssues(1, "", 0);
    engine.setHitPercent(100);
    clock.setUptime(1000);
    // The first cycle is searched against the next draw (champion 08, even), wanting a hit.
    engine.feedDraw("100", "03,01,02,04,05,06,07,08,09,10", 42, "08,01,02,03,04,05,06,07,09,10");
    ASSERT_EQ(slot().cycleCount(), 2);
    // The same search once more: its seed is issue + draw seed, plus the uptime at each try.
    int32_t seed = 100 + 42;
    std::string expected;
    for (int32_t k = 1;; ++k) {
        seed += 1000;
        expected = predictor.取下期预测(seed + k);
        if (expected == "双") {
            break;
        }
    }
    EXPECT_EQ(slot().cycles[0].prediction, expected);
    EXPECT_EQ(slot().cycles[0].state, kCycleMiss); // checked against its own draw: 03 is odd
}

// Outcomes of steered cycles: index 0 is the first closed cycle, which is not steered.
std::vector<int32_t> ReplayRealDraws(PlanEngine& engine, int32_t hitPercent, size_t draws) {
    // One extra row is read because the last row only serves as the next draw of the row before
    // it.
    const auto rows = BundledDraws(draws + 1);
    engine.setCycleIssues(1, "", 0);
    engine.setHitPercent(hitPercent);
    engine.setWipeOnLosingStreak(0);
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        // Each draw gets its own seed, 12345 + i, and the following row as next draw, which turns
        // on the steered replay search.
        engine.feedDraw(rows[i].issue, rows[i].numbers, 12345 + static_cast<int32_t>(i),
                        rows[i + 1].numbers);
    }
    std::vector<int32_t> outcomes;
    for (const auto& cycle : engine.slots()[0].cycles) {
        // Every non-open cycle is kept, so each fed draw contributes one outcome, as the next
        // test's size check requires.
        if (cycle.state != kCycleOpen) {
            outcomes.push_back(cycle.state);
        }
    }
    return outcomes;
}

TEST_F(PlanCyclesTest, FullHitPercentHitsUntilFiveHitsInARow) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "冠军单双");
    engine.addSlot(predictor);
    const auto outcomes = ReplayRealDraws(engine, 100, 200);
    ASSERT_EQ(outcomes.size(), 200u);
    // At most five hits precede each steered miss, so about 200 / 6, roughly 33 misses, are
    // expected; more than 20 leaves a margin.
    int misses = 0;
    for (size_t i = 1; i < outcomes.size(); ++i) {
        if (outcomes[i] == kCycleMiss) {
            ++misses;
            // Rule B: a steered miss at 100 % only follows five hits in a row.
            ASSERT_GE(i, 5u);
            for (size_t back = 1; back <= 5; ++back) {
                EXPECT_EQ(outcomes[i - back], kCycleHit) << "cycle " << i;
            }
        }
    }
    EXPECT_GT(misses, 20); // one in six cycles
}

TEST_F(PlanCyclesTest, ZeroHitPercentMissesUntilTwoMissesInARow) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "冠军单双");
    engine.addSlot(predictor);
    const auto outcomes = ReplayRealDraws(engine, 0, 200);
    int hits = 0;
    int unforced = 0;
    // Starts at 2 so the two preceding outcomes exist for the run checks.
    for (size_t i = 2; i < outcomes.size(); ++i) {
        if (outcomes[i] == kCycleHit) {
            ++hits;
            // Rule A forces a hit after two misses; otherwise only a target of 0 hits.
            if (outcomes[i - 1] != kCycleMiss || outcomes[i - 2] != kCycleMiss) {
                ++unforced;
            }
        } else {
            // Never three misses in a row.
            EXPECT_FALSE(outcomes[i - 1] == kCycleMiss && outcomes[i - 2] == kCycleMiss)
                << "cycle " << i;
        }
    }
    // Rule A forbids three misses in a row, so at least one cycle in three hits and well over 50
    // of 200 do.
    EXPECT_GT(hits, 50);
    EXPECT_LE(unforced, 8); // about one in 101 steered cycles
}

TEST_F(PlanCyclesTest, SteeredReplayFollowsTheHitPercent) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "冠军单双");
    engine.addSlot(predictor);
    const auto outcomes = ReplayRealDraws(engine, 60, 1000);
    // 60 % of 1000 closed cycles is 600; the bounds allow 50 below and 150 above.
    const auto hits = std::count(outcomes.begin(), outcomes.end(), kCycleHit);
    EXPECT_GT(hits, 550);
    EXPECT_LT(hits, 750);
}

TEST_F(PlanCyclesTest, ReplaySearchIsBoundedForAPlanThatAlwaysHits) {
    PlaceNumberSetPredictor predictor;
    predictor.置参数(1, 10, "冠军10胆1期", 1); // every number: a miss can never be found
    engine.addSlot(predictor);
    engine.setCycleIssues(1, "", 0);
    engine.setHitPercent(-1000); // every target is a miss
    engine.feedDraw("100", kHitDraw, 7, kMissDraw);
    // Two searches: the first cycle, and the next one after its hit.
    EXPECT_EQ(clock.uptimeReads(), 2 * PlanEngine::kMaxReplayTries);
    ASSERT_EQ(slot().cycleCount(), 2);
    // The cycle keeps the prediction of the last try.
    const int32_t lastSeed = 100 + 7 + PlanEngine::kMaxReplayTries * 1000;
    // The last try's seed is 107 + kMaxReplayTries * 1000, and its prediction adds the try number
    // once more.
    EXPECT_EQ(slot().cycles[1].prediction,
              predictor.取下期预测(lastSeed + PlanEngine::kMaxReplayTries));
    EXPECT_EQ(slot().cycles[1].prediction, "01 02 03 04 05 06 07 08 09 10");
}

TEST_F(PlanCyclesTest, SeedArithmeticWrapsAt32Bits) {
    PlaceOddEvenPredictor predictor;
    predictor.置参数(1, "x");
    engine.addSlot(predictor);
    engine.feedDraw("2147483647", kHitDraw, 2147483647, "");
    // 2147483647 + 2147483647 wraps to -2 in 32 bits, and the name seed is then added with the
    // same wrapping.
    const int32_t seed = WrappingAdd(WrappingAdd(2147483647, 2147483647), slot().nameSeed);
    EXPECT_EQ(slot().cycles.back().prediction, predictor.取下期预测(seed));
}

} // namespace
} // namespace zorlith
