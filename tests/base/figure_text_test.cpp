#include "base/figure_text.h"
#include "support/row_name.h"

#include <gtest/gtest.h>
#include <string>

namespace zorlith {
namespace {

struct FigureCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const FigureCase& c, std::ostream* os) {
    *os << c.expected;
}

class FigureTextTest : public testing::TestWithParam<FigureCase> {};

TEST_P(FigureTextTest, WritesEachFigureOneWay) {
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FigureTextTest,
    testing::Values(FigureCase{"ShareRoundsToTwoDecimals", SharePercentText(5.0 / 12.0), "41.67%"},
                    FigureCase{"ShareOfNothing", SharePercentText(0.0), "0.00%"},
                    FigureCase{"ShareWhole", SharePercentText(0.37, 0), "37%"},
                    FigureCase{"ShareOneDecimal", SharePercentText(0.1432, 1), "14.3%"},
                    FigureCase{"ShareAboveOne", SharePercentText(1.5), "150.00%"},
                    FigureCase{"PValueFourDecimals", PValueText(0.010249), "0.0102"},
                    FigureCase{"PValueForACell", PValueText(0.0456, 3), "0.046"},
                    FigureCase{"PValueOfOne", PValueText(1.0), "1.0000"},
                    FigureCase{"MoneyLoss", MoneyText(-12.5), "-12.50"},
                    FigureCase{"MoneyRounded", MoneyText(1000.006), "1000.01"}),
    testing_support::RowName);

} // namespace
} // namespace zorlith
