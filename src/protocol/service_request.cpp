#include "protocol/service_request.h"

#include "base/number_text.h"
#include "protocol/bounded_json.h"

namespace zorlith {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kMaxRandDigits = 4;

// The rand of a request, 1 to kMaxRandDigits digits.
std::optional<int32_t> ReadRand(std::string_view text) {
    return text.size() <= kMaxRandDigits ? ReadDigits<int32_t>(text) : std::nullopt;
}

} // namespace

std::string KeyRequestBody(std::string_view secondsText) {
    return std::string(kKeyRequestPrefix) + std::string(secondsText);
}

std::string CallBody(std::string_view sealedPayload) {
    return std::string(kCallPrefix) + std::string(sealedPayload);
}

std::string RequestJson(const ServiceRequest& request) {
    Json document;
    document["rand"] = std::to_string(request.rand);
    document["funname"] = request.funname;
    document["appid"] = request.appid;
    document["param"] = Json::array();
    for (const std::string& param : request.params) {
        document["param"].push_back(param);
    }
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<ServiceRequest> ReadRequestJson(std::string_view text) {
    const std::optional<Json> document = ParseBoundedJson(text);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto rand = document->find("rand");
    const auto funname = document->find("funname");
    const auto appid = document->find("appid");
    const auto param = document->find("param");
    const auto end = document->end();
    if (rand == end || funname == end || appid == end || param == end || !rand->is_string() ||
        !funname->is_string() || !appid->is_string() || !param->is_array()) {
        return std::nullopt;
    }
    const auto& randText = rand->get_ref<const std::string&>();
    const auto randValue = ReadRand(randText);
    if (!randValue) {
        return std::nullopt;
    }
    ServiceRequest request;
    request.rand = *randValue;
    request.funname = funname->get<std::string>();
    request.appid = appid->get<std::string>();
    for (const auto& element : *param) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        request.params.push_back(element.get<std::string>());
    }
    return request;
}

} // namespace zorlith
