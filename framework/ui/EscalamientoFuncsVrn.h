#pragma once
// Shows windows at a user-chosen zoom between 100 and 175 percent, never below the system's display
// scale: rescales forms and message dialogs, adjusts their fonts, reloads a form's stored size and
// checks a zoom typed by the user. One object per process.
//
// Qt keeps no per-window resolution, so a window's resolution is kept here (see FactorEscalaForma):
// a window starts at the screen's dpi, as its fonts in points already are, and each rescaling
// multiplies the geometry and the fonts of the window and its children by new dpi / old dpi.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QObject;
class QWidget;

namespace vrn {

// Called with the form as sender (or nullptr) when a scaling ends.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The marker tag: while a form carries it, its zoom is read from the main window's settings.
inline constexpr int kTagEscalaPorPrincipal = 998;

// The screen's logical dpi (the primary screen; 96 without one).
int PpiPantalla();
// The resolution a window is laid out at, and its scale factor (dpi / 96).
int PpiForma(const QWidget* forma);
double FactorEscalaForma(const QWidget* forma);
// Rescales a window and its children to `ppi`: positions, sizes, limits and fonts.
void EscalarAPpi(QWidget* forma, int ppi);
// A form's tag (0 when never set).
int TagForma(const QWidget* forma);
void SetTagForma(QWidget* forma, int tag);
// A form that does not scale itself (false only when the form says so).
bool FormaEscalada(const QWidget* forma);

class TvrnEscalamientoFuncs {
public:
    static void CrearEscalamientoFuncs();

    void EscalarForma(QWidget* aForm);
    void EscalarForma(QWidget* aForm, TNotifyEvent aOnTerminateEscala);
    void EscalarFormaByFormaPrincipal(QWidget* aForm);
    void EscalarFormaPrincipal(QWidget* aForm, int aEscala, TNotifyEvent aOnTerminateEscala);
    void EscalarMsgDialog(QWidget* aForm, int aEscala);
    void EscalarDialogo(QWidget* aForm, TNotifyEvent aOnTerminateEscala, bool aEscalarByFormaPrincipal);
    int GetHeightFont(int aOriginalSize, int aEscala) const;
    // Shows the refusal through MensajeErrorDlg when the entry lies below the system zoom.
    bool EsEscalaValida(const std::string& aEscala, int& aEscalaValida, bool aValidarSistemaOperativo);
    bool EsResolucionesPv(const std::string& AClassName) const;
    void CargarIcono(QLabel* AImagen, int AIcono);
    double GetEscalaMonitorPrincipal() const;

    // The form classes that scale by the main window. None of the framework's own forms does;
    // an application names its own here.
    void SetResolucionesPv(std::vector<std::string> clases) { FResolucionesPv = std::move(clases); }

private:
    void AjustarFuentes(QWidget* forma, int zoom);
    void TerminarEscala(QWidget* aForm);
    void AlTerminarEscalaPrincipal(QObject* Sender);

    TNotifyEvent FOnTerminateEscala;
    int FTagAnterior = 0;
    bool FCargarDimensiones = true;
    std::vector<std::string> FResolucionesPv;
};

// The process's object (created on first use).
TvrnEscalamientoFuncs& EscalamientoFuncs();

} // namespace vrn
