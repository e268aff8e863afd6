#include "NumFuncs.h"

#include <cmath>

namespace vrn {

namespace {

// 10^n is exact in a long double up to n = 27 (5^27 still fits in the 64-bit significand).
constexpr int kExactPowersOfTen = 27;

// The rounding threshold for a step. A step that is meant to be exactly 0.0001 or 0.00001 may
// arrive as a double or a long double; both must land on the same side of the boundary.
long double NearHalfThreshold(long double step) {
    constexpr long double slack = 1.0L - 1e-12L;
    if (step >= 0.0001L * slack)
        return 0.499999L;
    if (step >= 0.00001L * slack)
        return 0.4999L;
    return 0.499L;
}

} // namespace

long double NumSign(long double value) {
    if (value > 0)
        return 1.0L;
    if (value < 0)
        return -1.0L;
    return 0.0L; // zero, and NaN, which is neither positive nor negative
}

long double Power10(int exponent) {
    if (exponent >= 0 && exponent <= kExactPowersOfTen) {
        long double result = 1.0L;
        for (int i = 0; i < exponent; ++i)
            result *= 10.0L;
        return result;
    }
    if (exponent < 0 && exponent >= -kExactPowersOfTen)
        return 1.0L / Power10(-exponent);
    return std::pow(10.0L, static_cast<long double>(exponent));
}

long double RoundToMultiple(long double value, long double step) {
    step = std::fabs(step);
    // Nothing sensible to round to: leave the value alone rather than produce NaN or infinity.
    if (!std::isfinite(value) || !std::isfinite(step) || step == 0)
        return value;
    const long double q = std::fabs(value) / step;
    if (!std::isfinite(q))
        return value; // so large against the step that it is a multiple already
    const long double whole = std::trunc(q);
    const long double fraction = q - whole;
    long double magnitude = step * (fraction >= NearHalfThreshold(step) ? whole + 1 : whole);
    if (magnitude == 0)
        return 0.0L; // never a negative zero, which would print as "-0"
    return value < 0 ? -magnitude : magnitude;
}

std::int64_t CompareNum(long double a, long double b, long double tolerance) {
    return static_cast<std::int64_t>(NumSign(RoundToMultiple(a - b, tolerance)));
}

long double MaxNumForDigits(int integerDigits, int decimals) {
    return Power10(integerDigits) - Power10(-decimals);
}

} // namespace vrn
