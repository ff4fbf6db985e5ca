#pragma once

#include "draws/draw.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorlith {

// Bytes from the kernel's cryptographic generator.
void FillSecureRandom(void* buffer, size_t size);
// Uniform in [0, bound) from the cryptographic generator, without modulo bias.
uint32_t SecureUniform(uint32_t bound);
// `length` characters of [0-9A-Za-z].
std::string SecureAlphanumeric(size_t length);

// A uniform random order of the ten cars.
CarOrder RandomCarOrder();
// A random signed 32-bit seed that is never 0 (the engine skips draws fed with seed 0).
int32_t RandomNonZeroSeed();

} // namespace zorlith
