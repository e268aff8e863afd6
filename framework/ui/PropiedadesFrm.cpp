/*
 * Builds the properties dialog once in the constructor and fills it from one record in
 * ShowPropiedades. The data texts hang from a single data source over FdtstProps, which reads in
 * the dialog's own transaction. ShowPropiedades opens the statement, works out from its columns
 * and nulls which rows apply, moves or hides the widgets accordingly and then runs the dialog
 * modally. Closing, a failure while loading and destruction all pass through CierraDatos, which
 * closes the data set and rolls the transaction back. Coordinates are written for 96 pixels per
 * inch and go through px.
 */
#include "PropiedadesFrm.h"

#include "ButtonVrn.h"
#include "DAIBCDatabase.h"
#include "DBTextVrn.h"
#include "DataSourceDAVrn.h"
#include "DateTimeFuncsVrn.h"
#include "DialogsSp.h"
#include "DialogsSpReglas.h"
#include "EnterAsTabVrn.h"
#include "EscalamientoFuncsVrn.h"
#include "IBDataSetVrn.h"
#include "ImgLstVrn.h"
#include "PopupMenuVrn.h"
#include "PropiedadesReglas.h"
#include "Strings.h"
#include "Utf8Funcs.h"

#include <QFrame>
#include <QLabel>
#include <QTabWidget>

namespace vrn {

// The identification header of one tab, gathered so that AplicaBloque can treat both tabs alike.
// The pointers are borrowed, since the widgets belong to their tab page, and index i here matches
// Filas[i] of the computed block.
struct TPropiedadesForm::Bloque {
    QLabel* Titulos[3];
    TvrnDBText* Valores[3];
    TvrnVirtualImage* Imagen;
};

namespace {

// Shared by the created, changed, cancelled and sent times, so all four read alike.
constexpr const char* kFormatoFechaHora = "dddddd   hh:nn";

} // namespace

// Scales a 96 ppi measure to the screen: at 144 ppi, 8 becomes 12; at 96 it stays 8.
int TPropiedadesForm::px(int v) const { return MulDiv(v, PpiPantalla(), 96); }

// The parent is the owner's top-level window, or none when there is no owner. FormCreate runs last
// because it needs the button and a complete widget tree.
TPropiedadesForm::TPropiedadesForm(QWidget* AOwner)
    : QDialog(AOwner ? AOwner->window() : nullptr), FtrnsProps(std::make_unique<TvrnDATransaction>()),
      FdtstProps(std::make_unique<TvrnIBDataSet>()), FdtsrcProps(std::make_unique<TvrnDataSourceDA>()),
      FimglstVrn(std::make_unique<TvrnImgLst32>()) {
    setObjectName("PropiedadesForm");
    setWindowTitle(QStringLiteral("Propiedades"));
    // A dialog box with only the help button beside the close box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    resize(px(377), px(356));
    // Read committed with rec_version and nowait reads the last committed version of the record,
    // without waiting for another user's uncommitted change.
    FtrnsProps->SetTRParams({"read_committed", "rec_version", "nowait"});
    FdtstProps->SetTransaction(FtrnsProps.get());
    FdtstProps->SetOwnerDlg(this);
    FdtsrcProps->SetDataSet(FdtstProps.get());

    vrnEnterAsTab = new TvrnEnterAsTab(this);
    pgctrlProps = new QTabWidget(this);
    pgctrlProps->setObjectName("pgctrlProps");
    pgctrlProps->setGeometry(px(8), px(8), px(361), px(310));
    pgctrlProps->setFocusPolicy(Qt::NoFocus);
    tbsGeneral = new QWidget;
    tbsGeneral->setObjectName("tbsGeneral");
    tbsEnvio = new QWidget;
    tbsEnvio->setObjectName("tbsEnvio");
    pgctrlProps->addTab(tbsGeneral, QStringLiteral("General"));
    pgctrlProps->addTab(tbsEnvio, QString::fromUtf8("Envío por correo"));

    // Labels built with an empty text receive it in ShowPropiedades, which then calls adjustSize
    // on them.
    auto Etiqueta = [this](QWidget* pagina, const char* nombre, const char* texto, int left, int top) {
        auto* l = new QLabel(QString::fromUtf8(texto), pagina);
        l->setObjectName(nombre);
        l->move(px(left), px(top));
        // Plain text keeps QLabel from taking a value with angle brackets, such as an e-mail
        // address, for markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // An empty campo leaves the text unbound until ShowPropiedades or AplicaBloque gives it a
    // column; the audit columns are fixed here.
    auto Dato = [this](QWidget* pagina, const char* nombre, const std::string& campo, int left, int top) {
        auto* d = new TvrnDBText(pagina);
        d->setObjectName(nombre);
        d->setGeometry(px(left), px(top), px(230), px(14));
        d->SetDataSource(FdtsrcProps.get());
        d->SetDataField(campo);
        return d;
    };
    auto Imagen = [this](QWidget* pagina, const char* nombre) {
        auto* i = new TvrnVirtualImage(pagina);
        i->setObjectName(nombre);
        i->SetSizeVrn(si32);
        i->SetUsarImagenesVrn(true);
        i->setGeometry(px(12), px(8), px(32), px(32));
        return i;
    };
    auto Bisel = [this](QWidget* pagina, const char* nombre) {
        auto* b = new QFrame(pagina);
        b->setObjectName(nombre);
        b->setFrameShape(QFrame::HLine);
        b->setFrameShadow(QFrame::Sunken);
        b->setGeometry(px(8), px(60), px(337), px(2));
        return b;
    };

    // Builds the same header on both tabs. The suffix keeps object names distinct and equal to the
    // members: lblTitulo1 on the general tab, lblTitulo1E on the e-mail one. The captions are
    // defaults that AplicaBloque replaces only when it has others.
    for (auto [pagina, sufijo] : {std::pair<QWidget*, std::string>{tbsGeneral, ""}, {tbsEnvio, "E"}}) {
        QLabel* t1 = Etiqueta(pagina, ("lblTitulo1" + sufijo).c_str(), "Almacén:", 60, 4);
        QLabel* t2 = Etiqueta(pagina, ("lblTitulo2" + sufijo).c_str(), "Concepto:", 60, 20);
        QLabel* t3 = Etiqueta(pagina, ("lblTitulo3" + sufijo).c_str(), "Folio:", 60, 36);
        TvrnDBText* d1 = Dato(pagina, ("dbtxtDato1" + sufijo).c_str(), "", 120, 4);
        TvrnDBText* d2 = Dato(pagina, ("dbtxtDato2" + sufijo).c_str(), "", 120, 20);
        TvrnDBText* d3 = Dato(pagina, ("dbtxtDato3" + sufijo).c_str(), "", 120, 36);
        TvrnVirtualImage* img = Imagen(pagina, sufijo.empty() ? "imgVrn" : "imgVrnE");
        QFrame* bisel = Bisel(pagina, sufijo.empty() ? "bvlProps" : "bvlPropsE");
        if (sufijo.empty()) {
            lblTitulo1 = t1, lblTitulo2 = t2, lblTitulo3 = t3, dbtxtDato1 = d1, dbtxtDato2 = d2, dbtxtDato3 = d3;
            imgVrn = img, bvlProps = bisel;
        } else {
            lblTitulo1E = t1, lblTitulo2E = t2, lblTitulo3E = t3, dbtxtDato1E = d1, dbtxtDato2E = d2, dbtxtDato3E = d3;
            imgVrnE = img, bvlPropsE = bisel;
        }
    }

    // These tops are starting positions. The identifier and the creation time stay where they are
    // put; the rows below them are placed again by Coloca for each record.
    QWidget* g = tbsGeneral;
    lblId = Etiqueta(g, "lblId", "Identificador:", kLeftTituloId, 72);
    dbtxtId = Dato(g, "dbtxtId", "", kLeftValorId, 72);
    lblCreado = Etiqueta(g, "lblCreado", "Creado el:", kLeftTituloId, kTopCreadoEl);
    lblCreadoEl = Etiqueta(g, "lblCreadoEl", "", kLeftValorId, kTopCreadoEl);
    lblEn = Etiqueta(g, "lblEn", "En:", kLeftTituloId, kTopCreadoEl + 16);
    lblCreadoEn = Etiqueta(g, "lblCreadoEn", "", kLeftValorId, kTopCreadoEl + 16);
    lblEn->hide();
    lblCreadoEn->hide();
    lblCreadoPor = Etiqueta(g, "lblCreadoPor", "Por:", kLeftTituloId, 112);
    dbtxtCreadoPor = Dato(g, "dbtxtCreadoPor", "USUARIO_CREADOR", kLeftValorId, 112);
    lblAutCrea = Etiqueta(g, "lblAutCrea", "Autorizó:", kLeftTituloId, 128);
    dbtxtAutCrea = Dato(g, "dbtxtAutCrea", "USUARIO_AUT_CREACION", kLeftValorId, 128);
    lblModificado = Etiqueta(g, "lblModificado", "Modificado el:", kLeftTituloId, 152);
    lblModificadoEl = Etiqueta(g, "lblModificadoEl", "", kLeftValorId, 152);
    lblModificadoPor = Etiqueta(g, "lblModificadoPor", "Por:", kLeftTituloId, 168);
    dbtxtModificadoPor = Dato(g, "dbtxtModificadoPor", "USUARIO_ULT_MODIF", kLeftValorId, 168);
    lblAutModif = Etiqueta(g, "lblAutModif", "Autorizó:", kLeftTituloId, 184);
    dbtxtAutModif = Dato(g, "dbtxtAutModif", "USUARIO_AUT_MODIF", kLeftValorId, 184);
    lblCancelado = Etiqueta(g, "lblCancelado", "Cancelado el:", kLeftTituloId, 208);
    lblCanceladoEl = Etiqueta(g, "lblCanceladoEl", "", kLeftValorId, 208);
    lblCanceladoPor = Etiqueta(g, "lblCanceladoPor", "Por:", kLeftTituloId, 224);
    dbtxtCanceladoPor = Dato(g, "dbtxtCanceladoPor", "USUARIO_CANCELACION", kLeftValorId, 224);
    lblAutCancel = Etiqueta(g, "lblAutCancel", "Autorizó:", kLeftTituloId, 240);
    dbtxtAutCancel = Dato(g, "dbtxtAutCancel", "USUARIO_AUT_CANCELACION", kLeftValorId, 240);

    QWidget* e = tbsEnvio;
    lblEnviado = Etiqueta(e, "lblEnviado", "Enviado el:", kLeftTituloId, 72);
    lblEnviadoEl = Etiqueta(e, "lblEnviadoEl", "", kLeftValorId, 72);
    lblEnviado2 = Etiqueta(e, "lblEnviado2", "Dirección:", kLeftTituloId, 96);
    lblEnviadoAl = Etiqueta(e, "lblEnviadoAl", "", kLeftValorId, 96);
    // A fixed box with word wrap lets a long list of addresses run over several lines, which is
    // why this label is left out of the final adjustSize loop.
    lblEnviadoAl->setFixedSize(px(253), px(117));
    lblEnviadoAl->setWordWrap(true);
    lblEnviadoAl->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btnAceptar = new TvrnButton(this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setText(QStringLiteral("&Aceptar"));
    btnAceptar->setDefault(true);
    btnAceptar->setGeometry(px(294), px(322), px(75), px(kAltoBotonPropiedades));
    // Goes through the overridden done, so the data is closed before exec returns.
    connect(btnAceptar, &QPushButton::clicked, this, [this] { done(mrOk); });
    FormCreate();
}

// Covers a dialog destroyed without passing through done. The data source is a member and dies
// before the QDialog base deletes the child widgets, so each text has to let go of it here.
TPropiedadesForm::~TPropiedadesForm() {
    CierraDatos();
    // The data texts go with the form before the data source they watch.
    for (TvrnDBText* d : findChildren<TvrnDBText*>())
        d->SetDataSource(nullptr);
}

// Without a parent the flag keeps its false. Otherwise the parent's class name decides it, and
// showEvent hands it to the scaling.
void TPropiedadesForm::FormCreate() {
    AsignarPopupMenus(this);
    btnAceptar->SetHelpContext(1001);
    QWidget* duenio = parentWidget();
    FEscalarByFormaPrincipal = duenio && EscalamientoFuncs().EsResolucionesPv(duenio->metaObject()->className());
}

// Scaling works on the geometry already set, so it must happen once only: a second pass would
// scale scaled sizes. The flag is raised before the call so that a show event arriving during it
// does not start another.
void TPropiedadesForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!FEscalado) {
        FEscalado = true;
        EscalamientoFuncs().EscalarDialogo(this, nullptr, FEscalarByFormaPrincipal);
    }
}

// The button, the close box and Escape all end here, so this one override is enough to release the
// record.
void TPropiedadesForm::done(int r) {
    CierraDatos();
    QDialog::done(r);
}

// Runs a second time from the destructor after a normal close, hence the check on Active. The data
// set closes first because its cursor lives inside the transaction.
void TPropiedadesForm::CierraDatos() {
    FdtstProps->Close();
    // Only read: nothing to keep.
    if (FtrnsProps->Active())
        FtrnsProps->Rollback();
}

// Lays out the three identification rows of one tab from the names and the icon; the icon takes
// part because the computed positions may depend on it.
void TPropiedadesForm::AplicaBloque(Bloque& b, const std::vector<std::string>& nombres, int Icono) {
    const TBloqueIdentificacion bloque = BloqueIdentificacion(nombres, Icono);
    for (int i = 0; i < 3; ++i) {
        const TFilaIdentificacion& f = bloque.Filas[i];
        QLabel* titulo = b.Titulos[i];
        TvrnDBText* valor = b.Valores[i];
        // An empty title keeps the caption the label already has.
        if (!f.Titulo.empty())
            titulo->setText(QString::fromStdString(f.Titulo));
        titulo->setVisible(f.Visible && f.TituloVisible);
        titulo->move(px(f.LeftTitulo), px(f.Top));
        valor->SetDataField(f.Campo);
        // A row without a column shows no value, even if its title is visible.
        valor->setVisible(f.Visible && !f.Campo.empty());
        // Left, top and width come from the computed row; the height stays as built.
        valor->setGeometry(px(f.LeftValor), px(f.Top), px(f.AnchoValor), valor->height());
    }
    // A negative icon hides the image and leaves its index alone, so an invalid index is never
    // set.
    b.Imagen->setVisible(Icono >= 0);
    if (Icono >= 0)
        b.Imagen->SetImageIndex(Icono);
}

// DataSet must be on a record and its first field must be an integer key. Everything that can fail
// while loading sits inside the try, so an error closes the data and reaches the caller without
// the dialog having appeared.
int TPropiedadesForm::ShowPropiedades(TvrnDADataset* DataSet, const std::string& Titulo, const std::string& NombreTabla,
                                      const std::string& CampoNombre, const std::string& QryProps,
                                      const std::string& QryFormatos, int Icono) {
    FtrnsProps->SetDefaultDatabase(DataSet->Database());
    FtrnsProps->StartTransaction();
    FdtstProps->SetDatabase(DataSet->Database());
    try {
        std::vector<std::string> nombres;
        SplitToList(CampoNombre, ";", nombres);
        const std::string llave = DataSet->Fields(0)->FieldName();
        // A single name such as "NOMBRE" with no QryProps gets a built statement. Caption and
        // column pairs such as "Folio;FOLIO" split into two names, so the caller must then supply
        // QryProps.
        const std::vector<std::string> sentencia = nombres.size() == 1 && QryProps.empty()
                                                       ? SentenciaPropiedades(llave, CampoNombre, NombreTabla)
                                                       : SplitTextLines(QryProps);
        FdtstProps->SetSelectSQL(sentencia);
        if (!QryFormatos.empty()) {
            FdtstProps->SetFormatos(SplitTextLines(QryFormatos));
            FdtstProps->AsignarObjFormatos();
        }
        // The key goes in by position: whatever the statement, its first parameter has to be the
        // record's key. It must be set before Open.
        FdtstProps->Params().Items(0)->SetAsInteger(DataSet->Fields(0)->AsInteger());
        FdtstProps->Open();

        TvrnIBDataSet& ds = *FdtstProps;
        const TColumnasPropiedades columnas = ColumnasPropiedades(sentencia);
        // The flag is tested first, so a column the statement does not select is not looked up,
        // which would raise.
        auto NoNulo = [&ds](bool pide, const char* campo) { return pide && !ds.FieldByName(campo)->IsNull(); };
        TRegistroPropiedades r;
        r.Origen = columnas.Origen;
        r.AutCreacion = NoNulo(columnas.AutCreacion, "USUARIO_AUT_CREACION");
        r.AutModif = NoNulo(columnas.AutModif, "USUARIO_AUT_MODIF");
        r.Cancelado = NoNulo(columnas.Cancelacion, "USUARIO_CANCELACION");
        r.Enviado = columnas.Envio && ds.FieldByName("ENVIADO")->AsString() == "S";
        // Read before anything shows, so a statement missing one of them stops here.
        const TDateTime creacion = ds.FieldByName("FECHA_HORA_CREACION")->AsDateTime();
        const auto* campoModificacion = ds.FieldByName("FECHA_HORA_ULT_MODIF");
        const TDateTime modificacion = campoModificacion->AsDateTime();
        // A record nobody changed may carry no change time at all; a null reads as day zero.
        r.Modificado = !campoModificacion->IsNull() && creacion != modificacion;
        if (columnas.Cancelacion) {
            // The result is dropped on purpose: the lookup raises now if the column is missing,
            // while no widget has been touched yet.
            ds.FieldByName("FECHA_HORA_CANCELACION");
            r.AutCancel = !ds.FieldByName("USUARIO_AUT_CANCELACION")->IsNull();
        }
        if (r.Enviado) {
            // Same early check for the two columns the e-mail tab reads further down.
            ds.FieldByName("FECHA_HORA_ENVIO");
            ds.FieldByName("EMAIL_ENVIO");
        }
        // The tab bar takes the focus only when there is a second tab to reach with the keyboard.
        if (r.Enviado)
            pgctrlProps->setFocusPolicy(Qt::StrongFocus);

        Bloque general{{lblTitulo1, lblTitulo2, lblTitulo3}, {dbtxtDato1, dbtxtDato2, dbtxtDato3}, imgVrn};
        AplicaBloque(general, nombres, Icono);
        if (r.Enviado) {
            Bloque envio{{lblTitulo1E, lblTitulo2E, lblTitulo3E}, {dbtxtDato1E, dbtxtDato2E, dbtxtDato3E}, imgVrnE};
            AplicaBloque(envio, nombres, Icono);
        }
        dbtxtId->SetDataField(llave);
        lblCreadoEl->setText(QString::fromStdString(FormatoFechaHora(kFormatoFechaHora, creacion)));

        // Turns the flags gathered above into the top of each row and the heights of the pages,
        // button and form, so that the rows left out leave no gap.
        const TDisposicionPropiedades d = DisposicionPropiedades(r);
        // Title and value share one visibility and one top and keep their own left. A hidden row
        // is not moved, since its top has no use.
        auto Coloca = [this](const TRenglonPropiedades& renglon, QWidget* titulo, QWidget* valor) {
            titulo->setVisible(renglon.Visible);
            valor->setVisible(renglon.Visible);
            if (renglon.Visible) {
                titulo->move(titulo->x(), px(renglon.Top));
                valor->move(valor->x(), px(renglon.Top));
            }
        };
        Coloca(d.En, lblEn, lblCreadoEn);
        Coloca(d.CreadoPor, lblCreadoPor, dbtxtCreadoPor);
        Coloca(d.AutCrea, lblAutCrea, dbtxtAutCrea);
        Coloca(d.Modificado, lblModificado, lblModificadoEl);
        Coloca(d.ModificadoPor, lblModificadoPor, dbtxtModificadoPor);
        Coloca(d.AutModif, lblAutModif, dbtxtAutModif);
        Coloca(d.Cancelado, lblCancelado, lblCanceladoEl);
        Coloca(d.CanceladoPor, lblCanceladoPor, dbtxtCanceladoPor);
        Coloca(d.AutCancel, lblAutCancel, dbtxtAutCancel);
        // Written only for a record that was changed, so that a null time never shows as a date.
        if (r.Modificado)
            lblModificadoEl->setText(QString::fromStdString(FormatoFechaHora(kFormatoFechaHora, modificacion)));
        if (r.Cancelado)
            lblCanceladoEl->setText(QString::fromStdString(
                FormatoFechaHora(kFormatoFechaHora, ds.FieldByName("FECHA_HORA_CANCELACION")->AsDateTime())));
        // Page height, button top and form height come from the same layout and must change
        // together; the widths stay.
        pgctrlProps->resize(pgctrlProps->width(), px(d.AlturaPaginas));
        btnAceptar->move(btnAceptar->x(), px(d.TopBoton));
        resize(width(), px(d.AlturaCliente));
        if (r.Origen)
            lblCreadoEn->setText(
                QString::fromStdString(NombreModuloOrigen(ds.FieldByName("SISTEMA_ORIGEN")->AsString())));
        setWindowTitle(QString::fromStdString(Titulo));
        // Index 1 is tbsEnvio, the second page added. It is hidden and not removed, so its widgets
        // stay valid.
        pgctrlProps->setTabVisible(1, r.Enviado);
        if (r.Enviado) {
            lblEnviadoEl->setText(QString::fromStdString(
                FormatoFechaHora(kFormatoFechaHora, ds.FieldByName("FECHA_HORA_ENVIO")->AsDateTime())));
            lblEnviadoAl->setText(QString::fromStdString(ds.FieldByName("EMAIL_ENVIO")->AsString()));
        }
        // The texts set here were empty when the labels were laid out.
        for (QLabel* l : {lblCreadoEl, lblModificadoEl, lblCanceladoEl, lblCreadoEn, lblEnviadoEl})
            l->adjustSize();
    } catch (...) {
        // Ends the transaction before the error goes on, since done will not run for a dialog that
        // was never executed.
        CierraDatos();
        throw;
    }
    // The data set stays open while the dialog runs because the data texts read from it; done
    // closes it at the end.
    return exec();
}

} // namespace vrn
