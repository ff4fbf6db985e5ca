#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zorlith {

// Deeper documents are refused before they are parsed: every walk over a document (copying,
// printing, destroying) recurses once per level, so a reply or request nested a hundred
// thousand levels deep would overflow the stack. Nothing the service or the client exchanges
// is nested more than three levels.
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in the text is nested deeper than maxDepth. Brackets inside
// strings do not count; the text need not be valid JSON.
bool JsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The document, or nullopt when the text is not JSON or is nested deeper than kMaxJsonDepth.
std::optional<nlohmann::ordered_json> ParseBoundedJson(std::string_view text);

} // namespace zorlith
