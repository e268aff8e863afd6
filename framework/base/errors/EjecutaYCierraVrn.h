#pragma once
// Work followed by its clean-up on every way out: when the work fails, the clean-up runs and the
// work's failure is the one that goes on (a failing clean-up then says nothing); when it succeeds,
// a failing clean-up is reported like any other failure.
#include <exception>

namespace vrn {

template <class TTrabajo, class TCierre>
void EjecutaYCierra(TTrabajo trabajo, TCierre cierre) {
    try {
        trabajo();
    } catch (...) {
        std::exception_ptr falla = std::current_exception();
        try {
            cierre();
        } catch (...) {
            // The work's failure is the one to hear about.
        }
        std::rethrow_exception(falla);
    }
    cierre();
}

} // namespace vrn
