#pragma once

#include <string>

namespace zorlith {

// Which service makes the draws. A store of one service always grants it; a shared store grants
// it to one service at a time.
class DrawingLock {
public:
    virtual ~DrawingLock() = default;

    // True while this service is the one that makes the draws. A shared store is asked again on
    // every poll, so that a service whose claim lapsed stops drawing and a free claim is taken.
    virtual bool holdsDrawing(std::string& error) = 0;
    // True when other services may write the same draws, so memory is refreshed by polling.
    virtual bool shared() const = 0;
};

} // namespace zorlith
