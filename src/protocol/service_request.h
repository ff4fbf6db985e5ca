#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The request side of the service protocol: the two POST bodies of a call and the request
// document inside the second one.
namespace zorlith {

inline constexpr std::string_view kKeyRequestPrefix = "DATA=GETRAND?";
inline constexpr std::string_view kCallPrefix = "DATA=";
inline constexpr int32_t kAppId = 112;

inline constexpr std::string_view kInitFunction = "init";
inline constexpr std::string_view kSelectDrawFunction = "select_draw";
inline constexpr std::string_view kNewestDrawFunction = "newestdraw";

// select_draw answers at most this many rows, so one reply stays far below a megabyte.
inline constexpr int32_t kMaxSelectCount = 1000;

// The request document: {"rand","funname","appid","param"}, every value a text.
struct ServiceRequest {
    int32_t rand = 0;
    std::string funname;
    std::string appid;
    std::vector<std::string> params;
};

// The first POST: the key exchange, stamped with the caller's seconds.
std::string KeyRequestBody(std::string_view secondsText);
// The second POST, around the sealed request.
std::string CallBody(std::string_view sealedPayload);

// The request document as the client sends it, members in protocol order.
std::string RequestJson(const ServiceRequest& request);
// The request when the text is a request document: rand a text of one to four digits, funname
// and appid texts, param an array of texts. Documents nested deeper than the JSON bound are
// refused unread.
std::optional<ServiceRequest> ReadRequestJson(std::string_view text);

} // namespace zorlith
