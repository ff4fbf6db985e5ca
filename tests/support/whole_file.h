#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zorlith::testing_support {

// Every byte of the file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace zorlith::testing_support
