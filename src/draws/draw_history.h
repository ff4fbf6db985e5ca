#pragma once

#include "base/local_time.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// One draw as the client keeps it. It was checked where it entered (a service reply, a file),
// so its texts are canonical: the issue in plain decimal, the ten cars in place order as
// "03,10,…", each of 01 to 10 once; its time is read already (none from a plain file).
struct DrawRecord {
    std::string tag;
    std::string issue;
    std::optional<LocalDateTime> drawTime;
    std::string numbers;
    int32_t seed = 0;

    bool operator==(const DrawRecord&) const = default;
};

// The newest draw and the coming issue (only its tag, issue and drawTime are filled).
struct DrawUpdate {
    DrawRecord newest;
    DrawRecord coming;
};

// Past draws, newest at index 0.
using DrawHistory = std::deque<DrawRecord>;

void PrependDraw(DrawHistory& history, const DrawRecord& record);

// Whether `issue` comes after `newest`: decimal issue numbers compare by value, whatever their
// length; when either is not a plain decimal number, any other issue counts as newer.
bool IsNewerIssue(std::string_view issue, std::string_view newest);

} // namespace zorlith
