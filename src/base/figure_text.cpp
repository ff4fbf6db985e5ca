#include "base/figure_text.h"

#include "base/number_text.h"

namespace zorlith {

std::string SharePercentText(double share, int decimals) {
    return FixedNumberText(share * 100.0, decimals) + "%";
}

std::string PValueText(double p, int decimals) {
    return FixedNumberText(p, decimals);
}

std::string MoneyText(double amount) {
    return FixedNumberText(amount, 2);
}

} // namespace zorlith
