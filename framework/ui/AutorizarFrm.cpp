/*
 * Asks for a second user's name and password before a protected operation and reports whether that
 * user could connect. SolicitaAutorizacion drives it: it builds the dialog, gives it the database
 * name and the right, loads the users, asks for confirmation and shows the form until an attempt
 * connects or the user gives up. The form answers through FConexion, FAutorizado and FAutorizador,
 * because its result code tells only which way it was closed. The connection used for an attempt
 * serves just to check the credentials and is closed afterwards.
 */
#include "AutorizarFrm.h"

#include "AutorizarReglas.h"
#include "ButtonVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCDataSet.h"
#include "DBComboBoxVrn.h"
#include "DBEditVrn.h"
#include "DialogsSp.h"
#include "DialogsSpQt.h"
#include "EjecutaYCierraVrn.h"
#include "EnterAsTabVrn.h"
#include "EscalamientoFuncsVrn.h"
#include "PopupMenuVrn.h"
#include "VrnCommon.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QScreen>

#include <exception>

namespace vrn {

namespace {

constexpr const char* kNombreBarra = "BarraVrnForm";

// The password box shows '*' for each character, whatever the style's own mark.
class TEstiloAsterisco : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The keypad flag is masked out before comparing, while Shift or Alt held as well makes it a
// different combination.
bool EsCtrlA(const QKeyEvent* e) {
    return e->key() == Qt::Key_A && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

} // namespace

// Both the key and the value must exist, and the registry is opened for reading only. Just
// EVrnError counts as "off"; other exceptions go on to the caller.
bool AutorizacionDesarrolloActiva() {
    try {
        TxmlRegistry reg;
        reg.SetAccess(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        bool activa = false;
        // Exactly "1": a shortcut past the password is not turned on by anything that merely
        // resembles a yes.
        if (reg.OpenKey(kClaveAjustesEscritorio, false) && reg.ValueExists(kValorAutorizacionDesarrollo))
            activa = reg.ReadString(kValorAutorizacionDesarrollo) == "1";
        reg.CloseKey();
        return activa;
    } catch (const EVrnError&) {
        // Settings that cannot be read turn nothing on.
        return false;
    }
}

// The parent is the owner's top-level window, not the owner itself, and FormShow later looks at
// the class of that window. The children must all exist before FormCreate runs, since it walks
// through them.
TAutorizarForm::TAutorizarForm(QWidget* AOwner)
    : QDialog(AOwner ? AOwner->window() : nullptr), dtbsConfig(std::make_unique<TvrnDADatabase>()),
      trnsConfig(std::make_unique<TvrnDATransaction>()), dtstUsuarios(std::make_unique<TvrnDADataset>()) {
    const int ppi = PpiPantalla();
    // Sizes are written for 96 pixels per inch and scaled with integer division: 289 at 144 gives
    // 433.
    auto px = [ppi](int v) { return v * ppi / 96; };
    setObjectName("AutorizarForm");
    setWindowTitle(QStringLiteral("Autorizar"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(px(289), px(143));

    lblUsuario = new QLabel(QStringLiteral("&Nombre de usuario:"), this);
    lblUsuario->setObjectName("lblUsuario");
    lblUsuario->setGeometry(px(12), px(10), px(265), px(16));
    lblPassword = new QLabel(QString::fromUtf8("&Contraseña:"), this);
    lblPassword->setObjectName("lblPassword");
    lblPassword->setGeometry(px(12), px(58), px(265), px(16));

    vrnEnterAsTab = new TvrnEnterAsTab(this);
    vrnEnterAsTab->setObjectName("vrnEnterAsTab");

    btnAceptar = new TvrnButton(this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setGeometry(px(121), px(108), px(75), px(25));
    btnCancelar = new TvrnButton(this);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setText(QStringLiteral("Cancelar"));
    btnCancelar->setGeometry(px(202), px(108), px(75), px(25));
    // Enter moves between the boxes and presses the focused button, never a default one.
    btnAceptar->setAutoDefault(false);
    btnCancelar->setAutoDefault(false);

    edtPassword = new TvrnDBEdit(this);
    edtPassword->setObjectName("edtPassword");
    edtPassword->setGeometry(px(12), px(76), px(265), px(21));
    edtPassword->setMaxLength(20);
    edtPassword->setEchoMode(QLineEdit::Password);
    auto* asterisco = new TEstiloAsterisco;
    // setStyle does not take ownership of the style, so making the box its parent is what frees
    // it.
    asterisco->setParent(edtPassword);
    edtPassword->setStyle(asterisco);
    edtPassword->SetEtiqueta(lblPassword);
    lblPassword->setBuddy(edtPassword);

    actnlstVrn = new QObject(this);
    actnlstVrn->setObjectName("actnlstVrn");
    actnAceptar = new QAction(QStringLiteral("&Aceptar"), actnlstVrn);
    actnAceptar->setObjectName("actnAceptar");
    actnAceptar->setToolTip(QStringLiteral("Aceptar"));
    // The action has its shortcut from the start, but it does not react to the keyboard until
    // FormCreate adds it to the form.
    actnPswDev = new QAction(actnlstVrn);
    actnPswDev->setObjectName("actnPswDev");
    actnPswDev->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));

    dtbsConfig->SetPort("3050");
    dtbsConfig->SetLibraryName("fbclient.dll");
    dtbsConfig->SetTimeout(0);
    // Reads see the latest committed version of a row, and a lock conflict fails at once instead
    // of waiting.
    trnsConfig->SetTRParams({"read_committed", "rec_version", "nowait"});
    dtstUsuarios->SetSelectSQL(SQLListaUsuarios());

    cmbxUsuarios = new TvrnDBComboBox(this);
    cmbxUsuarios->setObjectName("cmbxUsuarios");
    cmbxUsuarios->setGeometry(px(12), px(28), px(265), px(21));
    cmbxUsuarios->setEditable(false);
    cmbxUsuarios->setMaxVisibleItems(8);
    // This entry must stay at index 0: CargaUsuarios skips the first name of its list on the
    // assumption that it is already here.
    cmbxUsuarios->addItem(QString::fromLatin1(kUsuarioSysdba));
    cmbxUsuarios->SetEtiqueta(lblUsuario);
    lblUsuario->setBuddy(cmbxUsuarios);

    setTabOrder(cmbxUsuarios, edtPassword);
    setTabOrder(edtPassword, btnAceptar);
    setTabOrder(btnAceptar, btnCancelar);

    // The button is the action's view: its caption, hint and enabled state follow the action.
    btnAceptar->setText(actnAceptar->text());
    btnAceptar->setToolTip(actnAceptar->toolTip());
    connect(actnAceptar, &QAction::changed, btnAceptar, [this] { btnAceptar->setEnabled(actnAceptar->isEnabled()); });
    connect(actnAceptar, &QAction::triggered, this, [this] { actnAceptarExecute(); });
    // The button goes through AceptarClick and not straight to the action, because that is where
    // exceptions are caught and the dialog is closed.
    connect(btnAceptar, &QPushButton::clicked, this, [this] { AceptarClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(edtPassword, &QLineEdit::textChanged, this, [this] { actnAceptarUpdate(); });
    connect(actnPswDev, &QAction::triggered, this, [this] { actnPswDevExecute(); });

    FormCreate();
    // No text has changed yet, so this call sets the initial state: the password is empty and
    // Aceptar starts disabled.
    actnAceptarUpdate();
}

TAutorizarForm::~TAutorizarForm() {
    // The data set and the transaction go before their connection.
    dtstUsuarios.reset();
    trnsConfig.reset();
    dtbsConfig.reset();
}

void TAutorizarForm::FormCreate() {
    AsignarPopupMenus(this);
    actnAceptar->setProperty("HelpContext", 1001);
    btnAceptar->SetHelpContext(1001);
    btnCancelar->SetHelpContext(1002);
    cmbxUsuarios->setProperty("HelpContext", 1210);
    edtPassword->SetHelpContext(1211);
    // Read once per form, so a change to the setting takes effect the next time the dialog is
    // created.
    FAccesoDesarrollo = AutorizacionDesarrolloActiva();
    if (FAccesoDesarrollo) {
        // The shortcut must win over the boxes' own Ctrl+A (select all), as a form's shortcut does.
        addAction(actnPswDev);
        // The filter goes on each child because key events reach the focused widget first, not the
        // form. Widgets created after this point would not have it.
        for (QWidget* w : findChildren<QWidget*>())
            w->installEventFilter(this);
    }
}

void TAutorizarForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

// Runs each time the form is shown, so also on a retry after a failed attempt. With more than two
// users there is a choice to make and focus starts on the list; otherwise CargaUsuarios has
// already chosen the likely one and focus goes to the password.
void TAutorizarForm::FormShow() {
    if (cmbxUsuarios->count() > 2)
        cmbxUsuarios->setFocus();
    else
        edtPassword->setFocus();
    TvrnEscalamientoFuncs& escala = EscalamientoFuncs();
    QWidget* dueno = parentWidget();
    escala.EscalarDialogo(this, nullptr, dueno && escala.EsResolucionesPv(dueno->metaObject()->className()));
}

// Escape and the window's close button arrive here, so both end with mrCancel, which
// SolicitaAutorizacion takes as giving up.
void TAutorizarForm::reject() { done(mrCancel); }

bool TAutorizarForm::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, as the filter sees every kind of event and just
    // these two are key events here.
    if (FAccesoDesarrollo && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        EsCtrlA(static_cast<QKeyEvent*>(event))) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Taken here, so it comes back as a key press instead of a shortcut of the box.
            event->accept();
            return true;
        }
        actnPswDev->trigger();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A password made up of blanks counts as empty, though the text itself is passed on untrimmed.
void TAutorizarForm::actnAceptarUpdate() { actnAceptar->setEnabled(!edtPassword->text().trimmed().isEmpty()); }

void TAutorizarForm::AceptarClick() {
    if (!actnAceptar->isEnabled())
        return;
    try {
        actnAceptar->trigger();
    } catch (const std::exception& e) {
        // Nothing may leave through the event loop; the attempt counts as failed.
        MensajeErrorDlg(static_cast<const QObject*>(this), e.what());
    }
    // Closes with mrOk after a failure too. The caller tells the cases apart by FConexion and
    // shows the form again when it is false.
    done(mrOk);
}

void TAutorizarForm::actnAceptarExecute() {
    // The box forgets the password at once (its undo history too); the copy taken is overwritten
    // as soon as it has been turned into the attachment's parameter.
    QString texto = edtPassword->text();
    // Emptying the box fires textChanged, which disables Aceptar, so another attempt needs the
    // password typed again. It also comes before the fill below because QString shares its data:
    // filling a text that the box still held would blank a fresh copy.
    edtPassword->setText(QString());
    QByteArray bytes = texto.toUtf8();
    texto.fill(QChar(u'\0'));
    texto.clear();
    std::string password(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes.fill('\0');
    bytes.clear();
    const std::string usuario = cmbxUsuarios->currentText().toStdString();
    // The transaction is rolled back before the connection it runs on is closed. It may not have
    // been started, hence the check.
    auto cierra = [this] {
        if (trnsConfig->Active())
            trnsConfig->Rollback();
        dtbsConfig->Disconnect();
    };
    EjecutaYCierra(
        [&] {
            // FConexion ends the retry loop in SolicitaAutorizacion, while FAutorizado and
            // FAutorizador carry the answer. They are set together, so a failed attempt leaves no
            // authorizer behind.
            FConexion = Conectar(usuario, password);
            if (FConexion) {
                FAutorizado = true;
                FAutorizador = usuario;
            }
        },
        cierra);
}

void TAutorizarForm::actnPswDevExecute() {
    if (!FAccesoDesarrollo)
        return;
    const int i = cmbxUsuarios->findText(QString::fromLatin1(kUsuarioDesarrollo));
    // findText gives -1 when that user is not among those loaded, and then nothing happens.
    if (i < 0)
        return;
    cmbxUsuarios->setCurrentIndex(i);
    edtPassword->setText(QString::fromStdString(PasswordActual));
    // click does nothing on a disabled button, so the text has to be set first: its textChanged
    // signal is what enables Aceptar.
    btnAceptar->click();
}

// Needs the database name and FClaveDerecho set beforehand. The data set and the transaction are
// tied to the connection before the list is read through them.
void TAutorizarForm::CargaUsuarios() {
    dtstUsuarios->SetDatabase(dtbsConfig.get());
    dtstUsuarios->SetTransaction(trnsConfig.get());
    trnsConfig->SetDefaultDatabase(dtbsConfig.get());
    std::vector<std::string> nombres;
    try {
        nombres = ListaUsuariosAutorizacion(*dtbsConfig, *trnsConfig, *dtstUsuarios, static_cast<const QObject*>(this),
                                            FClaveDerecho);
    } catch (...) {
        // Leaves the box on its first entry, then lets the caller deal with the error.
        cmbxUsuarios->setCurrentIndex(0);
        throw;
    }
    // The box starts with "SYSDBA", which the list also names first.
    for (std::size_t i = 1; i < nombres.size(); ++i)
        cmbxUsuarios->addItem(QString::fromStdString(nombres[i]));
    cmbxUsuarios->setCurrentIndex(0);
    // Two entries mean SYSDBA and a single other user, who is preselected; FormShow counts on this
    // when it sends the focus to the password.
    if (cmbxUsuarios->count() == 2)
        cmbxUsuarios->setCurrentIndex(1);
}

bool TAutorizarForm::Conectar(const std::string& Usuario, std::string& Password) {
    return ConectaComoUsuario(*dtbsConfig, static_cast<const QObject*>(this), Usuario, Password);
}

// Returns true just when a user has connected, and then Autorizador holds the name; in the other
// outcomes it stays empty. It blocks until the dialog is closed, and an error while loading the
// users passes to the caller, with the form freed by its unique_ptr.
bool SolicitaAutorizacion(QWidget* AOwner, TvrnChecadorSeguridad& Checador, const std::string& ClaveDerecho,
                          const std::string& Mensaje, std::string& Autorizador) {
    if (!Checador.BaseDatosConfig)
        throw EVrnError("Error en la autorización: el checador de seguridad no tiene la base de datos de la "
                        "configuración.");
    const bool desdeBarra = AOwner && AOwner->objectName() == kNombreBarra;
    auto forma = std::make_unique<TAutorizarForm>(AOwner);
    forma->FAutorizado = false;
    Autorizador.clear();
    forma->FClaveDerecho = ClaveDerecho;
    // The form opens its own connection to the same database and does not touch the checker's.
    forma->dtbsConfig->SetDBName(Checador.BaseDatosConfig->DBName());
    forma->CargaUsuarios();
    if (desdeBarra) {
        if (QScreen* pantalla = QGuiApplication::primaryScreen()) {
            QRect r = forma->frameGeometry();
            // Centres the frame, title bar included, over the combined area of the screens;
            // without a primary screen the form stays where it was.
            r.moveCenter(pantalla->availableVirtualGeometry().center());
            forma->move(r.topLeft());
        }
    }
    const QObject* duenoPregunta = desdeBarra ? nullptr : AOwner;
    do {
        // Any answer but yes leaves before the form is shown, with FAutorizado still false.
        if (ConfirmacionDlg(duenoPregunta, PreguntaAutorizacion(Mensaje), true) != mrYes)
            break;
        forma->FConexion = false;
        int resultado = mrNone;
        // Shown again after each attempt that did not attach; anything but Aceptar gives up.
        do
            resultado = forma->exec();
        while (resultado == mrOk && !forma->FConexion);
        if (forma->FAutorizado)
            Autorizador = forma->FAutorizador;
        // Past this point the attempt has connected, and FAutorizado was set along with FConexion,
        // so the outer loop ends as well.
        if (resultado != mrOk)
            break;
    } while (!forma->FAutorizado);
    // Copied before the form is destroyed, because the flag lives in it.
    const bool autorizado = forma->FAutorizado;
    forma.reset();
    // Lets pending events run, such as the repainting of what the dialog covered, before the
    // caller goes on with its work.
    QApplication::processEvents();
    return autorizado;
}

bool SolicitaAutorizacion(QWidget* AOwner, const std::string& ClaveDerecho, const std::string& Mensaje,
                          std::string& Autorizador) {
    // The global checker is a pointer that may be null, so it is tested before being passed on by
    // reference.
    if (!ChecadorSeguridad)
        throw EVrnError("Error en la autorización: no hay checador de seguridad.");
    return SolicitaAutorizacion(AOwner, *ChecadorSeguridad, ClaveDerecho, Mensaje, Autorizador);
}

bool TvrnSolicitudAutorizacionQt::SolicitaAutorizacion(const void* AOwner, TvrnChecadorSeguridad& Checador,
                                                       const std::string& ClaveDerecho, const std::string& Mensaje,
                                                       std::string& Autorizador) {
    // The vrn:: prefix is needed: inside this class the plain name finds the member function,
    // which hides the free ones.
    return vrn::SolicitaAutorizacion(WidgetDeDueno(AOwner), Checador, ClaveDerecho, Mensaje, Autorizador);
}

// For the bar form it returns null, the same choice SolicitaAutorizacion makes for its question;
// any other owner comes back unchanged.
const void* TvrnSolicitudAutorizacionQt::DuenoAdvertencia(const void* AOwner) {
    const QWidget* ventana = WidgetDeDueno(AOwner);
    return ventana && ventana->objectName() == kNombreBarra ? nullptr : AOwner;
}

} // namespace vrn
