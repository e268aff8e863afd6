/*
 * A counter raised by the guard's callable shows that it runs once at scope end, and before the
 * handler when an exception unwinds it.
 */
#include "AlSalirVrn.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vrn {
namespace {

TEST(AlSalirTest, RunsTheCleanUpOnceOnEveryWayOut) {
    int corridas = 0;
    {
        TvrnAlSalir limpia([&] { ++corridas; });
        EXPECT_EQ(corridas, 0);
    }
    EXPECT_EQ(corridas, 1);

    try {
        TvrnAlSalir limpia([&] { ++corridas; });
        throw std::runtime_error("sale");
    } catch (const std::runtime_error&) {
        EXPECT_EQ(corridas, 2);
    }
}

} // namespace
} // namespace vrn
