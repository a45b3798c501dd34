#include "lcgrandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The inverse of an odd number modulo 2^64, by Newton's iteration.
std::uint64_t inverse(std::uint64_t odd)
{
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

// A generator whose next state is `next`, so tests can reach any output directly.
LcgRandom beforeState(std::uint64_t next)
{
    return LcgRandom((next - LcgRandom::Addend) * inverse(LcgRandom::Multiplier));
}

struct ExtremeCase
{
    const char *name;
    std::uint64_t nextState;
    float expected;
};

class ExtremesTest : public testing::TestWithParam<ExtremeCase>
{
};

// A float of the top 24 bits is exact, so the largest draw stays below 1.0. Converting more bits,
// or a double, to float would round the largest values up to 1.0.
TEST_P(ExtremesTest, StaysInTheHalfOpenUnitInterval)
{
    LcgRandom random = beforeState(GetParam().nextState);
    const float value = random.Rnd();
    EXPECT_EQ(value, GetParam().expected);
    EXPECT_GE(value, 0.0f);
    EXPECT_LT(value, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Draws, ExtremesTest,
                         testing::Values(ExtremeCase{"Zero", 0x000000ffffffffffu, 0.0f},
                                         ExtremeCase{"Largest", 0xffffffffffffffffu, 1.0f - 0x1p-24f},
                                         ExtremeCase{"Smallest", 0x0000010000000000u, 0x1p-24f}),
                         [](const testing::TestParamInfo<ExtremeCase> &info) { return info.param.name; });

TEST(LcgRandom, EveryGeneratorStartsTheSameSequence)
{
    LcgRandom first;
    LcgRandom second;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(first.Rnd(), second.Rnd());
}

TEST(LcgRandom, FillContinuesTheSameSequenceAsRnd)
{
    LcgRandom one;
    LcgRandom many;
    std::vector<float> values(777);
    many.fill(std::span(values).first(300));
    many.fill(std::span(values).subspan(300));
    for (float value : values)
        ASSERT_EQ(value, one.Rnd());
    EXPECT_EQ(one.state(), many.state());
}

// A loose check that the draws spread over the interval: each tenth gets its share.
TEST(LcgRandom, SpreadsEvenlyOverTheInterval)
{
    LcgRandom random;
    std::array<int, 10> tenths{};
    constexpr int Draws = 1000000;
    for (int i = 0; i < Draws; ++i)
        ++tenths[std::size_t(random.Rnd() * 10.0f)];
    for (int count : tenths)
        EXPECT_NEAR(count, Draws / 10, Draws / 100);
}

class JumpTest : public testing::TestWithParam<std::uint64_t>
{
};

// A jump must land exactly where drawing one value at a time would: an off-by-one in the
// squaring would give streams that overlap or skip.
TEST_P(JumpTest, LandsWhereDrawingOneByOneWould)
{
    LcgRandom stepped(12345);
    for (std::uint64_t i = 0; i < GetParam(); ++i)
        stepped.nextRaw();
    LcgRandom jumped(12345);
    jumped.jump(GetParam());
    EXPECT_EQ(jumped.state(), stepped.state());
}

INSTANTIATE_TEST_SUITE_P(Distances, JumpTest, testing::Values(0u, 1u, 2u, 3u, 64u, 1000u, 65537u));

TEST(LcgRandom, JumpsCompose)
{
    LcgRandom once;
    once.jump(std::uint64_t(3) << 40);
    LcgRandom inSteps;
    inSteps.jump(std::uint64_t(1) << 40);
    inSteps.jump(std::uint64_t(1) << 41);
    EXPECT_EQ(once.state(), inSteps.state());
    // The full period returns to the start.
    LcgRandom around(777);
    around.jump(~std::uint64_t(0));
    around.nextRaw();
    EXPECT_EQ(around.state(), 777u);
}

} // namespace
