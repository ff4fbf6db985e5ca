#pragma once

#include <string_view>

// The errcode of every reply, always a JSON string. The service chooses the msg texts.
namespace zorlith::errcode {

inline constexpr std::string_view kSuccess = "0";
inline constexpr std::string_view kUnknownFunction = "1001";
inline constexpr std::string_view kWrongAppId = "1002";
inline constexpr std::string_view kBadToken = "1003";
inline constexpr std::string_view kBadRequest = "1004";
inline constexpr std::string_view kNoExchangeKey = "1005";
inline constexpr std::string_view kBadParameter = "1006";

} // namespace zorlith::errcode
