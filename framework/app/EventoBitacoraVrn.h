#pragma once
#include "ParametrosCapturaVrn.h"

#include <string>

namespace vrn {

// One event of an event log held in memory until it is written (TvrnBitacora::AddEvent and
// AddDatoDesgloseEvento). The long description is a NAME=VALUE bag; the breakdown rows are another
// bag whose names are the record types.
class TvrnEventoBitacora {
public:
    TvrnEventoBitacora(const std::string& ATipoEvento, const std::string& ADescCorta);
    ~TvrnEventoBitacora();
    TvrnEventoBitacora(const TvrnEventoBitacora&) = delete;
    TvrnEventoBitacora& operator=(const TvrnEventoBitacora&) = delete;

    const std::string& TipoEvento() const { return FTipoEvento; }
    void SetTipoEvento(const std::string& Value) { FTipoEvento = Value; }
    const std::string& DescCorta() const { return FDescCorta; }
    void SetDescCorta(const std::string& Value) { FDescCorta = Value; }
    bool InfoCompleta() const { return FInfoCompleta; }
    void SetInfoCompleta(bool Value) { FInfoCompleta = Value; }
    TvrnParametrosCaptura& InfoExtra() { return FInfoExtra; }
    const TvrnParametrosCaptura& InfoExtra() const { return FInfoExtra; }
    // Empty date, time or user lets the database fill all three.
    const std::string& Fecha() const { return FFecha; }
    void SetFecha(const std::string& Value) { FFecha = Value; }
    const std::string& Hora() const { return FHora; }
    void SetHora(const std::string& Value) { FHora = Value; }
    const std::string& Usuario() const { return FUsuario; }
    void SetUsuario(const std::string& Value) { FUsuario = Value; }

    // The whole text form of each bag; writing it replaces the bag's contents.
    std::string InfoExtraText() const { return FInfoExtra.GetParamsText(); }
    void SetInfoExtraText(const std::string& Value) { FInfoExtra.SetParamsText(Value); }
    std::string DatosDesgloseText() const { return FDatosDesglose.GetParamsText(); }
    void SetDatosDesgloseText(const std::string& Value) { FDatosDesglose.SetParamsText(Value); }

    void SetParamDescLarga(const std::string& AParamName, const std::string& AParamValue);
    std::string GetDescLarga() const;

    // A second value for a record type replaces the first.
    void AgregarDatoDesglose(const std::string& ATipoRegistro, const std::string& AValor);
    int GetNumDatosDesglose() const;
    // The pair at AIndice; both empty for a position outside the list.
    void GetDatoDesglose(int AIndice, std::string& ATipoRegistro, std::string& AValor) const;

private:
    TvrnParametrosCaptura FInfoExtra;
    std::string FDescCorta;
    std::string FTipoEvento;
    bool FInfoCompleta = true;
    std::string FFecha;
    std::string FHora;
    std::string FUsuario;
    TvrnParametrosCaptura FDatosDesglose;
};

} // namespace vrn
