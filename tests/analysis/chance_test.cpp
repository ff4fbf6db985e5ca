#include "analysis/chance.h"
#include "support/predictor_kinds.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace zorlith {
namespace {

using namespace testing_support;

struct KeptKind {
    std::string name;
    std::function<std::unique_ptr<Predictor>()> make;
    std::vector<std::string> predictions;
};

void PrintTo(const KeptKind& row, std::ostream* out) {
    *out << row.name;
}

class ChanceTableTest : public testing::TestWithParam<KeptKind> {};

// Asked in turn, and each prediction again, the table answers what the predictor answers, to the
// bit, whether it keeps the answer or counts it afresh.
TEST_P(ChanceTableTest, AnswersWhatThePredictorAnswers) {
    const auto predictor = GetParam().make();
    ChanceTable table(*predictor);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& prediction : GetParam().predictions) {
            EXPECT_EQ(table.chanceOf(prediction), predictor->exactChance(prediction))
                << "prediction \"" << prediction << "\", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ChanceTableTest,
    testing::Values(KeptKind{"PlaceOddEven", [] { return PlaceOddEven(1); }, {"单", "双", ""}},
                    KeptKind{"PlaceBigSmall", [] { return PlaceBigSmall(12); }, {"小", "大"}},
                    KeptKind{"SumOddEven", [] { return SumOddEven(1, 2); }, {"双", "单"}},
                    KeptKind{"SumBigSmall", [] { return SumBigSmall(1, 2); }, {"小", "大"}},
                    // Longer than eight bytes and alike in their first twelve.
                    KeptKind{"NumberSet",
                             [] { return NumberSet(1, 5); },
                             {"01 02 03 04 05", "01 02 03 04 04", "01 02 03 04"}},
                    KeptKind{"CarPosition",
                             [] { return CarPosition(7, 5); },
                             {"01 03 05 07 09", "01 01 02 09", "01 03 05 07 10"}},
                    KeptKind{"SingleNumber", [] { return SingleNumber(9, 5); }, {"07", "00", "11"}},
                    KeptKind{"Combo",
                             [] { return Combo(1, "5*5*5"); },
                             {"13579,13579,13579", "12345,12345,678910", "12345,12345"}},
                    KeptKind{"Placeholder", [] { return std::make_unique<Predictor>(); }, {"单"}}),
    [](const testing::TestParamInfo<KeptKind>& row) { return row.param.name; });

// A chance of its own for each text, and a count of the times it is asked, shared with its
// clones since the table asks a clone.
class CountingPredictor final : public PredictorKind<CountingPredictor> {
public:
    explicit CountingPredictor(std::shared_ptr<int> asked) : asked_(std::move(asked)) {}
    double exactChance(std::string_view prediction) const override {
        ++*asked_;
        const auto mixed =
            std::accumulate(prediction.begin(), prediction.end(), 0U, [](unsigned sum, char c) {
                return sum * 31U + static_cast<unsigned char>(c);
            });
        return static_cast<double>(mixed % 1000U + 1000U) / 2000.0;
    }

private:
    std::shared_ptr<int> asked_;
};

TEST(ChanceTableKeepingTest, AsksThePredictorOncePerPrediction) {
    const auto asked = std::make_shared<int>(0);
    const CountingPredictor predictor(asked);
    ChanceTable table(predictor);
    const std::string both = "单双";
    // The look-up reads only the view's own bytes, not what follows them.
    const std::string_view single = std::string_view(both).substr(0, std::string_view("单").size());
    for (std::string_view prediction :
         {std::string_view("01 02 03 04 05"), std::string_view("01 02 03 04 04"), single,
          std::string_view("01 02 03 04 05"), std::string_view("单"), std::string_view(both)}) {
        EXPECT_EQ(table.chanceOf(prediction), predictor.exactChance(prediction)) << prediction;
    }
    // Each prediction once for the table, and every time for the comparison.
    EXPECT_EQ(*asked, 4 + 6);
}

TEST(CycleChanceTest, OneMinusTheChanceOfMissingEveryIssue) {
    // 1 − 0.5³ = 0.875; one issue keeps the chance of one draw; no issue cannot hit.
    EXPECT_DOUBLE_EQ(CycleChance(0.5, 3), 0.875);
    EXPECT_DOUBLE_EQ(CycleChance(0.2, 1), 0.2);
    EXPECT_DOUBLE_EQ(CycleChance(0.2, 0), 0.0);
}

} // namespace
} // namespace zorlith
