#include "base/number_text.h"
#include "base/text_split.h"
#include "support/row_name.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zorlith {
namespace {

struct TextToIntCase {
    const char* name;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToIntTest,
    testing::Values(TextToIntCase{"PlainNumber", "1234", 1234},
                    TextToIntCase{"LeadingZero", "05", 5}, TextToIntCase{"EmptyText", "", 0},
                    TextToIntCase{"Letters", "abc", 0}, TextToIntCase{"Negative", "-17", -17},
                    TextToIntCase{"MinusAlone", "-", 0},
                    TextToIntCase{"DigitsBeforeLetters", "12ab34", 12},
                    TextToIntCase{"LeadingSpace", " 12", 0}, TextToIntCase{"PlusSign", "+12", 0},
                    TextToIntCase{"Int32Max", "2147483647", 2147483647},
                    TextToIntCase{"AboveInt32Max", "2147483648", 0},
                    TextToIntCase{"Int32Min", "-2147483648", -2147483647 - 1},
                    TextToIntCase{"BelowInt32Min", "-2147483649", 0},
                    TextToIntCase{"FarTooManyDigits", "99999999999999999999999", 0},
                    TextToIntCase{"ManyLeadingZeros", "0000000000000000000042", 42}),
    testing_support::RowName);

struct SplitCase {
    const char* name;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextTest,
    testing::Values(SplitCase{"EmptyText", "", ",", {}}, SplitCase{"NoSeparator", "a", ",", {"a"}},
                    SplitCase{"TwoPieces", "a,b", ",", {"a", "b"}},
                    SplitCase{"TrailingSeparator", "a,b,", ",", {"a", "b"}},
                    SplitCase{"LeadingSeparator", ",a", ",", {"", "a"}},
                    SplitCase{"EmptyPieceInside", "a,,b", ",", {"a", "", "b"}},
                    SplitCase{"SeparatorAlone", ",", ",", {""}},
                    SplitCase{"LongSeparator", "x|+|y|+|z", "|+|", {"x", "y", "z"}},
                    SplitCase{"LineEnds", "r1\r\nr2\r\n", "\r\n", {"r1", "r2"}},
                    SplitCase{"ChineseText", "冠军,亚军", ",", {"冠军", "亚军"}}),
    testing_support::RowName);

} // namespace
} // namespace zorlith
