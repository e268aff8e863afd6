// The detail windows of the message dialogs on the offscreen screen: the file-name rule, the
// exact bytes a save writes (Windows-1252, every line ended by CR LF), the answers to the replace
// question, the settings key of the last file, the layout at the test's dpi, and the rows window
// over a real table on the test server, opened from the dialog's "&Detalles" button. The save
// dialog is a chooser that answers from a list; the questions go to a recording service.
#include "DetallesFrm.h"
#include "DetallesMemoFrm.h"
#include "DetallesReglas.h"

#include "ButtonVrn.h"
#include "CapturaPantalla.h"
#include "DAIBCDatabase.h"
#include "DBGridVrn.h"
#include "DialogosGrabados.h"
#include "EnvGuard.h"
#include "EscalamientoFuncsVrn.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "FileIoVrn.h"
#include "IBDataSetVrn.h"
#include "ModalPrueba.h"
#include "PopupMenuVrn.h"
#include "ScratchDir.h"
#include "Strings.h"
#include "VrnCommon.h"
#include "VrnError.h"
#include "XmlRegistryVrn.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

TEST(DetallesReglas, TheFileNameAndTheLinesOfTheText) {
    // The name gets ".txt" added unless it already holds that text, so a second pass over a
    // completed name leaves it unchanged.
    const struct {
        std::string elegido, archivo;
    } nombres[] = {
        {"/home/u/rechazos", "/home/u/rechazos.txt"},
        {"/home/u/rechazos.TXT", "/home/u/rechazos.TXT.txt"}, // the case counts
        {"/home/u/rechazos.txt", "/home/u/rechazos.txt"},
        {"/home/u/rechazos.txt.bak", "/home/u/rechazos.txt.bak"}, // ".txt" anywhere
        {"/home/u/a.txtx", "/home/u/a.txtx"},
    };
    for (const auto& c : nombres)
        EXPECT_EQ(NombreArchivoDetalles(c.elegido), c.archivo) << c.elegido;

    // Only the last extension is cut, so "lote.2024.txt" is proposed as "lote.2024" and becomes
    // the same file again when accepted. The folder keeps its final slash, and is empty when the
    // path has none.
    const struct {
        std::string guardado, propuesto, carpeta;
    } guardados[] = {
        {"/home/u/docs/Rechazos.txt", "Rechazos", "/home/u/docs/"},
        {"/home/u/lote.2024.txt", "lote.2024", "/home/u/"},
        {"/home/u/sin", "sin", "/home/u/"},
        {"suelto.txt", "suelto", ""},
    };
    for (const auto& c : guardados) {
        EXPECT_EQ(NombrePropuestoDetalles(c.guardado), c.propuesto) << c.guardado;
        EXPECT_EQ(TArchivoDetalles::StripOffPath(c.guardado), c.carpeta) << c.guardado;
    }

    // The text comes in as UTF-8. A lone CR, a lone LF and a CR LF pair each count as one break,
    // and one more CR LF closes the text. That is why "a\r\nb\r\n" ends with two of them and the
    // empty text still gives one.
    const struct {
        std::string texto, bytes;
    } lineas[] = {
        {"", "\r\n"},           {"Año único", "A\xF1o \xFAnico\r\n"}, {"a\rb", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n\r\n"},     {"€ 5", "\x80 5\r\n"},
    };
    for (const auto& c : lineas)
        EXPECT_EQ(LineaArchivoDetalles(c.texto), c.bytes) << c.texto;
}

TEST(DetallesReglas, LayoutAtBothResolutions) {
    // Rows window: the buttons under the grid's right edge, the footer 4 pixels above them.
    TDisenoDetallesGrid g = DisenoDetallesGrid(400, 200, 96);
    EXPECT_EQ(g.Grid, (TRectDlg{8, 8, 400, 200}));
    // Right-aligned with the grid: 8 + 400 - 75 = 333. The top is the grid's bottom plus 8: 8 +
    // 200 + 8 = 216. "Aceptar" ends 12 pixels to the left: 333 - 12 - 75 = 246.
    EXPECT_EQ(g.Guardar, (TRectDlg{333, 216, 75, 22}));
    EXPECT_EQ(g.Aceptar, (TRectDlg{246, 216, 75, 22}));
    EXPECT_EQ(std::make_pair(g.ClientWidth, g.ClientHeight), std::make_pair(421, 246));
    EXPECT_EQ(std::make_pair(g.FooterLeft, g.FooterTop), std::make_pair(10, 212));
    g = DisenoDetallesGrid(400, 200, 144);
    // Each value is the 96 dpi one times 1.5, with halves rounded up: 333 gives 499.5 and then
    // 500, 75 gives 112.5 and then 113. Edges are rounded one by one, so the button ends at 613
    // while the grid ends at 612.
    EXPECT_EQ(g.Grid, (TRectDlg{12, 12, 600, 300}));
    EXPECT_EQ(g.Guardar, (TRectDlg{500, 324, 113, 33}));
    EXPECT_EQ(g.Aceptar, (TRectDlg{369, 324, 113, 33}));
    EXPECT_EQ(std::make_pair(g.ClientWidth, g.ClientHeight), std::make_pair(632, 369));
    EXPECT_EQ(std::make_pair(g.FooterLeft, g.FooterTop), std::make_pair(15, 318));
    // No size given: the designed grid.
    EXPECT_EQ(DisenoDetallesGrid(0, -5, 96), DisenoDetallesGrid(320, 120, 96));

    // Text window: the text follows the client, the buttons its bottom right corner.
    TDisenoDetallesMemo m = DisenoDetallesMemo(600, 200, true, 96);
    // The text takes the client size less 15 across and 42 down: 600 - 15 = 585 and 200 - 42 =
    // 158. "Guardar" ends at the same right edge, 518 + 75 = 8 + 585 = 593.
    EXPECT_EQ(m.Memo, (TRectDlg{8, 8, 585, 158}));
    EXPECT_EQ(m.Aceptar, (TRectDlg{438, 172, 75, 22}));
    EXPECT_EQ(m.Guardar, (TRectDlg{518, 172, 75, 22}));
    EXPECT_EQ(std::make_pair(m.ClientWidth, m.ClientHeight), std::make_pair(600, 200));
    m = DisenoDetallesMemo(600, 200, false, 144);
    EXPECT_EQ(m.Memo, (TRectDlg{12, 12, 878, 237}));
    // 518 * 1.5 = 777, the scaled left edge of the save button in the layout that has one.
    EXPECT_EQ(m.Aceptar, (TRectDlg{777, 258, 113, 33})); // where "&Guardar..." would be
    EXPECT_EQ(std::make_pair(m.ClientWidth, m.ClientHeight), std::make_pair(900, 300));
    m = DisenoDetallesMemo(0, 0, true, 96);
    // With no size given the client is 469 x 115, from which the same margins follow: 469 - 15 =
    // 454 and 115 - 42 = 73.
    EXPECT_EQ(m.Memo, (TRectDlg{8, 8, 454, 73}));
    EXPECT_EQ(m.Aceptar.Left, 307);
    EXPECT_EQ(std::make_pair(m.ClientWidth, m.ClientHeight), std::make_pair(469, 115));
}

// Goes into the capture names, so runs at different resolutions do not share a file name.
std::string Dpi() { return std::to_string(PpiPantalla()); }

// Settings, documents folder and answers of their own for every test; the save dialog answers
// from `respuestas_` (nullopt: the user cancels) and keeps what it was asked.
class Detalles : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Set("VRN_LOCAL_APPDATA", dir_.file("usuario").c_str());
        env_.Set("VRN_COMMON_APPDATA", dir_.file("comun").c_str());
        // With no file remembered, the save dialog starts in this folder; the first save below
        // checks it.
        env_.Set("USERPROFILE", dir_.path().c_str());
        NombreSistema.clear();
        SetServicioDialogos(dialogos_);
        // With no substitute registered, "&Detalles" opens the real windows, which the tests below
        // look for by type.
        SetVentanasDetalle(nullptr);
        // DetallesMensaje() is shared by the whole program, so what one test set would show up in
        // the next one's window.
        DetallesMensaje() = {};
        SetSelectorGuardarDetalles([this](QWidget*, const TDialogoGuardarDetalles& d, std::string& elegido) {
            // The request is recorded before the answer is looked at, so cancelled dialogs count
            // in pedidos_ too.
            pedidos_.push_back(d);
            // An empty queue also answers as a cancel. A save that asks more often than the test
            // planned therefore ends instead of looping.
            if (respuestas_.empty() || !respuestas_.front()) {
                if (!respuestas_.empty())
                    respuestas_.pop_front();
                return false;
            }
            elegido = *respuestas_.front();
            respuestas_.pop_front();
            return true;
        });
    }
    void TearDown() override {
        // The chooser captured this fixture, so it has to go before the fixture is destroyed.
        SetSelectorGuardarDetalles(nullptr);
        SetServicioDialogos(nullptr);
        DetallesMensaje() = {};
        NombreSistema.clear();
    }
    // Tells a missing key from a key without the value, and opens with false so that looking does
    // not create the key.
    static std::string Guardado(const std::string& llave) {
        TxmlRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        if (!reg.OpenKey(llave, false))
            return "<sin llave>";
        return reg.ValueExists("FileName") ? reg.ReadString("FileName") : "<sin valor>";
    }

    // Declared ahead of env_, and so destroyed after it.
    ScratchDir dir_;
    EnvGuard env_;
    // Answers mrYes to questions unless a test changes `respuesta`, and records each request for
    // the checks.
    std::shared_ptr<DialogosGrabados> dialogos_ = std::make_shared<DialogosGrabados>(mrYes);
    std::deque<std::optional<std::string>> respuestas_;
    std::vector<TDialogoGuardarDetalles> pedidos_;
};

TEST_F(Detalles, TheKeyRemembersTheLastFileForEachSystem) {
    // Starts non-empty, so the check below shows that a failed load clears the caller's string.
    std::string nombre = "x";
    EXPECT_FALSE(TArchivoDetalles::LoadFileName(nombre));
    EXPECT_EQ(nombre, "");

    TArchivoDetalles archivo;
    auto escribe = [](TArchivoDetalles& a) { a.WriteLine("uno"); };
    // The chosen name has no ".txt", so the file written and remembered is "lote.2024.txt".
    respuestas_ = {dir_.file("lote.2024")};
    ASSERT_TRUE(archivo.Guardar(nullptr, escribe));
    ASSERT_EQ(pedidos_.size(), 1u);
    EXPECT_EQ(pedidos_[0].Titulo, "Guardar en archivo");
    EXPECT_EQ(pedidos_[0].Filtro, "txt|*.TXT");
    EXPECT_EQ(pedidos_[0].NombreArchivo, "Rechazos");
    EXPECT_EQ(pedidos_[0].CarpetaInicial, dir_.path() + "/");
    // Without a system name the empty segment is dropped.
    EXPECT_EQ(Guardado("\\Software\\Varenta\\DetalleRechazos"), dir_.file("lote.2024.txt"));
    EXPECT_TRUE(TArchivoDetalles::LoadFileName(nombre));
    EXPECT_EQ(nombre, dir_.file("lote.2024.txt"));

    // The next save starts from it.
    respuestas_ = {std::nullopt};
    EXPECT_FALSE(archivo.Guardar(nullptr, escribe));
    // The remembered "lote.2024.txt" is split into the proposed name and its folder. This
    // cancelled save leaves the key as it was.
    EXPECT_EQ(pedidos_.back().NombreArchivo, "lote.2024");
    EXPECT_EQ(pedidos_.back().CarpetaInicial, dir_.path() + "/");

    // Another system keeps a name of its own.
    NombreSistema = "Nomina";
    EXPECT_FALSE(TArchivoDetalles::LoadFileName(nombre));
    respuestas_ = {dir_.file("nomina.txt")};
    ASSERT_TRUE(archivo.Guardar(nullptr, escribe));
    EXPECT_EQ(pedidos_.back().NombreArchivo, "Rechazos");
    EXPECT_EQ(Guardado("\\Software\\Varenta\\Nomina\\DetalleRechazos"), dir_.file("nomina.txt"));
    // The save under "Nomina" left the first system's value alone.
    EXPECT_EQ(Guardado("\\Software\\Varenta\\DetalleRechazos"), dir_.file("lote.2024.txt"));
}

TEST_F(Detalles, AFileIsReplacedOnlyWithSi) {
    // The chooser answers "rechazos" without an extension, so the question appears only if
    // existence is tested on the completed name.
    const std::string ruta = dir_.file("rechazos.txt");
    const struct {
        int respuesta;
        bool guardado;
        std::size_t pedidos;
        std::string contenido;
    } casos[] = {
        {mrYes, true, 1, "nuevo\r\n"},
        {mrNo, false, 2, "viejo"},     // chooses again, then cancels
        {mrCancel, false, 1, "viejo"}, // the question closed from its title bar
    };
    for (const auto& c : casos) {
        // Written again for each case, because the mrYes case replaces the contents.
        WriteFileAtomic(ruta, "viejo");
        dialogos_->respuesta = c.respuesta;
        dialogos_->solicitudes.clear();
        pedidos_.clear();
        // The second answer serves the mrNo case, which opens the chooser again and must then be
        // cancelled. The other cases leave it in the queue, and the next assignment discards it.
        respuestas_ = {dir_.file("rechazos"), std::nullopt};
        TArchivoDetalles archivo;
        EXPECT_EQ(archivo.Guardar(nullptr, [](TArchivoDetalles& a) { a.WriteLine("nuevo"); }), c.guardado)
            << c.respuesta;
        EXPECT_EQ(ReadFileBytes(ruta), c.contenido) << c.respuesta;
        EXPECT_EQ(pedidos_.size(), c.pedidos) << c.respuesta;
        // One question in each case, even after mrNo, because the second chooser is cancelled
        // before it names a file.
        ASSERT_EQ(dialogos_->solicitudes.size(), 1u) << c.respuesta;
        const TSolicitudDialogo& s = dialogos_->solicitudes[0];
        EXPECT_EQ(s.Mensaje, ruta + " ya existe.\r¿Desea reemplazarlo?");
        EXPECT_EQ(s.BotonPorOmision, bdNo);
        // Neither a finished save nor a refused one leaves the file open.
        EXPECT_FALSE(archivo.Abierto());
    }
    // After "&No" the dialog proposes the name saved last (the first case's).
    EXPECT_EQ(pedidos_.back().NombreArchivo, "rechazos");
}

TEST_F(Detalles, AFileThatCannotBeCreatedIsNotRemembered) {
    // The parent folder does not exist, so creating the file fails after the name has been
    // completed with ".txt".
    respuestas_ = {dir_.file("no-existe/rechazos")};
    TArchivoDetalles archivo;
    try {
        archivo.Guardar(nullptr, [](TArchivoDetalles& a) { a.WriteLine("uno"); });
        // ADD_FAILURE records the failure without throwing, so the handler below does not swallow
        // it.
        ADD_FAILURE() << "the save should fail";
    } catch (const EVrnError& e) {
        EXPECT_EQ(std::string(e.what()), "Error al tratar de crear: " + dir_.file("no-existe/rechazos.txt"));
    }
    std::string nombre;
    // A name is remembered only when its file could be created, so the next save does not start
    // from a folder that is not there.
    EXPECT_FALSE(TArchivoDetalles::LoadFileName(nombre));
    EXPECT_FALSE(archivo.Abierto());
}

// The text window from the dialog's "&Detalles": it opens over the dialog, shows the text, saves
// it byte for byte and stays open; a save that fails is told and the window stays too.
TEST_F(Detalles, TextFromTheDialogIsSavedInAnsi) {
    // The dialog takes its details from this shared record. No data set is given, so the text
    // window opens and shows Footer.
    DetallesMensaje().Caption = "Errores de la carga";
    DetallesMensaje().Footer = "Renglón 1: sin RFC\rRenglón 2: €\r\nFin";
    DetallesMensaje().ShowBtnGuardar = true;
    DetallesMensaje().WrapText = true;
    DetallesMensaje().MinWidth = 500;
    DetallesMensaje().MinHeight = 160;
    std::unique_ptr<TMessageForm> dlg(
        CrearMensajeDlg(nullptr, "Hubo rechazos.", mtError, "", bdOK | bdDetails, bdOK, bdOK));
    bool visto = false;
    // Each action is registered before the click or exec() that opens its window, since those
    // calls return only when the window closes. The inner one is therefore set up from inside the
    // outer one.
    AlAparecerModal<TMessageForm>([&](TMessageForm& d) {
        AlAparecerModal<TDetallesMemoForm>([&](TDetallesMemoForm& f) {
            visto = true;
            EXPECT_EQ(f.parentWidget(), &d);
            EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Errores de la carga"));
            // Both the lone CR and the CR LF of the footer reach the editor as a single line
            // break.
            EXPECT_EQ(f.mmTexto->toPlainText(), QString::fromUtf8("Renglón 1: sin RFC\nRenglón 2: €\nFin"));
            EXPECT_TRUE(f.mmTexto->isReadOnly());
            EXPECT_EQ(f.mmTexto->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            EXPECT_EQ(PopupMenuDe(f.mmTexto), f.vrnEditPopupMenu);
            EXPECT_TRUE(f.btnGuardar->isVisible());
            EXPECT_FALSE(GuardaCaptura(f, "detalles-texto-dpi" + Dpi()).empty());

            // One answer for each click: the first names a folder that does not exist, the second
            // a file that can be written.
            respuestas_ = {dir_.file("falta/x"), dir_.file("errores")};
            QTest::mouseClick(f.btnGuardar, Qt::LeftButton);
            // ASSERT_EQ leaves just this lambda. The window would then stay open, because the
            // clicks that close it come later.
            ASSERT_EQ(dialogos_->mensajes.size(), 1u);
            EXPECT_EQ(dialogos_->mensajes[0], "Error al tratar de crear: " + dir_.file("falta/x.txt"));
            // The flag turns true after a successful save, not after an attempt.
            EXPECT_FALSE(f.FVengoDeGuardar);
            QTest::mouseClick(f.btnGuardar, Qt::LeftButton);
            EXPECT_TRUE(f.FVengoDeGuardar);
            EXPECT_TRUE(f.isVisible());
            // Closes the text window, which lets the "Details" click below return to the dialog's
            // action.
            QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        });
        // Buttons are found by object name, which stays in English while the captions are in
        // Spanish.
        QTest::mouseClick(d.findChild<QPushButton*>("Details"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg->exec(), mrOk);
    // Without this the test could pass with none of the checks inside the actions having run.
    EXPECT_TRUE(visto);
    // The euro sign is the single byte 0x80 in Windows-1252, and the last line gets a CR LF
    // although the text had none.
    EXPECT_EQ(ReadFileBytes(dir_.file("errores.txt")), "Rengl\xF3n 1: sin RFC\r\nRengl\xF3n 2: \x80\r\nFin\r\n");
}

// At the test's dpi the window takes the requested client size with the controls where the
// layout puts them; without the save button "&Aceptar" takes its place.
TEST_F(Detalles, TextWithoutTheGuardarButtonAndItsLayoutDpi) {
    // The scroll bar is taken from the shared record even though the window is opened directly and
    // not from a dialog.
    DetallesMensaje().ScrollBarH = true;
    QWidget dueno;
    dueno.resize(800, 600);
    // The owner is shown first so that it has a real frame to centre over.
    dueno.show();
    bool visto = false;
    AlAparecerModal<TDetallesMemoForm>([&](TDetallesMemoForm& f) {
        visto = true;
        // Computed from the same 520 x 140 at the current dpi, so the comparison holds at whatever
        // resolution the test runs.
        const TDisenoDetallesMemo d = DisenoDetallesMemo(520, 140, false, PpiPantalla());
        // An empty caption gives the window this title.
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Detalles técnicos"));
        EXPECT_EQ(f.size(), QSize(d.ClientWidth, d.ClientHeight));
        EXPECT_EQ(f.mmTexto->geometry(), QRect(d.Memo.Left, d.Memo.Top, d.Memo.Width, d.Memo.Height));
        EXPECT_EQ(f.btnAceptar->geometry(), QRect(d.Aceptar.Left, d.Aceptar.Top, d.Aceptar.Width, d.Aceptar.Height));
        EXPECT_FALSE(f.btnGuardar->isVisible());
        EXPECT_EQ(f.mmTexto->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(f.mmTexto->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(f.btnAceptar->HelpContext(), 1001);
        EXPECT_EQ(f.mmTexto->property("HelpContext").toInt(), 1000);
        EXPECT_NEAR(f.frameGeometry().center().x(), dueno.frameGeometry().center().x(), 1);
        EXPECT_FALSE(GuardaCaptura(f, "detalles-texto-sin-guardar-dpi" + Dpi()).empty());
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
    });
    MostrarDetallesMemo(&dueno, "", "Una línea muy larga que no se parte porque el texto no se ajusta al ancho.", false,
                        520, 140);
    EXPECT_TRUE(visto);
}

// ---------------------------------------------------------------------------------------------
// The rows window over a table on the test server.
class DetallesRejilla : public Detalles {
protected:
    void SetUp() override {
        // The base set-up comes first: it clears the shared record and gives the test its own
        // settings folders.
        Detalles::SetUp();
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "detalles");
        // The last row has a NULL reason, to show how an empty field is written to the file.
        db_->Execute({"CREATE TABLE RECHAZOS (FOLIO INTEGER NOT NULL PRIMARY KEY, CLIENTE VARCHAR(20), "
                      "MOTIVO VARCHAR(40))",
                      "INSERT INTO RECHAZOS VALUES (7, 'Peña', 'Sin RFC')",
                      "INSERT INTO RECHAZOS VALUES (12, 'Núñez', 'Código postal inválido')",
                      "INSERT INTO RECHAZOS VALUES (30, 'Ortiz', NULL)"});
        // Built from the bottom up: the transaction and the data set receive plain pointers to the
        // objects made before them.
        conexion_ = std::make_unique<TvrnDADatabase>();
        ConectaBasePrueba(*conexion_, *server_, db_->Path());
        conexion_->Open();
        tr_ = std::make_unique<TvrnDATransaction>();
        tr_->SetDefaultDatabase(conexion_.get());
        ds_ = std::make_unique<TvrnIBDataSet>();
        ds_->SetDatabase(conexion_.get());
        ds_->SetTransaction(tr_.get());
    }
    void TearDown() override {
        // Cleared first because the record may still hold a plain pointer to ds_. The objects then
        // go in the reverse of the order they were built, and a reset() on one that was not
        // created does nothing.
        DetallesMensaje() = {};
        ds_.reset();
        tr_.reset();
        conexion_.reset();
        Detalles::TearDown();
    }
    // Closes the data set before its SQL changes, so it can be called again on an open one. The
    // ORDER BY fixes the row order that the byte comparison depends on.
    void Abre(const std::string& where) {
        ds_->Close();
        ds_->SetSelectSQL({"SELECT FOLIO, CLIENTE, MOTIVO FROM RECHAZOS " + where + " ORDER BY FOLIO"});
        ds_->Open();
    }
    static std::vector<QString> Titulos(TvrnDBGrid* grid) {
        std::vector<QString> v;
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            v.push_back(grid->model()->headerData(i, Qt::Horizontal).toString());
        return v;
    }

    // Optional and pointer members, because they can be built only once SetUp has a server. Their
    // order also makes the connection go before the scratch database it uses.
    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::unique_ptr<TvrnDADatabase> conexion_;
    std::unique_ptr<TvrnDATransaction> tr_;
    std::unique_ptr<TvrnIBDataSet> ds_;
};

TEST_F(DetallesRejilla, RowsFromTheDialogAreSavedWithTheirFooter) {
    Abre("");
    DetallesMensaje().Dataset = ds_.get();
    // Groups of three: field, width, title. CLIENTE is not mentioned, and below it keeps its place
    // and its own name as title.
    DetallesMensaje().ConfGrid = "FOLIO;6;Folio;MOTIVO;30;Motivo del rechazo";
    DetallesMensaje().Footer = "rechazos";
    DetallesMensaje().MinWidth = 420;
    DetallesMensaje().MinHeight = 150;
    DetallesMensaje().HelpCtx = 77;
    std::unique_ptr<TMessageForm> dlg(
        CrearMensajeDlg(nullptr, "La carga tuvo rechazos.", mtWarning, "", bdOK | bdDetails, bdOK, bdOK));
    bool visto = false;
    AlAparecerModal<TMessageForm>([&](TMessageForm& d) {
        AlAparecerModal<TDetallesForm>([&](TDetallesForm& f) {
            visto = true;
            EXPECT_EQ(f.parentWidget(), &d);
            EXPECT_EQ(f.windowTitle(), QString("Detalles"));
            EXPECT_EQ(Titulos(f.grdDetalles),
                      (std::vector<QString>{"Folio", "CLIENTE", QString::fromUtf8("Motivo del rechazo")}));
            EXPECT_EQ(f.grdDetalles->model()->rowCount(), 3);
            EXPECT_EQ(f.grdDetalles->property("HelpContext").toInt(), 77);
            EXPECT_TRUE(f.lblFooter->isVisible());
            // The window puts the row count before the footer text. The label's padding is trimmed
            // here, while the file keeps it.
            EXPECT_EQ(f.lblFooter->text().trimmed(), "3 rechazos");
            const TDisenoDetallesGrid g = DisenoDetallesGrid(420, 150, PpiForma(&f));
            EXPECT_EQ(f.grdDetalles->geometry(), QRect(g.Grid.Left, g.Grid.Top, g.Grid.Width, g.Grid.Height));
            EXPECT_EQ(f.btnGuardar->geometry(),
                      QRect(g.Guardar.Left, g.Guardar.Top, g.Guardar.Width, g.Guardar.Height));
            EXPECT_EQ(f.lblFooter->pos(), QPoint(g.FooterLeft, g.FooterTop));
            EXPECT_FALSE(GuardaCaptura(f, "detalles-rejilla-dpi" + Dpi()).empty());

            // The extension test is case-sensitive, so this is saved as "rechazos.TXT.txt".
            respuestas_ = {dir_.file("rechazos.TXT")};
            QTest::mouseClick(f.btnGuardar, Qt::LeftButton);
            EXPECT_TRUE(f.FVengoDeGuardar);
            EXPECT_TRUE(f.isVisible());
            QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
        });
        QTest::mouseClick(d.findChild<QPushButton*>("Details"), Qt::LeftButton);
        // After a save the window stays with the dialog, hidden.
        auto* f = d.findChild<TDetallesForm*>();
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->isVisible());
        QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg->exec(), mrOk);
    EXPECT_TRUE(visto);
    // Built with FormatNum because the count in the file carries its padding, which a plain "3"
    // would not match.
    const std::string pie = FormatNum(3, true, 18, 0, 0, "N") + " rechazos";
    // Fields are joined by two spaces, so the NULL reason leaves the last row ending in them. An
    // empty line parts the rows from the footer. The literals are split where a letter such as "a"
    // or "e" would be read as part of the hex escape.
    EXPECT_EQ(ReadFileBytes(dir_.file("rechazos.TXT.txt")), "7  Pe\xF1"
                                                            "a  Sin RFC\r\n"
                                                            "12  N\xFA\xF1"
                                                            "ez  C\xF3"
                                                            "digo postal inv\xE1lido\r\n"
                                                            "30  Ortiz  \r\n"
                                                            "\r\n" +
                                                                pie + "\r\n");
}

TEST_F(DetallesRejilla, ColumnLayoutsThatDoNotFitAndAnEmptyDataSet) {
    Abre("WHERE FOLIO < 0");
    DetallesMensaje().Dataset = ds_.get();
    QWidget dueno;
    dueno.show();
    // A field the data set lacks, or a width that is no number, stops the window before it shows.
    for (const char* conf : {"FOLIO;6;Folio;NOEXISTE;5;X", "FOLIO;seis;Folio"}) {
        // The last value, with "seis" as a width, stays in the record after the loop and is what
        // the dialog's button meets further down.
        DetallesMensaje().ConfGrid = conf;
        EXPECT_THROW(MostrarDetallesGrid(&dueno), EVrnError) << conf;
        // The failed window leaves nothing behind: no modal window and no child of the owner.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(dueno.findChild<TDetallesForm*>(), nullptr);
    }
    // From the dialog's button the error is told and the dialog stays.
    std::unique_ptr<TMessageForm> dlg(
        CrearMensajeDlg(&dueno, "Rechazos.", mtWarning, "", bdOK | bdDetails, bdOK, bdOK));
    AlAparecerModal<TMessageForm>([&](TMessageForm& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("Details"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg->exec(), mrOk);
    // A single message, from the dialog's button. The two direct calls threw to their caller
    // without showing anything.
    EXPECT_EQ(dialogos_->mensajes, std::vector<std::string>{"'seis' no es un valor entero válido"});

    // Four parts are no layout: the columns stay as the data set has them.
    DetallesMensaje().ConfGrid = "FOLIO;6;Folio;CLIENTE";
    bool visto = false;
    AlAparecerModal<TDetallesForm>([&](TDetallesForm& f) {
        visto = true;
        EXPECT_EQ(Titulos(f.grdDetalles), (std::vector<QString>{"FOLIO", "CLIENTE", "MOTIVO"}));
        // SetUp left Footer empty and this test does not set it, so the label stays hidden.
        EXPECT_FALSE(f.lblFooter->isVisible());
        respuestas_ = {dir_.file("vacio")};
        QTest::mouseClick(f.btnGuardar, Qt::LeftButton);
        QTest::mouseClick(f.btnAceptar, Qt::LeftButton);
    });
    MostrarDetallesGrid(&dueno);
    EXPECT_TRUE(visto);
    // An empty data set writes only the empty line.
    EXPECT_EQ(ReadFileBytes(dir_.file("vacio.txt")), "\r\n");
}

} // namespace
