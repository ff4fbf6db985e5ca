#include "drawing/feed_fetcher.h"

#include <curl/curl.h>
#include <mutex>

namespace zorlith {

namespace {

// A feed that sends other addresses is followed this far, over http and https only.
constexpr long kMaxRedirects = 3;

struct Transfer {
    std::string body;
    bool tooBig = false;
    const std::atomic<bool>* interrupted = nullptr;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer.body.size() + bytes > CurlFeedFetcher::kMaxReply) {
        transfer.tooBig = true;
        return 0; // ends the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->interrupted->load() ? 1 : 0;
}

} // namespace

CurlFeedFetcher::CurlFeedFetcher() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
}

CurlFeedFetcher::~CurlFeedFetcher() {
    curl_easy_cleanup(static_cast<CURL*>(curl_));
}

FeedFetch CurlFeedFetcher::fetch(const std::string& url) {
    CURL* curl = static_cast<CURL*>(curl_);
    if (curl == nullptr) {
        return {"", "libcurl 无法初始化", "curl"};
    }
    Transfer transfer;
    transfer.interrupted = &interrupted_;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kTotalTime.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReply));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zorlith-drawd");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    if (transfer.tooBig || code == CURLE_FILESIZE_EXCEEDED) {
        return {"", "回复超过 1 MiB", "too-big"};
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return {"", "10 秒内没有完整的回复", "timeout"};
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return {"", "服务停止，请求中断", "interrupted"};
    }
    if (code != CURLE_OK) {
        return {"", std::string("请求失败：") + curl_easy_strerror(code),
                "curl-" + std::to_string(code)};
    }
    if (status < 200 || status > 299) {
        return {"", "HTTP " + std::to_string(status), "http-" + std::to_string(status)};
    }
    return {std::move(transfer.body), "", ""};
}

} // namespace zorlith
