#pragma once

#include "drawing/game_schedule.h"
#include "draws/draw.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorlith {

// The two shapes of results feed the service follows.
//   expect:  {"data":[{"expect":"…","opencode":"03,10,…","opentime":"YYYY-MM-DD HH:MM:SS"}, …]},
//            also spelt "open_code"/"open_time"; "next_expect"/"next_time" beside a draw or at
//            the top name the coming issue.
//   predraw: an object at the top, under "result"."data", or first in "data", with
//            "preDrawIssue", "preDrawCode", "preDrawTime", and "drawIssue"/"drawTime" for the
//            coming issue.
// Numbers are written "3" or "03"; issues are decimal text or JSON numbers.
enum class FeedFormat { Expect, Predraw };

std::string_view FeedFormatName(FeedFormat format);

// A reply read: its draws, each checked where it enters, and what it says of the coming issue.
struct FeedReading {
    // Non-empty when the reply as a whole is of no use (not JSON, nested too deep, no draw that
    // passes the checks): why.
    std::string fault;
    std::vector<Draw> draws;
    // Why each draw that failed its checks was refused.
    std::vector<std::string> refused;
    // The coming issue when the feed names it, with its time when it names that too.
    std::optional<int64_t> comingIssue;
    std::optional<int64_t> comingAt;
};

FeedReading ReadFeedReply(std::string_view text, FeedFormat format);

} // namespace zorlith
