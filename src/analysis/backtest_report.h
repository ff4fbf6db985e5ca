#pragma once

#include "analysis/backtest.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace zorlith {

// The members of one back-test judged within its run, in their order: "plan", "cycles", "hits",
// "misses", "pending", "hit_rate", "expected_hits", "z", "p_value", "wilson_low",
// "wilson_high", "longest_hit_streak", "longest_miss_streak", "current_streak", "verdict",
// "chance_low", "chance_high", "p_adjusted", "min_detectable_edge", "expected_longest_miss",
// "longest_miss_p". Counts are integers; the other numbers are written as the shortest text that
// reads back as the same double, so no digit of precision is lost. Every output form reads its
// members from here.
nlohmann::ordered_json BacktestJson(const BacktestResult& result, const PlanVerdict& verdict);

// The results of one run judged together, adjusted over all of them and over `tried` hypotheses
// tried and dropped before (see JudgeRecords), one object each in order.
std::vector<nlohmann::ordered_json> BacktestJsonObjects(std::span<const BacktestResult> results,
                                                        int32_t tried = 0);

// One object per line for a single result, an array for several (`--all`); compact, ended by
// "\n".
std::string BacktestJsonText(std::span<const BacktestResult> results, bool asArray,
                             int32_t tried = 0);

// A header line of the member names of the first object, then one line per object with its
// values (texts as they are, numbers as JSON writes them), each ended by "\n".
std::string CsvText(std::span<const nlohmann::ordered_json> objects);

// A header line of the member names, then one line per result, each ended by "\n".
std::string BacktestCsvText(std::span<const BacktestResult> results, int32_t tried = 0);

// The same figures aligned for a person, each rate beside the range chance alone gives it, with
// notes on what the figures can and cannot say.
std::string BacktestTableText(std::span<const BacktestResult> results, int32_t tried = 0);

} // namespace zorlith
