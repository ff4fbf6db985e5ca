#pragma once

#include "cli/command_line.h"
#include "draws/draw_history.h"

#include <optional>
#include <string_view>

namespace zorlith::cli {

enum class DrawsFileFormats { RowsOnly, RowsOrPlain };

// The draws of a file, newest first, in the draw service's rows format (with tags, times and
// seeds) or, where allowed, the plain draws format ("issue n1 … n10" a line, oldest first, as
// data/pk10-draws.txt; every draw gets `plainSeedAddend`), told apart by the first line that is
// not blank. One impossible draw, a line out of order or an issue twice refuses the whole file
// with "FILE:LINE: why".
std::optional<DrawHistory> ReadDrawsFile(std::string_view text, std::string_view fileName,
                                         DrawsFileFormats formats, int32_t plainSeedAddend,
                                         UsageError& error);

} // namespace zorlith::cli
