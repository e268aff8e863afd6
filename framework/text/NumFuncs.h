#pragma once
#include <cstdint>

namespace vrn {

// Floating-point helpers. Every value is a long double (80-bit extended on x86-64), the width the
// amounts of the product were designed around.

long double NumSign(long double value);
// The value rounded on its magnitude to a multiple of `step`, sign kept. A fraction a little below
// one half already rounds up, by a margin that depends on the step, which absorbs the binary
// representation error of decimal amounts.
long double RoundToMultiple(long double value, long double step);
// 1 when a > b, -1 when a < b, 0 when they are equal within `tolerance`.
std::int64_t CompareNum(long double a, long double b, long double tolerance);
// The largest value with that many integer digits and decimals (3 and 2 give 999.99).
long double MaxNumForDigits(int integerDigits, int decimals);
// 10 to the power of `exponent`, correctly rounded for |exponent| <= 27 (the steps and limits of
// amounts), so 10^-2 here is the same value as the literal 0.01L.
long double Power10(int exponent);

} // namespace vrn
