#include "plan/plan_presenter.h"

#include "plan/plan_text.h"

#include <algorithm>

namespace zorlith {

void PlanPresenter::setup(PlanView& view, std::string planName) {
    view_ = &view;
    planName_ = std::move(planName);
}

void PlanPresenter::showPlan(std::string_view liveLine) {
    if (view_ == nullptr) {
        return;
    }
    view_->replacePlanText(PlanTextWithStatistics(engine_, planName_, liveLine));
    view_->moveCaretToEnd();
    view_->pumpEvents();
}

void ReplaySteered(PlanEngine& engine, const DrawHistory& history, size_t depth,
                   const RecordVisitor& afterFeed) {
    depth = std::min(depth, history.size());
    for (size_t k = depth == 0 ? 0 : depth - 1; k >= 1; --k) {
        const DrawRecord& record = history[k];
        engine.feedDraw(record.issue, record.numbers, record.seed, history[k - 1].numbers);
        if (afterFeed) {
            afterFeed(record);
        }
    }
}

} // namespace zorlith
