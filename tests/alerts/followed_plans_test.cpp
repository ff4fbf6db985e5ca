/*
 * Tests that each followed plan reports the hit or miss of every live draw in the order it was
 * followed, that draw alerts group and word those outcomes, and that a miss-streak alert fires
 * exactly at the threshold. The fixture replays five stored draws into a PlanRoster, primes it,
 * then follows two plans. Each feed() builds the next issue from 101 upward, hands it to the
 * roster, then asks FollowedPlans for the outcomes, so feedLive must come before drawTaken.
 * DrawWhere searches fixed rotations for numbers that every given plan's current prediction misses
 * or hits, so tests steer outcomes without knowing the predictions. Chance texts are checked
 * against an exhaustive count of coin-toss sequences.
 */
#include "alerts/alert_texts.h"
#include "analysis/plan_roster.h"
#include "support/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

constexpr const char* kMainPlan = "冠军单双";
constexpr const char* kOtherPlan = "亚军大小";

// "03,04,05,…": the ten cars from `first` on, each next one up (or down), wrapping around.
std::string Rotation(int first, int step) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        // Worked: first 3, step −1, i 4 gives (2 − 4) % 10 = −2, then +10 and % 10 gives 8, and +1
        // gives car 9. The added 10 keeps the negative remainder of a downward step inside 1 to
        // 10.
        const int car = ((first - 1 + step * i) % 10 + 10) % 10 + 1;
        // Cars below 10 get a leading zero, so every entry is two characters: car 3 becomes "03".
        text += (i == 0 ? "" : ",") + std::string(car < 10 ? "0" : "") + std::to_string(car);
    }
    return text;
}

// The current cycle's prediction of a plan's only slot.
struct Current {
    const PlanEngine& engine;
    // Parses the draw text and asks the slot's predictor whether it verifies the newest cycle's
    // prediction. Only the front slot is read.
    bool verifies(const std::string& numbersText) const {
        const PlanSlot& slot = engine.slots().front();
        DrawNumbers numbers;
        PlanEngine::parseNumbers(numbersText, numbers);
        return slot.predictor->验证预测(numbers, slot.cycles.back().prediction);
    }
};

// A draw that every plan misses (or hits, as asked).
std::string DrawWhere(bool hit, std::initializer_list<Current> plans) {
    // Upward rotations are tried before downward ones, twenty candidates in all. The first one
    // that gives every plan the asked outcome is returned.
    for (const int step : {1, -1}) {
        for (int first = 1; first <= 10; ++first) {
            const std::string numbers = Rotation(first, step);
            bool all = true;
            for (const Current& plan : plans) {
                // One plan that does not match `hit` rules the rotation out.
                all = all && plan.verifies(numbers) == hit;
            }
            if (all) {
                return numbers;
            }
        }
    }
    // When no rotation fits, the test is marked failed but still gets a draw, so the caller can go
    // on.
    ADD_FAILURE() << "no such draw among the rotations";
    return Rotation(1, 1);
}

// The main plan as the window runs it, every other plan in the roster, and the alerts.
class FollowedPlansTest : public testing::Test {
protected:
    void SetUp() override {
        // The stored draws that start-up replays, newest first.
        for (int i = 0; i < 5; ++i) {
            // Issues 100 down to 96, newest first, each with a different rotation and seed addend
            // 7. Live feeds continue from 101.
            history.push_back(DrawRecord{"1", std::to_string(100 - i), {}, Rotation(i + 1, 1), 7});
        }
        // The main engine replays all five stored draws before the roster is primed. follow comes
        // last, so the settled counts the tests read cover only the live draws.
        roster.replayMain(history, history.size());
        roster.prime(history);
        followed.follow({kMainPlan, kOtherPlan});
    }

    // One live draw as the draw timer feeds it.
    DrawOutcomes feed(const std::string& numbers) {
        // Pre-increment makes the first live issue 101, the one after the newest stored draw.
        const DrawRecord draw{"1", std::to_string(++issue), {}, numbers, 0};
        roster.feedLive(draw);
        // The outcomes are also kept in the fixture, because take() returns only the alerts.
        outcomes = followed.drawTaken();
        return DrawOutcomes{draw, outcomes};
    }
    std::vector<Alert> take(const std::string& numbers) {
        // One draw per batch, so DrawAlerts gives the per-draw notice and not the catch-up
        // summary.
        return DrawAlerts({feed(numbers)}, kThreshold);
    }
    std::vector<Alert> takeMissingBoth() { return take(DrawWhere(false, {main(), other()})); }

    static constexpr int32_t kThreshold = 3;
    Current main() { return Current{roster.mainEngine()}; }
    // find's result is dereferenced without a check, so kOtherPlan must be in the roster.
    Current other() { return Current{*roster.find(kOtherPlan)->engine}; }

    FakeClock clock{0, 4321};
    PlanRoster roster{clock, kMainPlan};
    FollowedPlans followed{roster};
    DrawHistory history;
    int issue = 100;
    std::vector<PlanOutcome> outcomes;
};

// The chance of a run of at least `run` misses in `cycles` fair coin tosses, by counting every
// sequence.
double CountedRunChance(int cycles, int run) {
    int withRun = 0;
    // Enumerates all 2^cycles sequences, with bit 1 meaning a miss. For 6 cycles that is 64
    // sequences.
    for (int sequence = 0; sequence < (1 << cycles); ++sequence) {
        int current = 0;
        bool found = false;
        for (int toss = 0; toss < cycles; ++toss) {
            // current counts consecutive misses and resets on a hit. found stays true once any run
            // reaches `run`.
            current = (sequence >> toss & 1) != 0 ? current + 1 : 0;
            found = found || current >= run;
        }
        withRun += found ? 1 : 0;
    }
    // Worked: with 3 cycles and run 3, only the all-miss sequence qualifies, giving 1 ÷ 8 = 0.125,
    // the 12.5 % in the streak text.
    return static_cast<double>(withRun) / (1 << cycles);
}

bool HasStreakAlert(const std::vector<Alert>& alerts) {
    return std::ranges::any_of(
        alerts, [](const Alert& alert) { return alert.kind == AlertKind::MissStreak; });
}

// Both plans miss. The new-draw alert comes first, titled with issue 101, and lists the numbers
// and then each plan's result in follow order.
TEST_F(FollowedPlansTest, EveryFollowedPlanReportsTheOutcomeOfTheDrawInTheOrderFollowed) {
    const std::string numbers = DrawWhere(false, {main(), other()});
    const std::vector<Alert> alerts = take(numbers);

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].plan, kMainPlan);
    EXPECT_EQ(outcomes[1].plan, kOtherPlan);
    EXPECT_EQ(outcomes[0].outcome, FollowedOutcome::Miss);
    EXPECT_EQ(outcomes[1].outcome, FollowedOutcome::Miss);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].kind, AlertKind::NewDraw);
    EXPECT_EQ(alerts[0].title, "PK拾第101期已开奖");
    EXPECT_EQ(alerts[0].text, "开奖号码：" + numbers + "\n冠军单双：未中\n亚军大小：未中");
}

TEST_F(FollowedPlansTest, AHitIsReportedAndEndsTheStreak) {
    // One miss first, so the hit is seen to reset a streak of 1 back to 0.
    takeMissingBoth();
    take(DrawWhere(true, {main(), other()}));

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].outcome, FollowedOutcome::Hit);
    EXPECT_EQ(outcomes[0].missStreak, 0);
    EXPECT_EQ(outcomes[1].outcome, FollowedOutcome::Hit);
    EXPECT_EQ(outcomes[1].missStreak, 0);
}

TEST_F(FollowedPlansTest, TheStreakAlertComesAtTheThresholdAndNeitherBeforeNorAfter) {
    // Misses 1 and 2 stay below kThreshold 3 and raise no streak alert.
    for (int32_t miss = 1; miss < kThreshold; ++miss) {
        EXPECT_FALSE(HasStreakAlert(takeMissingBoth())) << "after " << miss << " misses";
    }
    const std::vector<Alert> atThreshold = takeMissingBoth();
    std::vector<std::string> texts;
    for (const Alert& alert : atThreshold) {
        if (alert.kind == AlertKind::MissStreak) {
            texts.push_back(alert.text);
        }
    }
    // Both plans guess one of two equally likely halves; three cycles settled since following,
    // all missed: 0.5³ = 12.5 %. The next cycle's chance is what it always was.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "冠军单双 已连续 3 轮未中。随机情况下，3 轮中出现至少 3 轮连挂的机会约 "
                         "12.5%；下一轮命中的机会仍是 50%。",
                         "亚军大小 已连续 3 轮未中。随机情况下，3 轮中出现至少 3 轮连挂的机会约 "
                         "12.5%；下一轮命中的机会仍是 50%。"}));
    // The fourth miss is past the threshold and raises none: the alert comes only at equality.
    EXPECT_FALSE(HasStreakAlert(takeMissingBoth()));
}

TEST_F(FollowedPlansTest, AHitStartsTheStreakAgainAndTheChanceCoversEveryCycleSinceFollowing) {
    // The sequence is miss, miss, hit, miss, miss, miss. Only the sixth feed brings the streak
    // back to three.
    takeMissingBoth();
    takeMissingBoth();
    take(DrawWhere(true, {main(), other()}));
    takeMissingBoth();
    EXPECT_FALSE(HasStreakAlert(takeMissingBoth()));
    const std::vector<Alert> alerts = takeMissingBoth();
    ASSERT_TRUE(HasStreakAlert(alerts));
    // Six cycles since following: a run of three misses somewhere among them is common.
    EXPECT_NE(alerts[1].text.find("6 轮中出现至少 3 轮连挂的机会约 " +
                                  ChancePercentText(CountedRunChance(6, 3)) + "%"),
              std::string::npos)
        << alerts[1].text;
}

TEST_F(FollowedPlansTest, DrawsCaughtUpTogetherMakeOneNotification) {
    std::vector<DrawOutcomes> batch;
    // Three missing draws fed but alerted together give one catch-up notice for issues 101 to 103.
    // It holds each plan's hit and miss totals, and the streak text is folded into it instead of
    // coming as separate alerts.
    for (int draw = 0; draw < kThreshold; ++draw) {
        batch.push_back(feed(DrawWhere(false, {main(), other()})));
    }
    const std::vector<Alert> alerts = DrawAlerts(batch, kThreshold);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].kind, AlertKind::NewDraw);
    EXPECT_EQ(alerts[0].title, "补收 3 期开奖（PK拾第101期至第103期）");
    EXPECT_NE(alerts[0].text.find("冠军单双：中0 未中3"), std::string::npos) << alerts[0].text;
    EXPECT_NE(alerts[0].text.find("亚军大小 已连续 3 轮未中。"), std::string::npos)
        << alerts[0].text;
}

TEST_F(FollowedPlansTest, APlanNoLongerFollowedIsNotReported) {
    // follow replaces the followed list instead of adding to it, so kMainPlan drops out.
    followed.follow({kOtherPlan});
    take(DrawWhere(false, {main(), other()}));

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].plan, kOtherPlan);
}

TEST_F(FollowedPlansTest, ANewlyFollowedPlanIsTheRostersOwnAndItsCountStartsNow) {
    takeMissingBoth();
    // The third plan is added after one live draw. Rotation(1, 1) may hit or miss it, so the test
    // checks only that the outcome is settled and not Open.
    followed.follow({kMainPlan, kOtherPlan, "10号单双"});
    take(Rotation(1, 1));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].plan, "10号单双");
    EXPECT_NE(outcomes[2].outcome, FollowedOutcome::Open);
    EXPECT_EQ(outcomes[2].settled, 1);
    // A plan followed all along keeps its count.
    EXPECT_EQ(outcomes[0].settled, 2);
}

TEST_F(FollowedPlansTest, AnUnknownPlanIsLeftOut) {
    // A name the roster does not know leaves no outcome row and causes no error.
    followed.follow({kMainPlan, "没有这种计划"});
    take(Rotation(1, 1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].plan, kMainPlan);
}

TEST_F(FollowedPlansTest, TheAlertsReadTheSameLiveRecordAsThePlanText) {
    takeMissingBoth();
    takeMissingBoth();
    // After two live draws, the main row's live record, the followed outcome and the roster's
    // statistics line all read the same count.
    EXPECT_EQ(roster.mainRow().live.record().cycles(), 2);
    EXPECT_EQ(outcomes[0].settled, 2);
    EXPECT_EQ(roster.statisticsLine(), roster.mainRow().live.statisticsLine());
}

struct PercentRow {
    const char* name;
    double chance;
    const char* text;
};

void PrintTo(const PercentRow& row, std::ostream* out) {
    *out << row.name;
}

class ChancePercentTest : public testing::TestWithParam<PercentRow> {};

TEST_P(ChancePercentTest, TwoSignificantDigitsWithoutExponent) {
    EXPECT_EQ(ChancePercentText(GetParam().chance), GetParam().text);
}

// Rows: 0.03125 gives 3.1, and 0.0000123 keeps its leading zeros as 0.0012 instead of using an
// exponent. 0.125, 1.0 and 0.0 give 12.5, 100.0 and 0.
INSTANTIATE_TEST_SUITE_P(
    Chances, ChancePercentTest,
    testing::Values(PercentRow{"FiveHalves", 0.03125, "3.1"},
                    PercentRow{"ThreeHalves", 0.125, "12.5"}, PercentRow{"Certain", 1.0, "100.0"},
                    PercentRow{"Tiny", 0.0000123, "0.0012"}, PercentRow{"Impossible", 0.0, "0"}),
    [](const testing::TestParamInfo<PercentRow>& row) { return std::string(row.param.name); });

// No alert text may suggest that an outcome is due or that a plan can beat chance.
TEST(AlertWording, NoTextSuggestsThatAnythingIsDue) {
    // One long-streak outcome is reused by every alert builder and by a two-draw batch with
    // threshold 9, so each kind of text is produced and scanned.
    const PlanOutcome streak{"冠军单双", FollowedOutcome::Miss, 9, 40, 0.5, 0.5};
    const std::vector<Alert> alerts{
        NewDrawAlert(DrawRecord{"1", "7", {}, Rotation(1, 1), 0}, {streak}),
        MissStreakAlert(streak), LateDrawAlert("8", 75), ServiceDownAlert(), ServiceBackAlert()};
    const std::vector<Alert> batch =
        DrawAlerts({DrawOutcomes{DrawRecord{"1", "7", {}, Rotation(1, 1), 0}, {streak}},
                    DrawOutcomes{DrawRecord{"1", "8", {}, Rotation(2, 1), 0}, {streak}}},
                   9);
    std::vector<Alert> all = alerts;
    all.insert(all.end(), batch.begin(), batch.end());
    for (const Alert& alert : all) {
        // No alert's text or title may contain any of these phrases.
        for (const char* word : {"该出", "必出", "回补", "必中", "稳中", "即将", "应该", "补出",
                                 "预计", "大概率", "机会来了"}) {
            EXPECT_EQ(alert.text.find(word), std::string::npos) << alert.text;
            EXPECT_EQ(alert.title.find(word), std::string::npos) << alert.title;
        }
    }
}

} // namespace
} // namespace zorlith
