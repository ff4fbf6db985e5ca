#include "base/number_text.h"
#include "base/text_split.h"
#include "support/row_name.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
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

struct DigitsCase {
    const char* name;
    const char* text;
    bool allDigits;
    std::optional<int32_t> value; // as an int32_t
};

void PrintTo(const DigitsCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DigitsTest : public testing::TestWithParam<DigitsCase> {};

TEST_P(DigitsTest, TakesDigitsAloneAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(IsAllDigits(GetParam().text), GetParam().allDigits);
    EXPECT_EQ(ReadDigits<int32_t>(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DigitsTest,
    testing::Values(DigitsCase{"OneDigit", "7", true, 7},
                    DigitsCase{"LeadingZeros", "0042", true, 42},
                    DigitsCase{"Int32Max", "2147483647", true, 2147483647},
                    DigitsCase{"TooLargeForTheType", "2147483648", true, std::nullopt},
                    DigitsCase{"FarTooManyDigits", "99999999999999999999999", true, std::nullopt},
                    DigitsCase{"Empty", "", false, std::nullopt},
                    DigitsCase{"Minus", "-5", false, std::nullopt},
                    DigitsCase{"Plus", "+5", false, std::nullopt},
                    DigitsCase{"LeadingSpace", " 5", false, std::nullopt},
                    DigitsCase{"TrailingSpace", "5 ", false, std::nullopt},
                    DigitsCase{"Point", "5.0", false, std::nullopt},
                    DigitsCase{"FullWidthDigit", "\xEF\xBC\x95", false, std::nullopt}),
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

struct FixedCase {
    const char* name;
    double value;
    int decimals;
    const char* expected;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << c.name;
}

class FixedNumberTextTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedNumberTextTest, WritesThePointAndRoundsAsPrintf) {
    EXPECT_EQ(FixedNumberText(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedNumberTextTest,
    testing::Values(FixedCase{"TwoDecimals", 49.35, 2, "49.35"},
                    FixedCase{"ZeroDecimalsHalfToEven", 2.5, 0, "2"},
                    FixedCase{"BinaryHalfToEven", 0.125, 2, "0.12"},
                    FixedCase{"BelowTheHalf", 0.0049999, 2, "0.00"},
                    FixedCase{"Negative", -1.164, 2, "-1.16"},
                    FixedCase{"NegativeZero", -0.001, 2, "-0.00"},
                    FixedCase{"Large", 1e20, 1, "100000000000000000000.0"},
                    FixedCase{"LargestDouble", 1.7976931348623157e308, 0,
                              "17976931348623157081452742373170435679807056752584499659891747680315"
                              "72607800285387605895586327668781715404589535143824642343213268894641"
                              "82768467546703537516986049910576551282076245490090389328944075868508"
                              "45513394230458323690322294816580855933212334827479782620414472316873"
                              "8177180919299881250404026184124858368"}),
    testing_support::RowName);

// The same digits as printf's "%.*f" in the C locale, over values of every size.
TEST(FixedNumberTextTest, AgreesWithPrintfInTheCLocale) {
    for (double value = 1e-6; value < 1e12; value *= 1.37) {
        for (const double signed_ : {value, -value}) {
            for (int decimals = 0; decimals <= 6; ++decimals) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "%.*f", decimals, signed_);
                ASSERT_EQ(FixedNumberText(signed_, decimals), expected) << signed_;
            }
        }
    }
}

} // namespace
} // namespace zorlith
