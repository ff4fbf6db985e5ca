#include "draws/draw_history.h"

#include <gtest/gtest.h>
#include <memory>

namespace zorlith {
namespace {

struct IssueOrderRow {
    std::string name;
    std::string issue;
    std::string newest;
    bool newer;
};

void PrintTo(const IssueOrderRow& row, std::ostream* out) {
    *out << row.name;
}

class IsNewerIssueTest : public testing::TestWithParam<IssueOrderRow> {};

TEST_P(IsNewerIssueTest, ComparesDecimalIssuesByValue) {
    EXPECT_EQ(IsNewerIssue(GetParam().issue, GetParam().newest), GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IsNewerIssueTest,
    testing::Values(IssueOrderRow{"Next", "702001", "702000", true},
                    IssueOrderRow{"Same", "702000", "702000", false},
                    IssueOrderRow{"Older", "701999", "702000", false},
                    IssueOrderRow{"LongerIsLater", "1000000", "999999", true},
                    IssueOrderRow{"LeadingZerosDoNotCount", "0702000", "702000", false},
                    IssueOrderRow{"BeyondSixtyFourBits", "123456789012345678901", "99", true},
                    IssueOrderRow{"EmptyHistoryRecord", "702000", "", true},
                    IssueOrderRow{"SameTextThatIsNoNumber", "abc", "abc", false},
                    IssueOrderRow{"OtherTextThatIsNoNumber", "abd", "abc", true}),
    [](const testing::TestParamInfo<IssueOrderRow>& row) { return row.param.name; });

TEST(PrependDrawTest, LiveDrawsGoToTheFrontAsCopies) {
    DrawHistory history;
    for (int issue = 651; issue <= 700; ++issue) {
        history.push_front(DrawRecord{"t", std::to_string(issue), {}, "", issue});
    }
    {
        DrawRecord first{"t", "701", {}, "01,02,03,04,05,06,07,08,09,10", 5};
        PrependDraw(history, first);
    }
    auto second = std::make_unique<DrawRecord>(DrawRecord{"t", "702", {}, "", 6});
    PrependDraw(history, *second);
    second.reset();
    ASSERT_EQ(history.size(), 52u);
    EXPECT_EQ(history[0].issue, "702");
    EXPECT_EQ(history[1].issue, "701");
    EXPECT_EQ(history[2].issue, "700");
    EXPECT_EQ(history[51].issue, "651");
}

} // namespace
} // namespace zorlith
