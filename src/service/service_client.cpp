#include "service/service_client.h"

#include "base/number_text.h"
#include "protocol/draw_codec.h"
#include "protocol/self_test_json.h"

namespace zorlith {

bool ServiceClient::init(const std::string& url, int32_t appId) {
    ServiceEndpoint endpoint(transport_, clock_);
    endpoint.setTarget(url, appId);
    if (!endpoint.callWith(initReply_, "init", "", "", "", "", "", ReplyData::Protected)) {
        setLastError("初始化连接服务器失败！：" + initReply_.msg() + " 错误代码：" +
                     initReply_.errcode());
        return false;
    }
    parseAppConfig(initReply_, config_);
    accessToken_ = initReply_.getText("token");
    latestIssueUrl_ = config_.newphase;
    drawEndpoint_.setTarget(config_.drawurl, appId);
    return true;
}

void ServiceClient::parseAppConfig(const JsonValue& reply, AppConfig& target) {
    target.userurl = reply.getText("userurl");
    target.drawurl = reply.getText("drawurl");
    target.newphase = reply.getText("newphase");
    target.advert1 = reply.getText("advert1");
    target.advert2 = reply.getText("advert2");
    target.version = reply.getText("version");
    target.proupurl = reply.getText("proupurl");
    JsonValue links;
    if (!reply.copyMember("payurl", links)) {
        return;
    }
    std::vector<std::string> titles;
    std::vector<std::string> urls;
    std::vector<JsonType> types;
    links.enumerate(titles, urls, types);
    target.linkTitles = std::move(titles);
    target.linkUrls = std::move(urls);
}

DrawsReply ServiceClient::newestDraw(DrawUpdate& update) {
    if (!drawEndpoint_.callWith(dataReply_, "newestdraw", accessToken_, "", "", "", "",
                                ReplyData::Protected)) {
        return DrawsReply::Unanswered;
    }
    std::string fault;
    auto read = ReadNewestDraw(dataReply_.getText("data"), fault);
    if (!read) {
        setLastError(std::string(kDrawsFormatError) + "\r\n最新开奖：" + fault);
        return DrawsReply::Impossible;
    }
    update = std::move(*read);
    return DrawsReply::Taken;
}

bool ServiceClient::selectDraws(int32_t count, DrawHistory& draws) {
    if (!drawEndpoint_.callWith(dataReply_, "select_draw", accessToken_, IntToText(count), "", "",
                                "", ReplyData::Plain)) {
        setLastError("获取最新开奖数据失败!" + dataReply_.msg() + " 错误代码：" +
                     dataReply_.errcode());
        return false;
    }
    DrawTextFault fault;
    auto read = ReadDrawRows(dataReply_.getText("data"), fault);
    if (!read) {
        // The first line keeps the message every caller knows; the second names the row.
        setLastError(std::string(kDrawsFormatError) + "\r\n" +
                     (fault.line == 0 ? "" : "第 " + std::to_string(fault.line) + " 行：") +
                     fault.what);
        return false;
    }
    // A service that answers more rows than asked for gets no more room than it was given.
    if (count >= 0 && read->size() > static_cast<size_t>(count)) {
        read->resize(static_cast<size_t>(count));
    }
    draws = std::move(*read);
    return true;
}

std::string ServiceClient::serviceRoot() const {
    // The service answers its own state at its root, beside the draw address.
    const std::string& drawUrl = config_.drawurl;
    const size_t scheme = drawUrl.find("://");
    return drawUrl.substr(0, drawUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3));
}

bool ServiceClient::selfTest(std::string_view window, SelfTestReport& report) {
    const std::string url = serviceRoot() + "/selftest.json?window=" + std::string(window);
    std::string error;
    const auto read = ReadSelfTestJson(transport_.getUrl(url), error);
    if (!read) {
        setLastError("数据体检失败：" + error);
        return false;
    }
    report = *read;
    return true;
}

bool ServiceClient::sourceAgreement(SourceAgreement& agreement) {
    std::string error;
    auto counts = ReadSourceCounts(transport_.getUrl(serviceRoot() + "/status.json"), error);
    if (counts && counts->conflicts > 0) {
        auto listed =
            ReadDisagreements(transport_.getUrl(serviceRoot() + "/conflicts.json"), error);
        if (!listed) {
            counts.reset();
        } else {
            counts->disagreements = std::move(*listed);
        }
    }
    if (!counts) {
        setLastError("服务状态获取失败：" + error);
        return false;
    }
    agreement = std::move(*counts);
    return true;
}

std::string ServiceClient::latestIssue() {
    std::string text = transport_.getUrl(latestIssueUrl_);
    if (text.empty()) {
        setLastError("最新期号获取失败!");
    }
    return text;
}

} // namespace zorlith
