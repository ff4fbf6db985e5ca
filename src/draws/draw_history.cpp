#include "draws/draw_history.h"

#include "base/number_text.h"

#include <algorithm>

namespace zorlith {

void PrependDraw(DrawHistory& history, const DrawRecord& record) {
    history.push_front(record);
}

namespace {

std::string_view WithoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

} // namespace

bool IsNewerIssue(std::string_view issue, std::string_view newest) {
    if (!IsAllDigits(issue) || !IsAllDigits(newest)) {
        return issue != newest;
    }
    const std::string_view a = WithoutLeadingZeros(issue);
    const std::string_view b = WithoutLeadingZeros(newest);
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

} // namespace zorlith
