/*
 * Checks the chain that turns a plan name into a seed. A UTF-8 name is converted to GBK bytes, and
 * the bytes are hashed with MD5 into lower-case hex. Leading hex digits of that digest become an
 * int32. NameSeed takes six digits, and PlanSeed takes eight and folds a negative value to its
 * absolute value.
 */
#include "plan/name_seed.h"
#include "support/row_name.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

TEST(NameSeedTest, GbkBytesOfTheDefaultPlanName) {
    const std::string gbk = ToGbk("冠军单双");
    EXPECT_EQ(gbk, "\xB9\xDA\xBE\xFC\xB5\xA5\xCB\xAB");
    // Three Chinese characters at two GBK bytes each, plus six single-byte ASCII characters, give
    // 12 bytes.
    EXPECT_EQ(ToGbk("前3名5*5*5注").size(), 12u);
}

TEST(NameSeedTest, CharactersWithoutGbkFormBecomeQuestionMarks) {
    EXPECT_EQ(ToGbk("a\xF0\x9F\x98\x80z"), "a?z"); // an emoji
    EXPECT_EQ(ToGbk("a\xFFz"), "a\xFFz");          // a stray byte is kept
}

TEST(NameSeedTest, Md5HexIsLowerCaseAndComplete) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex(ToGbk("冠军单双")), "793a6d3ff474aa6faef94df8e7d854d7");
}

struct SeedCase {
    const char* name;
    const char* text;
    int32_t nameSeed;
};

void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class NameSeedValueTest : public testing::TestWithParam<SeedCase> {};

TEST_P(NameSeedValueTest, FirstSixDigitsOfTheDigest) {
    EXPECT_EQ(NameSeed(GetParam().text), GetParam().nameSeed);
}

// Each expected seed is the first six hex digits of the name's digest; 0x793a6d opens the digest
// checked above, and the empty name still yields 0xd41d8c.
INSTANTIATE_TEST_SUITE_P(Cases, NameSeedValueTest,
                         testing::Values(SeedCase{"ChampionOddEven", "冠军单双", 0x793a6d},
                                         SeedCase{"RunnerUpBigSmallFiveIssues", "亚军大小5期",
                                                  0x7af669},
                                         SeedCase{"TopThreeCombo", "前3名5*5*5注", 0x457ba0},
                                         SeedCase{"EmptyName", "", 0xd41d8c}),
                         testing_support::RowName);

// Eight hex digits are read as an int32 and made non-negative, so 0xb7b9ab63, which is -1212568733
// as int32, gives 1212568733.
TEST(PlanSeedTest, AbsoluteValueOfTheFirstEightDigits) {
    EXPECT_EQ(PlanSeed("甲"), 0x2c16d0dc);
    EXPECT_EQ(PlanSeed("丙"), 1212568733); // b7b9ab63 is negative as int32
    EXPECT_EQ(PlanSeed("计划"), 0x28c9ef00);
}

} // namespace
} // namespace zorlith
