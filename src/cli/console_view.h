#pragma once

#include "alerts/alert_texts.h"
#include "live/draw_timer.h"
#include "plan/plan_presenter.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace zorlith::cli {

// The console face of start-up and the draw timer: message boxes become lines on standard
// error, the plan text (its statistics followed by the record of the live predictions alone) and
// each live draw and the followed plans' alerts go to standard output. The countdown is shown in
// place only on a terminal.
class ConsoleView final : public LiveView, public PlanView {
public:
    ConsoleView(std::ostream& out, std::ostream& err, bool outIsTerminal,
                const std::atomic<bool>& stopping)
        : out_(out), err_(err), outIsTerminal_(outIsTerminal), stopping_(stopping) {}

    void showStatus(const std::string&) override {}
    void closeStatus() override {}
    void showMessage(const std::string& text) override;
    // The console does not update itself: it shows the question and declines.
    bool askYesNo(const std::string& text) override;
    void showLinks(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void showPage(const std::string&) override {}
    void showLatestDraw(const std::string& issueLabel, const std::string& numbersLabel) override;
    void addHistoryRow(const std::string&, const std::string&) override {}
    void logRefusedDraw(const std::string& text) override;
    void showCountdownCaption(const std::string& text) override;
    void showCountdownValue(const std::string& text) override;
    void pumpEvents() override {}
    void handOffToUpdater(const UpdateOffer&) override {}
    // A line for each live draw taken (after a rebuild, for the newest).
    void showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) override;

    void replacePlanText(const std::string& text) override;
    void moveCaretToEnd() override {}

    // One line on standard output: "提醒：", the notification's title, "：" and its text, the
    // text's lines joined by "；".
    void showAlert(const Alert& alert);

    // Ends the countdown line before the program stops.
    void finish();

private:
    void clearCountdown();
    void drawCountdown();

    std::ostream& out_;
    std::ostream& err_;
    bool outIsTerminal_;
    const std::atomic<bool>& stopping_;
    // Before the first plan text: the replay is running and its draws are not shown.
    bool replaying_ = true;
    std::string caption_ = "开奖剩余时间： ";
    std::string countdown_;
    bool countdownShown_ = false;
};

} // namespace zorlith::cli
