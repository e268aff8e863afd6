#pragma once
// dbconvert's converter without the program's run around it: the maintenance operations whose
// connection name its messages quote are made here ("Local", the tests' connection), and the
// messages it sends are kept as "indent text".
#include "ConvertirDBVrn.h"
#include "FuncionesMantenimientoDB.h"
#include "TextObserverVrn.h"

#include <memory>
#include <string>
#include <vector>

namespace vrntest {

class ConvertidorPrueba : public vrn::TvrnConvertirDB {
public:
    ConvertidorPrueba() {
        FFuncionesMantenimientoBD = std::make_unique<vrn::TvrnFuncionesMantenimientoBD>();
        FFuncionesMantenimientoBD->SetNombreConexion("Local");
        SetOnMensajeTextoEvent([this](const std::string& m, int nivel, vrn::TvrnInfoLevel) {
            mensajes.push_back(std::to_string(nivel) + " " + m);
        });
    }

    std::vector<std::string> mensajes;
};

} // namespace vrntest
