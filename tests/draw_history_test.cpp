/*
 * Tests the helpers behind the draw history: how TextToInt reads number text, how SplitText treats
 * empty pieces, and how BuildDrawHistory builds a fixed-size history from split rows in their
 * given order. It also covers how IsNewerIssue orders issue texts and how PrependDraw inserts live
 * draws at the front. RowsOf makes rows whose issue counts down from 700, so row i has tag t
 * followed by i, issue 700 − i and seed 1000 + i.
 */
#include "base/number_text.h"
#include "base/text_split.h"
#include "draws/draw_history.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

struct TextToIntCase {
    const char* text;
    int32_t expected;
};

void PrintTo(const TextToIntCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TextToIntTest : public testing::TestWithParam<TextToIntCase> {};

TEST_P(TextToIntTest, ReadsLeadingDigits) {
    EXPECT_EQ(TextToInt(GetParam().text), GetParam().expected) << GetParam().text;
}

// Reads an optional minus sign and the digits that follow, stopping at the first other character;
// a leading blank or plus sign gives 0. A value outside the int32 range gives 0 rather than being
// clamped, so 2147483648 is 0 while 2147483647 stays, and leading zeros do not push a value out of
// range. The lowest value is written as −2147483647 − 1 because the literal 2147483648 does not
// fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToIntTest,
    testing::Values(TextToIntCase{"1234", 1234}, TextToIntCase{"05", 5}, TextToIntCase{"", 0},
                    TextToIntCase{"abc", 0}, TextToIntCase{"-17", -17}, TextToIntCase{"-", 0},
                    TextToIntCase{"12ab34", 12}, TextToIntCase{" 12", 0}, TextToIntCase{"+12", 0},
                    TextToIntCase{"2147483647", 2147483647}, TextToIntCase{"2147483648", 0},
                    TextToIntCase{"-2147483648", -2147483647 - 1}, TextToIntCase{"-2147483649", 0},
                    TextToIntCase{"99999999999999999999999", 0},
                    TextToIntCase{"0000000000000000000042", 42}));

struct SplitCase {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" at \"" << c.separator << '"';
}

class SplitTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextTest, KeepsInnerEmptyPiecesAndDropsTrailingOne) {
    EXPECT_EQ(SplitText(GetParam().text, GetParam().separator), GetParam().pieces);
}

// Only one trailing empty piece is dropped: "a,b," gives a and b, "," gives one empty piece and
// the empty text gives none; separators may be several characters long.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    testing::Values(SplitCase{"", ",", {}}, SplitCase{"a", ",", {"a"}},
                    SplitCase{"a,b", ",", {"a", "b"}}, SplitCase{"a,b,", ",", {"a", "b"}},
                    SplitCase{",a", ",", {"", "a"}}, SplitCase{"a,,b", ",", {"a", "", "b"}},
                    SplitCase{",", ",", {""}}, SplitCase{"x|+|y|+|z", "|+|", {"x", "y", "z"}},
                    SplitCase{"r1\r\nr2\r\n", "\r\n", {"r1", "r2"}},
                    SplitCase{"冠军,亚军", ",", {"冠军", "亚军"}}));

DrawRows RowsOf(int count) {
    DrawRows rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({"t" + std::to_string(i), std::to_string(700 - i), "2026-12-11 10:00:00",
                        "01,02,03,04,05,06,07,08,09,10", std::to_string(1000 + i)});
    }
    return rows;
}

// The history is replaced, not extended: the old record is gone and all 50 are default records.
TEST(BuildDrawHistoryTest, NoRowsGivesCountEmptyRecords) {
    DrawHistory history{DrawRecord{"old", "1", "", "", 9}};
    BuildDrawHistory(50, {}, history);
    ASSERT_EQ(history.size(), 50u);
    for (const auto& record : history) {
        EXPECT_EQ(record, DrawRecord{});
    }
}

// Rows fill from index 0 in the order given, and positions past the rows stay default.
TEST(BuildDrawHistoryTest, FewerRowsLeaveTheOldEndEmpty) {
    DrawHistory history;
    BuildDrawHistory(50, RowsOf(3), history);
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history[0].issue, "700");
    EXPECT_EQ(history[2].issue, "698");
    EXPECT_EQ(history[2].tag, "t2");
    EXPECT_EQ(history[2].seed, 1002);
    EXPECT_EQ(history[3], DrawRecord{});
    EXPECT_EQ(history[49], DrawRecord{});
}

TEST(BuildDrawHistoryTest, RowsBeyondCountAreIgnored) {
    DrawHistory history;
    BuildDrawHistory(2, RowsOf(5), history);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].issue, "699");
}

// A sixth column is ignored, while a row of four columns leaves a whole default record, its issue
// included.
TEST(BuildDrawHistoryTest, ExtraColumnsAreIgnoredAndShortRowsStayEmpty) {
    DrawRows rows = {{"t", "556342", "time", "01,02,03,04,05,06,07,08,09,10", "1234", "extra"},
                     {"t", "556341", "time", "01,02"}};
    DrawHistory history;
    BuildDrawHistory(2, rows, history);
    EXPECT_EQ(history[0].seed, 1234);
    EXPECT_EQ(history[0].issue, "556342");
    EXPECT_EQ(history[1], DrawRecord{});
}

// The seed column goes through TextToInt: "-42x" reads −42, and 4294967296 is beyond int32, so it
// gives 0.
TEST(BuildDrawHistoryTest, SeedColumnConvertsLikeEveryNumberText) {
    DrawRows rows = {{"t", "1", "", "", "-42x"},
                     {"t", "2", "", "", "nonsense"},
                     {"t", "3", "", "", "4294967296"}};
    DrawHistory history;
    BuildDrawHistory(3, rows, history);
    EXPECT_EQ(history[0].seed, -42);
    EXPECT_EQ(history[1].seed, 0);
    EXPECT_EQ(history[2].seed, 0);
}

// A negative count is not an error; it just gives no records.
TEST(BuildDrawHistoryTest, NegativeCountGivesAnEmptyHistory) {
    DrawHistory history;
    BuildDrawHistory(-1, RowsOf(2), history);
    EXPECT_TRUE(history.empty());
}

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

// Decimal issues compare by value with no 64-bit limit, so a longer one is later, while leading
// zeros add nothing. Any issue is newer than an empty record's, and texts that are not numbers
// still order, abd after abc.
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

// The history grows instead of staying at 50: after two prepends there are 52 records and issue
// 651 stays last. first leaves scope and second is freed before the checks, so the history must
// hold its own copies.
TEST(PrependDrawTest, LiveDrawsGoToTheFrontAsCopies) {
    DrawHistory history;
    BuildDrawHistory(50, RowsOf(50), history);
    {
        DrawRecord first{"t", "701", "", "01,02,03,04,05,06,07,08,09,10", 5};
        PrependDraw(history, first);
    }
    auto second = std::make_unique<DrawRecord>(DrawRecord{"t", "702", "", "", 6});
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
