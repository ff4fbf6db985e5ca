#include "cli/console_view.h"

#include "base/printable_text.h"
#include "plan/plan_text.h"
#include "startup/startup_stages.h"

#include <ostream>

namespace zorlith::cli {

void ConsoleView::showMessage(const std::string& text) {
    if (stopping_) {
        return; // an interrupted request is no failure to report
    }
    clearCountdown();
    err_ << PrintableText(ToConsoleLineEnds(text)) << '\n' << std::flush;
}

void ConsoleView::logRefusedDraw(const std::string& text) {
    clearCountdown();
    err_ << PrintableText(ToConsoleLineEnds(text + "\r\n已跳过这次答复，继续按时查询")) << '\n'
         << std::flush;
}

bool ConsoleView::askYesNo(const std::string& text) {
    clearCountdown();
    out_ << PrintableText(ToConsoleLineEnds(text)) << '\n' << std::flush;
    return false;
}

void ConsoleView::showLatestDraw(const std::string& issueLabel, const std::string& numbersLabel) {
    if (replaying_) {
        return;
    }
    clearCountdown();
    out_ << PrintableLine(issueLabel + numbersLabel) << '\n' << std::flush;
}

void ConsoleView::showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) {
    if (batch.rebuilt) {
        showLatestDraw(IssueLabel(newestFirst.front().issue), newestFirst.front().numbers);
        return;
    }
    for (const DrawRecord& draw : batch.fed) {
        showLatestDraw(IssueLabel(draw.issue), draw.numbers);
    }
}

void ConsoleView::replacePlanText(const std::string& text) {
    replaying_ = false;
    clearCountdown();
    out_ << PrintableText(ToConsoleLineEnds(text)) << std::flush;
}

void ConsoleView::showAlert(const Alert& alert) {
    std::string text = alert.text;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "；");
    }
    clearCountdown();
    out_ << PrintableLine("提醒：" + alert.title + "：" + text) << '\n' << std::flush;
}

void ConsoleView::showCountdownCaption(const std::string& text) {
    caption_ = text;
    drawCountdown();
}

void ConsoleView::showCountdownValue(const std::string& text) {
    countdown_ = text;
    drawCountdown();
}

void ConsoleView::finish() {
    clearCountdown();
}

void ConsoleView::clearCountdown() {
    if (countdownShown_) {
        out_ << "\r\033[K" << std::flush;
        countdownShown_ = false;
    }
}

void ConsoleView::drawCountdown() {
    if (!outIsTerminal_) {
        return;
    }
    out_ << "\r\033[K" << PrintableLine(caption_ + countdown_) << std::flush;
    countdownShown_ = true;
}

} // namespace zorlith::cli
