#pragma once

#include "draws/draw_history.h"
#include "draws/draw_rows.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How draws travel: select_draw's rows text and newestdraw's eight pieces.
namespace zorlith {

inline constexpr std::string_view kNewestDrawSeparator = "| |";

// The newest draw's five fields, then the coming issue's tag, issue and time.
inline constexpr size_t kNewestDrawPieces = 8;

// One row "tag|+|issue|+|time|+|numbers|+|seed".
std::string DrawRowText(const DrawRecord& draw);
// Rows newest first, joined by "\r\n" with none trailing.
std::string DrawRowsText(const DrawHistory& draws);

std::string NewestDrawText(const DrawUpdate& update);
// The newest draw and the coming issue of exactly eight pieces: the newest must be a draw
// (CheckDraw), the coming issue an issue after it with a real local time. Nothing, with `fault`
// saying why, for anything else.
std::optional<DrawUpdate> ReadNewestDraw(std::string_view text, std::string& fault);

} // namespace zorlith
