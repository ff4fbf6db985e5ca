/*
 * Reads the whole file into memory, parses it with ReadPlainDraws, and passes the draws to
 * DrawBook::importHistory. Nothing is stored unless every line parses and the store holds no
 * draws.
 */
#include "drawing/draw_import.h"

#include "draws/draw_rows.h"

#include <fstream>
#include <sstream>

namespace zorlith {

std::optional<size_t> ImportDrawFile(DrawBook& book, const std::string& path, int64_t now,
                                     std::string& error) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "无法读取导入文件 " + path;
            return std::nullopt;
        }
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = std::move(buffer).str();
    }
    DrawTextFault fault;
    auto parsed = ReadPlainDraws(text, fault);
    // Swapping with an empty string frees the file text before the draws are handed on.
    std::string().swap(text);
    if (!parsed) {
        // A fault line of 0 means the fault concerns no particular line, so no line number is
        // printed.
        error = "导入被拒绝，未导入任何记录：文件 " + path +
                (fault.line == 0 ? "" : " 第 " + std::to_string(fault.line) + " 行") + "：" +
                fault.what;
        return std::nullopt;
    }
    const size_t count = parsed->size();
    if (!book.importHistory(std::move(*parsed), now, error)) {
        error = "导入被拒绝：" + error;
        return std::nullopt;
    }
    return count;
}

} // namespace zorlith
