#include "routes/service_protocol.h"

#include "base/local_time.h"
#include "base/number_text.h"
#include "protocol/draw_codec.h"
#include "protocol/errcodes.h"
#include "protocol/protection.h"
#include "protocol/service_request.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace zorlith {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kDrawTag = "1";
constexpr size_t kKeyProbeBytes = ExchangeKeys::kStreamPrefix;

// Texts from the command line (the announced version, the update address) may hold bytes that
// are not UTF-8; they are replaced rather than failing the reply.
std::string Serialise(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Reply(std::string_view errcode, std::string_view msg, const Json& data) {
    Json reply;
    reply["errcode"] = errcode;
    reply["msg"] = msg;
    reply["data"] = data;
    return Serialise(reply);
}

bool IsDigits(std::string_view text, size_t maxLength) {
    return text.size() <= maxLength && IsAllDigits(text);
}

bool IsHex(std::string_view text) {
    for (const char c : text) {
        const bool digit =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit) {
            return false;
        }
    }
    return true;
}

std::optional<ServiceRequest> ReadRequest(std::string_view escaped) {
    const auto text = UrlUnescape(escaped);
    return text ? ReadRequestJson(*text) : std::nullopt;
}

DrawRecord RecordOf(const StoredDraw& draw) {
    return {std::string(kDrawTag), std::to_string(draw.issue),
            LocalDateTime::fromUnix(draw.drawnAt), CarOrderText(draw.cars), draw.seed};
}

} // namespace

ServiceAnswer Refusal(std::string_view errcode, std::string_view msg) {
    return {200, Reply(errcode, msg, ""), std::string(errcode) + " " + std::string(msg)};
}

ServiceProtocol::ServiceProtocol(const DrawBook& book, ExchangeKeys& keys, TokenBook& tokens,
                                 ServiceSettings settings)
    : book_(book), keys_(keys), tokens_(tokens), settings_(std::move(settings)) {
    if (settings_.proupUrl.empty()) {
        settings_.proupUrl = settings_.baseUrl + "/download/zorlith-pk10";
    }
}

std::string ServiceProtocol::newestIssueText() const {
    const auto newest = book_.newest();
    return newest ? std::to_string(newest->issue) : std::string();
}

ServiceAnswer ServiceProtocol::exchangeKey(const std::string& address,
                                           ExchangeKeys::TimePoint now) const {
    const std::string key = keys_.issueKey(address, now);
    return {200, Reply(errcode::kSuccess, "", SealExchangeKey(key)), {}};
}

std::string ServiceProtocol::initDocument(int64_t unixNow) const {
    const std::string& base = settings_.baseUrl;
    Json document;
    document["userurl"] = base + "/page";
    document["drawurl"] = base + "/";
    document["newphase"] = base + "/newphase";
    document["advert1"] = base + "/page";
    document["advert2"] = base + "/page";
    document["version"] = settings_.announceVersion;
    document["proupurl"] = settings_.proupUrl;
    Json links = Json::object();
    links["北京赛车"] = "https://zh.wikipedia.org/wiki/%E5%8C%97%E4%BA%AC%E8%B5%9B%E8%BD%A6";
    links["理性购彩"] = "https://zh.wikipedia.org/wiki/%E5%BD%A9%E7%A5%A8";
    links["概率常识"] = "https://zh.wikipedia.org/wiki/%E6%A6%82%E7%8E%87";
    document["payurl"] = links;
    document["token"] = tokens_.issue(unixNow);
    return Serialise(document);
}

ServiceAnswer ServiceProtocol::answer(const std::string& address, std::string_view body,
                                      ExchangeKeys::TimePoint now, int64_t unixNow) const {
    if (body.size() > kMaxBody) {
        return {413, "请求体超过 65536 字节", "413 请求体过大"};
    }
    if (body.starts_with(kKeyRequestPrefix)) {
        const std::string_view seconds = body.substr(kKeyRequestPrefix.size());
        const std::string_view digits = seconds.starts_with('-') ? seconds.substr(1) : seconds;
        if (!IsDigits(digits, 20)) {
            return Refusal(errcode::kBadRequest, "请求格式错误：GETRAND? 之后应为十进制秒数");
        }
        return exchangeKey(address, now);
    }
    if (!body.starts_with(kCallPrefix)) {
        return Refusal(errcode::kBadRequest, "请求格式错误：请求体应以 DATA= 开头");
    }
    const std::string_view payload = body.substr(kCallPrefix.size());
    if (payload.empty() || payload.size() % 2 != 0 || !IsHex(payload)) {
        return Refusal(errcode::kBadRequest, "请求格式错误：DATA= 之后应为偶数长度的十六进制文本");
    }
    // The key that sealed the call is found by what it makes of the call's first bytes.
    const std::string sealedStart = HexDecode(payload.substr(0, 2 * kKeyProbeBytes)).value_or("");
    std::optional<ServiceRequest> request;
    const auto outcome = keys_.useKey(address, now, sealedStart, [&](std::string_view key) {
        const auto opened = OpenPayload(payload, key);
        request = opened ? ReadRequest(*opened) : std::nullopt;
        return request.has_value();
    });
    if (outcome == ExchangeKeys::KeyOutcome::NoLiveKey) {
        return Refusal(errcode::kNoExchangeKey,
                       "没有可用的交换密钥：请先获取密钥（每个密钥只能用一次，60 秒后失效）");
    }
    if (outcome == ExchangeKeys::KeyOutcome::NoneOpened) {
        return Refusal(errcode::kBadRequest, "请求无法解开，或解开后不是有效的 JSON 请求");
    }
    const bool isInit = request->funname == kInitFunction;
    const bool isSelect = request->funname == kSelectDrawFunction;
    const bool isNewest = request->funname == kNewestDrawFunction;
    if (!isInit && !isSelect && !isNewest) {
        return Refusal(errcode::kUnknownFunction, "未知的函数名");
    }
    if (request->appid != std::to_string(kAppId)) {
        return Refusal(errcode::kWrongAppId, "应用编号错误");
    }
    if (isInit) {
        return {200,
                Reply(errcode::kSuccess, "成功", SealData(initDocument(unixNow), request->rand)),
                {}};
    }
    if (request->params.empty() || !tokens_.use(request->params[0], unixNow)) {
        return Refusal(errcode::kBadToken, "令牌缺失、无效或已过期，请重新初始化");
    }
    if (isNewest) {
        const auto newest = book_.newest();
        const auto next = book_.coming();
        if (!newest || !next) {
            // Only a service that follows a feed is ever without draws, until its first reply.
            return {503, "还没有任何开奖记录：结果源尚未给出可用的开奖", "503 还没有开奖记录"};
        }
        const DrawRecord coming{std::string(kDrawTag), std::to_string(next->issue),
                                LocalDateTime::fromUnix(next->at), "", 0};
        const Json inner = {{"data", NewestDrawText({RecordOf(*newest), coming})}};
        return {
            200, Reply(errcode::kSuccess, "成功", SealData(Serialise(inner), request->rand)), {}};
    }
    const auto count = request->params.size() < 2 || request->params[1].size() > 4
                           ? std::nullopt
                           : ReadDigits<int>(request->params[1]);
    if (!count || *count < 1 || *count > kMaxSelectCount) {
        return Refusal(errcode::kBadParameter, "参数错误：查询条数应为 1 到 1000 的十进制数");
    }
    DrawHistory rows;
    for (const StoredDraw& draw : book_.recent(static_cast<size_t>(*count))) {
        rows.push_back(RecordOf(draw));
    }
    return {200, Reply(errcode::kSuccess, "成功", Json{{"data", DrawRowsText(rows)}}), {}};
}

} // namespace zorlith
