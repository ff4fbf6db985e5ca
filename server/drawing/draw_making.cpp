/*
 * Builds randomness on the kernel's getrandom: uniform integers, alphanumeric texts, shuffled car
 * orders and non-zero seeds. Rejection sampling keeps each result unbiased. When getrandom fails
 * for a reason other than an interrupt, the process aborts.
 */
#include "drawing/draw_making.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace zorlith {

void FillSecureRandom(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may return fewer bytes than asked for, so the loop advances by the count it
        // got.
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Without a cryptographic source the service must not invent keys or draws.
            std::perror("zorlith-drawd: getrandom");
            std::abort();
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
}

uint32_t SecureUniform(uint32_t bound) {
    // For a bound of 10, UINT32_MAX % 10 is 5, so the limit is 4294967290; the six values from
    // there up are redrawn, which leaves each remainder equally likely.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        uint32_t value = 0;
        FillSecureRandom(&value, sizeof value);
        if (value < limit) {
            return value % bound;
        }
    }
}

std::string SecureAlphanumeric(size_t length) {
    static constexpr std::string_view kAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string text;
    text.reserve(length);
    std::array<unsigned char, 64> pool{};
    while (text.size() < length) {
        FillSecureRandom(pool.data(), pool.size());
        for (const unsigned char byte : pool) {
            // 248 = 4 × 62: bytes at or above it would favour the first characters.
            if (byte < 248 && text.size() < length) {
                // The alphabet has 62 characters.
                text += kAlphabet[byte % kAlphabet.size()];
            }
        }
    }
    return text;
}

CarOrder RandomCarOrder() {
    CarOrder cars{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A Fisher–Yates shuffle: each position from 9 down to 1 swaps with a uniform index in [0, i].
    for (uint32_t i = 9; i > 0; --i) {
        std::swap(cars[i], cars[SecureUniform(i + 1)]);
    }
    return cars;
}

int32_t RandomNonZeroSeed() {
    for (;;) {
        int32_t seed = 0;
        FillSecureRandom(&seed, sizeof seed);
        if (seed != 0) {
            return seed;
        }
    }
}

} // namespace zorlith
