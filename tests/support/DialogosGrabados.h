#pragma once
// A dialog service that shows nothing: it keeps every request and answers each with one result,
// so a test can check the texts a component would have shown and choose the user's answer.
#include "DialogsSp.h"

#include <string>
#include <vector>

namespace vrntest {

class DialogosGrabados : public vrn::IvrnServicioDialogos {
public:
    explicit DialogosGrabados(int respuesta = vrn::mrOk) : respuesta(respuesta) {}

    int Muestra(const vrn::TSolicitudDialogo& s) override {
        solicitudes.push_back(s);
        mensajes.push_back(s.Mensaje);
        tipos.push_back(s.Tipo);
        return respuesta;
    }

    int respuesta;
    std::vector<vrn::TSolicitudDialogo> solicitudes;
    std::vector<std::string> mensajes;
    std::vector<vrn::TMsgDlgType> tipos;
};

} // namespace vrntest
