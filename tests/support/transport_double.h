#pragma once

// The one test double of the HttpTransport seam. It records every request, numbered from 1 in
// the order they are made, and answers each in this order: a request the fail rule picks fails;
// else the next scripted answer, while there is one; else the real transport it wraps, when it
// wraps one; else it fails. So it serves both the cases a real server cannot be made to produce
// on purpose (scripted answers, exact counts of exchanges) and a real service with chosen
// failures. Requests may come from several threads (the window's transport runs off the GUI
// thread).
#include "service/http_transport.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zorlith::testing_support {

class TransportDouble final : public HttpTransport {
public:
    struct Request {
        int number;
        bool isGet;
        std::string url;
        std::string body; // empty for a GET
    };
    // Computes an answer from the request; an empty answer is a failed exchange.
    using Answer = std::function<std::string(const Request&)>;
    using Rule = std::function<bool(const Request&)>;

    // Answers only from its script.
    TransportDouble() = default;
    // Hands what it does not script or fail to `real`.
    explicit TransportDouble(HttpTransport& real) : real_(&real) {}

    void queue(Answer answer) {
        const std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void queueText(std::string text) {
        queue([text = std::move(text)](const Request&) { return text; });
    }
    // Requests the rule picks fail from now on; an empty rule picks none.
    void setFailRule(Rule rule) {
        const std::lock_guard lock(mutex_);
        failRule_ = std::move(rule);
    }
    // Called with every request before it is answered, outside the lock.
    void setBeforeRequest(std::function<void(const Request&)> hook) {
        const std::lock_guard lock(mutex_);
        beforeRequest_ = std::move(hook);
    }
    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex_);
        return log_;
    }

    std::string post(const std::string& url, const std::string& body) override {
        return answer(false, url, body, [&] { return real_->post(url, body); });
    }
    std::string getUrl(const std::string& url) override {
        return answer(true, url, "", [&] { return real_->getUrl(url); });
    }

private:
    template <typename Call>
    std::string answer(bool isGet, const std::string& url, const std::string& body, Call call) {
        Request request;
        Rule rule;
        std::function<void(const Request&)> hook;
        Answer scripted;
        {
            const std::lock_guard lock(mutex_);
            request = Request{static_cast<int>(log_.size()) + 1, isGet, url, body};
            log_.push_back(request);
            rule = failRule_;
            hook = beforeRequest_;
        }
        if (hook) {
            hook(request);
        }
        if (rule && rule(request)) {
            return {};
        }
        {
            const std::lock_guard lock(mutex_);
            if (!answers_.empty()) {
                scripted = std::move(answers_.front());
                answers_.pop_front();
            }
        }
        if (scripted) {
            return scripted(request);
        }
        return real_ != nullptr ? call() : std::string();
    }

    HttpTransport* real_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Request> log_;
    std::deque<Answer> answers_;
    Rule failRule_;
    std::function<void(const Request&)> beforeRequest_;
};

} // namespace zorlith::testing_support
