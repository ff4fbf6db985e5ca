#include "cli/draws_file.h"

#include "draws/draw_rows.h"

namespace zorlith::cli {

namespace {

std::string Located(std::string_view fileName, const DrawTextFault& fault) {
    return std::string(fileName) + (fault.line == 0 ? "" : ":" + std::to_string(fault.line)) +
           ": " + fault.what;
}

} // namespace

std::optional<DrawHistory> ReadDrawsFile(std::string_view text, std::string_view fileName,
                                         DrawsFileFormats formats, int32_t plainSeedAddend,
                                         UsageError& error) {
    DrawTextFault fault;
    if (formats == DrawsFileFormats::RowsOnly || LooksLikeDrawRows(text)) {
        auto rows = ReadDrawRows(text, fault);
        if (!rows) {
            error.message = Located(fileName, fault);
        }
        return rows;
    }
    const auto plain = ReadPlainDraws(text, fault);
    if (!plain) {
        error.message = Located(fileName, fault);
        return std::nullopt;
    }
    DrawHistory newestFirst;
    for (const Draw& draw : *plain) {
        newestFirst.push_front(RecordOf(draw, "", plainSeedAddend));
    }
    return newestFirst;
}

} // namespace zorlith::cli
