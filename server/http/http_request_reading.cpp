#include "http/http_request_reading.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

namespace zorlith {

namespace http = boost::beast::http;
namespace net = boost::asio;

void StartRequestParser(std::optional<RequestParser>& parser) {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(HttpLimits::kMaxHead));
    parser->body_limit(HttpLimits::kMaxBody);
}

ReadVerdict JudgeRead(const boost::system::error_code& error, const RequestParser& parser,
                      size_t taken) {
    using Kind = ReadVerdict::Kind;
    if (error == boost::beast::error::timeout) {
        return {Kind::Cut, 0, "请求未在 10 秒内读完"};
    }
    if (error == http::error::body_limit || taken > HttpLimits::kMaxRequestBytes ||
        (error == http::error::buffer_overflow && parser.is_header_done())) {
        return {Kind::Refuse, 413, "请求体超过 65536 字节（分块行、分块扩展与尾部一并计入）"};
    }
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        return {Kind::Refuse, 431, "请求头超过 65536 字节"};
    }
    if (error == http::error::end_of_stream || error == net::error::operation_aborted ||
        error == net::error::connection_reset || error == net::error::eof) {
        return {Kind::Drop, 0, ""};
    }
    if (error) {
        return {Kind::Refuse, 400, "请求不完整或无法解析"};
    }
    return {};
}

} // namespace zorlith
