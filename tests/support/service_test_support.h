#pragma once

#include "base/clock.h"
#include "protocol/protection.h"
#include "service/http_transport.h"
#include "support/fake_clock.h"
#include "support/transport_double.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zorlith::testing_support {

// The key-exchange reply that hands out `key`.
inline std::string KeyReply(const std::string& key) {
    return R"({"errcode":"0","msg":"","data":")" + SealExchangeKey(key) + R"("})";
}

// The request JSON of a call body sealed with `key`; "" when it does not open.
inline std::string OpenedRequest(const std::string& body, const std::string& key) {
    if (!body.starts_with("DATA=")) {
        return "";
    }
    const auto escaped = OpenPayload(std::string_view(body).substr(5), key);
    const auto text = escaped ? UrlUnescape(*escaped) : std::nullopt;
    return text ? *text : "";
}

} // namespace zorlith::testing_support
