// The typed draw and the two texts of many draws: every impossible draw is refused where it is
// read, with its reason.
#include "base/local_time.h"
#include "draws/draw.h"
#include "draws/draw_rows.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace zorlith {
namespace {

struct CarsCase {
    std::string name;
    std::string text;
    bool valid;
};

void PrintTo(const CarsCase& row, std::ostream* out) {
    *out << row.name;
}

class CarOrderRead : public ::testing::TestWithParam<CarsCase> {};

TEST_P(CarOrderRead, AcceptsOnlyTheTenCarsEachOnce) {
    std::string fault;
    const auto cars = ReadCarOrder(GetParam().text, ",", CarDigits::OneOrTwo, &fault);
    EXPECT_EQ(cars.has_value(), GetParam().valid) << fault;
    EXPECT_EQ(fault.empty(), GetParam().valid) << fault;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CarOrderRead,
    ::testing::Values(CarsCase{"Ascending", "01,02,03,04,05,06,07,08,09,10", true},
                      CarsCase{"Shuffled", "03,10,01,05,07,02,09,04,06,08", true},
                      CarsCase{"SingleDigits", "3,10,1,5,7,2,9,4,6,8", true},
                      CarsCase{"MixedWidths", "03,10,1,05,7,02,9,04,6,08", true},
                      CarsCase{"AllTheSameCar", "01,01,01,01,01,01,01,01,01,01", false},
                      CarsCase{"RepeatedCar", "01,01,03,04,05,06,07,08,09,10", false},
                      CarsCase{"CarZero", "00,02,03,04,05,06,07,08,09,10", false},
                      CarsCase{"CarEleven", "11,02,03,04,05,06,07,08,09,10", false},
                      CarsCase{"ThreeDigits", "001,02,03,04,05,06,07,08,09,10", false},
                      CarsCase{"TwentyDigits", "10000000000000000001,02,03,04,05,06,07,08,09,10",
                               false},
                      CarsCase{"Negative", "-1,02,03,04,05,06,07,08,09,10", false},
                      CarsCase{"Blank", "01, 2,03,04,05,06,07,08,09,10", false},
                      CarsCase{"OtherSeparator", "01 02 03 04 05 06 07 08 09 10", false},
                      CarsCase{"NineCars", "01,02,03,04,05,06,07,08,09", false},
                      CarsCase{"ElevenCars", "01,02,03,04,05,06,07,08,09,10,01", false},
                      CarsCase{"TrailingComma", "01,02,03,04,05,06,07,08,09,10,", false},
                      CarsCase{"Letters", "0a,02,03,04,05,06,07,08,09,10", false},
                      CarsCase{"Empty", "", false}),
    [](const auto& row) { return row.param.name; });

TEST(CarOrderRead, TwoDigitsACarWhereTheFormatSaysSo) {
    EXPECT_FALSE(ReadCarOrder("3,10,1,5,7,2,9,4,6,8", ",", CarDigits::Two));
    EXPECT_FALSE(ReadCarOrder("03,10,01,05,07,02,09,04,06,8", ",", CarDigits::Two));
    EXPECT_TRUE(ReadCarOrder("03,10,01,05,07,02,09,04,06,08", ",", CarDigits::Two));
}

TEST(CarOrderRead, KeepsThePlaceOrderAndWritesTwoDigitsACar) {
    const auto cars = ReadCarOrder("3,10,1,5,7,2,9,4,6,8", ",", CarDigits::OneOrTwo);
    ASSERT_TRUE(cars);
    EXPECT_EQ(*cars, (CarOrder{3, 10, 1, 5, 7, 2, 9, 4, 6, 8}));
    EXPECT_EQ(CarOrderText(*cars), "03,10,01,05,07,02,09,04,06,08");
}

TEST(CarOrderRead, ReadsOtherSeparators) {
    EXPECT_TRUE(ReadCarOrder("01 02 03 04 05 06 07 08 09 10", " "));
}

TEST(CarOrderRead, AHostileTextIsQuotedOnlyInPart) {
    std::string fault;
    EXPECT_FALSE(ReadCarOrder(std::string(100000, '7'), ",", CarDigits::Two, &fault));
    EXPECT_LT(fault.size(), 200U) << fault;
}

struct IssueCase {
    std::string name;
    std::string text;
    std::optional<int64_t> value;
};

void PrintTo(const IssueCase& row, std::ostream* out) {
    *out << row.name;
}

class IssueRead : public ::testing::TestWithParam<IssueCase> {};

TEST_P(IssueRead, TakesOneToEighteenDigits) {
    EXPECT_EQ(ReadIssue(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IssueRead,
    ::testing::Values(IssueCase{"Sequential", "709881", 709881},
                      IssueCase{"DayAndCount", "20261212001", 20261212001},
                      IssueCase{"EighteenDigits", "999999999999999999", 999999999999999999},
                      IssueCase{"NineteenDigits", "1000000000000000000", std::nullopt},
                      IssueCase{"LeadingZeros", "000123", 123},
                      IssueCase{"Zero", "0", std::nullopt},
                      IssueCase{"Negative", "-5", std::nullopt},
                      IssueCase{"Blank", " 5", std::nullopt}, IssueCase{"Empty", "", std::nullopt},
                      IssueCase{"Letters", "12a", std::nullopt}),
    [](const auto& row) { return row.param.name; });

struct TimeCase {
    std::string name;
    std::string text;
    bool valid;
};

void PrintTo(const TimeCase& row, std::ostream* out) {
    *out << row.name;
}

class LocalTimeRead : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LocalTimeRead, TakesOnlyARealDateTime) {
    EXPECT_EQ(ReadLocalDateTime(GetParam().text).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, LocalTimeRead,
                         ::testing::Values(TimeCase{"Plain", "2026-12-12 10:05:00", true},
                                           TimeCase{"LeapDay", "2028-02-29 23:59:59", true},
                                           TimeCase{"NoLeapDay", "2026-02-29 10:00:00", false},
                                           TimeCase{"ThirtyFirstOfApril", "2026-04-31 10:00:00",
                                                    false},
                                           TimeCase{"Hour24", "2026-12-12 24:00:00", false},
                                           TimeCase{"Minute60", "2026-12-12 10:60:00", false},
                                           TimeCase{"Month13", "2026-13-01 10:00:00", false},
                                           TimeCase{"Slashes", "2026/12/12 10:05:00", false},
                                           TimeCase{"DateOnly", "2026-12-12", false},
                                           TimeCase{"Letters", "2026-12-12 1O:05:00", false},
                                           TimeCase{"Empty", "", false}),
                         [](const auto& row) { return row.param.name; });

TEST(LocalTimeRead, WritesTheLocalCalendarTime) {
    ::setenv("TZ", "UTC-8", 1);
    ::tzset();
    EXPECT_EQ(LocalDateTimeText(0), "1970-01-01 08:00:00");
    EXPECT_EQ(LocalDateTimeText(1765436400), "2025-12-11 15:00:00");
    EXPECT_EQ(ReadLocalDateTime("2025-12-11 15:00:00"), 1765436400);
}

TEST(LocalTimeRead, WritesBackWhatItRead) {
    const auto unix = ReadLocalDateTime("2026-12-12 10:05:00");
    ASSERT_TRUE(unix);
    EXPECT_EQ(LocalDateTimeText(*unix), "2026-12-12 10:05:00");
}

// A time read once keeps its text and its seconds: what the service writes from seconds reads
// back as the same time, and a draw carries it without reading its text again.
TEST(LocalTimeRead, KeepsTheTextAndTheSecondsItRead) {
    const auto read = LocalDateTime::read("2028-02-29 23:59:59");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), "2028-02-29 23:59:59");
    EXPECT_EQ(read->unixSeconds(), ReadLocalDateTime("2028-02-29 23:59:59"));
    EXPECT_EQ(LocalDateTime::fromUnix(read->unixSeconds()), *read);
    EXPECT_EQ(LocalDateTimeText(std::optional<LocalDateTime>()), "");
    std::string fault;
    const auto draw = CheckDraw("1", "2028-02-29 23:59:59", "01,02,03,04,05,06,07,08,09,10", fault);
    ASSERT_TRUE(draw) << fault;
    EXPECT_EQ(draw->time, read);
}

TEST(CheckDraw, NamesTheIssueOfAnImpossibleDraw) {
    std::string fault;
    EXPECT_FALSE(
        CheckDraw("709885", "2026-12-12 10:05:00", "01,01,03,04,05,06,07,08,09,10", fault));
    EXPECT_NE(fault.find("709885"), std::string::npos) << fault;
    fault.clear();
    EXPECT_FALSE(CheckDraw("709885", "t", "01,02,03,04,05,06,07,08,09,10", fault));
    EXPECT_NE(fault.find("开奖时间"), std::string::npos) << fault;
    fault.clear();
    EXPECT_FALSE(CheckDraw("x", "2026-12-12 10:05:00", "01,02,03,04,05,06,07,08,09,10", fault));
    EXPECT_NE(fault.find("期号"), std::string::npos) << fault;
}

TEST(CheckDraw, ReadsASoundDraw) {
    std::string fault;
    const auto draw = CheckDraw("709885", "2026-12-12 10:05:00", "3,10,1,5,7,2,9,4,6,8", fault,
                                CarDigits::OneOrTwo);
    ASSERT_TRUE(draw) << fault;
    EXPECT_EQ(draw->issue, 709885);
    EXPECT_EQ(LocalDateTimeText(draw->time), "2026-12-12 10:05:00");
    EXPECT_EQ(RecordOf(*draw, "1", 42),
              (DrawRecord{"1", "709885", LocalDateTime::read("2026-12-12 10:05:00"),
                          "03,10,01,05,07,02,09,04,06,08", 42}));
}

std::string Row(const std::string& issue, const std::string& numbers,
                const std::string& seed = "7") {
    return "1|+|" + issue + "|+|2026-12-12 10:05:00|+|" + numbers + "|+|" + seed;
}

const std::string kCars = "03,10,01,05,07,02,09,04,06,08";

struct RowsCase {
    std::string name;
    std::string text;
    size_t faultLine; // 0: the text is sound
};

void PrintTo(const RowsCase& row, std::ostream* out) {
    *out << row.name;
}

class DrawRowsRead : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DrawRowsRead, RefusesTheWholeTextAtItsFirstImpossibleRow) {
    DrawTextFault fault;
    const auto rows = ReadDrawRows(GetParam().text, fault);
    if (GetParam().faultLine == 0) {
        EXPECT_TRUE(rows.has_value()) << fault.what;
        return;
    }
    EXPECT_FALSE(rows.has_value());
    EXPECT_EQ(fault.line, GetParam().faultLine) << fault.what;
    EXPECT_FALSE(fault.what.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DrawRowsRead,
    ::testing::Values(
        RowsCase{"NewestFirst", Row("12", kCars) + "\r\n" + Row("11", kCars), 0},
        RowsCase{"LineFeedsAndBlankLines",
                 "\xEF\xBB\xBF" + Row("12", kCars) + "\n\n" + Row("11", kCars) + "\n", 0},
        RowsCase{"IssuesGoingBackwards", Row("11", kCars) + "\r\n" + Row("12", kCars), 2},
        RowsCase{"AnIssueTwiceWithOtherNumbers",
                 Row("12", kCars) + "\r\n" + Row("12", "01,02,03,04,05,06,07,08,09,10"), 2},
        RowsCase{"OneCarEverywhere",
                 Row("12", kCars) + "\r\n" + Row("11", "01,01,01,01,01,01,01,01,01,01"), 2},
        RowsCase{"NineNumbers", Row("12", "01,02,03,04,05,06,07,08,09"), 1},
        RowsCase{"ElevenNumbers", Row("12", "01,02,03,04,05,06,07,08,09,10,11"), 1},
        RowsCase{"TwentyDigitIssue", Row("12345678901234567890", kCars), 1},
        RowsCase{"NegativeIssue", Row("-12", kCars), 1},
        RowsCase{"FourFields", "1|+|12|+|2026-12-12 10:05:00|+|" + kCars, 1},
        RowsCase{"NoTime", "1|+|12|+||+|" + kCars + "|+|7", 1}),
    [](const auto& row) { return row.param.name; });

TEST(DrawRowsRead, AnEmptyTextIsRefusedAsAWhole) {
    DrawTextFault fault;
    EXPECT_FALSE(ReadDrawRows("\r\n", fault));
    EXPECT_EQ(fault.line, 0U);
}

TEST(DrawRowsRead, KeepsTagsAndSeedsAndWritesCanonicalTexts) {
    DrawTextFault fault;
    const auto rows = ReadDrawRows(Row("0012", kCars, "-9x") + "\r\n" + Row("11", kCars), fault);
    ASSERT_TRUE(rows) << fault.what;
    ASSERT_EQ(rows->size(), 2U);
    EXPECT_EQ(rows->front().issue, "12");
    EXPECT_EQ(rows->front().numbers, kCars);
    EXPECT_EQ(rows->front().seed, -9);
    EXPECT_EQ(rows->back().issue, "11");
}

class PlainDrawsRead : public ::testing::TestWithParam<RowsCase> {};

TEST_P(PlainDrawsRead, RefusesTheWholeFileAtItsFirstBadLine) {
    DrawTextFault fault;
    const auto draws = ReadPlainDraws(GetParam().text, fault);
    if (GetParam().faultLine == 0) {
        EXPECT_TRUE(draws.has_value()) << fault.what;
        return;
    }
    EXPECT_FALSE(draws.has_value());
    EXPECT_EQ(fault.line, GetParam().faultLine) << fault.what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainDrawsRead,
    ::testing::Values(
        RowsCase{"OldestFirst",
                 "701882 09 07 03 08 02 01 10 05 06 04\r\n\n"
                 "701883\t07 04 06 02 10 08 01 05 03 09\n",
                 0},
        RowsCase{"IssuesGoingBackwards",
                 "701883 09 07 03 08 02 01 10 05 06 04\n701882 07 04 06 02 10 08 01 05 03 09\n", 2},
        RowsCase{"AnIssueTwice",
                 "701882 09 07 03 08 02 01 10 05 06 04\n701882 07 04 06 02 10 08 01 05 03 09\n", 2},
        RowsCase{"RepeatedCar", "1 01 01 03 04 05 06 07 08 09 10\n", 1},
        RowsCase{"CarEleven", "1 11 02 03 04 05 06 07 08 09 10\n", 1},
        RowsCase{"OneDigitCars", "701882 9 7 3 8 2 1 10 5 6 4\n", 1},
        RowsCase{"TenFields", "1 01 02 03 04 05 06 07 08 09\n", 1},
        RowsCase{"IssueZero", "0 01 02 03 04 05 06 07 08 09 10\n", 1},
        RowsCase{"IssueOfLetters", "x1 01 02 03 04 05 06 07 08 09 10\n", 1}),
    [](const auto& row) { return row.param.name; });

TEST(PlainDrawsRead, ReadsTheIssuesAndCarsInFileOrder) {
    DrawTextFault fault;
    const auto draws = ReadPlainDraws("701882 09 07 03 08 02 01 10 05 06 04\n"
                                      "20261212001 07 04 06 02 10 08 01 05 03 09\n",
                                      fault);
    ASSERT_TRUE(draws) << fault.what;
    ASSERT_EQ(draws->size(), 2U);
    EXPECT_EQ((*draws)[0].issue, 701882);
    EXPECT_EQ((*draws)[1].issue, 20261212001);
    EXPECT_EQ(CarOrderText((*draws)[1].cars), "07,04,06,02,10,08,01,05,03,09");
    EXPECT_FALSE((*draws)[1].time.has_value());
}

TEST(DrawTextFormat, TheFirstLineThatIsNotBlankTellsTheFormat) {
    EXPECT_TRUE(LooksLikeDrawRows("\n\r\n" + Row("12", kCars)));
    EXPECT_FALSE(LooksLikeDrawRows("\n701882 09 07 03 08 02 01 10 05 06 04\n" + Row("12", kCars)));
    EXPECT_FALSE(LooksLikeDrawRows(""));
}

} // namespace
} // namespace zorlith
