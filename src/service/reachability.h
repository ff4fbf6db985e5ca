#pragma once

#include "base/clock.h"
#include "service/http_transport.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorlith {

// Counts the failed exchanges of the transport it wraps; an empty reply is the only failure.
class ReachabilityTransport final : public HttpTransport {
public:
    ReachabilityTransport(HttpTransport& inner, const Clock& clock)
        : inner_(inner), clock_(clock) {}

    std::string post(const std::string& url, const std::string& body) override;
    std::string getUrl(const std::string& url) override;

    // When the failures in a row began; nothing while the last exchange succeeded.
    std::optional<int64_t> failingSince() const { return failingSince_; }
    int64_t lastFailure() const { return lastFailure_; }

private:
    std::string record(std::string reply);

    HttpTransport& inner_;
    const Clock& clock_;
    std::optional<int64_t> failingSince_;
    int64_t lastFailure_ = 0;
};

} // namespace zorlith
