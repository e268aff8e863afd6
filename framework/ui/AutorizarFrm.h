#pragma once
// The authorisation dialog: when the signed-in user lacks a right that may be authorised, another
// user picks his name and types his password, and the right is granted for that one action when
// the server accepts an attachment to the configuration database as him. The checks themselves
// and the logic without a window are in ChecadorSeguridadVrn.h and AutorizarReglas.h; the desktop
// installs TvrnSolicitudAutorizacionQt so that the data objects' checks can ask here.
//
// Development shortcut: Ctrl+A picks the user "VRNDEV" with the signed-in user's own password.
// It is off unless the machine setting "\Software\Varenta\Escritorio\AutorizacionDesarrollo"
// (XML settings store, machine-wide) holds exactly "1" ("true", " 1" and the like leave it off);
// otherwise Ctrl+A does what it does in any dialog.
#include "ChecadorSeguridadVrn.h"

#include <QDialog>

#include <memory>
#include <string>

class QAction;
class QLabel;

namespace vrn {

class TvrnButton;
class TvrnDADatabase;
class TvrnDADataset;
class TvrnDATransaction;
class TvrnDBComboBox;
class TvrnDBEdit;
class TvrnEnterAsTab;

inline constexpr const char* kClaveAjustesEscritorio = "\\Software\\Varenta\\Escritorio";
inline constexpr const char* kValorAutorizacionDesarrollo = "AutorizacionDesarrollo";
// The user the development shortcut picks.
inline constexpr const char* kUsuarioDesarrollo = "VRNDEV";

// Whether the machine setting turns the development shortcut on (absent or unreadable: off).
bool AutorizacionDesarrolloActiva();

class TAutorizarForm : public QDialog {
    Q_OBJECT
public:
    explicit TAutorizarForm(QWidget* AOwner);
    ~TAutorizarForm() override;

    QLabel* lblUsuario = nullptr;
    QLabel* lblPassword = nullptr;
    TvrnEnterAsTab* vrnEnterAsTab = nullptr;
    TvrnButton* btnAceptar = nullptr;
    TvrnButton* btnCancelar = nullptr;
    TvrnDBEdit* edtPassword = nullptr;
    QObject* actnlstVrn = nullptr;
    QAction* actnAceptar = nullptr;
    std::unique_ptr<TvrnDADatabase> dtbsConfig;
    std::unique_ptr<TvrnDATransaction> trnsConfig;
    std::unique_ptr<TvrnDADataset> dtstUsuarios;
    QAction* actnPswDev = nullptr;
    TvrnDBComboBox* cmbxUsuarios = nullptr;

    // The last attempt attached; a user authorised; his name (the one the server accepted).
    bool Conexion() const { return FConexion; }
    bool Autorizado() const { return FAutorizado; }
    const std::string& Autorizador() const { return FAutorizador; }
    const std::string& ClaveDerecho() const { return FClaveDerecho; }

    void FormCreate();
    void FormShow();
    void actnAceptarExecute();
    void actnAceptarUpdate();
    void actnPswDevExecute();

public slots:
    // Esc and the title bar's close button cancel, as the Cancel button does: result 2.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend bool SolicitaAutorizacion(QWidget*, TvrnChecadorSeguridad&, const std::string&, const std::string&,
                                     std::string&);
    void CargaUsuarios();
    // Attaches dtbsConfig as that user; `Password` is overwritten whatever happens.
    bool Conectar(const std::string& Usuario, std::string& Password);
    void AceptarClick();

    bool FConexion = false;
    bool FAutorizado = false;
    std::string FClaveDerecho;
    std::string FAutorizador;
    bool FAccesoDesarrollo = false;
};

// Asks whether another user should authorise (with `Mensaje`) and shows the dialog until a user
// authorised or the request was given up. True with `Autorizador` set to that user. The
// configuration database is the checker's.
bool SolicitaAutorizacion(QWidget* AOwner, TvrnChecadorSeguridad& Checador, const std::string& ClaveDerecho,
                          const std::string& Mensaje, std::string& Autorizador);
// The same with the process's checker (ChecadorSeguridad).
bool SolicitaAutorizacion(QWidget* AOwner, const std::string& ClaveDerecho, const std::string& Mensaje,
                          std::string& Autorizador);

// The desktop's answer to the checker's request: the owner is a QObject (or none), as in the
// dialog service; the main toolbar window ("BarraVrnForm") owns no warning.
class TvrnSolicitudAutorizacionQt : public IvrnSolicitudAutorizacion {
public:
    bool SolicitaAutorizacion(const void* AOwner, TvrnChecadorSeguridad& Checador, const std::string& ClaveDerecho,
                              const std::string& Mensaje, std::string& Autorizador) override;
    const void* DuenoAdvertencia(const void* AOwner) override;
};

} // namespace vrn
