#pragma once

#include "drawing/draw_book.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zorlith {

// Loads a file of real draws ("issue n1 … n10" a line, as data/pk10-draws.txt) into an empty
// store as its history: every line is checked, and the file is taken whole or not at all.
// The number of draws imported, or nothing with `error` saying why (the file, its first bad
// line, or a store that already holds draws).
std::optional<size_t> ImportDrawFile(DrawBook& book, const std::string& path, int64_t now,
                                     std::string& error);

} // namespace zorlith
