#include "draws/self_test.h"

#include "base/figure_text.h"
#include "base/number_text.h"

#include <algorithm>
#include <bit>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <span>

namespace zorlith {

namespace {

namespace policies = boost::math::policies;
// Errors travel as values: a figure Boost cannot work out comes back as NaN or ±∞, never as an
// exception.
using QuietPolicy = policies::policy<policies::domain_error<policies::ignore_error>,
                                     policies::pole_error<policies::ignore_error>,
                                     policies::overflow_error<policies::ignore_error>,
                                     policies::evaluation_error<policies::ignore_error>>;

constexpr int kPlaces = static_cast<int>(kCarCount);
// The power the detectable rate is worked out for (four in five): the upper 0.2 normal quantile.
constexpr double kPowerQuantile = 0.841621;
constexpr double kFairRate = 0.1;

SelfTestResult NullResult(std::string name, std::optional<int> df = std::nullopt) {
    return {std::move(name), std::nullopt, df, 1.0, 1.0};
}

// Counts in `categories` equally likely classes against N ÷ categories each: Σ (count − e)² ÷ e
// with `df` degrees of freedom (categories − 1 for one place or one Lehmer digit; the car × place
// table, whose rows and columns each sum to N, has (10 − 1)² = 81).
template <typename Counts>
SelfTestResult ChiSquared(std::string name, int64_t draws, const Counts& counts, int categories,
                          int df) {
    if (draws == 0) {
        return NullResult(std::move(name), df);
    }
    const double expected = static_cast<double>(draws) / categories;
    double statistic = 0.0;
    for (const int64_t count : counts) {
        const double deviation = static_cast<double>(count) - expected;
        statistic += deviation * deviation / expected;
    }
    return {std::move(name), statistic, df, ChiSquaredUpperTail(statistic, df), 1.0};
}

SelfTestResult ZTest(std::string name, double z) {
    return {std::move(name), z, std::nullopt, NormalTwoSidedTail(z), 1.0};
}

// Wald–Wolfowitz over a sequence of two kinds with `first` of one kind and `changes` changes of
// kind from one draw to the next.
SelfTestResult RunsTest(std::string name, int64_t draws, int64_t first, int64_t changes) {
    const auto n = static_cast<double>(draws);
    const auto n1 = static_cast<double>(first);
    const double n2 = n - n1;
    const double twoN1N2 = 2.0 * n1 * n2;
    const double variance = twoN1N2 * (twoN1N2 - n) / (n * n * (n - 1.0));
    // One kind absent: there is no sequence to judge. Two draws of two kinds have no spread.
    if (first == 0 || first == draws || !(variance > 0.0)) {
        return NullResult(std::move(name));
    }
    const double runs = static_cast<double>(changes) + 1.0;
    const double mean = twoN1N2 / n + 1.0;
    return ZTest(std::move(name), (runs - mean) / std::sqrt(variance));
}

// Holm's step-down adjustment, in place: the p values ascending (ties in test order), the j-th
// multiplied by m − j + 1, capped at 1, never below the one before.
void AdjustHolm(std::vector<SelfTestResult>& tests) {
    std::vector<size_t> order(tests.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tests[a].pValue < tests[b].pValue; });
    const auto m = static_cast<double>(tests.size());
    double running = 0.0;
    for (size_t j = 0; j < order.size(); ++j) {
        SelfTestResult& test = tests[order[j]];
        running = std::max(running, std::min(1.0, (m - static_cast<double>(j)) * test.pValue));
        test.pAdjusted = running;
    }
}

std::string PlaceName(int place) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "冠军",   "亚军",   "第三名", "第四名", "第五名",
        "第六名", "第七名", "第八名", "第九名", "第十名"};
    return std::string(kNames.at(static_cast<size_t>(place - 1)));
}

// The place (1 to 10) a test's name ends with.
int PlaceOf(std::string_view name) {
    return ReadDigits<int>(name.substr(name.rfind('_') + 1)).value_or(0);
}

std::string Figure(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string_view SelfTestVerdictName(SelfTestVerdict verdict) {
    switch (verdict) {
    case SelfTestVerdict::TooFewDraws:
        return "样本太少";
    case SelfTestVerdict::Anomalous:
        return "异常";
    case SelfTestVerdict::NoAnomaly:
        return "未见异常";
    }
    return "";
}

void SelfTestTally::add(int64_t issue, const CarOrder& cars) {
    if (!issues_.empty() && issue <= issues_.back()) {
        issuesRising_ = false;
    }
    issues_.push_back(issue);

    uint32_t seen = 0; // the cars of the places before, one bit each
    for (size_t place = 0; place < kCarCount; ++place) {
        const uint8_t car = cars[place];
        ++placeCounts_[place][car - 1u];
        if (place + 1 < kCarCount) {
            // Later places holding a smaller car: the smaller cars not seen before.
            const uint32_t smaller = (1u << car) - 2u;
            const auto digit = static_cast<size_t>(car - 1 - std::popcount(seen & smaller));
            ++lehmerCounts_[place][digit];
            seen |= 1u << car;
        }
    }
    if (draws_ > 0) {
        bool repeated = true;
        for (size_t place = 0; place < kCarCount; ++place) {
            const uint8_t car = cars[place];
            const uint8_t before = previous_[place];
            repeats_[place] += car == before;
            repeated = repeated && car == before;
            parityChanges_[place] += (car ^ before) & 1;
            sizeChanges_[place] += (car > 5) != (before > 5);
        }
        repeatedDraws_ += repeated;
    }
    previous_ = cars;
    ++draws_;
}

SelfTestReport SelfTestTally::report() const {
    SelfTestReport report;
    report.draws = draws_;
    report.repeatedDraws = repeatedDraws_;
    if (!issuesRising_) {
        std::vector<int64_t> sorted = issues_;
        std::sort(sorted.begin(), sorted.end());
        report.duplicateIssues = static_cast<int64_t>(
            sorted.size() -
            static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin()));
    }

    std::vector<SelfTestResult>& tests = report.tests;
    tests.reserve(kSelfTestCount);
    for (int place = 1; place <= kPlaces; ++place) {
        tests.push_back(ChiSquared("place_uniform_" + std::to_string(place), draws_,
                                   placeCounts_[static_cast<size_t>(place - 1)], kPlaces,
                                   kPlaces - 1));
    }
    std::vector<int64_t> cells;
    for (const auto& counts : placeCounts_) {
        cells.insert(cells.end(), counts.begin(), counts.end());
    }
    tests.push_back(ChiSquared("car_place", draws_, cells, kPlaces, (kPlaces - 1) * (kPlaces - 1)));

    const double pairs = static_cast<double>(draws_ - 1);
    for (int place = 1; place <= kPlaces; ++place) {
        std::string name = "repeat_" + std::to_string(place);
        if (draws_ < 2) {
            tests.push_back(NullResult(std::move(name)));
            continue;
        }
        const auto repeats = static_cast<double>(repeats_[static_cast<size_t>(place - 1)]);
        tests.push_back(
            ZTest(std::move(name), (repeats - kFairRate * pairs) /
                                       std::sqrt(kFairRate * (1.0 - kFairRate) * pairs)));
    }

    for (int digit = 1; digit < kPlaces; ++digit) {
        const int values = kPlaces + 1 - digit;
        const auto& counts = lehmerCounts_[static_cast<size_t>(digit - 1)];
        tests.push_back(ChiSquared("lehmer_" + std::to_string(digit), draws_,
                                   std::span(counts.data(), static_cast<size_t>(values)), values,
                                   values - 1));
    }

    for (const bool parity : {true, false}) {
        for (int place = 1; place <= kPlaces; ++place) {
            const auto& counts = placeCounts_[static_cast<size_t>(place - 1)];
            int64_t first = 0; // 单 (odd) for parity, 大 (6–10) for size
            for (size_t car = 1; car <= kCarCount; ++car) {
                if (parity ? car % 2 == 1 : car >= 6) {
                    first += counts[car - 1];
                }
            }
            const auto& changes = parity ? parityChanges_ : sizeChanges_;
            tests.push_back(
                RunsTest((parity ? "runs_odd_even_" : "runs_big_small_") + std::to_string(place),
                         draws_, first, changes[static_cast<size_t>(place - 1)]));
        }
    }
    AdjustHolm(tests);

    report.minDetectableRate = SelfTestMinDetectableRate(draws_);
    if (draws_ < kSelfTestMinDraws) {
        report.verdict = SelfTestVerdict::TooFewDraws;
    } else if (report.duplicateIssues > 0 || report.repeatedDraws > 0 ||
               std::any_of(tests.begin(), tests.end(), [](const SelfTestResult& test) {
                   return test.pAdjusted < kSelfTestAlpha;
               })) {
        report.verdict = SelfTestVerdict::Anomalous;
    } else {
        report.verdict = SelfTestVerdict::NoAnomaly;
    }
    return report;
}

double ChiSquaredUpperTail(double statistic, int df) {
    return boost::math::gamma_q(df / 2.0, statistic / 2.0, QuietPolicy());
}

double NormalTwoSidedTail(double z) {
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

double SelfTestMinDetectableRate(int64_t draws) {
    const boost::math::normal_distribution<double, QuietPolicy> normal;
    const double z1 = boost::math::quantile(
        boost::math::complement(normal, kSelfTestAlpha / (2.0 * kSelfTestCount)));
    return kFairRate + (z1 + kPowerQuantile) *
                           std::sqrt(kFairRate * (1.0 - kFairRate) / static_cast<double>(draws));
}

std::string SelfTestMeaning(std::string_view name) {
    if (name == "car_place") {
        return "车号与名次的搭配不均：有的车号偏爱某些名次";
    }
    if (name.starts_with("lehmer_")) {
        return PlaceName(PlaceOf(name)) +
               "的号码比其后各名次的号码小的个数分布不均：十辆车的排序有偏，不像公平的洗牌";
    }
    const std::string place = PlaceName(PlaceOf(name));
    if (name.starts_with("place_uniform_")) {
        return place + "上十个号码出现的次数不均：有的号码在这个名次出得过多或过少";
    }
    if (name.starts_with("repeat_")) {
        return place + "的号码与上一期相同的次数过多或过少：这个名次前后期不独立";
    }
    if (name.starts_with("runs_odd_even_")) {
        return place + "的单双前后期不独立：交替得过于规律，或成串得过长";
    }
    return place + "的大小前后期不独立：交替得过于规律，或成串得过长";
}

std::vector<std::string> SelfTestFindings(const SelfTestReport& report) {
    std::vector<std::string> lines;
    const std::string draws = std::to_string(report.draws);
    switch (report.verdict) {
    case SelfTestVerdict::TooFewDraws:
        lines.push_back("样本太少：只有 " + draws + " 期开奖，至少需要 " +
                        std::to_string(kSelfTestMinDraws) + " 期才能判断开奖是否公平、完整");
        return lines;
    case SelfTestVerdict::NoAnomaly:
        lines.push_back(
            "未见异常：这些开奖与公平随机的开奖无可检测的差别；没有计划能胜过公平的开奖");
        break;
    case SelfTestVerdict::Anomalous:
        lines.push_back("异常：这些开奖不像来自公平、完整的开奖源；下面是发现的问题");
        if (report.duplicateIssues > 0) {
            lines.push_back("有 " + std::to_string(report.duplicateIssues) +
                            " 行的期号在前面已出现过：同一期被记录了不止一次");
        }
        if (report.repeatedDraws > 0) {
            lines.push_back(
                "有 " + std::to_string(report.repeatedDraws) +
                " 期开奖与上一期完全相同：公平的开奖几乎不可能如此，多半是同一结果被重复记录");
        }
        for (const SelfTestResult& test : report.tests) {
            if (test.pAdjusted < kSelfTestAlpha) {
                lines.push_back(SelfTestMeaning(test.name) + "（" + test.name +
                                "，校正后p=" + Figure("%.2g", test.pAdjusted) + "）");
            }
        }
        break;
    }
    lines.push_back("检测灵敏度：以这 " + draws + " 期开奖，某个名次上某个号码的出现率达到 " +
                    SharePercentText(report.minDetectableRate, 1) +
                    "（公平为 10%）时，本检测有八成把握发现；更小的偏差可能查不出");
    return lines;
}

} // namespace zorlith
