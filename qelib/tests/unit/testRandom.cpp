// The program's one random generator.
#include "qeMath.h"
#include "qeRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> draw(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(qe::rand());
    return values;
}

// The generator starts as if seeded with 1; this test runs before any other
// test of this program draws.
TEST(Random, UnseededStartsLikeSeedOne)
{
    const std::vector<int> unseeded = draw(3);
    EXPECT_EQ(unseeded, (std::vector<int>{41, 18467, 6334}));
}

TEST(Random, SequenceOfSeeds)
{
    struct Case {
        unsigned seed;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
        {0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
    };
    for (const Case& c : cases) {
        qe::srand(c.seed);
        EXPECT_EQ(draw(10), c.expected) << "seed " << c.seed;
    }
}

TEST(Random, StaysWithinFifteenBitsAndReseedRepeats)
{
    qe::srand(12345);
    const std::vector<int> first = draw(1000);
    for (const int value : first) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, qe::randMax);
    }
    qe::srand(12345);
    EXPECT_EQ(draw(1000), first);
    EXPECT_EQ(qe::randMax, 32767);
}

// The noise tables are drawn from the program's generator on first use: six
// draws per entry for 256 entries, then 255 for the shuffle.
TEST(Random, NoiseTablesDrawFromTheProgramGenerator)
{
    qe::srand(7);
    const std::vector<int> sequence = draw(256 * 6 + 255 + 1);
    qe::srand(7);
    qe::math::gradientNoise(0.5);
    EXPECT_EQ(qe::rand(), sequence.back());
    // Built once: a second call draws nothing.
    qe::srand(7);
    qe::math::gradientNoise(1.5);
    EXPECT_EQ(qe::rand(), sequence.front());
}

}  // namespace
