/*
 * Reads a player's plan definition, a recognised plan name followed by tokens separated by single
 * spaces, into a PlanDefinition, refusing at the first problem with a message that starts with
 * kDefinitionErrorPrefix. PlaceMemory keeps a ring of the numbers seen at one place, their counts
 * within a trailing window and the draw each number was last seen at. PlayerPlan feeds each draw's
 * number at its plan's place into that memory, opens its gate only after a run of draws sharing
 * one attribute, and turns the selector into a prediction text: an attribute, or a sorted set of
 * two-digit numbers.
 */
#include "plan/plan_definition.h"

#include "base/number_text.h"
#include "predict/attribute_predictors.h"
#include "predict/number_set_predictors.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace zorlith {
namespace {

bool IsAttributeOfOnePlace(PlanKind kind) {
    return kind == PlanKind::PlaceOddEven || kind == PlanKind::PlaceBigSmall;
}

bool IsSum(PlanKind kind) {
    return kind == PlanKind::SumOddEven || kind == PlanKind::SumBigSmall;
}

bool ReadsOddEven(PlanKind kind) {
    return kind == PlanKind::PlaceOddEven || kind == PlanKind::SumOddEven;
}

// The size of a number set as its predictor clamps it.
int32_t SetSize(const RecognisedPlan& plan) {
    return ClampSetSize(plan.count);
}

std::string Quoted(std::string_view token) {
    return "“" + std::string(token) + "”";
}

std::string Refusal(std::string_view what) {
    return std::string(kDefinitionErrorPrefix) + std::string(what);
}

std::string SetText(std::vector<int32_t> numbers) {
    std::ranges::sort(numbers);
    std::string text;
    for (const int32_t n : numbers) {
        if (!text.empty()) {
            text += ' ';
        }
        text += TwoDigitText(n);
    }
    return text;
}

std::string ExtraBlank(std::string_view text) {
    return Refusal(Quoted(text) + "中有多余的空格：名称和各部分之间只用一个空格");
}

// The kinds of token, each allowed once.
enum class TokenKind { Selector, Chase, Dragon };

class DefinitionReader {
public:
    explicit DefinitionReader(PlanDefinition& definition) : definition_(definition) {}

    // The refusal, or "" when the token is taken.
    std::string take(std::string_view token) {
        // The offsets are byte counts, 3 for one of these characters in UTF-8 and 6 for two, so
        // size > 6 demands at least one byte between 追 and 期 and the substring keeps just that
        // middle.
        if (token.starts_with("追") && token.ends_with("期") && token.size() > 6) {
            return takeNumber(token, TokenKind::Chase, token.substr(3, token.size() - 6),
                              kChaseIssuesMin, kChaseIssuesMax);
        }
        if (token.starts_with("龙")) {
            return takeNumber(token, TokenKind::Dragon, token.substr(3), kDragonMin, kDragonMax);
        }
        // 热 and 冷 share the Selector kind and differ only in the selector they set, so only one of
        // them may be given.
        if (token.starts_with("热") || token.starts_with("冷")) {
            return takeNumber(token, TokenKind::Selector, token.substr(3), kSelectorWindowMin,
                              kSelectorWindowMax);
        }
        if (token.starts_with("固定")) {
            return takeFixed(token, token.substr(6));
        }
        // Any other token, such as 追5 without 期, falls to the refusal below.
        if (token == "随机" || token == "上期" || token == "反上期" || token == "遗漏") {
            return takeSelector(token);
        }
        return Refusal("不认识的" + Quoted(token));
    }

private:
    // Marks the kind as given; the refusal when it was given before.
    std::string claim(std::string_view token, TokenKind kind) {
        const auto index = static_cast<size_t>(kind);
        // Tokens are never empty, since ReadPlanDefinition refuses an empty one before it gets
        // here, so an empty slot means the kind is not given yet.
        if (!given_[index].empty()) {
            return Refusal(Quoted(token) + "与" + Quoted(given_[index]) +
                           "重复：选法、追期、龙各只能给一个");
        }
        given_[index] = token;
        return {};
    }

    std::string notTaken(std::string_view token) const {
        return Refusal(Quoted(token) + "不适用于计划" + Quoted(definition_.name));
    }

    std::string takeNumber(std::string_view token, TokenKind kind, std::string_view digits,
                           int32_t min, int32_t max) {
        const auto value = ReadDigits<int32_t>(digits);
        if (!value) {
            return Refusal("不认识的" + Quoted(token));
        }
        // The order of checks decides the message: unreadable digits first, then a repeat of the
        // kind, then a kind the plan cannot take, then the range.
        if (std::string error = claim(token, kind); !error.empty()) {
            return error;
        }
        const PlanKind plan = definition_.plan.kind;
        // 龙K reads the attribute of one place, so it needs an odd-even or big-small plan whose
        // place is 1 to 10.
        if (kind == TokenKind::Dragon && !takesAttributeReading(plan)) {
            return notTaken(token);
        }
        // 热N and 冷N also rank the numbers of a number-set plan.
        if (kind == TokenKind::Selector && !takesAttributeReading(plan) &&
            plan != PlanKind::PlaceNumberSet) {
            return notTaken(token);
        }
        if (*value < min || *value > max) {
            return Refusal(Quoted(token) + "的数字超出范围：应为 " + std::to_string(min) + " 到 " +
                           std::to_string(max));
        }
        if (kind == TokenKind::Chase) {
            definition_.chaseIssues = *value;
        } else if (kind == TokenKind::Dragon) {
            definition_.dragon = *value;
        } else {
            definition_.selector.kind =
                token.starts_with("热") ? SelectorKind::Hot : SelectorKind::Cold;
            definition_.selector.window = *value;
        }
        return {};
    }

    std::string takeSelector(std::string_view token) {
        if (std::string error = claim(token, TokenKind::Selector); !error.empty()) {
            return error;
        }
        const PlanKind plan = definition_.plan.kind;
        // 随机 suits every plan.
        if (token == "随机") {
            definition_.selector.kind = SelectorKind::Random;
            return {};
        }
        const bool attribute = takesAttributeReading(plan);
        const bool numberSet = plan == PlanKind::PlaceNumberSet;
        if (token == "上期" && (attribute || numberSet)) {
            definition_.selector.kind = SelectorKind::Previous;
            return {};
        }
        if (token == "反上期" && attribute) {
            definition_.selector.kind = SelectorKind::OppositePrevious;
            return {};
        }
        if (token == "遗漏" && numberSet) {
            definition_.selector.kind = SelectorKind::Absent;
            return {};
        }
        return notTaken(token);
    }

    std::string takeFixed(std::string_view token, std::string_view value) {
        if (std::string error = claim(token, TokenKind::Selector); !error.empty()) {
            return error;
        }
        const PlanKind plan = definition_.plan.kind;
        // Set before the value is checked; any refusal fails the whole reading, so the half-filled
        // definition is never returned.
        definition_.selector.kind = SelectorKind::Fixed;
        // A sum plan takes a fixed attribute without its subject being checked as a place.
        if (IsAttributeOfOnePlace(plan) || IsSum(plan)) {
            const bool oddEven = ReadsOddEven(plan);
            if (oddEven ? value != "单" && value != "双" : value != "大" && value != "小") {
                return Refusal(Quoted(token) + "中有不认识的值" + Quoted(value) + "：应为" +
                               (oddEven ? "单或双" : "大或小"));
            }
            definition_.selector.fixed = value;
            return {};
        }
        if (plan != PlanKind::PlaceNumberSet) {
            return notTaken(token);
        }
        std::vector<int32_t> numbers;
        // Indexed by the number itself, 1 to 10; slot 0 stays unused.
        std::array<bool, 11> taken{};
        size_t at = 0;
        // The <= makes the text after the last comma a piece too: 3,07,1 gives the pieces 3, 07
        // and 1, and a piece longer than two characters such as 007 is refused.
        while (at <= value.size()) {
            const size_t comma = std::min(value.find(',', at), value.size());
            const std::string_view piece = value.substr(at, comma - at);
            const auto number = piece.size() <= 2 ? ReadDigits<int32_t>(piece) : std::nullopt;
            if (!number || *number < 1 || *number > 10) {
                return Refusal(Quoted(token) + "中有不认识的值" + Quoted(piece) +
                               "：号码应为 01 到 10，以逗号分隔");
            }
            if (taken[static_cast<size_t>(*number)]) {
                return Refusal(Quoted(token) + "中的号码" + Quoted(piece) + "重复");
            }
            taken[static_cast<size_t>(*number)] = true;
            numbers.push_back(*number);
            at = comma + 1;
        }
        // The count must equal the size the predictor clamps the set to, so a fixed set has the
        // size the plan predicts.
        const int32_t size = SetSize(definition_.plan);
        if (static_cast<int32_t>(numbers.size()) != size) {
            return Refusal(Quoted(token) + "应有 " + std::to_string(size) + " 个号码，给了 " +
                           std::to_string(numbers.size()) + " 个");
        }
        // Stored sorted, so 3,07,1 and 1,3,7 give the same text.
        definition_.selector.fixed = SetText(std::move(numbers));
        return {};
    }

    // Readings of the place's attribute need a place that a draw has.
    bool takesAttributeReading(PlanKind plan) const {
        return IsAttributeOfOnePlace(plan) && definition_.plan.subject >= 1 &&
               definition_.plan.subject <= 10;
    }

    PlanDefinition& definition_;
    std::array<std::string, 3> given_;
};

} // namespace

DefinitionReading ReadPlanDefinition(std::string_view text, const PlanNamePatterns& patterns) {
    if (text.empty()) {
        return {std::nullopt, Refusal("没有计划名称")};
    }
    PlanDefinition definition;
    definition.text = text;
    // The name ends at the first space; a text starting with a space has an empty name, refused as
    // an extra blank.
    const size_t nameEnd = std::min(text.find(' '), text.size());
    definition.name = text.substr(0, nameEnd);
    if (definition.name.empty()) {
        return {std::nullopt, ExtraBlank(text)};
    }
    const auto plan = patterns.recognise(definition.name);
    if (!plan) {
        return {std::nullopt, Refusal("不认识的计划名称" + Quoted(definition.name))};
    }
    definition.plan = *plan;
    DefinitionReader reader(definition);
    // at stands on the space before each token; two spaces in a row or a trailing space leave an
    // empty token, refused below.
    for (size_t at = nameEnd; at < text.size();) {
        const size_t start = at + 1;
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view token = text.substr(start, end - start);
        if (token.empty()) {
            return {std::nullopt, ExtraBlank(text)};
        }
        if (std::string error = reader.take(token); !error.empty()) {
            return {std::nullopt, std::move(error)};
        }
        // A bare name leaves player false; any accepted token marks the definition as a player's.
        definition.player = true;
        at = end;
    }
    return {std::move(definition), {}};
}

// The ring holds at least the window, so the number leaving the window can still be read back when
// add drops it.
PlaceMemory::PlaceMemory(int32_t depth, int32_t window)
    : ring_(static_cast<size_t>(std::max({depth, window, 1})), 0), window_(window) {}

void PlaceMemory::add(int32_t number) {
    // Read before the new number is written: with a ring exactly as large as the window, the
    // leaving number sits in the slot about to be overwritten. Example: window 3 after 5, 2, 7:
    // numberBack(2) is 5, which leaves as 9 comes in.
    if (window_ > 0 && fed_ >= window_) {
        --windowCounts_[static_cast<size_t>(numberBack(window_ - 1))];
    }
    ring_[static_cast<size_t>(fed_ % static_cast<int64_t>(ring_.size()))] =
        static_cast<int8_t>(number);
    ++fed_;
    // An unreadable 0 still goes into the ring and under count slot 0, which the selections,
    // reading 1 to 10, pass over.
    if (number >= 1 && number <= 10) {
        // Stores the count after this draw, so the newest number's absence is 0 and a number never
        // seen has an absence of fed_.
        lastSeen_[static_cast<size_t>(number)] = fed_;
    }
    if (window_ > 0) {
        ++windowCounts_[static_cast<size_t>(number)];
    }
}

int32_t PlaceMemory::numberBack(int32_t age) const {
    // Age 0 is the newest; beyond what was fed or what the ring keeps, the answer is 0.
    if (age < 0 || age >= fed_ || static_cast<size_t>(age) >= ring_.size()) {
        return 0;
    }
    const auto size = static_cast<int64_t>(ring_.size());
    return ring_[static_cast<size_t>((fed_ - 1 - age) % size)];
}

std::array<int64_t, 11> PlaceMemory::absences() const {
    std::array<int64_t, 11> absences{};
    for (size_t n = 1; n <= 10; ++n) {
        absences[n] = fed_ - lastSeen_[n];
    }
    return absences;
}

namespace {

// What the memory must keep: the window of 热N / 冷N, the run of 龙K.
int32_t MemoryDepth(const PlanDefinition& definition) {
    return std::max({definition.selector.window, definition.dragon, 1});
}

} // namespace

// memory_ is sized from definition_, the member, because the parameter has been moved from.
PlayerPlan::PlayerPlan(PlanDefinition definition)
    : definition_(std::move(definition)),
      memory_(MemoryDepth(definition_), definition_.selector.window) {}

void PlayerPlan::see(const DrawNumbers& numbers) {
    // Draws are checked where they enter, so a number is two digits from 01 to 10.
    const std::string drawn = NumberAtPlace(numbers, definition_.plan.subject);
    // Anything but two characters reads as 0.
    memory_.add(drawn.size() == 2 ? ReadDigits<int32_t>(drawn).value_or(0) : 0);
}

std::string_view PlayerPlan::attributeOf(int32_t number) const {
    if (ReadsOddEven(definition_.plan.kind)) {
        return OddEvenAttribute::of(number);
    }
    return BigSmallAttribute::of(number);
}

bool PlayerPlan::gateOpen() const {
    const int32_t run = definition_.dragon;
    // With 龙K the gate opens only once K draws were seen and the K newest all share the newest's
    // attribute; 龙3 stays shut when the three newest are not all of one attribute.
    if (run == 0) {
        return true;
    }
    if (memory_.fed() < run) {
        return false;
    }
    const std::string_view newest = attributeOf(memory_.numberBack(0));
    for (int32_t age = 1; age < run; ++age) {
        if (attributeOf(memory_.numberBack(age)) != newest) {
            return false;
        }
    }
    return true;
}

int32_t PlayerPlan::cycleIssues(int32_t configured) const {
    // 追N期 overrides the configured cycle length.
    return definition_.chaseIssues.value_or(configured);
}

std::optional<std::string> PlayerPlan::selectedPrediction() const {
    switch (definition_.selector.kind) {
    // Random gives no selection here.
    case SelectorKind::Random:
        return std::nullopt;
    case SelectorKind::Fixed:
        return definition_.selector.fixed;
    default:
        return definition_.plan.kind == PlanKind::PlaceNumberSet ? numberSetSelection()
                                                                 : attributeSelection();
    }
}

std::string PlayerPlan::attributeSelection() const {
    const bool oddEven = ReadsOddEven(definition_.plan.kind);
    // The attribute a tie goes to, and the other one.
    const std::string_view first = oddEven ? OddEvenAttribute::kFirst : BigSmallAttribute::kSecond;
    const std::string_view second = oddEven ? OddEvenAttribute::kSecond : BigSmallAttribute::kFirst;
    const std::string_view newest = attributeOf(memory_.numberBack(0));
    switch (definition_.selector.kind) {
    case SelectorKind::Previous:
        return std::string(newest);
    case SelectorKind::OppositePrevious:
        return std::string(newest == first ? second : first);
    default: {
        // Hot and Cold sum the window's counts by attribute; a tie makes first hot and second
        // cold, so 5 against 5 in a window of 10 makes first hot.
        const auto& counts = memory_.windowCounts();
        int32_t firstCount = 0;
        int32_t secondCount = 0;
        for (int32_t n = 1; n <= 10; ++n) {
            (attributeOf(n) == first ? firstCount : secondCount) += counts[static_cast<size_t>(n)];
        }
        const std::string_view hot = firstCount >= secondCount ? first : second;
        const std::string_view cold = hot == first ? second : first;
        return std::string(definition_.selector.kind == SelectorKind::Hot ? hot : cold);
    }
    }
}

std::string PlayerPlan::numberSetSelection() const {
    const auto size = static_cast<size_t>(SetSize(definition_.plan));
    std::vector<int32_t> numbers;
    // Counts up from the newest number, wrapping past 10: newest 9 with size 3 gives 9, 10 and 1,
    // written in ascending order.
    if (definition_.selector.kind == SelectorKind::Previous) {
        const int32_t newest = memory_.numberBack(0);
        for (int32_t i = 0; i < static_cast<int32_t>(size); ++i) {
            numbers.push_back((newest - 1 + i) % 10 + 1);
        }
        return SetText(std::move(numbers));
    }
    // Ranked by the selector's key, ties to the smaller number.
    std::array<int64_t, 11> key{};
    // Absent ranks the longest missing first, Hot the most counted in the window, and Cold,
    // through negated counts, the least counted.
    if (definition_.selector.kind == SelectorKind::Absent) {
        key = memory_.absences();
    } else {
        const auto& counts = memory_.windowCounts();
        const int64_t sign = definition_.selector.kind == SelectorKind::Hot ? 1 : -1;
        for (size_t n = 1; n <= 10; ++n) {
            key[n] = sign * counts[n];
        }
    }
    std::array<int32_t, 10> ranked{};
    std::iota(ranked.begin(), ranked.end(), 1);
    // Example: Cold with size 2, where only 3, 5 and 8 went undrawn in the window, gives 3 and 5.
    std::ranges::stable_sort(ranked, [&key](int32_t a, int32_t b) {
        return key[static_cast<size_t>(a)] > key[static_cast<size_t>(b)];
    });
    numbers.assign(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(size));
    return SetText(std::move(numbers));
}

} // namespace zorlith
