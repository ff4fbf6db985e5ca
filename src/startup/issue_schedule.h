#pragma once

#include "draws/draw_history.h"

#include <string>

namespace zorlith {

// The clock of the coming draw as start-up meets it: the first poll for the newest draw, and the
// pace learnt from the stored draws. The live loop's issue clock is one; start-up needs no more.
class IssueSchedule {
public:
    virtual ~IssueSchedule() = default;

    // True when a draw with a new issue number was adopted; `result` then holds it.
    virtual bool pollNewest(DrawUpdate& result) = 0;
    // Why the service's newest draw was last refused as impossible, once; then empty until the
    // next refusal.
    virtual std::string takeRefusal() = 0;
    // Learns the period and the longest pause between draws from the draws held, newest first.
    virtual void learnSchedule(const DrawHistory& newestFirst) = 0;
};

} // namespace zorlith
