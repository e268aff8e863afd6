#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vrn {

// The one place where the system shows a modal message. The functions hand the request to the
// process's dialog service: the console programs install one that writes to standard error and
// answers at once, so nothing ever blocks an unattended run; the desktop parts install windows.

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TBotonDlg {
    bdYes = 0, bdNo, bdOK, bdAbort, bdRetry, bdIgnore, bdCancel, bdAll, bdNoToAll, bdYesToAll, bdHelp, bdDetails
};

// A set of button kinds: bit n stands for the kind with ordinal n.
using TBotonesDlg = std::uint16_t;
constexpr TBotonesDlg Botones(TBotonDlg b) { return static_cast<TBotonesDlg>(1u << b); }
constexpr TBotonesDlg operator|(TBotonDlg a, TBotonDlg b) { return Botones(a) | Botones(b); }

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 12;
inline constexpr int mrNoToAll = 13;
inline constexpr int mrYesToAll = 14;

// The caption, the component name and the modal result of a button kind.
const char* CaptionBoton(TBotonDlg b);
const char* NombreBoton(TBotonDlg b);
int ResultadoBoton(TBotonDlg b);
// The caption a dialog kind shows when the caller gives none.
std::string CaptionPorOmision(TMsgDlgType t);

struct TSolicitudDialogo {
    std::string Caption; // already resolved: never empty
    std::string Mensaje; // lines separated by CR (CR LF also accepted)
    TMsgDlgType Tipo = mtInformation;
    TBotonesDlg Botones = 0;
    TBotonDlg BotonPorOmision = bdOK;
    TBotonDlg BotonCancelar = bdOK;
    int HelpCtx = 0;
    int X = -1;
    int Y = -1;
    std::string HelpFileName;
    // The caller's `AOwner`, untouched: the console service ignores it; a windowing service finds
    // the dialog's window through it.
    const void* Owner = nullptr;
};

class IvrnServicioDialogos {
public:
    virtual ~IvrnServicioDialogos() = default;
    // Shows the dialog and returns the modal result of the button pressed.
    virtual int Muestra(const TSolicitudDialogo& solicitud) = 0;
};

// Writes the caption and the text to standard error and answers with the result of the button
// that Esc would press, at once.
class TvrnServicioDialogosConsola : public IvrnServicioDialogos {
public:
    int Muestra(const TSolicitudDialogo& solicitud) override;
};

// The process's service; the console one until something else is installed.
void SetServicioDialogos(std::shared_ptr<IvrnServicioDialogos> servicio);
IvrnServicioDialogos& ServicioDialogos();

void SetTituloAplicacion(const std::string& titulo);
const std::string& TituloAplicacion();

// `AOwner` stands for the window the dialog belongs to; the console programs pass none.
int MensajeDlgPosAyuda(const void* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
                       TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton, int HelpCtx, int X, int Y,
                       const std::string& HelpFileName);
int MensajeDlg(const void* AOwner, const std::string& Msg, TMsgDlgType DlgType, const std::string& Caption,
               TBotonesDlg Buttons, TBotonDlg DefaultButton, TBotonDlg CancelButton, int HelpCtx);
int ConfirmacionDlg(const void* AOwner, const std::string& Msg, bool NoPorOmision);
void MensajeAdvertenciaDlg(const void* AOwner, const std::string& Msg);
void MensajeErrorDlg(const void* AOwner, const std::string& Msg);
int MensajeReintentarDlg(const void* AOwner, const std::string& Msg);

} // namespace vrn
