/*
 * Builds an UpdateRequest from the updater's five arguments in order, and returns nullopt with a
 * message in `error` on a wrong count, an empty address or an executable name that is not a plain
 * file name.
 */
#include "update_request.h"

namespace zorlith {

std::optional<UpdateRequest> ParseUpdaterArguments(const std::vector<std::string>& args,
                                                   std::string& error) {
    if (args.size() != 5) {
        error = "参数个数应为 5（标题 当前版本 新版本 更新地址 程序文件名），实际为 " +
                std::to_string(args.size());
        return std::nullopt;
    }
    UpdateRequest request{args[0], args[1], args[2], args[3], args[4]};
    if (request.url.empty()) {
        error = "更新地址为空";
        return std::nullopt;
    }
    if (!IsPlainFileName(request.executableName)) {
        error = "程序文件名无效：" + request.executableName;
        return std::nullopt;
    }
    return request;
}

bool IsPlainFileName(const std::string& name) {
    // Refuses "." and ".." besides any '/', since each names a directory rather than a file beside
    // the updater.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace zorlith
