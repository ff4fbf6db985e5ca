#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace zorlith::cli {

// `stake --plan NAME (--draws FILE | --random DRAWS) [--runs R] [--seed S] [--ladder 1,2,4,…]
// [--edge PCT | --odds X] [--bankroll B] [--target T] [--seed-addend N] [--cycle-issues N]
// [--json | --csv]`: what a staking ladder does to money over the plan's settled cycles, on the
// draws of a file or on many sessions of random draws. Returns the exit code: 0 done, 2 refused
// (one line on `err`, nothing on `out`).
int RunStakeCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

} // namespace zorlith::cli
