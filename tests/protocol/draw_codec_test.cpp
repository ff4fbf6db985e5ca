#include "base/local_time.h"
#include "protocol/draw_codec.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

const DrawRecord kNewer{"1", "702001", LocalDateTime::read("2026-12-12 10:05:00"),
                        "03,10,06,07,04,05,08,02,01,09", -17};
const DrawRecord kOlder{"1", "702000", LocalDateTime::read("2026-12-12 10:00:00"),
                        "01,02,03,04,05,06,07,08,09,10", 42};

TEST(DrawCodecTest, RowsAreJoinedByLineEndsWithNoneTrailing) {
    EXPECT_EQ(DrawRowsText({kNewer, kOlder}),
              "1|+|702001|+|2026-12-12 10:05:00|+|03,10,06,07,04,05,08,02,01,09|+|-17\r\n"
              "1|+|702000|+|2026-12-12 10:00:00|+|01,02,03,04,05,06,07,08,09,10|+|42");
    EXPECT_EQ(DrawRowsText({}), "");
}

TEST(DrawCodecTest, RowsReadBackAsTheSameRecords) {
    DrawTextFault fault;
    const auto rows = ReadDrawRows(DrawRowsText({kNewer, kOlder}), fault);
    ASSERT_TRUE(rows) << fault.what;
    EXPECT_EQ(*rows, (DrawHistory{kNewer, kOlder}));
}

TEST(DrawCodecTest, NewestDrawHasEightPiecesAndReadsBack) {
    const DrawUpdate update{kNewer,
                            {"1", "702002", LocalDateTime::read("2026-12-12 10:10:00"), "", 0}};
    const std::string text = NewestDrawText(update);
    EXPECT_EQ(text, "1| |702001| |2026-12-12 10:05:00| |03,10,06,07,04,05,08,02,01,09| |-17| |1| |"
                    "702002| |2026-12-12 10:10:00");
    std::string fault;
    const auto read = ReadNewestDraw(text, fault);
    ASSERT_TRUE(read.has_value()) << fault;
    EXPECT_EQ(read->newest, kNewer);
    EXPECT_EQ(read->coming.issue, "702002");
    EXPECT_EQ(LocalDateTimeText(read->coming.drawTime), "2026-12-12 10:10:00");
}

struct NewestCase {
    std::string name;
    std::string text;
};

void PrintTo(const NewestCase& row, std::ostream* out) {
    *out << row.name;
}

class ImpossibleNewestDraw : public ::testing::TestWithParam<NewestCase> {};

TEST_P(ImpossibleNewestDraw, IsRefusedWithItsReason) {
    std::string fault;
    EXPECT_FALSE(ReadNewestDraw(GetParam().text, fault).has_value());
    EXPECT_FALSE(fault.empty());
}

const std::string kSound = "03,10,06,07,04,05,08,02,01,09";

std::string Newest(const std::string& issue, const std::string& numbers, const std::string& coming,
                   const std::string& comingTime = "2026-12-12 10:10:00") {
    return "1| |" + issue + "| |2026-12-12 10:05:00| |" + numbers + "| |7| |1| |" + coming + "| |" +
           comingTime;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ImpossibleNewestDraw,
    ::testing::Values(
        NewestCase{"SevenPieces", "1| |2| |3| |4| |5| |6| |7"},
        NewestCase{"NinePieces", "1| |2| |3| |4| |5| |6| |7| |8| |9"}, NewestCase{"Empty", ""},
        NewestCase{"OneCarEverywhere", Newest("702001", "01,01,01,01,01,01,01,01,01,01", "702002")},
        NewestCase{"CarEleven", Newest("702001", "11,10,06,07,04,05,08,02,01,09", "702002")},
        NewestCase{"NegativeIssue", Newest("-702001", kSound, "702002")},
        NewestCase{"ComingBeforeNewest", Newest("702001", kSound, "702000")},
        NewestCase{"ComingIsNewest", Newest("702001", kSound, "702001")},
        NewestCase{"ComingTimeUnreadable", Newest("702001", kSound, "702002", "soon")}),
    [](const auto& row) { return row.param.name; });

} // namespace
} // namespace zorlith
