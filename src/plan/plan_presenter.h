#pragma once

#include "draws/draw_history.h"
#include "plan/plan_engine.h"

#include <functional>
#include <string>
#include <string_view>

namespace zorlith {

// Where the plan text is shown: the window's text box, the console, a test.
class PlanView {
public:
    virtual ~PlanView() = default;
    virtual void replacePlanText(const std::string& text) = 0;
    virtual void moveCaretToEnd() = 0;
    // Lets queued window events run; a console has none.
    virtual void pumpEvents() = 0;
};

// Writes the main plan into its view. It only reads the engine: whoever owns the engine feeds it.
class PlanPresenter {
public:
    explicit PlanPresenter(const PlanEngine& engine) : engine_(engine) {}

    void setup(PlanView& view, std::string planName);
    // The plan text with its statistics, then `liveLine` (the record of the live predictions
    // alone); then the view lets events run.
    void showPlan(std::string_view liveLine = {});

    const std::string& planName() const { return planName_; }

private:
    const PlanEngine& engine_;
    PlanView* view_ = nullptr;
    std::string planName_;
};

using RecordVisitor = std::function<void(const DrawRecord&)>;

// The steered part of the replay of start-up and rebuild: history[depth - 1] to history[1],
// oldest first, each with its own seed and the numbers of the next newer draw. The newest draw,
// history[0], is left to a live feed. `afterFeed` sees every record once it has been fed.
void ReplaySteered(PlanEngine& engine, const DrawHistory& history, size_t depth,
                   const RecordVisitor& afterFeed = {});

} // namespace zorlith
