/*
 * Checks the draw text codec. DrawRowsText joins records as |+|-separated fields with \r\n between
 * rows and none after the last, and SplitDrawRows reverses it. NewestDrawText writes the newest
 * draw and the coming one as pieces separated by "| |". NewestDrawFromPieces reads those pieces
 * back and refuses seven, nine or none.
 */
#include "protocol/draw_codec.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

const DrawRecord kNewer{"1", "702001", "2026-12-12 10:05:00", "03,10,06,07,04,05,08,02,01,09", -17};
const DrawRecord kOlder{"1", "702000", "2026-12-12 10:00:00", "01,02,03,04,05,06,07,08,09,10", 42};

TEST(DrawCodecTest, RowsAreJoinedByLineEndsWithNoneTrailing) {
    EXPECT_EQ(DrawRowsText({kNewer, kOlder}),
              "1|+|702001|+|2026-12-12 10:05:00|+|03,10,06,07,04,05,08,02,01,09|+|-17\r\n"
              "1|+|702000|+|2026-12-12 10:00:00|+|01,02,03,04,05,06,07,08,09,10|+|42");
    EXPECT_EQ(DrawRowsText({}), "");
}

TEST(DrawCodecTest, RowsSplitBackIntoTheirFields) {
    const DrawRows rows = SplitDrawRows(DrawRowsText({kNewer, kOlder}));
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "702001", "2026-12-12 10:05:00",
                                                 "03,10,06,07,04,05,08,02,01,09", "-17"}));
    EXPECT_EQ(rows[1][1], "702000");
}

TEST(DrawCodecTest, NewestDrawHasEightPiecesAndReadsBack) {
    // Eight pieces: the five fields of the newest draw, then the tag, issue and time of the coming
    // one, whose empty numbers and zero seed are not written.
    const DrawUpdate update{kNewer, {"1", "702002", "2026-12-12 10:10:00", "", 0}};
    const std::string text = NewestDrawText(update);
    EXPECT_EQ(text, "1| |702001| |2026-12-12 10:05:00| |03,10,06,07,04,05,08,02,01,09| |-17| |1| |"
                    "702002| |2026-12-12 10:10:00");
    const auto read = NewestDrawFromPieces(SplitNewestDraw(text));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->newest, kNewer);
    EXPECT_EQ(read->coming.issue, "702002");
    EXPECT_EQ(read->coming.drawTime, "2026-12-12 10:10:00");
}

TEST(DrawCodecTest, NewestDrawOfAnotherPieceCountIsRefused) {
    EXPECT_FALSE(NewestDrawFromPieces(SplitNewestDraw("1| |2| |3| |4| |5| |6| |7")).has_value());
    EXPECT_FALSE(
        NewestDrawFromPieces(SplitNewestDraw("1| |2| |3| |4| |5| |6| |7| |8| |9")).has_value());
    EXPECT_FALSE(NewestDrawFromPieces(SplitNewestDraw("")).has_value());
}

} // namespace
} // namespace zorlith
