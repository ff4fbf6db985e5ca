/*
 * RecordingView stands in for both the live window and the plan window. Each call it receives is
 * appended to `events` as a string such as "status:text" or "row:issue|numbers", in call order.
 * Tests then check the whole sequence, or filter it with `only`. The plan text, the number of plan
 * writes and the last update offer are also kept in fields. `showDraws` records its work through
 * `addHistoryRow` and `showLatestDraw`, so a batch shows up as the same "row:" and "latest:"
 * events a direct call would make.
 */
#pragma once

#include "live/draw_timer.h"
#include "plan/plan_presenter.h"
#include "startup/startup_stages.h"

#include <functional>
#include <string>
#include <vector>

namespace zorlith::testing_support {

// Records what start-up and the draw timer show, as lines "what:text"; answers questions as
// the test says.
class RecordingView final : public LiveView, public PlanView {
public:
    // The reply every askYesNo gives; a test sets it before the code under test asks, and it stays
    // the same for every question.
    bool answer = false;
    std::vector<std::string> events;
    std::string planText;
    int planWrites = 0;
    // The last offer given to handOffToUpdater; it keeps its default value until a handoff
    // happens.
    UpdateOffer offer;

    void showStatus(const std::string& text) override { events.push_back("status:" + text); }
    void closeStatus() override { events.push_back("closeStatus"); }
    void showMessage(const std::string& text) override { events.push_back("message:" + text); }
    bool askYesNo(const std::string& text) override {
        events.push_back("ask:" + text);
        return answer;
    }
    void showLinks(const std::vector<std::string>& titles,
                   const std::vector<std::string>& urls) override {
        std::string line = "links:";
        for (size_t i = 0; i < titles.size(); ++i) {
            // Titles and urls are paired by index, and a title past the end of `urls` gets "?":
            // titles {A,B} with urls {x} record "links:A=x;B=?;". Extra urls are not recorded.
            line += titles[i] + "=" + (i < urls.size() ? urls[i] : "?") + ";";
        }
        events.push_back(line);
    }
    void showPage(const std::string& url) override { events.push_back("page:" + url); }
    void showLatestDraw(const std::string& issueLabel, const std::string& numbersLabel) override {
        events.push_back("latest:" + issueLabel + "|" + numbersLabel);
    }
    void addHistoryRow(const std::string& issue, const std::string& numbers) override {
        events.push_back("row:" + issue + "|" + numbers);
    }
    // As the window shows them: after a rebuild the whole list again, oldest first, else a row
    // for each draw; then the newest draw's labels.
    void showDraws(const DrawBatch& batch, const DrawHistory& newestFirst) override {
        if (batch.rebuilt) {
            events.push_back("clearRows");
            // Walking newestFirst in reverse adds the rows oldest first, after the "clearRows"
            // marker.
            for (auto record = newestFirst.rbegin(); record != newestFirst.rend(); ++record) {
                addHistoryRow(record->issue, record->numbers);
            }
        } else {
            for (const DrawRecord& draw : batch.fed) {
                addHistoryRow(draw.issue, draw.numbers);
            }
        }
        // front() is the newest draw, so callers must pass a history that is not empty.
        showLatestDraw(IssueLabel(newestFirst.front().issue), newestFirst.front().numbers);
    }
    void logRefusedDraw(const std::string& text) override { events.push_back("refused:" + text); }
    void showCountdownCaption(const std::string& text) override {
        events.push_back("caption:" + text);
    }
    void showCountdownValue(const std::string& text) override { events.push_back("value:" + text); }
    // Runs whatever a user would do while the window processes events.
    void pumpEvents() override {
        if (onPump) {
            onPump();
        }
    }
    // While empty, pumpEvents does nothing.
    std::function<void()> onPump;
    void handOffToUpdater(const UpdateOffer& update) override {
        offer = update;
        events.push_back("handoff");
    }

    void replacePlanText(const std::string& text) override {
        planText = text;
        // Counting writes lets a test tell a rewrite with unchanged text from no write at all.
        ++planWrites;
        events.push_back("plan");
    }
    void moveCaretToEnd() override {}

    // The recorded events that start with `prefix`.
    std::vector<std::string> only(const std::string& prefix) const {
        // Matching events keep their recorded order.
        std::vector<std::string> found;
        for (const std::string& event : events) {
            if (event.starts_with(prefix)) {
                found.push_back(event);
            }
        }
        return found;
    }
};

} // namespace zorlith::testing_support
