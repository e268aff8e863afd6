/*
 * Parses recipient text all or nothing into entries the list owns, then lends them out through
 * iterators.
 */
#include "ListaDestinatariosEmailVrn.h"

#include "Strings.h"

namespace vrn {

bool TvrnListaDestinatariosEmail::LoadFromString(const std::string& ADestinatarioStr, std::string& DescError) {
    FListaDestinatarios.clear();
    std::vector<std::string> piezas;
    SplitToList(ADestinatarioStr, ";", piezas);
    for (const std::string& pieza : piezas) {
        // Empty pieces are skipped, not rejected: with A and B valid, "A;;B;" loads two entries.
        if (pieza.empty())
            continue;
        auto destinatario = std::make_unique<TvrnDestinatarioEmail>();
        std::string motivo;
        if (!destinatario->LoadFromString(pieza, motivo)) {
            // A lone CR between the piece and the reason, as the product's messages have it.
            DescError = "Dirección incorrecta: " + pieza + "\r" + motivo;
            // Drops the entries accepted before this piece, so a bad third one leaves no partial
            // list of two.
            FListaDestinatarios.clear();
            return false;
        }
        FListaDestinatarios.push_back(std::move(destinatario));
    }
    // Text holding only separators, such as ";;", passes the loop without error and is refused
    // here.
    if (FListaDestinatarios.empty()) {
        DescError = "La lista de destinatarios debe contener al menos un destinatario.";
        return false;
    }
    return true;
}

std::unique_ptr<IVrnIterator> TvrnListaDestinatariosEmail::CreateIterator() const {
    // The iterator refers to this vector without copying it, so a new load destroys the entries
    // its Next handed out.
    return std::make_unique<TvrnObjectListIterator>(FListaDestinatarios);
}

} // namespace vrn
