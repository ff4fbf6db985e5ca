#include "http/http_routes.h"

namespace zorlith {

RouteReply Dispatch(const RouteTable& routes, std::string_view method, std::string_view target,
                    std::string_view address, std::string_view body) {
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    for (const Route& route : routes) {
        if (route.method == method && route.path == path) {
            return route.handler({address, query, body});
        }
    }
    RouteReply missing;
    missing.status = 404;
    missing.body = "没有这个地址";
    return missing;
}

} // namespace zorlith
