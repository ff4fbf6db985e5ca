#include "routes/trend_page.h"
#include "support/car_orders.h"

#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace zorlith {
namespace {

constexpr std::array<int, 4> kWindowChoices{30, 50, 100, 200};

using namespace testing_support;

// The page of place 1 over draws with the given champions, oldest first.
class ChampionPage {
public:
    explicit ChampionPage(const std::vector<int>& championsOldestFirst) {
        for (const int champion : championsOldestFirst) {
            issues_.push_back(800001 + static_cast<int64_t>(issues_.size()));
            draws_.push_back(WithChampion(champion));
        }
        statistics_ = ComputeTrendStatistics(draws_);
        html_ = RenderTrendPage({issues_, draws_, statistics_, 1, 30, kWindowChoices});
    }

    const std::string& html() const { return html_; }
    const TrendStatistics& statistics() const { return statistics_; }

    // The ten number cells of the newest row: (class, text).
    std::vector<std::pair<std::string, std::string>> newestRow() const {
        const std::string issue = std::to_string(issues_.back());
        const std::string tail = issue.substr(issue.size() - 3) + "</span>";
        const size_t at = html_.find(tail);
        std::vector<std::pair<std::string, std::string>> cells;
        const std::regex cell("^<span class=\"(\\w+)\">(\\d+)</span>");
        std::string rest = html_.substr(at + tail.size());
        std::smatch match;
        while (cells.size() < 10 && std::regex_search(rest, match, cell)) {
            cells.emplace_back(match[1], match[2]);
            rest = match.suffix();
        }
        return cells;
    }

private:
    std::vector<int64_t> issues_;
    std::vector<CarOrder> draws_;
    TrendStatistics statistics_;
    std::string html_;
};

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TrendPage, EmptyCellsShowTheOmissionTheStatisticsCount) {
    const ChampionPage page({1, 2, 1, 3, 7, 7});
    const auto row = page.newestRow();
    ASSERT_EQ(row.size(), 10u);
    for (int number = 1; number <= 10; ++number) {
        const auto& [kind, text] = row[static_cast<size_t>(number - 1)];
        if (number == 7) {
            EXPECT_EQ(kind, "d");
            EXPECT_EQ(text, "7");
        } else {
            EXPECT_EQ(text, std::to_string(page.statistics().at(1, number).currentOmission))
                << "number " << number;
        }
    }
}

TEST(TrendPage, LongerOmissionsLieInDeeperLayers) {
    std::vector<int> champions(25, 1);
    champions[23] = 2;
    const ChampionPage page(champions);
    const auto row = page.newestRow();
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[1], (std::pair<std::string, std::string>{"o1", "1"}));
    EXPECT_EQ(row[2], (std::pair<std::string, std::string>{"o4", "25"}));
    EXPECT_EQ(Occurrences(page.html(), "class=\"o2\">7<"), 9u)
        << "numbers 2..10 at the seventh draw";
}

TEST(TrendPage, MarksEveryDrawAndJoinsTheMarks) {
    const ChampionPage page({4, 9, 1, 10, 5});
    EXPECT_EQ(Occurrences(page.html(), "<span class=\"d\">"), 5u);
    EXPECT_EQ(Occurrences(page.html(), "<line "), 4u);
    // From the middle of column 4 in the first row to column 9 in the second of five.
    EXPECT_NE(
        page.html().find("<line x1=\"35.000%\" y1=\"10.000%\" x2=\"85.000%\" y2=\"30.000%\"/>"),
        std::string::npos);
}

TEST(TrendPage, ShowsChampionRunsOldestFirst) {
    // 1 3 4 7 8 → odd odd even odd even; small small small big big.
    const ChampionPage page({1, 3, 4, 7, 8});
    EXPECT_NE(page.html().find("单双（从早到近）：<span class=\"run\">单×2</span><span "
                               "class=\"run\">双×1</span><span class=\"run\">单×1</span><span "
                               "class=\"run\">双×1</span>"),
              std::string::npos);
    EXPECT_NE(page.html().find("大小（从早到近）：<span class=\"run\">小×3</span><span "
                               "class=\"run\">大×2</span>"),
              std::string::npos);
}

TEST(TrendPage, NeedsNothingFromOutsideAndNeverCallsANumberDue) {
    const ChampionPage page(std::vector<int>(30, 5));
    const std::string& html = page.html();
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_NE(html.find("@media (max-width:399px)"), std::string::npos);
    EXPECT_NE(html.find("机会都是十分之一"), std::string::npos);
    for (const char* due : {"该出", "必出", "应出", "回补", "即将出", "冷号", "热号"}) {
        EXPECT_EQ(html.find(due), std::string::npos) << due;
    }
}

TEST(TrendPage, HasTheFooterRowsAndTheExpectedCount) {
    const ChampionPage page(std::vector<int>(35, 5));
    for (const char* label : {"出现次数", "理论次数", "正常范围", "偏差", "平均遗漏", "最大连出"}) {
        EXPECT_NE(page.html().find(std::string("<span class=\"f\">") + label + "</span>"),
                  std::string::npos)
            << label;
    }
    EXPECT_NE(page.html().find("<span class=\"f\">最大遗漏<small class=\"x\">期望 "),
              std::string::npos);
    EXPECT_NE(page.html().find("每个号码 3.5 次"), std::string::npos);
    // Number 5 came 35 times against 3.5 expected.
    EXPECT_NE(page.html().find("<span class=\"v\">+31.5</span>"), std::string::npos);
}

struct RangeRow {
    std::string name;
    int draws;
    std::string range;   // the central 95 % count range of one number at one place
    std::string longest; // the expected longest absence, to a tenth
};

void PrintTo(const RangeRow& row, std::ostream* out) {
    *out << row.name;
}

class TrendPageRanges : public ::testing::TestWithParam<RangeRow> {};

// The figures are those of the exact computation that the trend ranges are tested against.
TEST_P(TrendPageRanges, ShowTheNormalRangeAndTheExpectedLongestAbsence) {
    const ChampionPage page(std::vector<int>(static_cast<size_t>(GetParam().draws), 5));
    EXPECT_NE(page.html().find("<span class=\"f\">正常范围</span><span class=\"v all\">每个号码 " +
                               GetParam().range + " 次"),
              std::string::npos);
    EXPECT_NE(
        page.html().find("最大遗漏<small class=\"x\">期望 " + GetParam().longest + "</small>"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrendPageRanges,
                         ::testing::Values(RangeRow{"Thirty", 30, "0–7", "15.8"},
                                           RangeRow{"Hundred", 100, "5–16", "26.9"}),
                         [](const auto& row) { return row.param.name; });

TEST(TrendPage, TheLegendSaysHowCommonEachShadeIsByChance) {
    const ChampionPage page(std::vector<int>(30, 5));
    // 0.9 − 0.9^5, 0.9^5 − 0.9^10, 0.9^10 − 0.9^20 and 0.9^20.
    for (const char* shade :
         {"<span class=\"o1\">1–4 约 31%</span>", "<span class=\"o2\">5–9 约 24%</span>",
          "<span class=\"o3\">10–19 约 23%</span>", "<span class=\"o4\">20+ 约 12%</span>"}) {
        EXPECT_NE(page.html().find(shade), std::string::npos) << shade;
    }
}

TEST(TrendPage, ACountFarOutsideTheRangeIsShownLikeEveryOther) {
    // Number 5 stood first in all 30 draws, far beyond 0–7: its cell is marked no differently.
    const ChampionPage page(std::vector<int>(30, 5));
    const std::string& html = page.html();
    const size_t row = html.find("<span class=\"f\">出现次数</span>");
    ASSERT_NE(row, std::string::npos);
    std::string cells;
    for (int number = 1; number <= 10; ++number) {
        cells += std::string("<span class=\"v\">") + (number == 5 ? "30" : "0") + "</span>";
    }
    EXPECT_EQ(
        html.substr(row + std::string("<span class=\"f\">出现次数</span>").size(), cells.size()),
        cells);
}

TEST(TrendPage, RendersAnEmptyHistory) {
    const ChampionPage page({});
    EXPECT_NE(page.html().find("</html>"), std::string::npos);
    EXPECT_EQ(page.html().find("<svg"), std::string::npos);
}

} // namespace
} // namespace zorlith
