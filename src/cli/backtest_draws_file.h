#pragma once

#include "analysis/backtest.h"
#include "cli/command_line.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zorlith::cli {

// The addend of files without seeds when none is given.
inline constexpr int32_t kDefaultSeedAddend = 1;

// Reads the draws of a back-test, oldest first, from either of two formats, told apart by the
// first line that is not blank:
// - the plain draws format, "issue n1 … n10" a line, oldest first (as data/pk10-draws.txt): a
//   decimal issue and the ten cars as two-digit numbers 01 to 10, each exactly once, separated
//   by blanks; every draw gets `seedAddend`;
// - the rows format of the draw service (newest first, with seeds), as `replay` reads it; every
//   draw gets its row's seed.
// Lines end in "\n" or "\r\n"; blank lines are skipped. Any malformed line refuses the whole
// file, naming the line.
std::optional<std::vector<BacktestDraw>> ParseBacktestDraws(std::string_view text,
                                                            std::string_view fileName,
                                                            int32_t seedAddend, UsageError& error);

// The draws of the file that --draws names, read as above with the addend of --seed-addend;
// nothing (with the refusal) when the option is missing or malformed or the file is unreadable
// or malformed.
std::optional<std::vector<BacktestDraw>> ReadBacktestDrawsOption(const Options& options,
                                                                 UsageError& error);

// The cycle length of every slot that --cycle-issues gives, or no change when it is not given;
// false (with the refusal) when it is malformed.
bool ReadCycleIssuesOption(const Options& options, std::optional<int32_t>& cycleIssues,
                           UsageError& error);

} // namespace zorlith::cli
