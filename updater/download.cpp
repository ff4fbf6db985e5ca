/*
 * Runs one libcurl transfer per call, with the body streamed either into a file descriptor or into
 * a string, and turns any failure into a message for the user. DownloadToFile and DownloadToText
 * each fill a Transfer on their stack and hand it to Download. Download sets up an easy handle and
 * passes that same Transfer to both callbacks: WriteBody counts and stores the bytes, and
 * ReportProgress forwards progress and checks the cancel flag. After curl_easy_perform returns,
 * Download reads the flags the callbacks left in the Transfer to pick the message, so the size and
 * write checks come before curl's own result code.
 */
#include "download.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace zorlith {

namespace {

// State shared by one Download call and its two callbacks; it lives on the caller's stack for the
// whole perform, so the pointer curl holds to it stays valid.
struct Transfer {
    // The body goes to the file `fd`, or to `text` when that is set.
    int fd;
    std::string* text;
    // Checked by WriteBody against the running total as well as given to curl, since a server need
    // not announce a length before sending more.
    int64_t maxBytes;
    int64_t received = 0;
    // Set by WriteBody so Download can report the size limit, since curl itself only sees a failed
    // write callback.
    bool tooLarge = false;
    // The errno of a failed write, or ENOSPC when write stored nothing; nonzero means the failure
    // was local, not the network's.
    int writeError = 0;
    // Never null: DownloadToText points it at an empty function.
    const DownloadProgress* progress;
    const std::atomic<bool>* cancel;
};

// Returning anything but `length` makes curl abort the transfer, and the flags set here tell
// Download why. Example: with maxBytes 100 and 90 received, a 20-byte chunk is refused whole and
// nothing of it is stored.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // The check comes before any byte is stored, so neither the file nor the string ever grows
    // past maxBytes.
    if (transfer.received + static_cast<int64_t>(length) > transfer.maxBytes) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (transfer.text != nullptr) {
        transfer.text->append(data, length);
        transfer.received += static_cast<int64_t>(length);
        return length;
    }
    size_t written = 0;
    // write may store fewer bytes than asked, so the loop continues from where it stopped, and it
    // retries a write interrupted by a signal.
    while (written < length) {
        const ssize_t step = ::write(transfer.fd, data + written, length - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            // A write that stores nothing would repeat forever, so it is treated as a full disk.
            transfer.writeError = step < 0 ? errno : ENOSPC;
            return CURL_WRITEFUNC_ERROR;
        }
        written += static_cast<size_t>(step);
    }
    transfer.received += static_cast<int64_t>(length);
    return length;
}

// A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK, which Download reports as a
// cancelled download. libcurl calls this callback regularly even while no data arrives, so a
// cancel is seen on a stalled connection too.
int ReportProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancel != nullptr && transfer.cancel->load()) {
        return 1;
    }
    if (*transfer.progress) {
        (*transfer.progress)(static_cast<int64_t>(received), static_cast<int64_t>(expected));
    }
    return 0;
}

const char* FailureText(CURLcode result) {
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "更新地址不是 http 或 https 地址";
    case CURLE_URL_MALFORMAT:
        return "更新地址无效";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "找不到更新服务器";
    case CURLE_COULDNT_CONNECT:
        return "无法连接更新服务器";
    case CURLE_OPERATION_TIMEDOUT:
        return "连接更新服务器超时";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
        return "下载中途断开";
    case CURLE_TOO_MANY_REDIRECTS:
        return "更新地址转向次数过多";
    default:
        return "网络错误";
    }
}

// Whole megabytes, rounded down: the default limit of 512 MiB reads as 512 MB, and below one
// megabyte the exact byte count is shown.
std::string SizeText(int64_t bytes) {
    constexpr int64_t kMegabyte = 1024 * 1024;
    return bytes >= kMegabyte ? std::to_string(bytes / kMegabyte) + " MB"
                              : std::to_string(bytes) + " 字节";
}

std::optional<std::string> Download(Transfer& transfer, const std::string& url,
                                    const DownloadLimits& limits) {
    // curl_global_init must run before the first handle is made and is not thread-safe; call_once
    // runs it exactly once even when downloads start on several threads.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!curl) {
        return std::string("无法初始化网络下载");
    }
    char curlError[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // The limit applies to the first request and to every redirect, so a redirect cannot lead to a
    // file or any other non-web scheme.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // An HTTP status of 400 or above then fails the transfer instead of storing the server's error
    // page as the body.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for its timeouts, since downloads run on a worker thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK) {
        return std::nullopt;
    }
    // The local causes are tested first: a refused write also ends the perform with a curl error
    // code that would otherwise be reported as a network error.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        return "下载的文件超过 " + SizeText(limits.maxBytes) + " 的上限";
    }
    if (transfer.writeError != 0) {
        return "无法写入下载的文件：" + std::string(std::strerror(transfer.writeError));
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        return std::string("下载已取消");
    }
    long status = 0;
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        return "服务器拒绝了下载（HTTP " + std::to_string(status) + "）";
    }
    // curl's detailed message when it left one in the buffer, otherwise the generic text for the
    // code.
    const std::string detail = curlError[0] != '\0' ? curlError : curl_easy_strerror(result);
    return std::string(FailureText(result)) + "（" + detail + "）";
}

} // namespace

std::optional<std::string> DownloadToFile(int fd, const std::string& url,
                                          const DownloadLimits& limits,
                                          const DownloadProgress& progress,
                                          const std::atomic<bool>* cancel) {
    // The same maxBytes is given to WriteBody and to curl, so both enforce one limit.
    Transfer transfer{fd, nullptr, limits.maxBytes, 0, false, 0, &progress, cancel};
    return Download(transfer, url, limits);
}

std::optional<std::string> DownloadToText(const std::string& url, const DownloadLimits& limits,
                                          std::string& body, const std::atomic<bool>* cancel) {
    // Cleared first so that only this download's bytes end up in `body`; after a failure it may
    // hold part of a body.
    body.clear();
    // An empty function: ReportProgress tests it before calling it and still checks the cancel
    // flag.
    const DownloadProgress noProgress;
    Transfer transfer{-1, &body, limits.maxBytes, 0, false, 0, &noProgress, cancel};
    return Download(transfer, url, limits);
}

} // namespace zorlith
