#pragma once

#include <string>

// The figures the reports, the board and the console share, each written one way everywhere:
// a person comparing the console's table with the window's board or a report sees the same text.
namespace zorlith {

// A share of 1 as a percentage, with two decimals unless told: 0.41666 → "41.67%".
std::string SharePercentText(double share, int decimals = 2);

// A p-value with four decimals, "0.0102" (the board's narrow cells show three).
std::string PValueText(double p, int decimals = 4);

// An amount of money with two decimals, "-12.50".
std::string MoneyText(double amount);

} // namespace zorlith
