#pragma once

#include "app/dialogs.h"
#include "app/external_links.h"
#include "base/clock.h"
#include "service/http_transport.h"
#include "support/drawd_test_support.h"
#include "support/fake_clock.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorlith::testing_support {

// Answers the tool's message boxes at once and remembers their texts.
class RecordingDialogs final : public Dialogs {
public:
    void inform(const QString& text) override { messages.push_back(text); }
    bool confirm(const QString& text) override {
        questions.push_back(text);
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList messages;
    QStringList questions;
    std::deque<bool> answers;
};

// Remembers the addresses that would have gone to the system's browser.
class RecordingLinks final : public ExternalLinks {
public:
    void open(const QUrl& address) override { opened.push_back(address); }
    std::vector<QUrl> opened;
};

// Types `text` key by key into `widget`. QTest maps only ASCII to keys (anything else fails an
// assertion inside QtTest); other characters arrive as an input method delivers them, as key
// events that carry the text.
inline void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Processes events until `done` holds or the time runs out; answers `done`.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return WaitFor(done, std::chrono::milliseconds(timeoutMs),
                   [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// The real local draw service on a port of its own choosing, with its own database, stopped at
// the end of the test. Its schedule is held: a draw comes only when the test asks for one.
class DrawService {
public:
    explicit DrawService(const QStringList& extraArgs = {}) {
        std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db",
                                      (dir_.path() / "draws.sqlite").string(), "--hold-draws"};
        for (const QString& arg : extraArgs) {
            args.push_back(arg.toStdString());
        }
        process_.emplace(std::move(args), dir_.path() / "drawd.log");
        port_ = process_->listeningPort(std::chrono::seconds(10));
        serving_ = port_ != 0 && WaitUntilServing(port_, std::chrono::seconds(10));
    }
    // A stop request, then a kill: an idle keep-alive connection of the embedded browser can
    // hold the service's orderly stop for seconds, and its database is thrown away anyway.
    ~DrawService() {
        process_->kill(SIGTERM);
        process_->waitExit(std::chrono::milliseconds(300));
    }
    DrawService(const DrawService&) = delete;
    DrawService& operator=(const DrawService&) = delete;

    // Whether it said its port and answers there.
    bool serving() const { return serving_; }
    std::string log() const { return process_->log(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Makes the next draw now and waits until the service answers with it.
    bool requestDraw() {
        const std::string before = newestIssue();
        process_->kill(SIGUSR1);
        return ProcessEventsUntil([&] {
            const std::string newest = newestIssue();
            return !newest.empty() && newest != before;
        });
    }
    bool running() { return process_->running(); }
    // What the latest-issue address answers now; "" when the service does not answer.
    std::string newestIssue() const {
        CurlTransport transport;
        return transport.getUrl(url() + "newphase");
    }

private:
    testing_support::TempDir dir_;
    int port_ = 0;
    bool serving_ = false;
    std::optional<DrawdProcess> process_;
};

} // namespace zorlith::testing_support
