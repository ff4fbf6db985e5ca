#pragma once

#include "drawing/draw_book.h"
#include "drawing/draw_source.h"

namespace zorlith {

// The service's own draws: a fresh store gets a simulated history, and every draw that falls
// due is made, those that fell due while the service was down included. A held schedule makes
// no draw by the clock, only one each time it is asked for the next.
class SimulatedDraws final : public DrawSource {
public:
    SimulatedDraws(DrawBook& book, bool held) : book_(book), held_(held) {}

    Round start(int64_t nowMs) override;
    Round drawDue(int64_t nowMs, bool nextRequested) override;
    std::optional<int64_t> expectedNextMs() const override;

private:
    Round roundAfter(int64_t stored, std::string error) const;

    DrawBook& book_;
    const bool held_;
};

} // namespace zorlith
