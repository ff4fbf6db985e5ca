#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace zorlith::cli {

// `backtest (--plan NAME | --all) --draws FILE [--seed-addend N] [--cycle-issues N]
// [--json | --csv]`: the walk-forward back-test of one plan or of every plan. Returns the exit
// code: 0 done, 2 refused (one line on `err`, nothing on `out`).
int RunBacktestCommand(std::span<const std::string_view> args, std::ostream& out,
                       std::ostream& err);

} // namespace zorlith::cli
