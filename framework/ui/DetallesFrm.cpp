/*
 * Shows the rows of a data set in a modal grid and saves them, with the footer, to a text file.
 * MostrarDetallesGrid fills the window from DetallesMensaje() before running it, and Disponer
 * recomputes the layout whenever sizes, footer or dpi may have changed. A save goes from the
 * button to TArchivoDetalles::Guardar, which settles the file name, calls back for the lines,
 * gathers them in memory and writes them in one go at Close. The file name is stored in the
 * settings only after that write succeeds.
 */
#include "DetallesFrm.h"

#include "ArchivoUtilsVrn.h"
#include "ButtonVrn.h"
#include "ConvertFuncsVrn.h"
#include "DBGridVrn.h"
#include "DetallesReglas.h"
#include "EnterAsTabVrn.h"
#include "EscalamientoFuncsVrn.h"
#include "FileIoVrn.h"
#include "IBDataSetVrn.h"
#include "PopupMenuVrn.h"
#include "ShellFoldersVrn.h"
#include "Strings.h"
#include "TextoPantallaVrn.h"
#include "VrnCommon.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>

#include <memory>

namespace vrn {

namespace {

const char* const kValorFileName = "FileName";

// "description|mask" as the file dialog writes a filter: "description (mask)".
QString FiltroQt(const std::string& filtro) {
    // The filter used here, "txt|*.TXT", is cut at index 3 and becomes "txt (*.TXT)"; text without
    // a bar passes unchanged.
    const std::size_t barra = filtro.find('|');
    if (barra == std::string::npos)
        return QString::fromStdString(filtro);
    return QString::fromStdString(filtro.substr(0, barra) + " (" + filtro.substr(barra + 1) + ")");
}

bool DialogoArchivo(QWidget* AOwner, const TDialogoGuardarDetalles& d, std::string& elegido) {
    QFileDialog dlg(AOwner, QString::fromStdString(d.Titulo));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The window asks its own question before it replaces a file.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setNameFilter(FiltroQt(d.Filtro));
    if (!d.CarpetaInicial.empty())
        dlg.setDirectory(QString::fromStdString(d.CarpetaInicial));
    // Comes after setDirectory because the proposed name carries no folder of its own and is taken
    // relative to the dialog's current one.
    dlg.selectFile(QString::fromStdString(d.NombreArchivo));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    elegido = dlg.selectedFiles().first().toStdString();
    return true;
}

// Message dialogs take their owner as an untyped pointer. Going through QObject* first fixes which
// base address that is.
const void* Dueno(QObject* o) { return static_cast<const void*>(o); }

void CentraSobreDueno(QWidget* forma) {
    // The parent may be a control inside a window, so the centring is done over its top-level
    // window; without a parent the position is left alone.
    QWidget* dueno = forma->parentWidget() ? forma->parentWidget()->window() : nullptr;
    if (!dueno)
        return;
    const QRect area = dueno->frameGeometry();
    const QSize marco = forma->frameGeometry().size();
    forma->move(area.x() + (area.width() - marco.width()) / 2, area.y() + (area.height() - marco.height()) / 2);
}

TSelectorGuardarDetalles& Selector() {
    // Built on first use, so it can be set or read however early in the program. An empty function
    // stands for the file dialog.
    static TSelectorGuardarDetalles s;
    return s;
}

} // namespace

void SetSelectorGuardarDetalles(TSelectorGuardarDetalles selector) { Selector() = std::move(selector); }

std::string TArchivoDetalles::LlaveRegistro() {
    // With no system name the store drops the empty segment.
    return "\\Software\\Varenta\\" + NombreSistema + "\\DetalleRechazos";
}

bool TArchivoDetalles::LoadFileName(std::string& AFileName) {
    // Cleared first, so the caller never keeps an old name when the answer is false.
    AFileName.clear();
    TxmlRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(LlaveRegistro(), false))
        return false;
    const bool hay = reg.ValueExists(kValorFileName);
    if (hay)
        AFileName = reg.ReadString(kValorFileName);
    reg.CloseKey();
    return hay;
}

void TArchivoDetalles::SaveFileNameTipo(const std::string& AFileName) {
    try {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (!reg.OpenKey(LlaveRegistro(), true))
            return;
        reg.WriteString(kValorFileName, AFileName);
        reg.CloseKey();
    } catch (const EVrnError&) {
        // The file is saved; a settings file that cannot be written only costs the next save its
        // starting folder.
    }
}

std::string TArchivoDetalles::StripOffPath(const std::string& APath) {
    // The separator is "/" because Qt's file dialog returns paths with it on every platform.
    return TvrnArchivoUtils::CarpetaDeRuta(APath, '/');
}

void TArchivoDetalles::CreaArch(const std::string& AFileName) {
    // Has to come before FFileName changes: Close writes the pending lines to the name held at
    // that moment.
    if (FAbierto)
        Close(false);
    FFileName = AFileName;
    // Nothing is created on disk yet; the target stays untouched until Close(false).
    FFile.clear();
    FAbierto = true;
}

void TArchivoDetalles::WriteLine(const std::string& ATexto) { FFile += LineaArchivoDetalles(ATexto); }

void TArchivoDetalles::Close(bool Eliminar) {
    if (!FAbierto)
        return;
    // The state is reset and the buffer emptied before the write, so a write that raises still
    // leaves the object closed and ready for another CreaArch. A second Close does nothing.
    FAbierto = false;
    std::string bytes;
    bytes.swap(FFile);
    if (Eliminar)
        return;
    try {
        WriteFileAtomic(FFileName, bytes);
    } catch (const EVrnError&) {
        // Replaces the low-level error with one that names the file the user chose.
        throw EVrnError("Error al tratar de crear: " + FFileName);
    }
}

bool TArchivoDetalles::Guardar(QWidget* AOwner, const std::function<void(TArchivoDetalles&)>& escribe) {
    std::string nombre;
    // Each turn is a full question. After "&No" the proposal is built again from the settings, not
    // from the name just refused.
    for (;;) {
        TDialogoGuardarDetalles d;
        d.Titulo = "Guardar en archivo";
        d.Filtro = "txt|*.TXT";
        std::string guardado;
        if (LoadFileName(guardado)) {
            d.NombreArchivo = NombrePropuestoDetalles(guardado);
            d.CarpetaInicial = StripOffPath(guardado);
        } else {
            d.NombreArchivo = kArchivoDetallesPorOmision;
            const std::string documentos = CsidlFolder(CSIDL_PERSONAL);
            // The final "/" is added because CarpetaInicial is expected to carry it, as
            // StripOffPath's result does.
            if (!documentos.empty())
                d.CarpetaInicial = documentos + "/";
        }
        std::string elegido;
        const TSelectorGuardarDetalles& selector = Selector();
        if (!(selector ? selector(AOwner, d, elegido) : DialogoArchivo(AOwner, d, elegido)))
            return false;
        // The existence check and the write both use the name returned here, which may differ from
        // the one picked, so the question about replacing concerns the file really written.
        nombre = NombreArchivoDetalles(elegido);
        if (!TvrnArchivoUtils::ExisteArchivo(nombre))
            break;
        const int r = ConfirmacionDlg(AOwner, nombre + " ya existe.\r¿Desea reemplazarlo?", true);
        if (r == mrYes)
            break;
        // Only an explicit "Yes" replaces a file: "&No" chooses again, closing the question keeps
        // the file and ends the save.
        if (r != mrNo)
            return false;
    }
    CreaArch(nombre);
    try {
        // The callback only fills the buffer. If it raises, Close(true) drops the partial lines,
        // the existing file stays as it was and the error goes on to the caller.
        escribe(*this);
    } catch (...) {
        Close(true);
        throw;
    }
    Close(false);
    // Remembered only once the file is there, so the next save never starts from a file that
    // was not written.
    SaveFileNameTipo(nombre);
    return true;
}

// ---------------------------------------------------------------------------------------------

// Built for the screen's dpi from the design's pixels at 96 dpi; the owner's zoom is applied when
// the window is first shown.
TDetallesForm::TDetallesForm(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("DetallesForm");
    setWindowTitle(QStringLiteral("Detalles"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont fuente = font();
    fuente.setFamily(QStringLiteral("Tahoma"));
    // Design pixels grow with the dpi: 11 at 96 dpi becomes 22 at 192.
    fuente.setPixelSize(MulDiv(11, PpiPantalla(), 96));
    setFont(fuente);

    vrnEnterAsTab = new TvrnEnterAsTab(this);
    vrnEnterAsTab->setObjectName("vrnEnterAsTab");
    grdDetalles = new TvrnDBGrid(this);
    grdDetalles->setObjectName("grdDetalles");
    // Titles, lines between columns and rows, whole rows selected, a hint with the whole text of
    // a cell and an ellipsis where it is cut; no indicator and no resizing of columns.
    grdDetalles->SetOptions(0);
    grdDetalles->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDetalles->setShowGrid(true);
    grdDetalles->setTextElideMode(Qt::ElideRight);
    grdDetalles->horizontalHeader()->setVisible(true);
    grdDetalles->SetPopupMenuCtx(true);
    grdDetalles->SetDataSource(&dtsrcDetalles);
    lblFooter = new QLabel(this);
    lblFooter->setObjectName("lblFooter");
    lblFooter->setVisible(false);
    btnAceptar = new TvrnButton(this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setText(QStringLiteral("&Aceptar"));
    btnGuardar = new TvrnButton(this);
    btnGuardar->setObjectName("btnGuardar");
    btnGuardar->setText(QStringLiteral("&Guardar..."));
    // Qt makes the buttons of a dialog auto-default, so Enter would press one from elsewhere in
    // the window; turned off, Enter is left to vrnEnterAsTab.
    for (TvrnButton* b : {btnAceptar, btnGuardar})
        b->setAutoDefault(false);
    setTabOrder(grdDetalles, btnAceptar);
    setTabOrder(btnAceptar, btnGuardar);

    // Needs every control to exist already. The grid's size is still 0 here, and
    // MostrarDetallesGrid lays the window out again once it is known.
    Disponer();
    connect(btnAceptar, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnGuardar, &QPushButton::clicked, this, [this] { btnGuardarClick(); });
    FormCreate();
}

// Members are destroyed before the QWidget base deletes the child controls, so the grid outlives
// dtsrcDetalles and must be detached here by hand.
TDetallesForm::~TDetallesForm() {
    // The grid lets go of the data source before the data source goes.
    grdDetalles->SetDataSource(nullptr);
    dtsrcDetalles.SetDataSet(nullptr);
}

void TDetallesForm::FormCreate() {
    AsignarPopupMenus(this);
    // A default: MostrarDetallesGrid replaces it with the message's own help context.
    grdDetalles->setProperty("HelpContext", 1000);
    btnAceptar->SetHelpContext(1001);
    btnGuardar->SetHelpContext(1010);
}

void TDetallesForm::Disponer() {
    // Starts from the 96 dpi sizes every time, so repeated calls do not add up their scaling.
    const TDisenoDetallesGrid d = DisenoDetallesGrid(FAnchoGrid, FAltoGrid, PpiForma(this));
    grdDetalles->setGeometry(d.Grid.Left, d.Grid.Top, d.Grid.Width, d.Grid.Height);
    btnAceptar->setGeometry(d.Aceptar.Left, d.Aceptar.Top, d.Aceptar.Width, d.Aceptar.Height);
    btnGuardar->setGeometry(d.Guardar.Left, d.Guardar.Top, d.Guardar.Width, d.Guardar.Height);
    // The label takes the size of its text, so the footer has to be set before this runs.
    lblFooter->adjustSize();
    lblFooter->move(d.FooterLeft, d.FooterTop);
    setFixedSize(d.ClientWidth, d.ClientHeight);
}

void TDetallesForm::showEvent(QShowEvent* e) {
    // A dialog gets a show event each time it is shown; the flag keeps scaling and centring to the
    // first one, before the base class handles it.
    if (!FMostrada) {
        FMostrada = true;
        FormShow();
    }
    QDialog::showEvent(e);
}

void TDetallesForm::FormShow() {
    // The order matters: scaling changes the dpi that Disponer works with, and centring needs the
    // final size.
    EscalamientoFuncs().EscalarDialogo(this, nullptr, false);
    Disponer();
    CentraSobreDueno(this);
}

void TDetallesForm::EscribeRenglones(TArchivoDetalles& archivo) {
    TCustomDADataSet* ds = dtsrcDetalles.DataSet();
    if (ds) {
        // Walks the same data set the grid shows, so its current record moves and ends past the
        // last row. Without a data set only the empty line and the footer are written.
        for (ds->First(); !ds->Eof(); ds->Next()) {
            std::string linea;
            // Writes all the fields in data set order, with their formats, whatever the column
            // layout says. Values "A", "B" and "C" give "A  B  C".
            for (int i = 0; i < ds->FieldCount(); ++i) {
                if (i > 0)
                    linea += "  ";
                linea += ds->Fields(i)->DisplayText();
            }
            archivo.WriteLine(linea);
        }
    }
    archivo.WriteLine("");
    if (!FFooter.empty())
        archivo.WriteLine(FFooter);
}

void TDetallesForm::btnGuardarClick() {
    // Errors end here in a message, since an exception must not leave a slot and enter Qt's event
    // loop. A cancelled save leaves FVengoDeGuardar as it was, so an earlier success still counts.
    try {
        if (FArchivo.Guardar(this, [this](TArchivoDetalles& archivo) { EscribeRenglones(archivo); }))
            FVengoDeGuardar = true;
    } catch (const std::exception& e) {
        MensajeErrorDlg(Dueno(this), e.what());
    }
}

void MostrarDetallesGrid(QWidget* AOwner) {
    const TDetallesMensaje& d = DetallesMensaje();
    // Owned here until the window closes, so an error in the column layout below frees it.
    std::unique_ptr<TDetallesForm> f(new TDetallesForm(AOwner));
    if (!d.Caption.empty())
        f->setWindowTitle(QString::fromStdString(d.Caption));
    f->FVengoDeGuardar = false;
    f->FAnchoGrid = d.MinWidth;
    f->FAltoGrid = d.MinHeight;
    f->grdDetalles->setProperty("HelpContext", d.HelpCtx);

    // Must precede the layout, because the effective columns come from the data set's fields.
    f->dtsrcDetalles.SetDataSet(d.Dataset);
    // Every field of the data set is a column; the layout, when it comes in whole triples, gives
    // the named fields their title and width.
    std::vector<std::string> partes;
    SplitToList(d.ConfGrid, ";", partes);
    // Each triple is field, width, title: "NOMBRE;120;Nombre;EDAD;40;Edad" has 6 parts and sets
    // two columns. With 5 parts the whole layout is ignored and the columns keep their defaults.
    if (d.Dataset && !partes.empty() && partes.size() % 3 == 0) {
        std::vector<TvrnColumnaRejilla> columnas = f->grdDetalles->Modelo()->ColumnasEfectivas();
        for (std::size_t i = 0; i < partes.size(); i += 3) {
            // The columns are compared with the name the field itself reports, so the layout's
            // spelling only has to satisfy FieldByName.
            const TField* campo = d.Dataset->FieldByName(partes[i]);
            const int ancho = StrToInt(partes[i + 1]);
            for (TvrnColumnaRejilla& c : columnas)
                if (c.Campo == campo->FieldName()) {
                    c.Ancho = ancho;
                    c.Titulo = partes[i + 2];
                }
        }
        f->grdDetalles->SetColumnas(columnas);
    }

    if (!d.Footer.empty() && d.Dataset) {
        // A data set may count only the rows fetched so far; going to the last one brings them all
        // in before RecordCount, and First returns to the top.
        d.Dataset->Last();
        d.Dataset->First();
        const int cuenta = d.Dataset->RecordCount();
        f->FFooter = FormatNum(cuenta, true, 18, 0, 0, "N") + " " + d.Footer;
        // The label gets the text prepared for the screen, while FFooter keeps the plain one for
        // the file.
        f->lblFooter->setText(TextoParaPantalla(f->FFooter));
        f->lblFooter->setVisible(true);
    }
    // Repeated now that the grid's size and the footer's text are known; the first layout had
    // neither.
    f->Disponer();
    // Blocks until the window closes; a save made meanwhile sets FVengoDeGuardar, which decides
    // who frees the window.
    f->exec();
    // After a save the window stays with the dialog that owns it, which frees it.
    if (f->FVengoDeGuardar && AOwner)
        f.release();
}

} // namespace vrn
