#include "draws/draw_rows.h"
#include "routes/trend_routes.h"
#include "store/sqlite_draw_store.h"
#include "support/drawd_test_support.h"
#include "support/game_schedules.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace zorlith {
namespace {

using Json = nlohmann::ordered_json;

constexpr int64_t kNow = 1765436523;
constexpr int64_t kPeriod = 300;
constexpr int64_t kFirstIssue = 500001;

// A draw with `champion` at place 1 and the other cars after it in ascending order.
std::string NumbersWithChampion(int champion) {
    std::string text = (champion < 10 ? "0" : "") + std::to_string(champion);
    for (int car = 1; car <= 10; ++car) {
        if (car != champion) {
            text += std::string(",") + (car < 10 ? "0" : "") + std::to_string(car);
        }
    }
    return text;
}

std::unique_ptr<DrawStore> OpenStore(const testing_support::TempDir& dir) {
    std::string error;
    auto store = SqliteDrawStore::open((dir.path() / "draws.sqlite").string(), error);
    EXPECT_TRUE(store) << error;
    return store;
}

class TrendRoutesTest : public ::testing::Test {
protected:
    // Imports draws with the given champions, oldest first.
    void importChampions(const std::vector<int>& oldestFirst) {
        std::vector<Draw> draws;
        for (const int champion : oldestFirst) {
            draws.push_back({kFirstIssue + static_cast<int64_t>(draws.size()),
                             {},
                             *ReadCarOrder(NumbersWithChampion(champion))});
        }
        std::string error;
        ASSERT_TRUE(book_->importHistory(draws, kNow, error)) << error;
    }

    Json json(std::string_view query) {
        const WebReply reply = routes_.trendJson(query);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        return Json::parse(reply.body, nullptr, false);
    }

    testing_support::TempDir dir_;
    std::unique_ptr<DrawStore> store_ = OpenStore(dir_);
    std::unique_ptr<DrawBook> book_ =
        std::make_unique<DrawBook>(*store_, testing_support::EveryPeriod(kPeriod));
    TrendRoutes routes_{*book_};
};

// Twelve draws; the window of ten sees the champions 1 1 1 2 2 3 4 4 1 5.
const std::vector<int> kTwelveChampions{9, 9, 1, 1, 1, 2, 2, 3, 4, 4, 1, 5};

TEST_F(TrendRoutesTest, TheJsonHasTheContractsMembersInOrder) {
    importChampions(kTwelveChampions);
    const Json document = json("window=10");
    ASSERT_TRUE(document.is_object());
    std::vector<std::string> members;
    for (const auto& [name, value] : document.items()) {
        members.push_back(name);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"window", "newest_issue", "count_range",
                                                 "expected_max_omission", "places"}));
    EXPECT_EQ(document["window"], 10);
    EXPECT_EQ(document["newest_issue"], std::to_string(kFirstIssue + 11));
    // Ten draws at one chance in ten: P(X > 3) = 0.0128 is the first tail at most 2.5 %, and
    // P(X < 0) = 0; the expected longest absence is the exact rational of a separate program.
    EXPECT_EQ(document["count_range"], Json::parse("[0,3]"));
    EXPECT_NEAR(document["expected_max_omission"].get<double>(), 7.4970762498, 1e-9);
    ASSERT_EQ(document["places"].size(), 10u);
    for (size_t place = 0; place < 10; ++place) {
        const Json& entry = document["places"][place];
        EXPECT_EQ(entry.begin().key(), "place");
        EXPECT_EQ(entry["place"], place + 1);
        ASSERT_EQ(entry["numbers"].size(), 10u);
        for (size_t number = 0; number < 10; ++number) {
            const Json& trend = entry["numbers"][number];
            std::vector<std::string> names;
            for (const auto& [name, value] : trend.items()) {
                names.push_back(name);
            }
            EXPECT_EQ(names, (std::vector<std::string>{"number", "count", "expected", "deviation",
                                                       "current_omission", "max_omission",
                                                       "average_omission", "max_run"}));
            EXPECT_EQ(trend["number"], number + 1);
        }
    }
}

TEST_F(TrendRoutesTest, AKnownWindowGivesKnownFiguresWithWholeValuesAsIntegers) {
    importChampions(kTwelveChampions);
    const Json document = json("window=10");
    const Json& one = document["places"][0]["numbers"][0];
    EXPECT_EQ(one.dump(), "{\"number\":1,\"count\":4,\"expected\":1,\"deviation\":3,"
                          "\"current_omission\":1,\"max_omission\":5,\"average_omission\":1.2,"
                          "\"max_run\":3}");
    const Json& four = document["places"][0]["numbers"][3];
    EXPECT_EQ(four.dump(), "{\"number\":4,\"count\":2,\"expected\":1,\"deviation\":1,"
                           "\"current_omission\":2,\"max_omission\":6,"
                           "\"average_omission\":2.6666666666666665,\"max_run\":2}");
    const Json& nine = document["places"][0]["numbers"][8];
    EXPECT_EQ(nine.dump(), "{\"number\":9,\"count\":0,\"expected\":1,\"deviation\":-1,"
                           "\"current_omission\":10,\"max_omission\":10,\"average_omission\":10,"
                           "\"max_run\":0}");
}

TEST_F(TrendRoutesTest, FractionalExpectationsPrintAsDecimals) {
    importChampions(std::vector<int>(15, 2));
    const Json document = json("window=15");
    const Json& two = document["places"][0]["numbers"][1];
    EXPECT_EQ(two["expected"].dump(), "1.5");
    EXPECT_EQ(two["deviation"].dump(), "13.5");
    EXPECT_EQ(two["average_omission"].dump(), "0");
}

TEST_F(TrendRoutesTest, TheDefaultWindowIsThirtyAndAShortHistoryLimitsIt) {
    importChampions(std::vector<int>(40, 3));
    EXPECT_EQ(json("")["window"], 30);
    EXPECT_EQ(json("window=1000")["window"], 40);
    EXPECT_EQ(json("window=1000")["places"][0]["numbers"][2]["expected"], 4);
}

TEST_F(TrendRoutesTest, ANewDrawReplacesTheKeptAnswer) {
    importChampions(std::vector<int>(20, 3));
    const Json before = json("window=10");
    EXPECT_EQ(json("window=10"), before);
    std::string error;
    ASSERT_GT(book_->makeDueDraws(kNow + kPeriod, error), 0) << error;
    const Json after = json("window=10");
    EXPECT_EQ(after["newest_issue"], std::to_string(book_->newest()->issue));
    EXPECT_NE(after["newest_issue"], before["newest_issue"]);
}

// The contract computed another way: from the places where the number appears, the gaps
// around them (leading and trailing gap included) and the runs of neighbouring appearances.
Json IndependentTrend(const std::vector<std::string>& numbersOldestFirst, size_t place,
                      int number) {
    const int window = static_cast<int>(numbersOldestFirst.size());
    std::vector<int> appearances;
    for (int i = 0; i < window; ++i) {
        const std::string& numbers = numbersOldestFirst[static_cast<size_t>(i)];
        if (std::stoi(numbers.substr(place * 3, 2)) == number) {
            appearances.push_back(i);
        }
    }
    std::vector<int> gaps;
    int previous = -1;
    for (const int at : appearances) {
        gaps.push_back(at - previous - 1);
        previous = at;
    }
    gaps.push_back(window - 1 - previous);
    int longestRun = 0;
    for (size_t first = 0; first < appearances.size();) {
        size_t last = first;
        while (last + 1 < appearances.size() && appearances[last + 1] == appearances[last] + 1) {
            ++last;
        }
        longestRun = std::max(longestRun, static_cast<int>(last - first + 1));
        first = last + 1;
    }
    const int count = static_cast<int>(appearances.size());
    Json trend;
    trend["number"] = number;
    trend["count"] = count;
    trend["expected"] = window / 10.0;
    trend["deviation"] = count - window / 10.0;
    trend["current_omission"] = gaps.back();
    trend["max_omission"] = *std::max_element(gaps.begin(), gaps.end());
    trend["average_omission"] =
        std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size());
    trend["max_run"] = longestRun;
    return trend;
}

TEST_F(TrendRoutesTest, AgreesWithAnIndependentCountOnTheRealDraws) {
    DrawTextFault fault;
    const auto real =
        ReadPlainDraws(testing_support::ReadWholeFile(ZORLITH_DATA_DIR "/pk10-draws.txt"), fault);
    ASSERT_TRUE(real) << fault.what;
    std::string error;
    ASSERT_TRUE(book_->importHistory(*real, kNow, error)) << error;
    for (const int window : {10, 30, 57, 200, 1000}) {
        const Json document = json("window=" + std::to_string(window));
        ASSERT_EQ(document["window"], window);
        EXPECT_EQ(document["newest_issue"], std::to_string(real->back().issue));
        std::vector<std::string> numbers;
        for (auto draw = real->end() - window; draw != real->end(); ++draw) {
            numbers.push_back(CarOrderText(draw->cars));
        }
        for (size_t place = 0; place < 10; ++place) {
            for (int number = 1; number <= 10; ++number) {
                const Json expected = IndependentTrend(numbers, place, number);
                const Json& served =
                    document["places"][place]["numbers"][static_cast<size_t>(number - 1)];
                for (const auto& [name, value] : expected.items()) {
                    EXPECT_NEAR(served[name].get<double>(), value.get<double>(), 1e-12)
                        << "window " << window << ", place " << place + 1 << ", number " << number
                        << ", " << name;
                }
            }
        }
    }
}

struct BadQuery {
    std::string name;
    std::string query;
};

void PrintTo(const BadQuery& row, std::ostream* out) {
    *out << row.name;
}

class TrendJsonRefusal : public TrendRoutesTest, public ::testing::WithParamInterface<BadQuery> {};

TEST_P(TrendJsonRefusal, IsA400WithOneLine) {
    importChampions(std::vector<int>(20, 3));
    const WebReply reply = routes_.trendJson(GetParam().query);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    EXPECT_FALSE(reply.body.empty());
    EXPECT_EQ(reply.body.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BadWindows, TrendJsonRefusal,
    ::testing::Values(BadQuery{"BelowTheLeast", "window=9"},
                      BadQuery{"AboveTheMost", "window=1001"}, BadQuery{"Zero", "window=0"},
                      BadQuery{"Letters", "window=abc"}, BadQuery{"EmptyValue", "window="},
                      BadQuery{"NoValue", "window"}, BadQuery{"TrailingJunk", "window=30abc"},
                      BadQuery{"Negative", "window=-5"}, BadQuery{"Plus", "window=+30"},
                      BadQuery{"Fraction", "window=30.0"}, BadQuery{"Space", "window=%2030"},
                      BadQuery{"Huge", "window=99999999999999999999"},
                      BadQuery{"Repeated", "window=30&window=30"},
                      BadQuery{"UnknownName", "size=30"},
                      BadQuery{"TrailingSeparator", "window=30&"},
                      BadQuery{"EmptyPiece", "&window=30"}, BadQuery{"UpperCaseName", "WINDOW=30"}),
    [](const auto& row) { return row.param.name; });

class TrendPageRefusal : public TrendRoutesTest, public ::testing::WithParamInterface<BadQuery> {};

TEST_P(TrendPageRefusal, IsA400WithOneLine) {
    importChampions(std::vector<int>(20, 3));
    const WebReply reply = routes_.page(GetParam().query);
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(reply.body.empty());
    EXPECT_EQ(reply.body.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BadChoices, TrendPageRefusal,
                         ::testing::Values(BadQuery{"WindowNotOffered", "window=40"},
                                           BadQuery{"PlaceZero", "place=0"},
                                           BadQuery{"PlaceEleven", "place=11"},
                                           BadQuery{"PlaceLetters", "place=first"},
                                           BadQuery{"RepeatedPlace", "place=1&place=2"},
                                           BadQuery{"UnknownName", "window=30&x=1"}),
                         [](const auto& row) { return row.param.name; });

TEST_F(TrendRoutesTest, ThePageShowsTheChosenPlaceAndWindow) {
    importChampions(std::vector<int>(120, 3));
    const WebReply reply = routes_.page("window=100&place=2");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_NE(reply.body.find("亚军走势 · 最近 100 期"), std::string::npos);
    // Place 2 holds car 1 in every draw: a hundred marks in its column.
    size_t marks = 0;
    for (size_t at = reply.body.find("<span class=\"d\">1</span>"); at != std::string::npos;
         at = reply.body.find("<span class=\"d\">1</span>", at + 1)) {
        ++marks;
    }
    EXPECT_EQ(marks, 100u);
    EXPECT_NE(reply.body.find("href=\"/page?window=200&amp;place=2\""), std::string::npos);
    EXPECT_NE(reply.body.find("href=\"/page?window=100&amp;place=1\""), std::string::npos);
}

TEST_F(TrendRoutesTest, ThePageDefaultsToTheChampionOverThirtyDraws) {
    importChampions(std::vector<int>(40, 3));
    const WebReply reply = routes_.page("");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("冠军走势 · 最近 30 期"), std::string::npos);
}

} // namespace
} // namespace zorlith
