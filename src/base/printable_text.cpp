#include "base/printable_text.h"

namespace zorlith {

namespace {

std::string Printable(std::string_view text, bool keepLineFeeds) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // In UTF-8 the C1 controls are 0xC2 followed by 0x80..0x9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            shown += '?';
            ++i;
        } else if ((byte < 0x20 && !(keepLineFeeds && byte == '\n')) || byte == 0x7F) {
            shown += '?';
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

} // namespace

std::string PrintableText(std::string_view text) {
    return Printable(text, true);
}

std::string PrintableLine(std::string_view text) {
    return Printable(text, false);
}

} // namespace zorlith
