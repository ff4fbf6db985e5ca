#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorlith {

// The clients' tokens with the Unix time of their last use, kept durably beside the draws, so
// that a restarted service (or another one sharing the store) still knows them. Every failure
// comes back as a value with a readable `error`.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // A save never moves a use back in time.
    virtual bool saveToken(const std::string& token, int64_t lastUse, std::string& error) = 0;
    // Nothing for a token the store does not hold (`error` left empty) and when the store
    // failed (`error` filled).
    virtual std::optional<int64_t> tokenLastUse(const std::string& token, std::string& error) = 0;
    // Forgets tokens last used before `cutoff`, and beyond the `keep` most recently used ones.
    virtual bool forgetTokens(int64_t cutoff, size_t keep, std::string& error) = 0;
};

} // namespace zorlith
