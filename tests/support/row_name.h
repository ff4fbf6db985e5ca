#pragma once

#include <string>

namespace zorlith::testing_support {

// The name generator of a parameterised suite whose rows carry a `name` that says what the row
// is: INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::Values(...), RowName).
inline constexpr auto RowName = [](const auto& info) { return std::string(info.param.name); };

} // namespace zorlith::testing_support
