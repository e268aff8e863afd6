/*
 * Builds modal message requests and passes them to the one dialog service the process holds. The
 * short functions fix the buttons and caption and go through MensajeDlg to MensajeDlgPosAyuda,
 * which fills the request and returns the service's answer. The service and the application title
 * are process-wide, so installing or setting them affects later calls from everywhere.
 */
#include "DialogsSp.h"

#include "TextCodec.h"

#include <cstdio>

namespace vrn {

namespace {

struct TBotonInfo {
    const char* Caption;
    const char* Nombre;
    int Resultado;
};

// Indexed directly by TBotonDlg, so the rows must stay in the order of that enumeration. Help and
// Details carry mrNone, as they have no modal result of their own.
constexpr TBotonInfo kBotones[] = {
    {"&Sí", "Yes", mrYes},          {"&No", "No", mrNo},
    {"Aceptar", "OK", mrOk},        {"Abortar", "Abort", mrAbort},
    {"&Reintentar", "Retry", mrRetry}, {"Ignorar", "Ignore", mrIgnore},
    {"Cancelar", "Cancel", mrCancel}, {"Todo", "All", mrAll},
    {"N&o a Todo", "NoToAll", mrNoToAll}, {"Sí a todo", "YesToAll", mrYesToAll},
    {"Ayuda", "Help", mrNone},      {"&Detalles", "Details", mrNone},
};

std::shared_ptr<IvrnServicioDialogos>& Servicio() {
    // Created on first use, so a message shown before any service is installed still has one to go
    // to.
    static std::shared_ptr<IvrnServicioDialogos> s = std::make_shared<TvrnServicioDialogosConsola>();
    return s;
}

std::string& Titulo() {
    static std::string t;
    return t;
}

} // namespace

const char* CaptionBoton(TBotonDlg b) { return kBotones[b].Caption; }
const char* NombreBoton(TBotonDlg b) { return kBotones[b].Nombre; }
int ResultadoBoton(TBotonDlg b) { return kBotones[b].Resultado; }

std::string CaptionPorOmision(TMsgDlgType t) {
    switch (t) {
    case mtWarning: return "Advertencia";
    case mtError: return "Error";
    case mtInformation: return "Información";
    case mtConfirmation: return "Confirmación";
    case mtCustom: return TituloAplicacion();
    }
    return {};
}

int TvrnServicioDialogosConsola::Muestra(const TSolicitudDialogo& s) {
    std::string texto = ConsoleLineEnds(s.Mensaje);
    // Without a caption the text stands alone, with no ": " before it.
    std::string linea = s.Caption.empty() ? texto : s.Caption + ": " + texto;
    linea += "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
    std::fflush(stderr);
    return ResultadoBoton(s.BotonCancelar);
}

void SetServicioDialogos(std::shared_ptr<IvrnServicioDialogos> servicio) {
    // A null pointer brings the console service back, so Servicio() is not left empty and
    // ServicioDialogos can dereference it.
    Servicio() = servicio ? std::move(servicio) : std::make_shared<TvrnServicioDialogosConsola>();
}

IvrnServicioDialogos& ServicioDialogos() { return *Servicio(); }

void SetTituloAplicacion(const std::string& titulo) { Titulo() = titulo; }
const std::string& TituloAplicacion() { return Titulo(); }

int MensajeDlgPosAyuda(const void* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
                       TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton, int HelpCtx, int X, int Y,
                       const std::string& HelpFileName) {
    TSolicitudDialogo s;
    // An empty application title also ends here: a confirmation then shows "Advertencia", the
    // caption of its warning kind.
    s.Caption = Caption.empty() ? CaptionPorOmision(DlgType) : Caption;
    s.Mensaje = Msg;
    s.Tipo = DlgType;
    s.Botones = Buttons;
    s.BotonPorOmision = DefaultButton;
    s.BotonCancelar = CancelButton;
    s.HelpCtx = HelpCtx;
    s.X = X;
    s.Y = Y;
    s.HelpFileName = HelpFileName;
    s.Owner = AOwner;
    return ServicioDialogos().Muestra(s);
}

int MensajeDlg(const void* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
               TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton, int HelpCtx) {
    // The position -1, -1 and the empty help file name are the same values a new TSolicitudDialogo
    // starts with.
    return MensajeDlgPosAyuda(AOwner, Msg, DlgType, Caption, Buttons, DefaultButton, CancelButton, HelpCtx, -1, -1, "");
}

int ConfirmacionDlg(const void* AOwner, const std::string& Msg, bool NoPorOmision) {
    // No is also the cancel button, so the console service answers mrNo whatever NoPorOmision
    // says.
    return MensajeDlg(AOwner, Msg, mtWarning, TituloAplicacion(), bdYes | bdNo, NoPorOmision ? bdNo : bdYes, bdNo, 0);
}

void MensajeAdvertenciaDlg(const void* AOwner, const std::string& Msg) {
    MensajeDlg(AOwner, Msg, mtWarning, TituloAplicacion(), Botones(bdOK), bdOK, bdOK, 0);
}

void MensajeErrorDlg(const void* AOwner, const std::string& Msg) {
    MensajeDlg(AOwner, Msg, mtError, TituloAplicacion(), Botones(bdOK), bdOK, bdOK, 0);
}

int MensajeReintentarDlg(const void* AOwner, const std::string& Msg) {
    // OK is both default and cancel button, so under the console service the answer is mrOk and a
    // caller that loops on mrRetry stops.
    return MensajeDlg(AOwner, Msg, mtWarning, TituloAplicacion(), bdOK | bdRetry, bdOK, bdOK, 0);
}

} // namespace vrn
