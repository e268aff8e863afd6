/*
 * Hands over a file descriptor by swapping the stored number out before anything is closed.
 */
#include "DescriptorVrn.h"

#include <unistd.h>

#include <utility>

namespace vrn {

TvrnDescriptor& TvrnDescriptor::operator=(TvrnDescriptor&& otro) noexcept {
    if (this != &otro)
        Reset(otro.Release());
    return *this;
}

int TvrnDescriptor::Release() noexcept { return std::exchange(FFd, -1); }

void TvrnDescriptor::Reset(int fd) noexcept {
    const int anterior = std::exchange(FFd, fd);
    // Resetting to the descriptor already held leaves it open.
    if (anterior >= 0 && anterior != fd)
        ::close(anterior);
}

} // namespace vrn
