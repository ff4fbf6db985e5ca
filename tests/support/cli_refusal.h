#pragma once

#include "support/child_process.h"

#include <gtest/gtest.h>
#include <string_view>

namespace zorlith::testing_support {

// How the console refuses what it was asked: exit code 2, nothing on standard output, and one
// line on standard error that names `mentions`.
inline void ExpectOneLineRefusal(const ProcessResult& result, std::string_view mentions) {
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    ASSERT_TRUE(result.err.ends_with("\n")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(mentions), std::string::npos) << result.err;
}

} // namespace zorlith::testing_support
