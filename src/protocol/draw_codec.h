#pragma once

#include "draws/draw_history.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How draws travel: select_draw's rows text and newestdraw's eight pieces.
namespace zorlith {

inline constexpr std::string_view kRowSeparator = "\r\n";
inline constexpr std::string_view kRowFieldSeparator = "|+|";
inline constexpr std::string_view kNewestDrawSeparator = "| |";

// The fields of a row: tag, issue, draw time, numbers, seed.
inline constexpr size_t kDrawRowFields = 5;
// The newest draw's five fields, then the coming issue's tag, issue and time.
inline constexpr size_t kNewestDrawPieces = 8;

// One row "tag|+|issue|+|time|+|numbers|+|seed".
std::string DrawRowText(const DrawRecord& draw);
// Rows newest first, joined by "\r\n" with none trailing.
std::string DrawRowsText(const DrawHistory& draws);
// The lines of a rows text split into their fields; rows are not checked here.
DrawRows SplitDrawRows(std::string_view rowsText);

std::string NewestDrawText(const DrawUpdate& update);
std::vector<std::string> SplitNewestDraw(std::string_view text);
// The update when there are exactly eight pieces; the seed is read like every number text.
std::optional<DrawUpdate> NewestDrawFromPieces(const std::vector<std::string>& pieces);

} // namespace zorlith
