#pragma once

#include "store/stored_draw.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorlith {

// What a write of draws came to. `IssueTaken` means a draw of one of the issues is already
// stored (another instance drew it first): nothing was written, and the caller re-reads the
// store instead of drawing the issue again.
enum class AppendOutcome { Committed, IssueTaken, Failed };

// A publication of a results feed that disagrees with another one of the same issue (another
// feed's, the same feed's earlier one, or the stored draw). Kept once per issue, feed and numbers.
struct FeedConflict {
    int64_t issue = 0;
    std::string source; // the feed's address as shown, without secrets
    CarOrder cars{};
    int64_t seenAt = 0; // Unix seconds of the first sighting
    // The numbers stored for the issue, when it is stored (read back, never written).
    std::optional<CarOrder> stored;

    bool operator==(const FeedConflict&) const = default;
};

// The draws and the feeds' disagreements, kept durably. Both kinds of store keep the same
// schema: draws keyed by a unique issue, disagreements in the order they were first seen, and a
// schema_version table naming the migrations applied at opening. Every failure comes back as a
// value with a readable `error`.
class DrawStore {
public:
    virtual ~DrawStore() = default;

    virtual std::optional<int64_t> count(std::string& error) = 0;
    // The newest `limit` draws, newest first.
    virtual std::optional<std::vector<StoredDraw>> newest(size_t limit, std::string& error) = 0;
    // Appends the draws in one transaction: all of them are durable, or none.
    virtual AppendOutcome append(const std::vector<StoredDraw>& draws, std::string& error) = 0;

    // Keeps a disagreement unless one of the same issue, source and numbers is kept already: true
    // when it is new, false when it was kept before, nothing when the store failed.
    virtual std::optional<bool> keepConflict(const FeedConflict& conflict, std::string& error) = 0;
    // The newest `limit` disagreements, newest first, each with the draw stored for its issue.
    virtual std::optional<std::vector<FeedConflict>> conflicts(size_t limit,
                                                               std::string& error) = 0;
    virtual std::optional<int64_t> conflictCount(std::string& error) = 0;

    // The highest migration applied.
    virtual std::optional<int> schemaVersion(std::string& error) = 0;

    // Writes a consistent copy of the whole store, as its writes so far left it, to `target`,
    // which names the complete copy or is left as it was; false with `error` filled when it
    // cannot. A shared store is copied with its own server's tools, so it refuses.
    virtual bool backupTo(const std::string& target, std::string& error) = 0;
};

} // namespace zorlith
