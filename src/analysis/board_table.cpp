#include "analysis/board_table.h"

#include "analysis/backtest_report.h"
#include "base/csv_text.h"
#include "base/figure_text.h"
#include "base/number_text.h"

#include <algorithm>
#include <cmath>

namespace zorlith {

namespace {

std::string RangeText(double low, double high) {
    return SharePercentText(low) + "–" + SharePercentText(high);
}

} // namespace

std::vector<BoardRow> BoardRows(const PlanRoster& roster) {
    std::vector<BoardRow> rows;
    std::vector<PlanRecord> tested;
    for (const PlanRoster::Row& row : roster.rows()) {
        BoardRow& board = rows.emplace_back();
        board.row = &row;
        board.label = row.label;
        board.prediction = roster.currentPrediction(row);
        board.live = row.live.record();
        board.liveExpectedRate = row.live.expectedRate();
        board.backtest = row.backtest;
        if (row.backtest) {
            tested.push_back(row.backtest->record);
        }
    }
    // Every back-tested row is one comparison with chance, and so is every definition tried and
    // dropped; the verdicts are adjusted for all of them.
    const std::vector<PlanVerdict> verdicts = JudgeRecords(tested, roster.triedOffBoard());
    size_t next = 0;
    for (BoardRow& board : rows) {
        if (board.backtest) {
            board.verdict = verdicts[next++];
        }
    }
    return rows;
}

std::string_view BoardColumnTitle(BoardColumn column) {
    switch (column) {
    case BoardColumn::Plan:
        return "计划";
    case BoardColumn::Prediction:
        return "当前预测";
    case BoardColumn::BacktestRate:
        return "回测中奖率";
    case BoardColumn::ChanceRange:
        return "随机95%范围";
    case BoardColumn::Verdict:
        return "结论（已按行数校正）";
    case BoardColumn::BacktestCycles:
        return "回测期数";
    case BoardColumn::Deviation:
        return "z / p / 校正后p";
    case BoardColumn::LiveCycles:
        return "实时（启动后）";
    case BoardColumn::LiveRate:
        return "实时中奖率（随机期望）";
    case BoardColumn::Streaks:
        return "最长连中 / 连挂（随机期望）";
    case BoardColumn::CurrentStreak:
        return "当前";
    }
    return "";
}

std::string BoardCellText(const BoardRow& row, BoardColumn column) {
    const std::string none = "—";
    const PlanRecord* tested = row.backtest ? &row.backtest->record : nullptr;
    switch (column) {
    case BoardColumn::Plan:
        return row.label;
    case BoardColumn::Prediction:
        return row.prediction.empty() ? none : row.prediction;
    case BoardColumn::BacktestRate:
        return tested ? SharePercentText(row.verdict.hitRate) : none;
    case BoardColumn::ChanceRange:
        return tested ? RangeText(row.verdict.chanceLow, row.verdict.chanceHigh) : none;
    case BoardColumn::Verdict:
        return tested ? std::string(row.verdict.verdict) : none;
    case BoardColumn::BacktestCycles:
        return tested
                   ? std::to_string(tested->cycles()) + "期 中" + std::to_string(tested->hits()) +
                         " 挂" + std::to_string(tested->misses())
                   : none;
    case BoardColumn::Deviation:
        return tested ? "z=" + FixedNumberText(row.verdict.z, 2) +
                            " p=" + PValueText(row.verdict.pValue, 3) +
                            " 校正后p=" + PValueText(row.verdict.pAdjusted, 3)
                      : none;
    case BoardColumn::LiveCycles:
        return "已结算" + std::to_string(row.live.cycles()) + "期 中" +
               std::to_string(row.live.hits()) + " 挂" + std::to_string(row.live.misses());
    case BoardColumn::LiveRate: {
        // A handful of cycles says next to nothing: the rate would only invite a reading.
        const std::string rate =
            row.live.cycles() == 0 ? none
            : row.live.cycles() < kLiveSampleMinimum
                ? "样本太少"
                : SharePercentText(static_cast<double>(row.live.hits()) / row.live.cycles());
        return rate + "（随机期望" + SharePercentText(row.liveExpectedRate) + "）";
    }
    case BoardColumn::Streaks:
        return tested ? std::to_string(tested->longestHitStreak()) + " / " +
                            std::to_string(tested->longestMissStreak()) + "（约" +
                            FixedNumberText(row.verdict.expectedLongestMiss, 1) + "）"
                      : none;
    case BoardColumn::CurrentStreak:
        if (!tested || tested->currentStreak() == 0) {
            return none;
        }
        return tested->currentStreak() > 0 ? "连中" + std::to_string(tested->currentStreak())
                                           : "连挂" + std::to_string(-tested->currentStreak());
    }
    return none;
}

std::string BoardCsvText(const std::vector<BoardRow>& rows,
                         const std::vector<std::string>& followed) {
    // The back-test's own members, "plan" left out: the row's label stands first.
    const nlohmann::ordered_json members = BacktestJson(BacktestResult{}, PlanVerdict{});
    std::vector<std::string> header{
        "plan",        "prediction",    "live_cycles",       "live_hits",
        "live_misses", "live_hit_rate", "live_expected_rate"};
    for (const auto& member : members.items()) {
        if (member.key() != "plan") {
            header.push_back(member.key());
        }
    }
    header.emplace_back("followed");
    std::string text = CsvLine(header);
    for (const BoardRow& row : rows) {
        const double liveRate =
            row.live.cycles() == 0 ? 0.0 : static_cast<double>(row.live.hits()) / row.live.cycles();
        std::vector<std::string> fields{row.label,
                                        row.prediction,
                                        std::to_string(row.live.cycles()),
                                        std::to_string(row.live.hits()),
                                        std::to_string(row.live.misses()),
                                        ShortestNumberText(liveRate),
                                        ShortestNumberText(row.liveExpectedRate)};
        if (row.backtest) {
            const nlohmann::ordered_json backtest = BacktestJson(*row.backtest, row.verdict);
            for (const auto& member : backtest.items()) {
                if (member.key() != "plan") {
                    const auto& value = member.value();
                    fields.push_back(value.is_string() ? value.get<std::string>() : value.dump());
                }
            }
        } else {
            // Not back-tested (yet): empty fields rather than figures that look measured.
            fields.resize(header.size() - 1);
        }
        fields.emplace_back(std::ranges::find(followed, row.label) != followed.end() ? "1" : "0");
        text += CsvLine(fields);
    }
    return text;
}

std::string CyclesCsvText(const PlanRoster::Row& row) {
    std::string text =
        CsvLine({"plan", "cycle", "settled_issue", "prediction", "planned_issues", "hit", "chance",
                 "hit_rate", "expected_rate", "band_low", "band_high"});
    const std::vector<CycleOutcome> outcomes = CycleOutcomes(row.cycles);
    const std::vector<RunningRate> rates = RunningRates(outcomes);
    for (size_t i = 0; i < row.cycles.size(); ++i) {
        const BoardCycle& cycle = row.cycles[i];
        const RunningRate& rate = rates[i];
        text += CsvLine({row.label, std::to_string(rate.cycles), cycle.settledIssue,
                         cycle.prediction, std::to_string(cycle.plannedIssues),
                         cycle.hit ? "1" : "0", ShortestNumberText(cycle.chance),
                         ShortestNumberText(rate.hitRate), ShortestNumberText(rate.expectedRate),
                         ShortestNumberText(rate.bandLow), ShortestNumberText(rate.bandHigh)});
    }
    return text;
}

std::string BoardLuckLine(const std::vector<BoardRow>& rows) {
    const auto tested = static_cast<int32_t>(
        std::ranges::count_if(rows, [](const BoardRow& row) { return row.backtest.has_value(); }));
    if (tested == 0) {
        return {};
    }
    return "这 " + std::to_string(tested) + " 行各自与随机比较时，即使没有一行真与随机不同，" +
           "也约有 " + SharePercentText(ChanceSomeRowLooksSignificant(tested), 0) +
           " 的机会至少一行因运气看似“显著”；表中的结论已按行数校正（Holm），不会因此误判。";
}

std::string BoardTriedLine(const std::vector<BoardRow>& rows, const PlanRoster& roster) {
    if (roster.tried().empty()) {
        return {};
    }
    const auto tested =
        std::ranges::count_if(rows, [](const BoardRow& row) { return row.backtest.has_value(); });
    const int32_t offBoard = roster.triedOffBoard();
    return "已试 " + std::to_string(roster.tried().size()) + " 个计划，判定已按 " +
           std::to_string(tested + offBoard) + " 个校正：表中回测的 " + std::to_string(tested) +
           " 行，加上试过而不在表中的 " + std::to_string(offBoard) +
           " 个。试得越多，总有一个碰巧看似好；校正让它不被当成有效。";
}

std::string PlayerPlanPreviewText(const PlanRoster& roster, std::string_view definition,
                                  const PlanRoster::Preview& preview) {
    std::string text =
        "下期预测：" +
        (preview.prediction.empty() ? std::string("暂无（等待条件成立）") : preview.prediction) +
        "\n";
    if (!preview.backtest) {
        return text + "回测：计划分析的回测尚未载入，载入后这里显示它与随机的比较。";
    }
    std::vector<PlanRecord> records;
    for (const PlanRoster::Row& row : roster.rows()) {
        if (row.backtest) {
            records.push_back(row.backtest->record);
        }
    }
    records.push_back(preview.backtest->record);
    // This definition is one of the tried ones not on the board; it is counted once, here.
    const bool listed = std::ranges::find(roster.tried(), definition) != roster.tried().end() &&
                        roster.find(definition) == nullptr;
    const int32_t offBoard = roster.triedOffBoard() - (listed ? 1 : 0);
    const PlanVerdict verdict = JudgeRecords(records, offBoard).back();
    const PlanRecord& record = preview.backtest->record;
    const double expected = record.cycles() == 0 ? 0.0 : record.expectedHits() / record.cycles();
    text += "回测（最近" + std::to_string(roster.backtestDraws()) + "期开奖，逐期在开奖前预测）：" +
            "结算" + std::to_string(record.cycles()) + "期，中" + std::to_string(record.hits()) +
            "期，中奖率" + SharePercentText(verdict.hitRate) + "，随机期望" +
            SharePercentText(expected) + "，随机95%范围" +
            RangeText(verdict.chanceLow, verdict.chanceHigh) + "\n";
    text += "结论：" + std::string(verdict.verdict) +
            "（校正后p=" + PValueText(verdict.pAdjusted, 3) + "，已按 " +
            std::to_string(records.size() + static_cast<size_t>(offBoard)) +
            " 个计划校正）。回测只是历史；没有计划能改变下一期开奖的机会。";
    return text;
}

std::string BoardHalvesLine(const PlanRoster& roster) {
    std::vector<std::vector<CycleOutcome>> halves;
    std::vector<const PlanRoster::Row*> rows;
    for (const PlanRoster::Row& row : roster.rows()) {
        if (row.backtest) {
            halves.push_back(CycleOutcomes(row.cycles));
            rows.push_back(&row);
        }
    }
    const auto reading = ReadHalves(halves);
    if (!reading) {
        return {};
    }
    const HalfReading& first = reading->firstHalf;
    const HalfReading& second = reading->secondHalf;
    return "把回测分成前后两半：前一半比随机期望高得最多的是“" + rows[reading->row]->label +
           "”（中奖率" + SharePercentText(first.hitRate) + "，随机期望" +
           SharePercentText(first.expectedRate) + "）；它在后一半的中奖率是" +
           SharePercentText(second.hitRate) + "，随机期望" + SharePercentText(second.expectedRate) +
           "，随机95%范围" + RangeText(second.chanceLow, second.chanceHigh) +
           "。挑出的“最好”一行多半是运气，后一半才见分晓。";
}

std::string RunningRateCaption(const PlanRoster::Row& row) {
    return RunningRateCaption(CycleOutcomes(row.cycles));
}

std::string RunningRateCaption(std::span<const CycleOutcome> outcomes) {
    if (outcomes.empty()) {
        return "回测载入后，这里显示累计中奖率与随机的95%范围。";
    }
    return "阴影是随机的95%范围，逐点成立：每一点各有约5%的机会落在范围外。随机情况下，这样长（" +
           std::to_string(outcomes.size()) + "期）的一条线至少有一处越出范围的机会约" +
           SharePercentText(BandExitChance(outcomes), 0) + "（2000 次模拟）。";
}

} // namespace zorlith
