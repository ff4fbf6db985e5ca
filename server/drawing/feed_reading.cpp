#include "drawing/feed_reading.h"

#include "base/local_time.h"
#include "protocol/bounded_json.h"

namespace zorlith {

namespace {

using Json = nlohmann::ordered_json;

// A member's text: a string as it stands, a whole JSON number in decimal; nothing for any other
// value or a missing member.
std::optional<std::string> TextOf(const Json& object, std::string_view name) {
    const auto member = object.find(name);
    if (member == object.end()) {
        return std::nullopt;
    }
    if (member->is_string()) {
        return member->get<std::string>();
    }
    if (member->is_number_unsigned()) {
        return std::to_string(member->get<uint64_t>());
    }
    if (member->is_number_integer()) {
        return std::to_string(member->get<int64_t>());
    }
    return std::nullopt;
}

// The first of the spellings a member has.
std::optional<std::string> TextOf(const Json& object, std::string_view name,
                                  std::string_view otherName) {
    auto text = TextOf(object, name);
    return text ? text : TextOf(object, otherName);
}

// Reads one draw's fields through the checks every draw passes.
void ReadDraw(const std::optional<std::string>& issue, const std::optional<std::string>& numbers,
              const std::optional<std::string>& time, FeedReading& reading) {
    std::string fault;
    const auto draw = CheckDraw(issue.value_or(""), time.value_or(""), numbers.value_or(""), fault,
                                CarDigits::OneOrTwo);
    if (draw) {
        reading.draws.push_back(*draw);
    } else {
        reading.refused.push_back(std::move(fault));
    }
}

// The coming issue (and its time) a reply names; an unreadable one names nothing.
void ReadComing(const std::optional<std::string>& issue, const std::optional<std::string>& time,
                FeedReading& reading) {
    const auto value = issue ? ReadIssue(*issue) : std::nullopt;
    if (!value) {
        return;
    }
    reading.comingIssue = value;
    reading.comingAt = time ? ReadLocalDateTime(*time) : std::nullopt;
}

void ReadExpect(const Json& document, FeedReading& reading) {
    const auto data = document.find("data");
    if (data == document.end() || !data->is_array()) {
        return;
    }
    const Json* namer = document.contains("next_expect") ? &document : nullptr;
    for (const Json& entry : *data) {
        if (!entry.is_object()) {
            reading.refused.push_back("“data”中有一项不是开奖记录对象");
            continue;
        }
        ReadDraw(TextOf(entry, "expect"), TextOf(entry, "opencode", "open_code"),
                 TextOf(entry, "opentime", "open_time"), reading);
        if (namer == nullptr && entry.contains("next_expect")) {
            namer = &entry;
        }
    }
    if (namer != nullptr) {
        ReadComing(TextOf(*namer, "next_expect"), TextOf(*namer, "next_time"), reading);
    }
}

// Where a predraw reply keeps its object: at the top, under result.data, or first in data.
const Json* PredrawObject(const Json& document) {
    if (document.contains("preDrawIssue")) {
        return &document;
    }
    if (const auto result = document.find("result");
        result != document.end() && result->is_object()) {
        if (const auto data = result->find("data"); data != result->end() && data->is_object()) {
            return &*data;
        }
    }
    if (const auto data = document.find("data");
        data != document.end() && data->is_array() && !data->empty() && data->front().is_object()) {
        return &data->front();
    }
    return nullptr;
}

void ReadPredraw(const Json& document, FeedReading& reading) {
    const Json* object = PredrawObject(document);
    if (object == nullptr) {
        return;
    }
    ReadDraw(TextOf(*object, "preDrawIssue"), TextOf(*object, "preDrawCode"),
             TextOf(*object, "preDrawTime"), reading);
    ReadComing(TextOf(*object, "drawIssue"), TextOf(*object, "drawTime"), reading);
}

} // namespace

std::string_view FeedFormatName(FeedFormat format) {
    return format == FeedFormat::Predraw ? "predraw" : "expect";
}

FeedReading ReadFeedReply(std::string_view text, FeedFormat format) {
    FeedReading reading;
    if (!JsonNestingWithin(text)) {
        reading.fault = "回复嵌套超过 " + std::to_string(kMaxJsonDepth) + " 层";
        return reading;
    }
    const auto document = ParseBoundedJson(text);
    if (!document) {
        reading.fault = "回复不是 JSON";
        return reading;
    }
    if (document->is_object()) {
        format == FeedFormat::Expect ? ReadExpect(*document, reading)
                                     : ReadPredraw(*document, reading);
    }
    if (reading.draws.empty()) {
        reading.fault = "回复中没有可用的开奖记录（格式 " + std::string(FeedFormatName(format)) +
                        "）" + (reading.refused.empty() ? "" : "：" + reading.refused.front());
    }
    return reading;
}

} // namespace zorlith
