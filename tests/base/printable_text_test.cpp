#include "base/printable_text.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

struct PrintableRow {
    std::string name;
    std::string text;
    std::string shown;
    std::string line;
};

void PrintTo(const PrintableRow& row, std::ostream* out) {
    *out << row.name;
}

class PrintableTextTest : public testing::TestWithParam<PrintableRow> {};

TEST_P(PrintableTextTest, ShowsControlCharactersAsQuestionMarks) {
    EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
    EXPECT_EQ(PrintableLine(GetParam().text), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrintableTextTest,
    testing::Values(PrintableRow{"PlainChinese", "中奖率41.67%", "中奖率41.67%", "中奖率41.67%"},
                    PrintableRow{"EscapeSequence",
                                 "\x1b]0;owned\x07"
                                 "1.16",
                                 "?]0;owned?1.16", "?]0;owned?1.16"},
                    PrintableRow{"ClearScreen", "\x1b[2J\x1b[H", "?[2J?[H", "?[2J?[H"},
                    PrintableRow{"CarriageReturnHidesALine", "ok\rfake", "ok?fake", "ok?fake"},
                    PrintableRow{"LineFeedKeptInTexts", "a\nb", "a\nb", "a?b"},
                    PrintableRow{"DeleteAndNul",
                                 std::string("a\x7f"
                                             "b\0c",
                                             5),
                                 "a?b?c", "a?b?c"},
                    PrintableRow{"C1ControlSequenceIntroducer",
                                 "x\xc2\x9b"
                                 "2Jy",
                                 "x?2Jy", "x?2Jy"},
                    PrintableRow{"LatinLettersAfterC1Stay", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9",
                                 "\xc2\xa0\xc3\xa9"}),
    [](const testing::TestParamInfo<PrintableRow>& row) { return row.param.name; });

} // namespace
} // namespace zorlith
