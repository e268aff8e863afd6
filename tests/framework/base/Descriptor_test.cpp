/*
 * Passes the two ends of a pipe between owning objects by move, release and reset, then asks the
 * system which numbers are still open.
 */
#include "DescriptorVrn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace vrn {
namespace {

// A closed number fails with EBADF; a failure for another reason still counts as open.
bool Abierto(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(DescriptorTest, ClosesWhatItOwnsOnceAndHandsItOver) {
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    {
        TvrnDescriptor lectura(tubo[0]);
        TvrnDescriptor escritura;
        escritura.Reset(tubo[1]);
        EXPECT_EQ(escritura.Get(), tubo[1]);

        TvrnDescriptor otro(std::move(lectura));
        EXPECT_EQ(lectura.Get(), -1);
        EXPECT_EQ(otro.Get(), tubo[0]);

        const int suelto = escritura.Release();
        EXPECT_EQ(suelto, tubo[1]);
        EXPECT_EQ(escritura.Get(), -1);
        escritura.Reset(suelto);

        otro.Reset();
        // Reset without an argument closes at once, before the scope ends.
        EXPECT_FALSE(Abierto(tubo[0]));
        EXPECT_TRUE(Abierto(tubo[1]));
    }
    EXPECT_FALSE(Abierto(tubo[1]));
}

} // namespace
} // namespace vrn
