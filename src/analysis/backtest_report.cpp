#include "analysis/backtest_report.h"

#include "base/csv_text.h"
#include "base/figure_text.h"
#include "base/number_text.h"

#include <vector>

namespace zorlith {

namespace {

// Terminal columns: CJK characters take two, the rest one.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

std::string Padded(const std::string& text, size_t width, bool right) {
    const size_t used = DisplayWidth(text);
    const std::string pad(width > used ? width - used : 0, ' ');
    return right ? pad + text : text + pad;
}

std::string Signed(int32_t value) {
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

} // namespace

nlohmann::ordered_json BacktestJson(const BacktestResult& result, const PlanVerdict& verdict) {
    const PlanRecord& record = result.record;
    nlohmann::ordered_json json;
    json["plan"] = result.plan;
    json["cycles"] = record.cycles();
    json["hits"] = record.hits();
    json["misses"] = record.misses();
    json["pending"] = result.pending;
    json["hit_rate"] = verdict.hitRate;
    json["expected_hits"] = record.expectedHits();
    json["z"] = verdict.z;
    json["p_value"] = verdict.pValue;
    json["wilson_low"] = verdict.wilsonLow;
    json["wilson_high"] = verdict.wilsonHigh;
    json["longest_hit_streak"] = record.longestHitStreak();
    json["longest_miss_streak"] = record.longestMissStreak();
    json["current_streak"] = record.currentStreak();
    json["verdict"] = std::string(verdict.verdict);
    json["chance_low"] = verdict.chanceLow;
    json["chance_high"] = verdict.chanceHigh;
    json["p_adjusted"] = verdict.pAdjusted;
    json["min_detectable_edge"] = verdict.minDetectableEdge;
    json["expected_longest_miss"] = verdict.expectedLongestMiss;
    json["longest_miss_p"] = verdict.longestMissP;
    return json;
}

namespace {

std::vector<PlanVerdict> JudgeRun(std::span<const BacktestResult> results, int32_t tried) {
    std::vector<PlanRecord> records;
    records.reserve(results.size());
    for (const BacktestResult& result : results) {
        records.push_back(result.record);
    }
    return JudgeRecords(records, tried);
}

} // namespace

std::vector<nlohmann::ordered_json> BacktestJsonObjects(std::span<const BacktestResult> results,
                                                        int32_t tried) {
    const std::vector<PlanVerdict> verdicts = JudgeRun(results, tried);
    std::vector<nlohmann::ordered_json> objects;
    objects.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        objects.push_back(BacktestJson(results[i], verdicts[i]));
    }
    return objects;
}

std::string BacktestJsonText(std::span<const BacktestResult> results, bool asArray, int32_t tried) {
    std::vector<nlohmann::ordered_json> objects = BacktestJsonObjects(results, tried);
    if (!asArray && objects.size() == 1) {
        return objects.front().dump() + "\n";
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (nlohmann::ordered_json& object : objects) {
        array.push_back(std::move(object));
    }
    return array.dump() + "\n";
}

std::string CsvText(std::span<const nlohmann::ordered_json> objects) {
    std::string text;
    for (const nlohmann::ordered_json& json : objects) {
        std::vector<std::string> names;
        std::vector<std::string> values;
        for (const auto& member : json.items()) {
            const auto& value = member.value();
            names.push_back(member.key());
            values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
        }
        if (text.empty()) {
            text += CsvLine(names);
        }
        text += CsvLine(values);
    }
    return text;
}

std::string BacktestCsvText(std::span<const BacktestResult> results, int32_t tried) {
    return CsvText(BacktestJsonObjects(results, tried));
}

std::string BacktestTableText(std::span<const BacktestResult> results, int32_t tried) {
    const std::vector<std::string> headers = {"计划",     "结算期数", "中",          "挂",
                                              "未结",     "中奖率",   "随机95%范围", "随机期望",
                                              "z",        "p值",      "校正后p",     "最长连中",
                                              "最长连挂", "连挂期望", "当前",        "结论"};
    std::vector<std::vector<std::string>> rows = {headers};
    const std::vector<PlanVerdict> verdicts = JudgeRun(results, tried);
    for (size_t i = 0; i < results.size(); ++i) {
        const BacktestResult& result = results[i];
        const PlanVerdict& verdict = verdicts[i];
        const PlanRecord& record = result.record;
        const double chanceRate =
            record.cycles() == 0 ? 0.0 : record.expectedHits() / record.cycles();
        rows.push_back(
            {result.plan, std::to_string(record.cycles()), std::to_string(record.hits()),
             std::to_string(record.misses()), std::to_string(result.pending),
             SharePercentText(verdict.hitRate),
             SharePercentText(verdict.chanceLow) + "–" + SharePercentText(verdict.chanceHigh),
             SharePercentText(chanceRate), FixedNumberText(verdict.z, 2),
             PValueText(verdict.pValue), PValueText(verdict.pAdjusted),
             std::to_string(record.longestHitStreak()), std::to_string(record.longestMissStreak()),
             FixedNumberText(verdict.expectedLongestMiss, 1), Signed(record.currentStreak()),
             std::string(verdict.verdict)});
    }
    std::vector<size_t> widths(headers.size(), 0);
    for (const auto& row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            const bool last = column + 1 == row.size();
            const bool leftAligned = column == 0 || last;
            line += (column == 0 ? "" : "  ") +
                    (last ? row[column] : Padded(row[column], widths[column], !leftAligned));
        }
        text += line + "\n";
    }
    text += "随机期望：同样的周期里随机选号的中奖率。每期开奖互不相关，连中或连挂都不改变下一期的机"
            "会。\n";
    text += "随机95%范围：随机选号的中奖率有95%的机会落在其中；同时比较多行时常有一行碰巧显得显著，"
            "结论按校正后p（按本次比较的行数校正）判断。\n";
    text += "连挂期望：同样多期、同样机会下随机选号的最长连挂的期望长度；长序列里出现长串连挂是常态"
            "。\n";
    if (tried > 0) {
        text += "另有" + std::to_string(tried) + "个试过又放弃的计划计入校正：共比较" +
                std::to_string(results.size() + static_cast<size_t>(tried)) + "个。\n";
    }
    return text;
}

} // namespace zorlith
