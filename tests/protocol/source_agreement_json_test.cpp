#include "protocol/source_agreement_json.h"
#include "support/row_name.h"

#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

TEST(SourceAgreementTest, ReadsTheCountsOfTheStateAndAbsentOnesAsNone) {
    std::string error;
    const auto following = ReadSourceCounts(
        R"({"source":"follow","quorum":2,"short_quorum_draws":3,"conflicts":4,"gaps":[]})", error);
    ASSERT_TRUE(following) << error;
    EXPECT_EQ(following->shortQuorumDraws, 3);
    EXPECT_EQ(following->conflicts, 4);
    EXPECT_TRUE(following->troubled());
    // A service that makes its own draws says nothing of feeds.
    const auto simulating = ReadSourceCounts(R"({"source":"simulate","gaps":[]})", error);
    ASSERT_TRUE(simulating) << error;
    EXPECT_FALSE(simulating->troubled());
    EXPECT_EQ(SourceAgreementLine(*simulating), "");
}

TEST(SourceAgreementTest, ReadsTheDisagreementsNewestFirstWithWhatWasStored) {
    std::string error;
    const auto listed = ReadDisagreements(
        R"([{"issue":"20250610042","source":"https://a.example/feed?token=***",)"
        R"("numbers":"03,10,01,02,04,05,06,07,08,09","seen":"2025-06-10 16:34:05","stored":null},)"
        R"({"issue":"20250610041","source":"https://b.example/feed","numbers":)"
        R"("10,09,08,07,06,05,04,03,02,01","seen":"2025-06-10 16:29:05",)"
        R"("stored":"01,02,03,04,05,06,07,08,09,10"}])",
        error);
    ASSERT_TRUE(listed) << error;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].issue, "20250610042");
    EXPECT_FALSE((*listed)[0].stored);
    EXPECT_EQ((*listed)[1].stored, "01,02,03,04,05,06,07,08,09,10");
    SourceAgreement agreement{0, 2, *listed};
    const std::string line = SourceAgreementLine(agreement);
    EXPECT_TRUE(line.starts_with("开奖源不一致：第 20250610042 期")) << line;
    EXPECT_NE(line.find("共记下 2 处不一致"), std::string::npos) << line;
}

TEST(SourceAgreementTest, DrawsStoredShortOfTheQuorumAreSaid) {
    const std::string line = SourceAgreementLine(SourceAgreement{5, 0, {}});
    EXPECT_NE(line.find("有 5 期开奖"), std::string::npos) << line;
    EXPECT_EQ(line.find("不一致"), std::string::npos) << line;
}

struct Malformed {
    std::string name;
    std::string status;
    std::string conflicts;
};

class SourceAgreementMalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(SourceAgreementMalformedTest, IsRefusedWithAReason) {
    std::string error;
    if (!GetParam().status.empty()) {
        EXPECT_FALSE(ReadSourceCounts(GetParam().status, error));
    } else {
        EXPECT_FALSE(ReadDisagreements(GetParam().conflicts, error));
    }
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SourceAgreementMalformedTest,
    testing::Values(Malformed{"StatusNotJson", "<html>", ""}, Malformed{"StatusAnArray", "[]", ""},
                    Malformed{"NegativeConflicts", R"({"conflicts":-1})", ""},
                    Malformed{"ConflictsAsText", R"({"conflicts":"2"})", ""},
                    Malformed{"ConflictsNotAList", "", R"({"issue":"1"})"},
                    Malformed{"DisagreementWithoutNumbers", "",
                              R"([{"issue":"1","source":"a","seen":"t","stored":null}])"},
                    Malformed{
                        "StoredAsANumber", "",
                        R"([{"issue":"1","source":"a","numbers":"n","seen":"t","stored":1}])"}),
    RowName);

} // namespace
} // namespace zorlith
