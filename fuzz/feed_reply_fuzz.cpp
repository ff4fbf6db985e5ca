// Feeds arbitrary bytes to the reading of a results feed's reply, in both shapes (the first byte
// picks the shape). A reply is untrusted text from the network: reading it must never crash or
// hang, every draw it yields must be a true order of the ten cars with an issue and a real time,
// and a reply without such a draw must say why.
#include "base/local_time.h"
#include "drawing/feed_reading.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format =
        data[0] % 2 == 0 ? zorlith::FeedFormat::Expect : zorlith::FeedFormat::Predraw;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const zorlith::FeedReading reading = zorlith::ReadFeedReply(text, format);
    Check(reading.draws.empty() == !reading.fault.empty());
    for (const zorlith::Draw& draw : reading.draws) {
        Check(draw.issue > 0);
        Check(draw.time.has_value());
        std::array<bool, 11> seen{};
        for (const uint8_t car : draw.cars) {
            Check(car >= 1 && car <= 10 && !seen[car]);
            seen[car] = true;
        }
    }
    return 0;
}
