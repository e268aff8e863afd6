/*
 * Gathers the data of one log event in two separate parameter bags, one for the long description
 * and one for the breakdown rows. Rows are added by record type but read back by position, from 0
 * to the count minus one.
 */
#include "EventoBitacoraVrn.h"

namespace vrn {

TvrnEventoBitacora::TvrnEventoBitacora(const std::string& ATipoEvento, const std::string& ADescCorta)
    : FDescCorta(ADescCorta), FTipoEvento(ATipoEvento) {}

TvrnEventoBitacora::~TvrnEventoBitacora() = default;

void TvrnEventoBitacora::SetParamDescLarga(const std::string& AParamName, const std::string& AParamValue) {
    FInfoExtra.SetParamValue(AParamName, AParamValue);
}

std::string TvrnEventoBitacora::GetDescLarga() const { return FInfoExtra.GetParamsText(); }

void TvrnEventoBitacora::AgregarDatoDesglose(const std::string& ATipoRegistro, const std::string& AValor) {
    FDatosDesglose.SetParamValue(ATipoRegistro, AValor);
}

int TvrnEventoBitacora::GetNumDatosDesglose() const { return FDatosDesglose.Count(); }

void TvrnEventoBitacora::GetDatoDesglose(int AIndice, std::string& ATipoRegistro, std::string& AValor) const {
    // Both outputs are cleared so that a caller reusing its strings in a loop does not keep the
    // previous pair.
    if (AIndice < 0 || AIndice >= FDatosDesglose.Count()) {
        ATipoRegistro.clear();
        AValor.clear();
        return;
    }
    ATipoRegistro = FDatosDesglose.GetParamName(AIndice);
    AValor = FDatosDesglose.GetParamValue(AIndice);
}

} // namespace vrn
