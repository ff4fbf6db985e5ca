#include "drawing/draw_making.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

namespace zorlith {
namespace {

bool IsCarOrder(const std::string& numbers) {
    if (numbers.size() != 29) {
        return false;
    }
    std::set<std::string> cars;
    for (size_t i = 0; i < 10; ++i) {
        const std::string car = numbers.substr(i * 3, 2);
        if (car < "01" || car > "10" || (i < 9 && numbers[i * 3 + 2] != ',')) {
            return false;
        }
        cars.insert(car);
    }
    return cars.size() == 10;
}

TEST(RandomCarOrder, IsAPermutationWithEveryCarEquallyLikelyFirst) {
    std::array<int, 11> champions{};
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        const std::string numbers = CarOrderText(RandomCarOrder());
        ASSERT_TRUE(IsCarOrder(numbers)) << numbers;
        ++champions[static_cast<size_t>(std::stoi(numbers.substr(0, 2)))];
    }
    // 2000 expected per car, standard deviation about 42: the bounds are beyond 9 sigma.
    for (int car = 1; car <= 10; ++car) {
        EXPECT_GT(champions[static_cast<size_t>(car)], 1600) << car;
        EXPECT_LT(champions[static_cast<size_t>(car)], 2400) << car;
    }
}

TEST(SecureAlphanumeric, UsesOnlyLettersAndDigitsAndDiffersEachTime) {
    const std::string first = SecureAlphanumeric(16);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char c) { return std::isalnum(c); }));
    EXPECT_NE(first, SecureAlphanumeric(16));
}

} // namespace
} // namespace zorlith
