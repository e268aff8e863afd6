#pragma once
#include <type_traits>
#include <utility>

namespace vrn {

// Runs a clean-up when the scope it guards is left, whichever way: for a local resource or state
// that has no owner class of its own. The destructor is noexcept like any other: a clean-up that
// may throw and must not end the program catches inside itself.
template <class F>
class TvrnAlSalir {
public:
    explicit TvrnAlSalir(F accion) noexcept(std::is_nothrow_move_constructible_v<F>) : FAccion(std::move(accion)) {}
    ~TvrnAlSalir() { FAccion(); }
    TvrnAlSalir(const TvrnAlSalir&) = delete;
    TvrnAlSalir& operator=(const TvrnAlSalir&) = delete;

private:
    F FAccion;
};

} // namespace vrn
