#pragma once

#include <string_view>

namespace zorlith {

// The log lines of a change of the drawing role among services sharing a store: operators and
// tests read them to tell which service draws.
inline constexpr std::string_view kTookDrawingLog = "本服务取得开奖锁，负责开奖";
inline constexpr std::string_view kLeftDrawingLog = "本服务不再持有开奖锁，改为跟随";

} // namespace zorlith
