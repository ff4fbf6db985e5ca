#include "alerts/alert_texts.h"
#include "analysis/live_record.h"
#include "plan/plan_presenter.h"
#include "plan/plan_setup.h"
#include "support/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using testing_support::FakeClock;

constexpr const char* kMainPlan = "冠军单双";
constexpr const char* kOtherPlan = "亚军大小";

// "03,04,05,…": the ten cars from `first` on, each next one up (or down), wrapping around.
std::string Rotation(int first, int step) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        const int car = ((first - 1 + step * i) % 10 + 10) % 10 + 1;
        text += (i == 0 ? "" : ",") + std::string(car < 10 ? "0" : "") + std::to_string(car);
    }
    return text;
}

// The current cycle's prediction of a plan's only slot.
struct Current {
    const PlanEngine& engine;
    bool verifies(const std::string& numbersText) const {
        const PlanSlot& slot = engine.slots().front();
        DrawNumbers numbers;
        PlanEngine::parseNumbers(numbersText, numbers);
        return slot.predictor->验证预测(numbers, slot.cycles.back().prediction);
    }
};

// A draw that every plan misses (or hits, as asked).
std::string DrawWhere(bool hit, std::initializer_list<Current> plans) {
    for (const int step : {1, -1}) {
        for (int first = 1; first <= 10; ++first) {
            const std::string numbers = Rotation(first, step);
            bool all = true;
            for (const Current& plan : plans) {
                all = all && plan.verifies(numbers) == hit;
            }
            if (all) {
                return numbers;
            }
        }
    }
    ADD_FAILURE() << "no such draw among the rotations";
    return Rotation(1, 1);
}

class SilentView final : public PlanView {
public:
    void replacePlanText(const std::string&) override {}
    void moveCaretToEnd() override {}
    void pumpEvents() override {}
};

// The main plan as the window runs it, the other plan in its own engine, and the alerts.
class FollowedPlansTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConfigurePlan(engine, kMainPlan, PlanSettings{}));
        presenter.setup(view, kMainPlan);
        presenter.setLiveObserver(&followed);
        // The stored draws that start-up replays, newest first.
        for (int i = 0; i < 5; ++i) {
            history.push_back(DrawRecord{"1", std::to_string(100 - i), "", Rotation(i + 1, 1), 7});
        }
        presenter.replay(history, history.size());
        followed.follow({kMainPlan, kOtherPlan}, history);
    }

    std::vector<Alert> take(const std::string& numbers) {
        const DrawRecord draw{"1", std::to_string(++issue), "", numbers, 0};
        presenter.feedLive(draw);
        outcomes = followed.drawTaken(draw);
        return DrawAlerts(draw, outcomes, kThreshold);
    }
    std::vector<Alert> takeMissingBoth() { return take(DrawWhere(false, {main(), other()})); }

    static constexpr int32_t kThreshold = 3;
    Current main() const { return Current{engine}; }
    Current other() const { return Current{*followed.ownEngine(kOtherPlan)}; }

    FakeClock clock{0, 4321};
    PlanEngine engine{clock};
    PlanPresenter presenter{engine, clock};
    SilentView view;
    LivePlanRecord record;
    FollowedPlans followed{clock, record, kMainPlan};
    DrawHistory history;
    int issue = 100;
    std::vector<PlanOutcome> outcomes;
};

bool HasStreakAlert(const std::vector<Alert>& alerts) {
    return std::ranges::any_of(
        alerts, [](const Alert& alert) { return alert.kind == AlertKind::MissStreak; });
}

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
    takeMissingBoth();
    take(DrawWhere(true, {main(), other()}));

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].outcome, FollowedOutcome::Hit);
    EXPECT_EQ(outcomes[0].missStreak, 0);
    EXPECT_EQ(outcomes[1].outcome, FollowedOutcome::Hit);
    EXPECT_EQ(outcomes[1].missStreak, 0);
}

TEST_F(FollowedPlansTest, TheStreakAlertComesAtTheThresholdAndNeitherBeforeNorAfter) {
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
    // Both plans guess one of two equally likely halves: 0.5³ = 12.5 %.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "冠军单双 已连续 3 期未中（随机情况下连续 3 期未中的机会约为 12.5%）",
                         "亚军大小 已连续 3 期未中（随机情况下连续 3 期未中的机会约为 12.5%）"}));
    EXPECT_FALSE(HasStreakAlert(takeMissingBoth()));
}

TEST_F(FollowedPlansTest, AHitStartsTheCountAgain) {
    takeMissingBoth();
    takeMissingBoth();
    take(DrawWhere(true, {main(), other()}));
    takeMissingBoth();
    EXPECT_FALSE(HasStreakAlert(takeMissingBoth()));
    EXPECT_TRUE(HasStreakAlert(takeMissingBoth()));
}

TEST_F(FollowedPlansTest, APlanNoLongerFollowedIsNotReported) {
    followed.follow({kOtherPlan}, history);
    take(DrawWhere(false, {main(), other()}));

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].plan, kOtherPlan);
    EXPECT_EQ(followed.ownEngine(kMainPlan), nullptr);
}

TEST_F(FollowedPlansTest, ANewlyFollowedPlanHasItsCyclePredictedBeforeTheNextDraw) {
    followed.follow({kMainPlan, kOtherPlan, "10号单双"}, history);
    const PlanEngine* own = followed.ownEngine("10号单双");
    ASSERT_NE(own, nullptr);
    ASSERT_FALSE(own->slots().front().cycles.empty());
    // The stored draws were played, the newest last; the open cycle waits for the next issue.
    EXPECT_EQ(own->slots().front().cycles.back().firstIssue, "101");
    take(Rotation(1, 1));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].plan, "10号单双");
    EXPECT_NE(outcomes[2].outcome, FollowedOutcome::Open);
}

TEST_F(FollowedPlansTest, AnUnknownPlanIsLeftOut) {
    followed.follow({kMainPlan, "没有这种计划"}, history);
    take(Rotation(1, 1));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].plan, kMainPlan);
}

TEST_F(FollowedPlansTest, TheLiveRecordBehindStillCounts) {
    takeMissingBoth();
    takeMissingBoth();
    EXPECT_EQ(record.record().cycles(), 2);
    EXPECT_EQ(followed.statisticsLine(), record.statisticsLine());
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

INSTANTIATE_TEST_SUITE_P(
    Chances, ChancePercentTest,
    testing::Values(PercentRow{"FiveHalves", 0.03125, "3.1"},
                    PercentRow{"ThreeHalves", 0.125, "12.5"}, PercentRow{"Certain", 1.0, "100.0"},
                    PercentRow{"Tiny", 0.0000123, "0.0012"}, PercentRow{"Impossible", 0.0, "0"}),
    [](const testing::TestParamInfo<PercentRow>& row) { return std::string(row.param.name); });

// No alert text may suggest that an outcome is due or that a plan can beat chance.
TEST(AlertWording, NoTextSuggestsThatAnythingIsDue) {
    const PlanOutcome streak{"冠军单双", FollowedOutcome::Miss, 9, 0.002};
    const std::vector<Alert> alerts{
        NewDrawAlert(DrawRecord{"1", "7", "", Rotation(1, 1), 0}, {streak}),
        MissStreakAlert(streak), LateDrawAlert("8", 75), ServiceDownAlert(), ServiceBackAlert()};
    for (const Alert& alert : alerts) {
        for (const char* word : {"该出", "必出", "回补", "必中", "稳中", "即将", "应该", "补出",
                                 "预计", "大概率", "机会来了"}) {
            EXPECT_EQ(alert.text.find(word), std::string::npos) << alert.text;
            EXPECT_EQ(alert.title.find(word), std::string::npos) << alert.title;
        }
    }
}

} // namespace
} // namespace zorlith
