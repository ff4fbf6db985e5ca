#pragma once

#include "analysis/backtest.h"

#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace zorlith {

// The members of one back-test, in their order: "plan", "cycles", "hits", "misses", "pending",
// "hit_rate", "expected_hits", "z", "p_value", "wilson_low", "wilson_high",
// "longest_hit_streak", "longest_miss_streak", "current_streak", "verdict". Counts are
// integers; the other numbers are written as the shortest text that reads back as the same
// double, so no digit of precision is lost.
nlohmann::ordered_json BacktestJson(const BacktestResult& result);

// One object per line for a single result, an array for several (`--all`); compact, ended by
// "\n".
std::string BacktestJsonText(std::span<const BacktestResult> results, bool asArray);

// A CSV field: quoted only when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text);

// A header line of the member names of the first object, then one line per object with its
// values (texts as they are, numbers as JSON writes them), each ended by "\n".
std::string CsvText(std::span<const nlohmann::ordered_json> objects);

// A header line of the member names, then one line per result, each ended by "\n".
std::string BacktestCsvText(std::span<const BacktestResult> results);

// The same figures aligned for a person, each rate beside its chance baseline, with a note on
// what the figures can and cannot say.
std::string BacktestTableText(std::span<const BacktestResult> results);

} // namespace zorlith
