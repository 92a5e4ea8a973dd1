// The program's one random generator.
#include "qeMath.h"
#include "qeRandom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<int> draw(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(qe::rand());
    return values;
}

// Runs the check in a fresh run of this program, where nothing has drawn or
// built the noise tables yet, whatever ran before in this one.
template <class Check>
void inFreshProcess(Check check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The generator starts as if seeded with 1.
TEST(Random, UnseededStartsLikeSeedOne)
{
    inFreshProcess([] { return draw(3) == std::vector<int>{41, 18467, 6334}; });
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
        EXPECT_LE(value, qe::kRandMax);
    }
    qe::srand(12345);
    EXPECT_EQ(draw(1000), first);
    EXPECT_EQ(qe::kRandMax, 32767);
}

// The noise tables are drawn from the program's generator on first use: six
// draws per entry for 256 entries, then 255 for the shuffle.
TEST(Random, NoiseTablesDrawFromTheProgramGenerator)
{
    inFreshProcess([] {
        qe::srand(7);
        const std::vector<int> sequence = draw(256 * 6 + 255 + 1);
        qe::srand(7);
        qe::math::gradientNoise(0.5);
        const bool builtFromTheGenerator = qe::rand() == sequence.back();
        // Built once: a second call draws nothing.
        qe::srand(7);
        qe::math::gradientNoise(1.5);
        return builtFromTheGenerator && qe::rand() == sequence.front();
    });
}

// Perlin's reference one-dimensional noise over the tables his reference
// set-up draws from the unseeded generator, computed apart from this code in
// single precision.
TEST(Random, GradientNoiseMatchesTheReferenceNoise)
{
    inFreshProcess([] {
        struct Reference {
            double x;
            float noise;
        };
        const Reference references[] = {
            {0.25, -0.092926025390625f},    {0.5, -0.0302734375f},         {1.75, -0.03973388671875f},
            {-2.3, -0.14720425009727478f},  {37.9, -0.07533472776412964f}, {1000.125, 0.09803962707519531f},
            {-4000.6, -0.0024723708629608154f},
        };
        bool all = true;
        for (const Reference& reference : references) {
            const float noise = qe::math::gradientNoise(reference.x);
            if (noise != reference.noise) {
                std::fprintf(stderr, "noise(%g) = %.9g, reference %.9g\n", reference.x, noise, reference.noise);
                all = false;
            }
        }
        return all;
    });
}

}  // namespace
