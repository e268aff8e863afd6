/*
 * Pins down the rounding and comparison helpers with tables of long double inputs and exact or
 * near-exact expected results. Most tables sit close to a decision point, such as a half step or
 * half a tolerance, because that is where binary fractions would otherwise tip a result the wrong
 * way. The remaining tests fix what comes back for a zero step, NaN, infinity and negative values
 * that round to zero.
 */
#include "NumFuncs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vrn {
namespace {

struct RoundCase {
    long double value;
    long double step;
    long double expected;
};

TEST(NumFuncsTest, RoundToMultiple) {
    // The fraction of value / step is held against a threshold just under one half. With step
    // 0.01, 0.124999995 is 12.4999995 steps, and .4999995 passes 0.499999, so it gives 0.13;
    // 0.12499989 is 12.499989 steps and stays at 0.12.
    const RoundCase cases[] = {
        {2.4999995L, 0.000001L, 2.5L},
        // 0.125 / 0.01 is a little below 12.5 in binary; it still rounds up, away from zero.
        {0.125L, 0.01L, 0.13L},
        {-0.125L, 0.01L, -0.13L},
        {2.5L, 1, 3},
        {-2.5L, 1, -3},
        {123456789.125L, 0.01L, 123456789.13L},
        {7, 5, 5},
        // step >= 0.0001: threshold 0.499999
        {0.124999995L, 0.01L, 0.13L},
        {0.12499989L, 0.01L, 0.12L},
        {0.124995L, 0.01L, 0.12L},
        {1.4999995e-4L, 0.0001L, 0.0002L},
        {1.49995e-4L, 0.0001L, 0.0001L},
        {1.49995e-4L, 0.0001, 0.0001L}, // the step as a double lands on the same side
        // 0.00001 <= step < 0.0001: threshold 0.4999
        {1.249995e-4L, 0.00001L, 1.3e-4L},
        {1.24989e-4L, 0.00001L, 1.2e-4L},
        {1.4995e-5L, 0.00001L, 1e-5L},
        {1.4995e-5L, 0.00001, 1e-5L},
        // smaller steps: threshold 0.499
        {1.24995e-5L, 0.000001L, 1.3e-5L},
        {1.24985e-5L, 0.000001L, 1.2e-5L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.value) << " step "
                                        << static_cast<double>(c.step));
        // The tolerance shrinks with the step, so a result one step off can never pass. For
        // 123456789.13 it is 1e-8, less than the gap between neighbouring doubles there, so both
        // sides must become the same double.
        EXPECT_NEAR(static_cast<double>(RoundToMultiple(c.value, c.step)),
                    static_cast<double>(c.expected), static_cast<double>(c.step) * 1e-6);
    }
}

TEST(NumFuncsTest, RoundToMultipleNeverGivesNegativeZero) {
    const long double r = RoundToMultiple(-0.004L, 0.01L);
    EXPECT_EQ(r, 0.0L);
    // The equality above also holds for -0.0, so only the sign bit can show that the minus was
    // dropped.
    EXPECT_FALSE(std::signbit(r));
}

TEST(NumFuncsTest, RoundToMultipleWithoutUsableStepKeepsValue) {
    EXPECT_EQ(RoundToMultiple(1.2345L, 0), 1.2345L);
    // NaN is unequal to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(RoundToMultiple(NAN, 0.01L)));
    EXPECT_EQ(RoundToMultiple(INFINITY, 0.01L), INFINITY);
}

TEST(NumFuncsTest, NumSign) {
    EXPECT_EQ(NumSign(5), 1);
    EXPECT_EQ(NumSign(-0.1L), -1);
    EXPECT_EQ(NumSign(0), 0);
}

TEST(NumFuncsTest, CompareNum) {
    struct Case {
        long double a, b;
        std::int64_t expected;
    };
    const Case cases[] = {
        {2, 3, -1},
        {3, 2, 1},
        {0.1L + 0.2L, 0.3L, 0},
        {1.0000001L, 1, 0},
        {1.0000004L, 1, 0},
        {1.0000005L, 1, 1}, // a half of the tolerance already counts
        {1.000001L, 1, 1},
        {1, 1.000001L, -1},
        {-5, -5.0000001L, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.a) << " vs "
                                        << static_cast<double>(c.b));
        EXPECT_EQ(CompareNum(c.a, c.b, 0.000001L), c.expected);
    }
    // NaN comes out as equal, so a result of 0 does not prove that both arguments are numbers.
    EXPECT_EQ(CompareNum(NAN, 1, 0.000001L), 0);
}

TEST(NumFuncsTest, MaxNumForDigits) {
    struct Case {
        int digits, decimals;
        long double expected;
    };
    const Case cases[] = {{3, 2, 999.99L}, {5, 0, 99999}, {0, 2, 0.99L}, {2, 4, 99.9999L}};
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(MaxNumForDigits(c.digits, c.decimals)),
                    static_cast<double>(c.expected), 1e-12)
            << c.digits << "," << c.decimals;
}

TEST(NumFuncsTest, Power10IsTheCorrectlyRoundedLiteral) {
    // Exact equality is intended: a power built up by repeated division could miss the literal by
    // its last bit and would fail here.
    EXPECT_EQ(Power10(-2), 0.01L);
    EXPECT_EQ(Power10(-6), 0.000001L);
    EXPECT_EQ(Power10(18), 1e18L);
    EXPECT_EQ(Power10(0), 1.0L);
}

} // namespace
} // namespace vrn
