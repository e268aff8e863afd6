/*
 * Carries the outcome of an operation as a flag, a message, the text of a caught exception and a
 * code; these are set one by one and do not affect each other, so a caller that reuses the record
 * calls Clear first.
 */
#pragma once
#include <cstdint>
#include <string>

namespace vrn {

// The small error record that operations fill in instead of raising.
class TvrnParametrosError {
public:
    TvrnParametrosError() { Clear(); }

    void Clear() {
        FOcurrioError = false;
        FMensajeError.clear();
        FTextoExcepcion.clear();
        // The starting code is -1, so 0 can be told apart as a value somebody set.
        FCodigoError = -1;
    }

    bool OcurrioError() const { return FOcurrioError; }
    void SetOcurrioError(bool value) { FOcurrioError = value; }
    const std::string& MensajeError() const { return FMensajeError; }
    void SetMensajeError(const std::string& value) { FMensajeError = value; }
    // The message of a caught exception.
    const std::string& TextoExcepcion() const { return FTextoExcepcion; }
    void SetTextoExcepcion(const std::string& value) { FTextoExcepcion = value; }
    std::int32_t CodigoError() const { return FCodigoError; }
    void SetCodigoError(std::int32_t value) { FCodigoError = value; }

private:
    bool FOcurrioError;
    std::string FMensajeError;
    std::string FTextoExcepcion;
    std::int32_t FCodigoError;
};

} // namespace vrn
