#pragma once

#include <string>
#include <string_view>
#include <vector>

// The fields of the CSV files the tool writes (the board, a row's cycles, back-tests, stakes,
// the self-test): every export quotes the same way, so a spreadsheet reads them all alike.
namespace zorlith {

// A field as it stands, or quoted (its quotes doubled) when it holds a separator, a quote or a
// line end.
std::string CsvField(std::string_view text);

// The fields as CsvField writes them, joined by ",", ended by "\n".
std::string CsvLine(const std::vector<std::string>& fields);

} // namespace zorlith
