// The trend page of the real zorlith-drawd in headless Chromium: screenshots at the window's
// embedded width and at a desktop browser's width, kept under the build's test-artifacts, and a
// check that no width needs horizontal scrolling.
#include "support/child_process.h"
#include "support/drawd_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace zorlith {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";
// Tall enough that a window of 30 draws shows whole, its footer rows and legend included.
constexpr int kShotHeight = 1500;

std::string EscapedAttribute(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("&"), "&amp;"), std::regex("\""),
                              "&quot;");
}

// What headless Chromium with a fresh profile of its own writes on standard output, given
// `args` after its own.
std::string Chromium(const std::filesystem::path& profile, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--headless",     "--no-sandbox",
                                 "--disable-gpu",  "--disable-background-networking",
                                 "--no-first-run", "--user-data-dir=" + profile.string()};
    all.insert(all.end(), args.begin(), args.end());
    return testing_support::RunToEnd(kChromium, all, 120s).out;
}

struct Overflow {
    long scrollWidth = -1;
    long clientWidth = -1;
};

// Lays the page out in a frame `width` pixels wide and reads how wide its content is. Chromium's
// own headless window is never narrower than 500 px when it dumps a page, so the page is laid
// out in an inline frame of the width under test instead, whose document the outer page reads.
Overflow MeasureOverflow(const std::string& html, int width,
                         const testing_support::TempDir& scratch, const std::string& name) {
    const auto probe = scratch.path() / (name + "-probe.html");
    std::ofstream(probe) << "<!DOCTYPE html><html><head><title>probe</title></head>"
                            "<body style=\"margin:0\"><iframe id=\"page\" style=\"border:0;width:"
                         << width << "px;height:900px\" srcdoc=\"" << EscapedAttribute(html)
                         << "\"></iframe><script>addEventListener('load',()=>{const d=document."
                            "getElementById('page').contentDocument.documentElement;"
                            "document.title='overflow '+d.scrollWidth+' '+d.clientWidth})"
                            "</script></body></html>";
    const std::string dom =
        Chromium(scratch.path() / (name + "-profile"),
                 {"--window-size=1400,1000", "--dump-dom", "file://" + probe.string()});
    std::smatch match;
    Overflow overflow;
    if (std::regex_search(dom, match, std::regex("<title>overflow (\\d+) (\\d+)</title>"))) {
        overflow.scrollWidth = std::stol(match[1]);
        overflow.clientWidth = std::stol(match[2]);
    }
    return overflow;
}

class TrendPageBrowserTest : public testing_support::DrawdFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kChromium))
            << kChromium << " is missing: install the chromium package (scripts/test does)";
        std::filesystem::create_directories(ZORLITH_ARTIFACTS_DIR);
        drawd_ = startServing({"--import", ZORLITH_DATA_DIR "/pk10-draws.txt"});
        ASSERT_FALSE(HasFailure()) << "zorlith-drawd did not start";
    }

    std::unique_ptr<testing_support::DrawdProcess> drawd_;
};

struct PageView {
    std::string name;
    int width;
    std::string query;
};

void PrintTo(const PageView& row, std::ostream* out) {
    *out << row.name;
}

class TrendPageWidths : public TrendPageBrowserTest,
                        public ::testing::WithParamInterface<PageView> {};

TEST_P(TrendPageWidths, FitsWithoutHorizontalScrolling) {
    const PageView& view = GetParam();
    const auto page = testing_support::ProtocolClient(port_).get("/page" + view.query);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;

    const auto screenshot =
        std::filesystem::path(ZORLITH_ARTIFACTS_DIR) / ("trend-page-" + view.name + ".png");
    std::filesystem::remove(screenshot);
    Chromium(dir_.path() / (view.name + "-shot"),
             {"--screenshot=" + screenshot.string(),
              "--window-size=" + std::to_string(view.width) + "," + std::to_string(kShotHeight),
              "http://127.0.0.1:" + std::to_string(port_) + "/page" + view.query});
    std::ifstream png(screenshot, std::ios::binary);
    char signature[4] = {};
    png.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG") << "no screenshot at " << screenshot;

    const Overflow overflow = MeasureOverflow(page->body, view.width, dir_, view.name);
    ASSERT_GT(overflow.clientWidth, 0) << "the probe page reported nothing";
    EXPECT_LE(overflow.clientWidth, view.width);
    EXPECT_LE(overflow.scrollWidth, overflow.clientWidth)
        << "the page is wider than " << view.width << " px";
}

INSTANTIATE_TEST_SUITE_P(
    Views, TrendPageWidths,
    ::testing::Values(PageView{"240-default", 240, ""},
                      PageView{"240-window-200-place-10", 240, "?window=200&place=10"},
                      PageView{"1280-default", 1280, ""},
                      PageView{"1280-window-100-place-2", 1280, "?window=100&place=2"}),
    [](const auto& row) { return std::regex_replace(row.param.name, std::regex("-"), "_"); });

TEST_F(TrendPageBrowserTest, TheProbeSeesAPageThatIsTooWide) {
    const Overflow overflow =
        MeasureOverflow("<!DOCTYPE html><div style=\"width:600px\">x</div>", 240, dir_, "wide");
    ASSERT_GT(overflow.clientWidth, 0);
    EXPECT_GT(overflow.scrollWidth, overflow.clientWidth);
}

} // namespace
} // namespace zorlith
