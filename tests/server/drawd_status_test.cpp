// /status.json and /metrics of the real zorlith-drawd: the status's members, the metrics read back
// by a strict reader of the exposition format and judged by promtool, and both counting what
// happens.
#include "base/local_time.h"
#include "base/text_split.h"
#include "support/drawd_fixture.h"
#include "support/prometheus_text.h"
#include "support/wait_for.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zorlith {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Keeps the order in which the JSON type yields the members, so comparing to an ordered list also
// checks member order.
std::vector<std::string> Members(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) {
        names.push_back(name);
    }
    return names;
}

class StatusTest : public DrawdFixture {
protected:
    // The service, serving, with a client of the test's that keeps its connection.
    std::unique_ptr<DrawdProcess> startWithClient(std::vector<std::string> extra) {
        // The client is made after startServing, once port_ names the port the service listens on.
        auto process = startServing(std::move(extra));
        client_ = std::make_unique<ProtocolClient>(port_);
        return process;
    }
    std::string metricsText() {
        // A failed request is counted as a failure and gives an empty body, which the reader then
        // refuses.
        const auto reply = client_->get("/metrics");
        EXPECT_TRUE(reply && reply->status == 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"),
                  "text/plain; version=0.0.4; charset=utf-8");
        return reply ? reply->body : "";
    }
    Exposition metrics() {
        // An empty fault means the whole text was read under the format's rules; any fault fails
        // the calling test.
        const Exposition exposition = ReadExposition(metricsText());
        EXPECT_EQ(exposition.fault, "");
        return exposition;
    }

    std::unique_ptr<ProtocolClient> client_;
};

TEST_F(StatusTest, TheStatusOfASimulatingServiceHasItsMembersInOrder) {
    auto drawd = startWithClient({"--hold-draws"});
    const Json status = client_->getJson("/status.json");
    ASSERT_TRUE(status.is_object());
    EXPECT_EQ(Members(status), (std::vector<std::string>{"source", "game", "newest_issue",
                                                         "newest_time", "next_issue", "next_time",
                                                         "late_seconds", "drawer", "gaps"}));
    EXPECT_EQ(status["source"], "simulate");
    EXPECT_EQ(
        status["game"],
        Json::parse(R"({"period":300,"issue_format":"sequential","day_window":"00:00-23:59"})"));
    // The newest issue as /newphase serves it, which the status must report the same.
    const std::string newest = client_->get("/newphase")->body;
    EXPECT_EQ(status["newest_issue"], newest);
    // The newest stored row, checked against the status's newest and next times.
    const auto newestRows = rows(1);
    ASSERT_EQ(newestRows.size(), 1u);
    const DrawRecord& row = newestRows.begin()->second;
    EXPECT_EQ(row.issue, newest);
    EXPECT_EQ(status["newest_time"], LocalDateTimeText(row.drawTime));
    EXPECT_EQ(status["next_issue"], std::to_string(std::stoll(newest) + 1));
    // The next draw is one period after the newest: with the default period of 300, a draw at unix
    // time 1000 gives next_time at 1300.
    EXPECT_EQ(ReadLocalDateTime(status["next_time"].get<std::string>()),
              row.drawTime->unixSeconds() + 300);
    // A held schedule's coming draw lies ahead.
    EXPECT_EQ(status["late_seconds"], 0);
    // A simulating service draws for itself; its feed list is empty, so there are no gaps.
    EXPECT_EQ(status["drawer"], true);
    EXPECT_EQ(status["gaps"], Json::array());
}

// The status is written from a copy under a flood of requests, yet a draw shows in it as soon
// as the service serves the draw.
TEST_F(StatusTest, ADrawShowsInTheStatusAtOnceUnderAFloodOfIt) {
    auto drawd = startWithClient({"--hold-draws"});
    // Copied so the flood threads do not read the fixture member while the main thread uses it.
    const int port = port_;
    std::atomic<bool> done = false;
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i) {
        // Each flood thread has its own client and keeps requesting the status until done is set.
        flood.emplace_back([&] {
            ProtocolClient client(port);
            while (!done) {
                client.get("/status.json");
            }
        });
    }
    const std::string before = client_->getJson("/status.json")["newest_issue"];
    drawd->kill(SIGUSR1);
    // Waits until /newphase serves the new draw; from that moment the status must already show it.
    ASSERT_TRUE(WaitFor([&] { return client_->get("/newphase")->body != before; })) << drawd->log();
    const Json status = client_->getJson("/status.json");
    // The flood stops only after the status is read, so the read took place under load.
    done = true;
    for (auto& thread : flood) {
        thread.join();
    }
    // With before "1000", the status must show newest "1001" and next "1002".
    EXPECT_EQ(status["newest_issue"], std::to_string(std::stoll(before) + 1)) << status;
    EXPECT_EQ(status["next_issue"], std::to_string(std::stoll(before) + 2)) << status;
}

TEST_F(StatusTest, TheStatusNamesTheGameProfile) {
    // A day window that crosses midnight, echoed back in the status exactly as given.
    auto drawd = startWithClient({"--issue-format", "daily3", "--day-window", "13:09-04:04",
                                  "--period", "600", "--hold-draws"});
    const Json status = client_->getJson("/status.json");
    EXPECT_EQ(status["game"], Json::parse(R"({"period":600,"issue_format":"daily3",)"
                                          R"("day_window":"13:09-04:04"})"));
}

TEST_F(StatusTest, TheMetricsCountWhatHappens) {
    auto drawd = startWithClient({"--hold-draws"});
    Exposition before = metrics();
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"zorlith_draws_stored_total", "counter"},
             {"zorlith_feed_errors_total", "counter"},
             {"zorlith_http_requests_total", "counter"},
             {"zorlith_connections_open", "gauge"},
             {"zorlith_exchange_keys_outstanding", "gauge"},
             {"zorlith_store_errors_total", "counter"},
             {"zorlith_draw_late_seconds", "gauge"},
             {"zorlith_drawer", "gauge"}}) {
        // Each family must be declared with its own type; indexing types gives an empty string for
        // a missing family.
        EXPECT_EQ(before.types[name], type) << name;
    }
    // A fresh store's history: a hundred draws.
    EXPECT_EQ(before.value("zorlith_draws_stored_total"), 100);
    EXPECT_EQ(before.value("zorlith_drawer"), 1);
    EXPECT_EQ(before.value("zorlith_store_errors_total"), 0);
    EXPECT_EQ(before.value("zorlith_feed_errors_total"), 0);
    EXPECT_EQ(before.value("zorlith_draw_late_seconds"), 0);
    // At least one, since the test's own client keeps its connection open.
    EXPECT_GE(before.value("zorlith_connections_open").value_or(0), 1);

    const std::map<std::string, std::string> newphase{{"route", "/newphase"}, {"code", "200"}};
    const std::map<std::string, std::string> missing{{"route", "other"}, {"code", "404"}};
    // A baseline, so the check counts only the three requests below.
    const double seen = before.value("zorlith_http_requests_total", newphase).value_or(0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client_->get("/newphase")->status, 200);
    }
    // An unknown address is counted under route "other" with code 404.
    EXPECT_EQ(client_->get("/no-such-address")->status, 404);
    // Two keys fetched and not yet used, so two are outstanding.
    EXPECT_FALSE(client_->fetchKey().empty());
    EXPECT_FALSE(client_->fetchKey().empty());
    Exposition after = metrics();
    EXPECT_EQ(after.value("zorlith_http_requests_total", newphase), seen + 3);
    EXPECT_EQ(after.value("zorlith_http_requests_total", missing), 1);
    EXPECT_EQ(after.value("zorlith_exchange_keys_outstanding"), 2);

    const int64_t issue = newestIssue();
    // SIGUSR1 makes one draw, which moves the stored count from 100 to 101.
    drawd->kill(SIGUSR1);
    EXPECT_TRUE(waitForNewest(issue + 1, 10s)) << drawd->log();
    EXPECT_EQ(metrics().value("zorlith_draws_stored_total"), 101);
}

TEST_F(StatusTest, PromtoolFindsNothingToSayOfTheMetrics) {
    ASSERT_TRUE(std::filesystem::exists(kPromtool))
        << kPromtool << " is missing: install the prometheus package (scripts/test does)";
    // A 404 and a token request beforehand put those request series into the text promtool judges.
    auto drawd = startWithClient({});
    client_->get("/no-such-address");
    client_->token();
    const auto [status, output] = Promtool(metricsText(), dir_);
    // promtool must exit 0 and print nothing: no error and no lint remark.
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}

// The reader is strict where the format is: each broken text is refused for its own reason.
struct BrokenRow {
    std::string name;
    std::string text;
    std::string reason;
};

void PrintTo(const BrokenRow& row, std::ostream* out) {
    *out << row.name;
}

class ExpositionReader : public ::testing::TestWithParam<BrokenRow> {};

// The fault must contain the row's reason as a substring.
TEST_P(ExpositionReader, RefusesABrokenText) {
    EXPECT_NE(ReadExposition(GetParam().text).fault.find(GetParam().reason), std::string::npos)
        << ReadExposition(GetParam().text).fault;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExpositionReader,
    ::testing::Values(
        BrokenRow{"NoHelp", "# TYPE a gauge\na 1\n", "before its family's HELP"},
        BrokenRow{"NoType", "# HELP a x\na 1\n", "before its family's HELP and TYPE"},
        BrokenRow{"ACounterWithoutTotal", "# HELP a x\n# TYPE a counter\na 1\n", "_total"},
        BrokenRow{"AFamilySplit",
                  "# HELP a x\n# TYPE a gauge\na 1\n# HELP b x\n# TYPE b gauge\nb 1\na 2\n",
                  "outside its family"},
        BrokenRow{"AValueThatIsNoNumber", "# HELP a x\n# TYPE a gauge\na one\n", "no number"},
        BrokenRow{"AnUnquotedLabel", "# HELP a x\n# TYPE a gauge\na{b=c} 1\n", "label"},
        BrokenRow{"NoLineEndAtTheEnd", "# HELP a x\n# TYPE a gauge\na 1", "line end"}),
    [](const auto& row) { return row.param.name; });

TEST(ExpositionReader, ReadsASoundText) {
    const Exposition read = ReadExposition(
        "# HELP a_total x\n# TYPE a_total counter\na_total{route=\"/\",code=\"200\"} 3\n"
        "a_total{route=\"a\\\"b\",code=\"404\"} 1\n# HELP g y\n# TYPE g gauge\ng -2.5\n");
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.value("a_total", {{"route", "/"}, {"code", "200"}}), 3);
    // The label value is looked up with its escape as written, so the reader keeps escapes in
    // label values rather than undoing them.
    EXPECT_EQ(read.value("a_total", {{"route", "a\\\"b"}, {"code", "404"}}), 1);
    // A negative gauge with a fraction is read as a number.
    EXPECT_EQ(read.value("g"), -2.5);
}

} // namespace
} // namespace zorlith
