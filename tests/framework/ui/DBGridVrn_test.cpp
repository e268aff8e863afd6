// The data grid over a real table on the test server, on the offscreen screen: the rows and their
// roles (field text with its format, hints, check boxes), the current row kept with the data
// set's record both ways, the columns filling the width at 96 and 144 DPI, the incremental search
// by typing, files dropped with AllowFileDrop on and off, the not-editable look and the keys.
#include "DBGridVrn.h"

#include "DataSetPrueba.h"
#include "CapturaPantalla.h"
#include "CursorEsperaVrn.h"
#include "DAIBCDatabase.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

constexpr int kFilas = 600;

class CursorContado : public IvrnCursorEspera {
public:
    void MuestraEsperaSQL() override { ++muestra; }
    void Restaura() override { ++restaura; }
    int muestra = 0, restaura = 0;
};

class DBGridVrn : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "dbgrid");
        db_->Execute({"CREATE TABLE CLIENTES (CLIENTE_ID INTEGER NOT NULL PRIMARY KEY, FOLIO CHAR(9), "
                      "NOMBRE VARCHAR(40), SALDO NUMERIC(12,2), ACTIVO CHAR(1))",
                      "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(kFilas) +
                          ") DO BEGIN INSERT INTO CLIENTES VALUES (:I, LPAD(:I, 9, '0'), 'Cliente ' || LPAD(:I, 4, "
                          "'0'), :I * 1.5, IIF(MOD(:I, 2) = 0, 'S', 'N')); I = I + 1; END END",
                      "UPDATE CLIENTES SET NOMBRE = 'Juana Ruiz del Valle de las Flores' WHERE CLIENTE_ID = 420"});
        datos_.emplace(*server_, db_->Path());
        ds_ = &datos_->ds;
        ds_->SetSelectSQL({"SELECT CLIENTE_ID, FOLIO, NOMBRE, SALDO, ACTIVO FROM CLIENTES ORDER BY CLIENTE_ID"});
        ds_->SetUpdateSQL({"UPDATE CLIENTES SET NOMBRE = :NOMBRE WHERE CLIENTE_ID = :OLD_CLIENTE_ID"});
        fuente_.SetDataSet(ds_);

        auto* l = new QVBoxLayout(&ventana_);
        etiqueta_ = new QLabel("Clientes", &ventana_);
        l->addWidget(etiqueta_);
        grid_ = new TvrnDBGrid(&ventana_);
        grid_->SetEtiqueta(etiqueta_);
        grid_->SetDataSource(&fuente_);
        grid_->SetSelected({"FOLIO\t9\tFolio", "NOMBRE\t30\tNombre", "SALDO\t12\tSaldo", "ACTIVO\t4\tActivo"});
        grid_->SetColCheckBox("ACTIVO", "S");
        l->addWidget(grid_);
        ventana_.resize(640, 400);
        ventana_.show();
        ventana_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana_));
        ds_->Open();
        ds_->FieldByName("SALDO")->OnGetText = [](TField&, std::string& texto, bool mostrado) {
            if (mostrado)
                texto = "$ " + texto;
        };
        Asienta();
        TvrnDBGrid::SetRelojBusqInc([this] { return reloj_; });
    }
    void TearDown() override {
        TvrnDBGrid::SetRelojBusqInc(nullptr);
        SetCursorEspera(nullptr);
        fuente_.SetDataSet(nullptr);
        datos_.reset();
    }
    // Lets the grid lay out, fetch and paint.
    static void Asienta() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    }
    QVariant Celda(int fila, const std::string& campo, int role = Qt::DisplayRole) const {
        const int columna = grid_->Modelo()->ColumnaDeCampo(campo);
        return grid_->Modelo()->data(grid_->Modelo()->index(fila, columna), role);
    }
    std::vector<int> AnchosColumnas() const {
        std::vector<int> a;
        for (int i = 0; i < grid_->horizontalHeader()->count(); ++i)
            a.push_back(grid_->horizontalHeader()->sectionSize(i));
        return a;
    }
    void SoltarArchivos(const QList<QUrl>& urls) {
        QMimeData datos;
        datos.setUrls(urls);
        QDragEnterEvent entra(QPoint(20, 20), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid_->viewport(), &entra);
        EXPECT_TRUE(entra.isAccepted());
        QDropEvent suelta(QPointF(20, 20), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid_->viewport(), &suelta);
    }

    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::optional<DataSetPrueba> datos_;
    TvrnDADataset* ds_ = nullptr;
    TvrnDataSourceDA fuente_;
    QWidget ventana_;
    QLabel* etiqueta_ = nullptr;
    TvrnDBGrid* grid_ = nullptr;
    std::uint64_t reloj_ = 1'000'000;
};

} // namespace

TEST_F(DBGridVrn, ShowsTheRowsAndFollowsTheRecord) {
    TvrnModeloDataSet* m = grid_->Modelo();
    // The rows come as the view asks for them, not all at once.
    EXPECT_GT(m->rowCount(), 1);
    EXPECT_LT(m->rowCount(), kFilas);
    EXPECT_EQ(m->columnCount(), 4);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Nombre");
    EXPECT_EQ(Celda(4, "NOMBRE").toString(), "Cliente 0005");
    EXPECT_EQ(Celda(4, "FOLIO").toString(), "000000005");
    // The field's own text handler formats the cell; the hint is the same full text.
    EXPECT_EQ(Celda(3, "SALDO").toString().left(2), "$ ");
    EXPECT_EQ(Celda(3, "SALDO", Qt::ToolTipRole), Celda(3, "SALDO"));
    EXPECT_EQ(Celda(4, "SALDO", Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    // The check-box column: ticked for "S", a box without text.
    EXPECT_EQ(Celda(1, "ACTIVO", Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(Celda(2, "ACTIVO", Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_FALSE(Celda(1, "ACTIVO").isValid());
    EXPECT_FALSE(Celda(1, "NOMBRE", Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    // Reading the rows did not move the record.
    EXPECT_EQ(ds_->RecNo(), 1);
    EXPECT_EQ(ds_->FieldByName("NOMBRE")->AsString(), "Cliente 0001");

    // The data set moves: the grid follows.
    ds_->MoveBy(6);
    EXPECT_EQ(grid_->currentIndex().row(), 6);
    EXPECT_EQ(grid_->FilaActual(), 6);
    // A click on a row moves the record.
    const QRect celda = grid_->visualRect(m->index(2, 1));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, celda.center());
    EXPECT_EQ(ds_->RecNo(), 3);
    EXPECT_EQ(ds_->FieldByName("CLIENTE_ID")->AsInteger(), 3);
    // Keys too; the last record reads every row and the grid shows them all.
    QTest::keyClick(grid_, Qt::Key_Down);
    EXPECT_EQ(ds_->RecNo(), 4);
    ds_->Last();
    EXPECT_EQ(m->rowCount(), kFilas);
    EXPECT_EQ(grid_->currentIndex().row(), kFilas - 1);
    grid_->SetFilaActual(9);
    EXPECT_EQ(ds_->FieldByName("CLIENTE_ID")->AsInteger(), 10);

    // An edit shows in its row while it lasts; the post keeps it.
    ds_->Edit();
    ds_->FieldByName("NOMBRE")->SetAsString("Cliente diez");
    EXPECT_EQ(Celda(9, "NOMBRE").toString(), "Cliente diez");
    EXPECT_EQ(Celda(8, "NOMBRE").toString(), "Cliente 0009");
    ds_->Cancel();
    EXPECT_EQ(Celda(9, "NOMBRE").toString(), "Cliente 0010");

    // Closing empties the grid; opening fills it again.
    ds_->Close();
    EXPECT_EQ(m->rowCount(), 0);
    ds_->Open();
    Asienta();
    EXPECT_GT(m->rowCount(), 0);
    EXPECT_EQ(grid_->FilaActual(), 0);
    // The indicator marks the current record's row, and only it.
    auto marcada = [&](int fila) {
        const QImage img = grid_->verticalHeader()->grab().toImage();
        const int y0 = grid_->rowViewportPosition(fila);
        for (int y = y0 + 2; y < y0 + grid_->rowHeight(fila) - 2; ++y)
            for (int x = 1; x < kAnchoIndicador - 2; ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(marcada(0));
    EXPECT_FALSE(marcada(1));
    ds_->Next();
    EXPECT_TRUE(marcada(1));
    EXPECT_FALSE(marcada(0));
    EXPECT_FALSE(GuardaCaptura(ventana_, "rejilla-clientes").empty());
}

TEST_F(DBGridVrn, TheColumnsFillTheWidthDpi) {
    QHeaderView* h = grid_->horizontalHeader();
    const std::vector<int> referencia = {9, 30, 12, 4};
    EXPECT_EQ(grid_->DisplayWidths(), referencia);
    // The geometry the grid measures, and the arithmetic's answer for it.
    auto esperado = [&] {
        TGeometriaRejilla g;
        g.ConIndicador = true;
        g.AnchoDisponible = AnchoDisponibleRejilla(
            grid_->width(), grid_->viewport()->width() + grid_->verticalHeader()->width(),
            grid_->verticalScrollBar()->isVisible(), grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        std::vector<int> a = EscalaAnchosRejilla(referencia, g);
        a.erase(a.begin());
        return a;
    };
    EXPECT_EQ(grid_->verticalHeader()->width(), kAnchoIndicador);
    EXPECT_EQ(AnchosColumnas(), esperado());
    EXPECT_LE(h->length(), grid_->viewport()->width());
    EXPECT_FALSE(grid_->horizontalScrollBar()->isVisible());

    // A wider window: the columns widen with it, the indicator stays.
    ventana_.resize(900, 400);
    Asienta();
    EXPECT_EQ(AnchosColumnas(), esperado());
    EXPECT_GT(h->sectionSize(1), h->sectionSize(0));
    EXPECT_EQ(grid_->verticalHeader()->width(), kAnchoIndicador);

    // Rescaling off: each column is its characters times the width of a digit of the grid's font,
    // which follows the screen's DPI, plus the room the cell keeps around its text.
    grid_->SetAjustarColumnasEscalamientoVrn(false);
    ventana_.resize(300, 400);
    Asienta();
    const int c = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int p = grid_->RellenoColumna();
    EXPECT_EQ(grid_->AnchoCaracter(), c);
    EXPECT_EQ(AnchosColumnas(), (std::vector<int>{9 * c + p, 30 * c + p, 12 * c + p, 4 * c + p}));
    EXPECT_NEAR(QFontInfo(grid_->font()).pixelSize(), grid_->font().pointSizeF() * grid_->logicalDpiY() / 72.0, 1.0);
    // Another font: the widths follow its character.
    const QFont original = grid_->font();
    QFont grande = original;
    grande.setPointSizeF(original.pointSizeF() * 2);
    grid_->setFont(grande);
    const int c2 = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    ASSERT_GT(c2, c);
    EXPECT_EQ(AnchosColumnas(), (std::vector<int>{9 * c2 + p, 30 * c2 + p, 12 * c2 + p, 4 * c2 + p}));
    grid_->setFont(original);
    Asienta();
    // Scrolled to the far right, then rescaled: Qt puts the first column back at the left edge by
    // itself once the columns fit.
    ASSERT_TRUE(grid_->horizontalScrollBar()->isVisible());
    grid_->horizontalScrollBar()->setValue(grid_->horizontalScrollBar()->maximum());
    Asienta();
    ASSERT_GT(grid_->columnAt(0), 0);
    GuardaCaptura(ventana_, "rejilla-desplazada-dpi" + std::to_string(grid_->logicalDpiX()));
    grid_->SetAjustarColumnasEscalamientoVrn(true);
    Asienta();
    EXPECT_EQ(AnchosColumnas(), esperado());
    EXPECT_EQ(grid_->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid_->columnAt(0), 0);

    // Without the indicator the data columns share the whole width.
    grid_->SetOptions(dgColumnResize);
    Asienta();
    EXPECT_FALSE(grid_->verticalHeader()->isVisible());
    TGeometriaRejilla g;
    g.AnchoDisponible =
        AnchoDisponibleRejilla(grid_->width(), grid_->viewport()->width(), grid_->verticalScrollBar()->isVisible(),
                               grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(AnchosColumnas(), EscalaAnchosRejilla(referencia, g));
    GuardaCaptura(ventana_, "rejilla-ajustada-dpi" + std::to_string(grid_->logicalDpiX()));
}

TEST_F(DBGridVrn, TheIncrementalSearchMovesTheRecord) {
    auto cursor = std::make_shared<CursorContado>();
    SetCursorEspera(cursor);
    grid_->setFocus();
    grid_->SetCampoActivo("NOMBRE");
    // Typed on the name column: the first name that starts so, wherever it is in the result.
    QTest::keyClicks(grid_, "juana");
    EXPECT_EQ(grid_->SearchText(), "juana");
    EXPECT_EQ(ds_->FieldByName("CLIENTE_ID")->AsInteger(), 420);
    EXPECT_EQ(grid_->currentIndex().row(), 419);
    EXPECT_EQ(grid_->Modelo()->rowCount(), kFilas);
    // A letter that matches nothing keeps the text and the record.
    QTest::keyClick(grid_, 'x');
    EXPECT_EQ(grid_->SearchText(), "juana");
    EXPECT_EQ(ds_->RecNo(), 420);
    EXPECT_EQ(cursor->muestra, 6);
    EXPECT_EQ(cursor->restaura, 6);

    // After a pause, on the folio column: the typed folio in its stored form.
    reloj_ += 2500;
    grid_->SetCampoActivo("FOLIO");
    QTest::keyClick(grid_, '9');
    EXPECT_EQ(grid_->SearchText(), "9");
    EXPECT_EQ(ds_->FieldByName("CLIENTE_ID")->AsInteger(), 9);
    QTest::keyClick(grid_, Qt::Key_Backspace);
    EXPECT_EQ(grid_->SearchText(), "");

    // On a multi-select grid the space toggles the current record's selection.
    grid_->SetOptions(dgIndicator | dgColumnResize | dgMultiSelect);
    QTest::keyClick(grid_, Qt::Key_Space);
    EXPECT_EQ(grid_->FilasSeleccionadas(), std::vector<int>{8});
    ds_->Next();
    QTest::keyClick(grid_, Qt::Key_Space);
    EXPECT_EQ(grid_->FilasSeleccionadas(), (std::vector<int>{8, 9}));
    QTest::keyClick(grid_, Qt::Key_Space);
    EXPECT_EQ(grid_->FilasSeleccionadas(), std::vector<int>{8});
    EXPECT_EQ(grid_->SearchText(), "");

    // While the data set is editing the keys are the grid's own: no search.
    ds_->Edit();
    QTest::keyClick(grid_, 'c');
    EXPECT_EQ(grid_->SearchText(), "");
    EXPECT_EQ(ds_->RecNo(), 10);
    ds_->Cancel();
}

TEST_F(DBGridVrn, DroppedFiles) {
    std::vector<std::vector<std::string>> avisos;
    grid_->OnFilesDropped = [&](QObject* sender, const std::vector<std::string>& archivos) {
        EXPECT_EQ(sender, grid_);
        avisos.push_back(archivos);
    };
    const QList<QUrl> tres = {QUrl::fromLocalFile("/tmp/uno.txt"), QUrl::fromLocalFile("/tmp/dos años.pdf"),
                              QUrl::fromLocalFile("/tmp/tres.xlsx")};
    // Off (the default): the drop is taken but not reported.
    EXPECT_FALSE(grid_->AllowFileDrop());
    SoltarArchivos(tres);
    EXPECT_TRUE(avisos.empty());
    grid_->SetAllowFileDrop(true);
    SoltarArchivos(tres);
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], (std::vector<std::string>{"/tmp/uno.txt", "/tmp/dos años.pdf", "/tmp/tres.xlsx"}));
    // A name that is not a local file spoils the drop: nothing is reported.
    SoltarArchivos({QUrl::fromLocalFile("/tmp/uno.txt"), QUrl("https://example.com/dos.txt")});
    EXPECT_EQ(avisos.size(), 1u);
}

TEST_F(DBGridVrn, NonEditableLookAndKeys) {
    const QColor blanco = grid_->style()->standardPalette().color(QPalette::Active, QPalette::Base);
    const QColor gris = grid_->style()->standardPalette().color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(grid_->palette().color(QPalette::Base), blanco);
    EXPECT_EQ(grid_->focusPolicy(), Qt::StrongFocus);
    grid_->SetNoEditable(true);
    EXPECT_EQ(grid_->palette().color(QPalette::Base), gris);
    EXPECT_EQ(grid_->focusPolicy(), Qt::ClickFocus);
    // Disabled and enabled again, a grid that is not editable stays grey; its label follows it.
    grid_->setEnabled(false);
    EXPECT_FALSE(etiqueta_->isEnabled());
    EXPECT_EQ(grid_->palette().color(QPalette::Disabled, QPalette::Base), gris);
    grid_->setEnabled(true);
    EXPECT_TRUE(etiqueta_->isEnabled());
    EXPECT_EQ(grid_->palette().color(QPalette::Base), gris);
    grid_->SetNoEditable(false);
    EXPECT_EQ(grid_->palette().color(QPalette::Base), blanco);
    // The menu set-up reads these by name.
    EXPECT_TRUE(grid_->property("PopupMenuStd").toBool());
    EXPECT_FALSE(grid_->property("PopupMenuCtx").toBool());

    // Enter while browsing raises OnEnterKey; while editing it does not.
    int enter = 0;
    grid_->OnEnterKey = [&](QObject* sender) {
        EXPECT_EQ(sender, grid_);
        ++enter;
    };
    grid_->setFocus();
    QTest::keyClick(grid_, Qt::Key_Return);
    QTest::keyClick(grid_, Qt::Key_Enter);
    EXPECT_EQ(enter, 2);
    ds_->Edit();
    QTest::keyClick(grid_, Qt::Key_Return);
    EXPECT_EQ(enter, 2);
    ds_->Cancel();

    // The arrows scroll sideways when the columns do not fit.
    grid_->SetAjustarColumnasEscalamientoVrn(false);
    ventana_.resize(300, 400);
    Asienta();
    QScrollBar* barra = grid_->horizontalScrollBar();
    ASSERT_GT(barra->maximum(), 0);
    const int columna = grid_->currentIndex().column();
    QTest::keyClick(grid_, Qt::Key_Right);
    EXPECT_GT(barra->value(), 0);
    EXPECT_EQ(grid_->currentIndex().column(), columna);
    QTest::keyClick(grid_, Qt::Key_Left);
    EXPECT_EQ(barra->value(), 0);
    // Off, they move between columns as in any table.
    grid_->SetUsarScrollHrz(false);
    QTest::keyClick(grid_, Qt::Key_Right);
    EXPECT_EQ(grid_->currentIndex().column(), columna + 1);
}
