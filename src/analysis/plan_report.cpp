#include "analysis/plan_report.h"

#include "analysis/board_table.h"
#include "analysis/cycle_series.h"
#include "analysis/plan_backtest.h"
#include "analysis/plan_record.h"
#include "analysis/stake_report.h"
#include "analysis/stake_simulation.h"
#include "base/clock.h"
#include "base/figure_text.h"
#include "base/number_text.h"
#include "draws/self_test.h"
#include "plan/plan_setup.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zorlith {
namespace {

std::string Signed(int32_t value) {
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// A4 with 15 mm margins leaves some 680 CSS pixels of width; the charts are drawn for it and
// scale with the page.
constexpr double kChartWidth = 680;
constexpr double kChartHeight = 250;
constexpr double kPlotLeft = 52;
constexpr double kPlotRight = 668;
constexpr double kPlotTop = 12;
constexpr double kPlotBottom = 212;
// A line of more points than this is thinned to every k-th point (the last one kept): the chart
// is 620 pixels wide, and thousands of cycles would only make the file large.
constexpr size_t kMaxLinePoints = 620;
// The miss-run chart shows at least this many lengths, so that a short record still shows the
// lengths it did not reach.
constexpr int32_t kMinimumRunBars = 8;

// The SVG element opens without a namespace: inside HTML the parser puts it into SVG's own, and
// the page then names no address at all.
std::string SvgOpen(std::string_view label) {
    return "<svg viewBox=\"0 0 " + FixedNumberText(kChartWidth, 0) + " " +
           FixedNumberText(kChartHeight, 0) + "\" role=\"img\" aria-label=\"" + Escaped(label) +
           "\">\n";
}

std::string SvgText(double x, double y, std::string_view anchor, std::string_view text) {
    return "<text x=\"" + FixedNumberText(x, 1) + "\" y=\"" + FixedNumberText(y, 1) +
           "\" text-anchor=\"" + std::string(anchor) + "\">" + Escaped(text) + "</text>\n";
}

std::string SvgLine(double x1, double y1, double x2, double y2, std::string_view cssClass) {
    return "<line class=\"" + std::string(cssClass) + "\" x1=\"" + FixedNumberText(x1, 1) +
           "\" y1=\"" + FixedNumberText(y1, 1) + "\" x2=\"" + FixedNumberText(x2, 1) + "\" y2=\"" +
           FixedNumberText(y2, 1) + "\"/>\n";
}

// The running hit rate after each settled cycle, the mean chance, and the band of ± 1.96
// standard deviations around it, on a scale of 0 to 100 %.
std::string RunningRateSvg(std::span<const CycleOutcome> outcomes) {
    const std::vector<RunningRate> points = RunningRates(outcomes);
    std::vector<size_t> shown;
    const size_t step = (points.size() + kMaxLinePoints - 1) / kMaxLinePoints;
    for (size_t at = 0; at < points.size(); at += std::max<size_t>(step, 1)) {
        shown.push_back(at);
    }
    if (!points.empty() && shown.back() + 1 != points.size()) {
        shown.push_back(points.size() - 1);
    }
    const double last = std::max(2.0, static_cast<double>(points.size()));
    const auto x = [last](int32_t cycles) {
        return kPlotLeft + (kPlotRight - kPlotLeft) * (cycles - 1) / (last - 1);
    };
    const auto y = [](double rate) { return kPlotBottom - (kPlotBottom - kPlotTop) * rate; };
    const auto point = [&](int32_t cycles, double rate) {
        return FixedNumberText(x(cycles), 1) + "," + FixedNumberText(y(rate), 1) + " ";
    };

    std::string svg = SvgOpen("累计中奖率与随机的95%范围");
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const double rate = quarter / 4.0;
        svg += SvgLine(kPlotLeft, y(rate), kPlotRight, y(rate), "grid");
        svg += SvgText(kPlotLeft - 6, y(rate) + 4, "end", SharePercentText(rate, 0));
    }
    std::string band;
    std::string expected;
    std::string rate;
    for (const size_t at : shown) {
        band += point(points[at].cycles, points[at].bandHigh);
        expected += point(points[at].cycles, points[at].expectedRate);
        rate += point(points[at].cycles, points[at].hitRate);
    }
    for (auto at = shown.rbegin(); at != shown.rend(); ++at) {
        band += point(points[*at].cycles, points[*at].bandLow);
    }
    if (!shown.empty()) {
        svg += "<polygon class=\"band\" points=\"" + band + "\"/>\n";
        svg += "<polyline class=\"expected\" points=\"" + expected + "\"/>\n";
        svg += "<polyline class=\"rate\" points=\"" + rate + "\"/>\n";
    }
    svg += SvgLine(kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom, "axis");
    const auto cycles = static_cast<int32_t>(points.size());
    if (cycles > 0) {
        for (const int32_t tick : {1, std::max(1, cycles / 2), cycles}) {
            svg += SvgText(x(tick), kPlotBottom + 16, "middle", std::to_string(tick));
        }
    }
    svg += SvgText((kPlotLeft + kPlotRight) / 2, kPlotBottom + 34, "middle", "已结算轮数");
    return svg + "</svg>\n";
}

// The maximal runs of each length of misses in the record beside how many independent cycles of
// the record's mean chance show on average.
std::string MissRunSvg(std::span<const CycleOutcome> outcomes, double meanChance) {
    const std::vector<int32_t> counts = MissRunCounts(outcomes);
    const auto cycles = static_cast<int32_t>(outcomes.size());
    const int32_t bars = std::max(kMinimumRunBars, static_cast<int32_t>(counts.size()));
    std::vector<double> wanted;
    double highest = 1.0;
    for (int32_t length = 1; length <= bars; ++length) {
        wanted.push_back(ExpectedMissRuns(cycles, meanChance, length));
        highest = std::max(highest, wanted.back());
    }
    for (const int32_t count : counts) {
        highest = std::max(highest, static_cast<double>(count));
    }
    highest *= 1.1;
    const double group = (kPlotRight - kPlotLeft) / bars;
    const auto y = [highest](double count) {
        return kPlotBottom - (kPlotBottom - kPlotTop) * count / highest;
    };
    const auto bar = [&](double left, double count, std::string_view cssClass) {
        return "<rect class=\"" + std::string(cssClass) + "\" x=\"" + FixedNumberText(left, 1) +
               "\" y=\"" + FixedNumberText(y(count), 1) + "\" width=\"" +
               FixedNumberText(group * 0.4, 1) + "\" height=\"" +
               FixedNumberText(kPlotBottom - y(count), 1) + "\"/>\n";
    };

    std::string svg = SvgOpen("连挂长度：实际次数与随机期望");
    for (int half = 0; half <= 2; ++half) {
        const double count = highest / 1.1 * half / 2;
        svg += SvgLine(kPlotLeft, y(count), kPlotRight, y(count), "grid");
        svg += SvgText(kPlotLeft - 6, y(count) + 4, "end", FixedNumberText(count, 0));
    }
    // Labels of every length up to 30 bars, then of every k-th, so that they never overlap.
    const int32_t labelStep = (bars + 29) / 30;
    for (int32_t length = 1; length <= bars; ++length) {
        const double left = kPlotLeft + group * (length - 1) + group * 0.1;
        const int32_t count =
            length <= static_cast<int32_t>(counts.size()) ? counts[size_t(length - 1)] : 0;
        svg += bar(left, count, "seen");
        svg += bar(left + group * 0.4, wanted[size_t(length - 1)], "chance");
        if ((length - 1) % labelStep == 0) {
            svg += SvgText(left + group * 0.4, kPlotBottom + 16, "middle", std::to_string(length));
        }
    }
    svg += SvgLine(kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom, "axis");
    svg += SvgText((kPlotLeft + kPlotRight) / 2, kPlotBottom + 34, "middle", "连挂轮数");
    return svg + "</svg>\n";
}

std::string Key(std::string_view cssClass, std::string_view text) {
    return "<span class=\"key " + std::string(cssClass) + "\"></span>" + Escaped(text);
}

std::string Row(std::string_view label, std::string_view value) {
    return "<tr><th>" + Escaped(label) + "</th><td>" + Escaped(value) + "</td></tr>\n";
}

std::string SelectorText(const PlanSelector& selector) {
    const std::string window = std::to_string(selector.window);
    switch (selector.kind) {
    case SelectorKind::Random:
        return "随机：计划自身的预测器，按计划名的方式取种子";
    case SelectorKind::Previous:
        return "上期：照最近一期在该位置的结果";
    case SelectorKind::OppositePrevious:
        return "反上期：取最近一期在该位置结果的另一面";
    case SelectorKind::Hot:
        return "热" + window + "：最近 " + window + " 期里在该位置出现最多的";
    case SelectorKind::Cold:
        return "冷" + window + "：最近 " + window + " 期里在该位置出现最少的";
    case SelectorKind::Absent:
        return "遗漏：在该位置缺席最久的号码";
    case SelectorKind::Fixed:
        return "固定：每轮都选 " + selector.fixed;
    }
    return {};
}

std::string DefinitionSection(const PlanDefinition& definition, int64_t plannedIssues) {
    std::string html = "<section>\n<h2>计划定义</h2>\n<table class=\"facts\">\n";
    html += Row("定义", definition.text);
    html += Row("计划名", definition.name);
    html += Row("类型", definition.player ? "自建计划：按自己的选法逐期开轮"
                                          : "内置计划：按引擎的方式开轮，回测不作引导");
    if (definition.player) {
        html += Row("选法", SelectorText(definition.selector));
        if (definition.dragon > 0) {
            html += Row("龙", "最近 " + std::to_string(definition.dragon) +
                                  " 期在该位置的属性全都相同时才开轮");
        }
    }
    html += Row("每轮期数", plannedIssues > 0 ? std::to_string(plannedIssues) : "—");
    return html + "</table>\n</section>\n";
}

std::string DrawsSection(std::span<const BacktestDraw> draws) {
    const auto skipped =
        std::ranges::count_if(draws, [](const BacktestDraw& draw) { return draw.seedAddend == 0; });
    std::string html = "<section>\n<h2>所用开奖</h2>\n<table class=\"facts\">\n";
    html += Row("期数", std::to_string(draws.size()));
    html += Row("第一期", draws.empty() ? "—" : draws.front().issue);
    html += Row("最后一期", draws.empty() ? "—" : draws.back().issue);
    html += "</table>\n<p>从最早一期起逐期喂给计划，每轮的预测都在它的开奖之前作出。";
    if (skipped > 0) {
        html += "种子为 0 的 " + std::to_string(skipped) + " 期按引擎的规则跳过。";
    }
    return html + "</p>\n</section>\n";
}

std::string BacktestSection(const BacktestResult& result, const PlanVerdict& verdict,
                            int32_t tried) {
    const PlanRecord& record = result.record;
    const double chanceRate = record.cycles() == 0 ? 0.0 : record.expectedHits() / record.cycles();
    const int32_t family = 1 + tried;
    std::string html = "<section>\n<h2>回测与随机的比较</h2>\n";
    html += "<p class=\"verdict\">结论：" + Escaped(verdict.verdict) + "。中奖率 " +
            SharePercentText(verdict.hitRate) + "，随机选号的95%范围 " +
            SharePercentText(verdict.chanceLow) + "–" + SharePercentText(verdict.chanceHigh) +
            "；校正后 p = " + PValueText(verdict.pAdjusted) + "（按 " + std::to_string(family) +
            " 个计划校正：本计划";
    html += tried > 0 ? "和另外试过的 " + std::to_string(tried) + " 个）。</p>\n" : "）。</p>\n";
    html += "<table class=\"facts\">\n";
    html +=
        Row("结算轮数", std::to_string(record.cycles()) + "（中 " + std::to_string(record.hits()) +
                            "，挂 " + std::to_string(record.misses()) + "；未结 " +
                            std::to_string(result.pending) + "）");
    html += Row("中奖率", SharePercentText(verdict.hitRate));
    html += Row("随机期望", SharePercentText(chanceRate));
    html += Row("随机95%范围",
                SharePercentText(verdict.chanceLow) + "–" + SharePercentText(verdict.chanceHigh));
    html += Row("z", FixedNumberText(verdict.z, 2));
    html += Row("p值", PValueText(verdict.pValue));
    html += Row("校正后p", PValueText(verdict.pAdjusted));
    html += Row("能察觉的最小提升",
                FixedNumberText(verdict.minDetectableEdge * 100.0, 2) + " 个百分点");
    html += Row("最长连中", std::to_string(record.longestHitStreak()));
    html += Row("最长连挂", std::to_string(record.longestMissStreak()));
    html += Row("连挂期望", FixedNumberText(verdict.expectedLongestMiss, 1));
    html += Row("随机出现这样长连挂的机会", SharePercentText(verdict.longestMissP));
    html += Row("当前", Signed(record.currentStreak()));
    html += "</table>\n<p class=\"note\">随机期望：同样的轮次里随机选号的中奖率。"
            "随机95%范围：随机选号的中奖率有95%的机会落在其中。能察觉的最小提升：这么多轮能以"
            "80%的把握察觉的、高于随机的最小中奖率提升；更小的差别这份回测看不出来。"
            "试过的计划越多，总有一个碰巧看似好，所以结论按校正后p判断。</p>\n";
    return html + "</section>\n";
}

std::string ChartsSection(std::span<const CycleOutcome> outcomes, const PlanVerdict& verdict,
                          double meanChance, int32_t longestMiss) {
    std::string html = "<section>\n<h2>累计中奖率与随机的95%范围</h2>\n<figure>\n";
    html += RunningRateSvg(outcomes);
    html += "<figcaption>" + Key("rate", "累计中奖率") + Key("expected", "随机期望") +
            Key("band", "随机的95%范围") + "<br>" + Escaped(RunningRateCaption(outcomes)) +
            "</figcaption>\n</figure>\n</section>\n";
    html += "<section>\n<h2>连挂与随机期望</h2>\n<figure>\n";
    html += MissRunSvg(outcomes, meanChance);
    html += "<figcaption>" + Key("seen", "回测实际次数") +
            Key("chance", "随机期望次数（同样多轮、同样机会）") + "<br>最长连挂 " +
            std::to_string(longestMiss) + " 轮；同样多轮随机选号的最长连挂平均约 " +
            FixedNumberText(verdict.expectedLongestMiss, 1) + " 轮，至少这么长的连挂出现的机会约 " +
            SharePercentText(verdict.longestMissP) +
            "。长序列里出现长串连挂是常态，连挂不让下一轮更容易中。</figcaption>\n</figure>\n";
    return html + "</section>\n";
}

std::string SelfTestSection(std::span<const BacktestDraw> draws) {
    SelfTestTally tally;
    for (const BacktestDraw& draw : draws) {
        // The draws were checked where they were read; the issue and the cars only change form.
        const auto cars = ReadCarOrder(draw.numbersText);
        if (cars) {
            tally.add(TextToInt64(draw.issue), *cars);
        }
    }
    const SelfTestReport report = tally.report();
    const auto failed = std::ranges::count_if(
        report.tests, [](const SelfTestResult& test) { return test.pAdjusted < kSelfTestAlpha; });
    std::string html = "<section>\n<h2>数据体检</h2>\n";
    const std::vector<std::string> findings = SelfTestFindings(report);
    for (size_t at = 0; at < findings.size(); ++at) {
        const std::string_view stop = findings[at].ends_with("。") ? "" : "。";
        html += std::string(at == 0 ? "<p class=\"verdict\">" : "<p>") + Escaped(findings[at]) +
                std::string(stop) + "</p>\n";
    }
    html += "<table class=\"facts\">\n";
    html += Row("开奖期数", std::to_string(report.draws));
    html += Row("期号重复", std::to_string(report.duplicateIssues) + " 行");
    html += Row("与上一期完全相同", std::to_string(report.repeatedDraws) + " 期");
    if (report.verdict != SelfTestVerdict::TooFewDraws) {
        html += Row("不通过的检验", std::to_string(failed) + " / " +
                                        std::to_string(report.tests.size()) +
                                        "（按 50 项一同校正，校正后p低于 0.01）");
    }
    return html + "</table>\n</section>\n";
}

StakeSummary StakeOver(const PlanDefinition& definition, std::span<const BacktestDraw> draws,
                       const StakeRules& rules) {
    // Feeding draws never reads the uptime; the engine only needs a clock to exist.
    const FixedUptimeClock clock(0);
    PlanEngine engine(clock);
    ConfigurePlan(engine, definition, PlanSettings{});
    return SimulateStakes(engine, draws, rules);
}

std::string StakeSection(const PlanDefinition& definition, std::span<const BacktestDraw> draws) {
    StakeRules flat;
    flat.ladder = *ParseStakeLadder(kFlatLadder);
    StakeRules doubling;
    doubling.ladder = *ParseStakeLadder(kDoublingLadder);
    const StakeSummary flatRun = StakeOver(definition, draws, flat);
    const StakeSummary doublingRun = StakeOver(definition, draws, doubling);
    std::string html = "<section>\n<h2>资金模拟：同样的开奖，两种注码</h2>\n";
    html += "<p>每注抽水 " + ShortestNumberText(flat.edgePercent) + "%，本金 " +
            ShortestNumberText(flat.bankroll) +
            "，按回测的轮次逐注下注：一轮在第 u 期命中就下了 u 注，挂了的轮每期一注。</p>\n";
    html += "<table class=\"grid\">\n<tr><th></th><th>平注（" + std::string(kFlatLadder) +
            "）</th><th>倍投（" + std::string(kDoublingLadder) + "）</th></tr>\n";
    for (const StakeFigure figure : kStakeFigures) {
        // One run has no quantiles, and these runs set no target.
        if (figure == StakeFigure::FinalP05 || figure == StakeFigure::FinalMedian ||
            figure == StakeFigure::FinalP95 || figure == StakeFigure::TargetReached) {
            continue;
        }
        html += "<tr><th>" + Escaped(StakeFigureTitle(figure)) + "</th><td>" +
                Escaped(StakeFigureText(flatRun, figure)) + "</td><td>" +
                Escaped(StakeFigureText(doublingRun, figure)) + "</td></tr>\n";
    }
    html += "</table>\n<p class=\"note\">" + Escaped(StakeExpectationSentence(flatRun, flat)) +
            "这里只是这些开奖上的一局，不推荐任何注码。</p>\n";
    return html + "</section>\n";
}

constexpr std::string_view kStyle = R"(<style>
@page { size: A4; margin: 15mm; }
html { font-family: "Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", sans-serif;
  font-size: 10.5pt; color: #111; background: #fff; }
body { max-width: 680px; margin: 0 auto; padding: 12px; line-height: 1.5; }
h1 { font-size: 17pt; margin: 0 0 4px; }
h2 { font-size: 12.5pt; margin: 18px 0 6px; border-bottom: 1px solid #999; }
p { margin: 4px 0; }
.lead, .note, figcaption { color: #333; font-size: 9.5pt; }
.verdict { font-weight: bold; }
table { border-collapse: collapse; margin: 6px 0; }
table.facts { width: 100%; }
table.facts th { width: 32%; }
th, td { border: 1px solid #bbb; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; font-weight: normal; }
table.grid td { text-align: right; }
figure { margin: 6px 0; }
svg { width: 100%; height: auto; display: block; font-size: 11px; }
svg text { fill: #333; }
.grid line, line.grid { stroke: #ddd; stroke-width: 1; }
line.axis { stroke: #555; stroke-width: 1; }
polygon.band { fill: #a0bee6; fill-opacity: 0.45; stroke: #a0bee6; }
polyline.expected { fill: none; stroke: #777; stroke-width: 1.2; stroke-dasharray: 5 3; }
polyline.rate { fill: none; stroke: #1f4e8c; stroke-width: 1.6; }
rect.seen { fill: #1f4e8c; }
rect.chance { fill: #bbb; }
.key { display: inline-block; width: 10px; height: 10px; margin: 0 4px 0 12px; }
.key.rate, .key.seen { background: #1f4e8c; }
.key.expected { background: #777; }
.key.band { background: #a0bee6; }
.key.chance { background: #bbb; }
section { break-inside: avoid; page-break-inside: avoid; }
@media print {
  body { max-width: none; padding: 0; }
  h2 { break-after: avoid; page-break-after: avoid; }
  .key { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
</style>
)";

constexpr std::string_view kLimits =
    "<section>\n<h2>这份报告不能告诉你的</h2>\n<p>回测是历史：它只说明这个计划在这些已开出的开奖上"
    "会得到什么，不说明它以后会怎样。公平的开奖每期互不相关，没有哪个计划、选法或注码能改变下一期"
    "的机会；下一轮命中的机会仍是随机期望，之前的连中或连挂都不改变它。一个计划的结论是"
    "“与随机无显著差异”，只说明这么多轮看不出差别，不说明它有效；试过的计划越多，总有一个碰巧看似"
    "好。资金模拟只展示注码怎样改变输赢的分布，每一注的期望都是亏损；它不推荐任何注码。数据体检只能"
    "发现足够大的偏差，“未见异常”不等于证明开奖公平。</p>\n</section>\n";

} // namespace

std::string PlanReportHtml(const PlanDefinition& definition, std::span<const BacktestDraw> draws,
                           int32_t tried) {
    std::vector<CycleOutcome> outcomes;
    int64_t plannedIssues = 0;
    const BacktestResult result =
        BacktestPlan(definition, draws, std::nullopt, [&](const BacktestCycle& cycle) {
            outcomes.push_back(CycleOutcome{cycle.hit, cycle.chance});
            plannedIssues = cycle.plannedIssues;
        });
    const std::array<PlanRecord, 1> records = {result.record};
    const PlanVerdict verdict = JudgeRecords(records, tried).front();
    const double meanChance =
        outcomes.empty() ? 0.0
                         : result.record.expectedHits() / static_cast<double>(outcomes.size());

    std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>计划报告：" +
                       Escaped(definition.text) + "</title>\n" + std::string(kStyle) +
                       "</head>\n<body>\n";
    html += "<h1>计划报告：" + Escaped(definition.text) + "</h1>\n";
    html += "<p class=\"lead\">ZorlithPK10 的逐期回测：每个数字都与控制台的 backtest、stake、"
            "selftest 和计划分析窗口出自同一套统计，每个中奖率都与随机的范围并列。</p>\n";
    html += DefinitionSection(definition, plannedIssues);
    html += DrawsSection(draws);
    html += BacktestSection(result, verdict, tried);
    html += ChartsSection(outcomes, verdict, meanChance, result.record.longestMissStreak());
    html += SelfTestSection(draws);
    html += StakeSection(definition, draws);
    html += kLimits;
    return html + "</body>\n</html>\n";
}

} // namespace zorlith
