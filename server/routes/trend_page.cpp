#include "routes/trend_page.h"

#include "draws/trend_ranges.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace zorlith {

namespace {

// Issues keep this many trailing digits in the compact layout; the rest is hidden there.
constexpr size_t kCompactIssueDigits = 3;

// The shading layers of an omission: the upper bound of each layer, the last one open.
constexpr std::array<int, 3> kOmissionLayerEnds{4, 9, 19};

constexpr std::string_view kStyle =
    "*{box-sizing:border-box}"
    "body{font-family:sans-serif;margin:8px auto;max-width:760px;padding:0 8px;color:#222;"
    "font-size:13px;background:#fff}"
    "h1{font-size:16px;margin:4px 0}"
    "p{margin:6px 0}"
    "nav{margin:4px 0;line-height:1.9}"
    "nav a,nav b{display:inline-block;min-width:2.2em;text-align:center;padding:0 4px;"
    "border:1px solid #bbb;border-radius:3px;text-decoration:none;color:#245;font-weight:normal}"
    "nav b{background:#245;color:#fff;border-color:#245}"
    ".fair{background:#f3f6f8;border-left:3px solid #8aa;padding:4px 6px}"
    ".chart{--iw:96px;--rh:22px;position:relative;display:grid;"
    "grid-template-columns:var(--iw) repeat(10,minmax(0,1fr));"
    "border-top:1px solid #ccc;border-left:1px solid #ccc;font-variant-numeric:tabular-nums}"
    ".chart>span{height:var(--rh);line-height:calc(var(--rh) - "
    "1px);text-align:center;white-space:nowrap;"
    "overflow:hidden;border-right:1px solid #ddd;border-bottom:1px solid #ddd;color:#8a8a8a;"
    "font-size:11px}"
    ".chart>.h{background:#e8edf2;color:#222;font-weight:bold;font-size:12px}"
    ".chart>.i{color:#444;font-size:12px}"
    ".chart>.d{z-index:2;color:#fff;font-weight:bold;font-size:12px;"
    "background:radial-gradient(circle closest-side,#c0392b 0 86%,transparent 92%)}"
    ".chart>.o1{background:#fafbfc}.chart>.o2{background:#edf1f5}"
    ".chart>.o3{background:#dbe3ec}.chart>.o4{background:#c6d3e1}"
    ".chart>svg{position:absolute;left:var(--iw);right:0;top:var(--rh);width:calc(100% - "
    "var(--iw));z-index:1;pointer-events:none}"
    ".chart>.f{height:auto;min-height:22px;line-height:1.25;white-space:normal;padding:3px 1px;"
    "color:#222;background:#f6f6f6;font-weight:bold}"
    ".chart>.v{height:auto;min-height:22px;line-height:1.25;white-space:normal;padding:3px 0;"
    "color:#222;font-size:12px}"
    ".chart>.all{grid-column:2/12}"
    ".legend span{display:inline-block;padding:0 5px;margin-right:2px;border:1px solid #ddd}"
    ".o1{background:#fafbfc}.o2{background:#edf1f5}.o3{background:#dbe3ec}"
    ".o4{background:#c6d3e1}"
    ".x{display:block;font-weight:normal;font-size:11px;color:#555}"
    ".run{white-space:nowrap;margin-right:4px}"
    ".full{display:none}"
    "@media (max-width:399px){"
    "body{margin:2px 0;padding:0 2px;font-size:11px}"
    "h1{font-size:13px}"
    "nav{line-height:1.8}"
    "nav a,nav b{min-width:0;padding:0 3px}"
    ".chart{--iw:30px;--rh:16px}"
    ".chart>span{font-size:9px}"
    ".chart>.h,.chart>.i,.chart>.d,.chart>.v{font-size:9px}"
    ".chart>.f{font-size:9px;min-height:16px;padding:2px 5px}"
    ".x{font-size:9px}"
    ".chart>.v{min-height:16px;padding:2px 0}"
    ".lead{display:none}"
    ".full{display:inline}"
    "}";

std::string PlaceName(int place) {
    if (place == 1) {
        return "冠军";
    }
    if (place == 2) {
        return "亚军";
    }
    return "第" + std::to_string(place) + "名";
}

std::string PageAddress(int window, int place) {
    return "/page?window=" + std::to_string(window) + "&amp;place=" + std::to_string(place);
}

// A number of tenths or finer as the page shows it: at most one decimal, none when whole.
std::string OneDecimal(double value, bool signed_) {
    const double rounded = std::round(value * 10) / 10;
    char text[32];
    const bool whole = rounded == std::floor(rounded);
    std::snprintf(text, sizeof text, whole ? "%+.0f" : "%+.1f", rounded);
    std::string shown = text;
    if (!signed_ || rounded == 0) {
        shown.erase(0, 1);
    }
    return shown;
}

std::string Percent(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f%%", value);
    return text;
}

std::string WholePercent(double chance) {
    return std::to_string(static_cast<int>(std::lround(chance * 100))) + "%";
}

std::string OmissionLayer(int omission) {
    size_t layer = 0;
    while (layer < kOmissionLayerEnds.size() && omission > kOmissionLayerEnds[layer]) {
        ++layer;
    }
    return "o" + std::to_string(layer + 1);
}

std::string Choices(const TrendPageView& view) {
    const int window = view.window;
    std::string html = "<nav>期数：";
    for (const int choice : view.windowChoices) {
        html += choice == window ? "<b>" + std::to_string(choice) + "</b> "
                                 : "<a href=\"" + PageAddress(choice, view.place) + "\">" +
                                       std::to_string(choice) + "</a> ";
    }
    html += "</nav><nav>名次：";
    for (int place = 1; place <= kTrendPlaces; ++place) {
        html += place == view.place
                    ? "<b title=\"" + PlaceName(place) + "\">" + std::to_string(place) + "</b> "
                    : "<a title=\"" + PlaceName(place) + "\" href=\"" + PageAddress(window, place) +
                          "\">" + std::to_string(place) + "</a> ";
    }
    return html + "</nav>";
}

std::string IssueCell(int64_t issue) {
    const std::string text = std::to_string(issue);
    const size_t split = text.size() > kCompactIssueDigits ? text.size() - kCompactIssueDigits : 0;
    return "<span class=\"i\"><span class=\"lead\">" + text.substr(0, split) + "</span>" +
           text.substr(split) + "</span>";
}

// The draw rows: the drawn number marked, every other cell with its omission so far, counted
// as the statistics count it (from the window's first draw).
std::string DrawRows(const TrendPageView& view) {
    std::string html;
    std::array<int, kTrendNumbers> omission{};
    const auto place = static_cast<size_t>(view.place - 1);
    for (size_t row = 0; row < view.draws.size(); ++row) {
        html += IssueCell(view.issues[row]);
        const int drawn = view.draws[row][place];
        for (int number = 1; number <= kTrendNumbers; ++number) {
            int& gap = omission[static_cast<size_t>(number - 1)];
            if (number == drawn) {
                gap = 0;
                html += "<span class=\"d\">" + std::to_string(number) + "</span>";
            } else {
                ++gap;
                html +=
                    "<span class=\"" + OmissionLayer(gap) + "\">" + std::to_string(gap) + "</span>";
            }
        }
    }
    return html;
}

// The line through the drawn numbers, in percentages of the rows' area so that it follows the
// grid at every width.
std::string DrawLine(const TrendPageView& view) {
    const size_t rows = view.draws.size();
    if (rows == 0) {
        return "";
    }
    const auto place = static_cast<size_t>(view.place - 1);
    const auto x = [&](size_t row) { return Percent((view.draws[row][place] - 0.5) * 10); };
    const auto y = [&](size_t row) {
        return Percent((static_cast<double>(row) + 0.5) * 100 / static_cast<double>(rows));
    };
    std::string svg =
        "<svg style=\"height:calc(" + std::to_string(rows) +
        " * var(--rh))\" aria-hidden=\"true\"><g stroke=\"#c0392b\" stroke-width=\"1.5\">";
    for (size_t row = 1; row < rows; ++row) {
        svg += "<line x1=\"" + x(row - 1) + "\" y1=\"" + y(row - 1) + "\" x2=\"" + x(row) +
               "\" y2=\"" + y(row) + "\"/>";
    }
    return svg + "</g></svg>";
}

std::string FooterRow(std::string_view label, const TrendPageView& view,
                      std::string (*value)(const NumberTrend&)) {
    std::string html = "<span class=\"f\">" + std::string(label) + "</span>";
    for (int number = 1; number <= kTrendNumbers; ++number) {
        html += "<span class=\"v\">" + value(view.statistics.at(view.place, number)) + "</span>";
    }
    return html;
}

std::string Footer(const TrendPageView& view) {
    std::string html =
        FooterRow("出现次数", view, [](const NumberTrend& t) { return std::to_string(t.count); });
    const double expected = view.statistics.at(view.place, 1).expected;
    html += "<span class=\"f\">理论次数</span><span class=\"v all\">每个号码 " +
            OneDecimal(expected, false) + " 次</span>";
    const CountRange range = TrendCountRange(view.statistics.window);
    html += "<span class=\"f\">正常范围</span><span class=\"v all\">每个号码 " +
            std::to_string(range.low) + "–" + std::to_string(range.high) + " 次：随机开奖时，" +
            "95% 的情形落在这个范围内</span>";
    html +=
        FooterRow("偏差", view, [](const NumberTrend& t) { return OneDecimal(t.deviation, true); });
    html += FooterRow("平均遗漏", view,
                      [](const NumberTrend& t) { return OneDecimal(t.averageOmission, false); });
    html +=
        FooterRow("最大遗漏<small class=\"x\">期望 " +
                      OneDecimal(ExpectedMaxOmission(view.statistics.window), false) + "</small>",
                  view, [](const NumberTrend& t) { return std::to_string(t.maxOmission); });
    html +=
        FooterRow("最大连出", view, [](const NumberTrend& t) { return std::to_string(t.maxRun); });
    return html;
}

// The shading layers and how often chance alone gives each: a number has been away for at least
// K draws with chance 0.9^K at every moment, so every shade is common.
std::string Legend() {
    std::string html = "<p class=\"legend\">格中数字为遗漏期数，底色按遗漏分层。随机开奖时，"
                       "任一号码此刻已遗漏至少 K 期的机会是 0.9 的 K 次方，各层底色出现的机会：";
    int first = 1;
    for (size_t layer = 0; layer <= kOmissionLayerEnds.size(); ++layer) {
        const bool last = layer == kOmissionLayerEnds.size();
        const int end = last ? 0 : kOmissionLayerEnds[layer];
        const double chance =
            OmissionAtLeastChance(first) - (last ? 0.0 : OmissionAtLeastChance(end + 1));
        html += "<span class=\"o" + std::to_string(layer + 1) + "\">" + std::to_string(first) +
                (last ? "+" : "–" + std::to_string(end)) + " 约 " + WholePercent(chance) +
                "</span>";
        first = end + 1;
    }
    return html + "。深浅只说明已经多久没开出，不改变下一期的机会。</p>";
}

// Runs of one attribute of the champion, oldest first, e.g. "单×3 双×1".
std::string ChampionRuns(std::span<const CarOrder> draws, std::string_view yes, std::string_view no,
                         bool (*has)(int)) {
    std::string html;
    std::string_view current;
    int length = 0;
    const auto flush = [&] {
        if (length > 0) {
            html += "<span class=\"run\">" + std::string(current) + "×" + std::to_string(length) +
                    "</span>";
        }
    };
    for (const CarOrder& draw : draws) {
        const std::string_view value = has(draw[0]) ? yes : no;
        if (value != current) {
            flush();
            current = value;
            length = 0;
        }
        ++length;
    }
    flush();
    return html;
}

} // namespace

std::string RenderTrendPage(const TrendPageView& view) {
    const int window = view.statistics.window;
    const std::string title =
        PlaceName(view.place) + "走势 · 最近 " + std::to_string(window) + " 期";
    std::string html = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                       "<title>" +
                       title + "</title><style>" + std::string(kStyle) +
                       "</style></head><body><h1>" + title + "</h1>";
    html += Choices(view);
    html += "<p class=\"fair\">每一期开奖，每个号码落在每个名次的机会都是十分之一；"
            "遗漏多少期、连出多少期，都不改变下一期的机会。</p>";
    html += "<p class=\"full\"><a href=\"" + PageAddress(view.window, view.place) +
            "\" target=\"_blank\">在浏览器中打开完整走势图</a></p>";
    html += "<div class=\"chart\"><span class=\"h\">期<span class=\"lead\">号</span></span>";
    for (int number = 1; number <= kTrendNumbers; ++number) {
        html += "<span class=\"h\">" + std::to_string(number) + "</span>";
    }
    html += DrawRows(view) + DrawLine(view) + Footer(view) + "</div>";
    html += Legend();
    html += "<p>冠军单双（从早到近）：" +
            ChampionRuns(view.draws, "单", "双", [](int car) { return car % 2 == 1; }) + "</p>";
    html += "<p>冠军大小（从早到近）：" +
            ChampionRuns(view.draws, "大", "小", [](int car) { return car >= 6; }) + "</p>";
    html += "<p>"
            "<a href=\"https://zh.wikipedia.org/wiki/%E5%BD%A9%E7%A5%A8\">彩票常识</a> · "
            "<a href=\"https://zh.wikipedia.org/wiki/%E6%A6%82%E7%8E%87\">概率常识</a> · "
            "<a href=\"https://zh.wikipedia.org/wiki/%E8%B5%8C%E5%8D%9A%E6%88%90%E7%98%BE\">"
            "理性投注，远离沉迷</a></p><p>彩票有风险，投注需谨慎！</p></body></html>";
    return html;
}

} // namespace zorlith
