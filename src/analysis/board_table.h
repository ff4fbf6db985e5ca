#pragma once

#include "analysis/plan_record.h"
#include "analysis/plan_roster.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// Below this many settled live cycles a live rate says next to nothing, and the board says so
// instead of setting it against chance.
inline constexpr int32_t kLiveSampleMinimum = 30;

// The figures of one row of the analysis board, worked out once: the window's table shows them
// and the CSV export writes them, so the two cannot disagree.
struct BoardRow {
    const PlanRoster::Row* row = nullptr;
    std::string label;
    std::string prediction;
    PlanRecord live;
    // The live rate's chance baseline: the mean chance of the settled live cycles, or the open
    // cycle's chance while none has settled.
    double liveExpectedRate = 0.0;
    // The back-test and its verdict, adjusted over every back-tested row of the board; nothing
    // before the back-test is loaded.
    std::optional<BacktestResult> backtest;
    PlanVerdict verdict;
};

// The board's rows in the roster's order.
std::vector<BoardRow> BoardRows(const PlanRoster& roster);

// The columns the window shows, in order after its follow column. The verdict and the chance
// range stand early, so that they are seen without scrolling.
enum class BoardColumn {
    Plan,
    Prediction,
    BacktestRate,
    ChanceRange,
    Verdict,
    BacktestCycles,
    Deviation,
    LiveCycles,
    LiveRate,
    Streaks,
    CurrentStreak,
};
inline constexpr std::array<BoardColumn, 11> kBoardColumns = {
    BoardColumn::Plan,        BoardColumn::Prediction,   BoardColumn::BacktestRate,
    BoardColumn::ChanceRange, BoardColumn::Verdict,      BoardColumn::BacktestCycles,
    BoardColumn::Deviation,   BoardColumn::LiveCycles,   BoardColumn::LiveRate,
    BoardColumn::Streaks,     BoardColumn::CurrentStreak};

std::string_view BoardColumnTitle(BoardColumn column);
// What the window shows in a cell; "—" where there is nothing to show yet.
std::string BoardCellText(const BoardRow& row, BoardColumn column);

// The board as CSV: a header, then one line per row; `followed` names the labels of the
// followed rows. The back-test's columns are the members of a back-test's JSON.
std::string BoardCsvText(const std::vector<BoardRow>& rows,
                         const std::vector<std::string>& followed);
// A row's back-test cycles as CSV, in the order they settled, with the running figures.
std::string CyclesCsvText(const PlanRoster::Row& row);

// The line under the board on luck among several rows: how likely at least one of them looks
// "significant" with no adjustment, and that the verdicts are adjusted. Empty before a back-test.
std::string BoardLuckLine(const std::vector<BoardRow>& rows);
// The line under the board on the definitions tried: how many, and over how many the verdicts
// are adjusted (the back-tested rows and the tried definitions not on the board). Empty while
// nothing was tried.
std::string BoardTriedLine(const std::vector<BoardRow>& rows, const PlanRoster& roster);
// What the add-a-plan field says of a valid definition before it is added: its next prediction,
// and its back-test beside chance with the verdict adjusted over the board's back-tested rows,
// the definitions tried and not on the board, and this one.
std::string PlayerPlanPreviewText(const PlanRoster& roster, std::string_view definition,
                                  const PlanRoster::Preview& preview);
// The line under the board on the back-test split in halves: the best row of the first half and
// its rate in the second half beside chance. Empty before a back-test.
std::string BoardHalvesLine(const PlanRoster& roster);
// The caption of the running-rate chart: the band holds point by point, and how often a whole
// line of these cycles leaves it somewhere by chance alone.
std::string RunningRateCaption(const PlanRoster::Row& row);
// The same for settled cycles in the order they settled.
std::string RunningRateCaption(std::span<const CycleOutcome> outcomes);

} // namespace zorlith
