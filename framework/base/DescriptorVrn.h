#pragma once

namespace vrn {

// Owns one file descriptor of this process and closes it once, when the owner goes or takes
// another; -1 means none. Moving hands the descriptor over; Release gives it up unclosed.
class TvrnDescriptor {
public:
    TvrnDescriptor() noexcept = default;
    explicit TvrnDescriptor(int fd) noexcept : FFd(fd) {}
    TvrnDescriptor(TvrnDescriptor&& otro) noexcept : FFd(otro.Release()) {}
    TvrnDescriptor& operator=(TvrnDescriptor&& otro) noexcept;
    TvrnDescriptor(const TvrnDescriptor&) = delete;
    TvrnDescriptor& operator=(const TvrnDescriptor&) = delete;
    ~TvrnDescriptor() { Reset(); }

    int Get() const noexcept { return FFd; }
    // The descriptor, no longer owned; -1 is left behind.
    int Release() noexcept;
    // Closes the descriptor held, if any, and owns `fd` instead.
    void Reset(int fd = -1) noexcept;

private:
    int FFd = -1;
};

} // namespace vrn
