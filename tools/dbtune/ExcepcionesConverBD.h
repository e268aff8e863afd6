#pragma once
#include "VrnError.h"

namespace vrn {

// The failures of dbtune's steps; each carries only its message text. The handler of the step
// sequence decides the result code by the class.
#define VRN_EXCEPCION_CONVERBD(nombre)                                                                               \
    class nombre : public EVrnError {                                                                                \
    public:                                                                                                          \
        using EVrnError::EVrnError;                                                                                  \
    };

VRN_EXCEPCION_CONVERBD(TvrnExceptionBDUsuariosConectados)
VRN_EXCEPCION_CONVERBD(TvrnExceptionGbakRutaIncorrecta)
VRN_EXCEPCION_CONVERBD(TvrnExceptionRecuperarSysdbaPass)
VRN_EXCEPCION_CONVERBD(TvrnExceptionOperacionesArchivo)
VRN_EXCEPCION_CONVERBD(TvrnExceptionGbak)
VRN_EXCEPCION_CONVERBD(TvrnExceptionBDShutdown)
VRN_EXCEPCION_CONVERBD(TvrnExceptionBDDiagnosticar)
VRN_EXCEPCION_CONVERBD(TvrnExceptionEstructuraBD)

#undef VRN_EXCEPCION_CONVERBD

} // namespace vrn
