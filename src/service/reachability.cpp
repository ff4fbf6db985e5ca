#include "service/reachability.h"

namespace zorlith {

std::string ReachabilityTransport::post(const std::string& url, const std::string& body) {
    return record(inner_.post(url, body));
}

std::string ReachabilityTransport::getUrl(const std::string& url) {
    return record(inner_.getUrl(url));
}

std::string ReachabilityTransport::record(std::string reply) {
    if (!reply.empty()) {
        failingSince_.reset();
        return reply;
    }
    lastFailure_ = clock_.unixNow();
    if (!failingSince_) {
        failingSince_ = lastFailure_;
    }
    return reply;
}

} // namespace zorlith
