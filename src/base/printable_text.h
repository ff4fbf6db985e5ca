#pragma once

#include <string>
#include <string_view>

namespace zorlith {

// The text with every control character (C0, DEL and the C1 range U+0080..U+009F) shown as
// "?", line feeds kept: texts from the network or from a user reach a terminal only through
// it, so no escape sequence can move the cursor, retitle the window or hide output.
std::string PrintableText(std::string_view text);

// The same for one line: line feeds become "?" too.
std::string PrintableLine(std::string_view text);

} // namespace zorlith
