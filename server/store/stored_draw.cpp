#include "store/stored_draw.h"

namespace zorlith {

std::optional<StoredDraw> StoredDrawOfRow(int64_t issue, int64_t drawnAt, std::string_view numbers,
                                          int32_t seed, std::string& error) {
    std::string fault;
    const auto cars = ReadCarOrder(numbers, ",", CarDigits::Two, &fault);
    if (!cars) {
        error = "存储中第 " + std::to_string(issue) + " 期的记录已损坏：" + fault;
        return std::nullopt;
    }
    return StoredDraw{issue, drawnAt, *cars, seed};
}

} // namespace zorlith
