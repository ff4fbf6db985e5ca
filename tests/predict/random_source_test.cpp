#include "predict/random_source.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zorlith {
namespace {

class RandomSourceTest : public testing::Test {
protected:
    void SetUp() override { ResetRandom(); }
};

TEST_F(RandomSourceTest, SeedOneGivesTheKnownSequence) {
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(1, 10), 2); // raw 41
    EXPECT_EQ(RandomInRange(1, 2), 2);  // raw 18467
    EXPECT_EQ(RandomInRange(0, 32767), 6334);
}

TEST_F(RandomSourceTest, StartsFromStateOneWithoutSeeding) {
    EXPECT_EQ(RandomInRange(0, 32767), 41);
}

TEST_F(RandomSourceTest, SingleValueRangeDoesNotDraw) {
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(7, 7), 7);
    EXPECT_EQ(RandomInRange(0, 32767), 41);
}

TEST_F(RandomSourceTest, NegativeBoundsAreRaisedAndReversedBoundsSwapped) {
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(10, 1), 2);
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(-5, -1), 0);
    EXPECT_EQ(RandomInRange(0, 32767), 41);
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(-3, 9), 41 % 10);
}

TEST_F(RandomSourceTest, NegativeSeedIsTakenAsUnsigned) {
    SeedRandom(-1);
    const uint32_t state = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(RandomInRange(0, 32767), static_cast<int32_t>((state >> 16) & 0x7FFF));
}

TEST_F(RandomSourceTest, FullRangeDoesNotOverflow) {
    SeedRandom(1);
    const int32_t value = RandomInRange(0, 2147483647);
    EXPECT_EQ(value, 41);
}

// The first raw draw after seeding with `seed`, worked out from the generator's constants.
int32_t FirstDrawAfter(int32_t seed) {
    const uint32_t state = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

TEST_F(RandomSourceTest, AThreadSourceStartsAfreshAndLeavesTheProcessSequenceWhereItWas) {
    SeedRandom(1);
    EXPECT_EQ(RandomInRange(0, 32767), 41);
    {
        const ThreadRandomSource own;
        EXPECT_EQ(RandomInRange(0, 32767), 41);
        SeedRandom(5);
        {
            const ThreadRandomSource inner;
            EXPECT_EQ(RandomInRange(0, 32767), 41);
        }
        // The outer scope goes on from its own seed.
        EXPECT_EQ(RandomInRange(0, 32767), FirstDrawAfter(5));
        ResetRandom();
        EXPECT_EQ(RandomInRange(0, 32767), 41);
    }
    // The process's sequence goes on with its second draw.
    EXPECT_EQ(RandomInRange(0, 32767), 18467);
}

// Both threads seed and draw at once, over and over; each draw must follow its own seed. Without
// the worker's own source the two would overwrite each other's state between seeding and drawing.
TEST_F(RandomSourceTest, AWorkerWithItsOwnSourceAndTheProcessSequenceDoNotMeet) {
    constexpr int32_t kRounds = 300'000;
    std::atomic<int> started{0};
    const auto draw = [&](int32_t firstSeed) {
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        int32_t wrong = 0;
        for (int32_t round = 0; round < kRounds; ++round) {
            SeedRandom(firstSeed + round);
            wrong += RandomInRange(0, 32767) != FirstDrawAfter(firstSeed + round) ? 1 : 0;
        }
        return wrong;
    };
    int32_t workerWrong = -1;
    std::thread worker([&] {
        const ThreadRandomSource own;
        workerWrong = draw(1'000'000);
    });
    const int32_t processWrong = draw(7);
    worker.join();
    EXPECT_EQ(workerWrong, 0);
    EXPECT_EQ(processWrong, 0);
    // The process's state is the one its own thread left: its last seed, drawn from once.
    const uint32_t lastState = static_cast<uint32_t>(7 + kRounds - 1) * 214013u + 2531011u;
    EXPECT_EQ(RandomInRange(0, 32767), FirstDrawAfter(static_cast<int32_t>(lastState)));
}

} // namespace
} // namespace zorlith
