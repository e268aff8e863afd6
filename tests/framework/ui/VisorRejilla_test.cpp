// The viewer's grid as a user reads it, on the catalogue of tests/fixtures/visor.sql on the test
// server: every title and value whole in a column as wide as it is declared, at 96 and 144 DPI
// (measured with the style's own margins and the grid's fonts), Boolean fields and ticked values
// as centred boxes, a column dragged by the user keeping its width, and the lines between rows and
// between columns each on its own, read from the rendered pixels.
#include "VisorVrn.h"

#include "CapturaPantalla.h"
#include "DAIBCDatabase.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

// The options Qt paints a cell and a title with (protected in Qt's classes).
struct OpcionesCelda : QAbstractItemView {
    static QStyleOptionViewItem De(const QAbstractItemView& v) {
        QStyleOptionViewItem o;
        (v.*&OpcionesCelda::initViewItemOption)(&o);
        return o;
    }
};
struct OpcionesTitulo : QHeaderView {
    static QStyleOptionHeader De(const QHeaderView& h, int seccion) {
        QStyleOptionHeader o;
        using Inicia = void (QHeaderView::*)(QStyleOptionHeader*) const;
        (h.*static_cast<Inicia>(&OpcionesTitulo::initStyleOption))(&o);
        (h.*&OpcionesTitulo::initStyleOptionForIndex)(&o, seccion);
        o.rect = QRect(0, 0, h.sectionSize(seccion), h.height());
        return o;
    }
};

class VisorRejilla : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "visorrejilla");
        db_->Execute(SplitSqlScript(ReadFixtureFile("visor.sql")));
        conexion_ = std::make_unique<TvrnDADatabase>();
        ConectaBasePrueba(*conexion_, *server_, db_->Path());
        ventana_ = std::make_unique<QWidget>();
        ventana_->resize(900, 360);
        auto* l = new QVBoxLayout(ventana_.get());
        visor_ = new TvrnVisor(ventana_.get());
        l->addWidget(visor_);
        ventana_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ventana_.get()));

        // Every column of the catalogue as declared for it, a Boolean worked out from the state,
        // and the active mark as a ticked box; every article, sorted by its key.
        TvrnVisor& v = *visor_;
        v.SetDatabase(conexion_.get());
        v.SetNomGrid("VisorARTICULOS");
        v.AddCol("CLAVE", "Clave", 6, "A.CLAVE", true, true, "", false);
        v.AddCol("NOMBRE", "Nombre", 22, "A.NOMBRE", false, true, "", false);
        v.AddCol("GRUPO", "Grupo", 11, "B.NOMBRE", false, true, "", false);
        v.AddCol("PRECIO", "Precio", 9, "A.PRECIO", false, true, "[12;2;2;N]", false);
        v.AddCol("EXISTENCIA", "Existencia", 6, "A.EXISTENCIA", false, true, "", false);
        v.AddCol("ALTA", "Alta", 10, "A.ALTA", false, true, "", false);
        v.AddCol("ESTADO", "Estado", 6, "A.ESTADO", false, true, "{A=Activo;B=Baja}", false);
        v.AddCol("UNIDAD", "Unidad", 5, "C.UNIDAD", false, true, "", false);
        v.AddCol("ARBOL", "Árbol", 20, "A.NOMBRE", false, true, ">NIVEL", false);
        v.AddCol("NIVEL", "Nivel", 3, "A.NIVEL", false, true, "", true);
        v.AddCol("ACTIVO", "Activo", 6, "A.ACTIVO", false, true, "", false);
        v.AddCol("VIGENTE", "Vigente", 4, "A.ESTADO", false, true, "", false);
        v.SetColCheckBox("ACTIVO", "S");
        v.AddTable("A");
        v.AddSelectLine("A", "A.ARTICULO_ID, A.CLAVE, A.NOMBRE, A.PRECIO, A.EXISTENCIA, A.ALTA, A.ESTADO, A.NIVEL,");
        v.AddSelectLine("A", "A.NOMBRE AS ARBOL, A.ACTIVO, A.ESTADO = 'A' AS VIGENTE");
        v.AddFromLine("A", "ARTICULOS A");
        v.AddTable("B");
        v.AddSelectLine("B", "B.NOMBRE AS GRUPO");
        v.AddFromLine("B", "LEFT JOIN GRUPOS B ON B.GRUPO_ID = A.GRUPO_ID");
        v.AddTable("C");
        v.AddSelectLine("C", "C.UNIDAD");
        v.AddFromLine("C", "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID");
        v.AddCountQueryLine("SELECT COUNT(*) FROM ARTICULOS A");
        v.SetOrdenInicial({"CLAVE"});
        v.AbreVisor();
        v.MuestraGrid();
        Asienta();
        ASSERT_EQ(visor_->Modelo()->rowCount(), 8);
    }

    void TearDown() override {
        if (visor_ && !visor_->NomGrid().empty())
            visor_->CierraVisor();
        ventana_.reset();
        conexion_.reset();
    }

    static void Asienta() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QTest::qWait(20);
        }
    }

    QModelIndex Indice(int fila, const std::string& campo) const {
        return visor_->Modelo()->index(fila, visor_->PosicionEnVisor(campo));
    }

    // The smallest rectangle that holds everything drawn in a cell apart from its background and
    // its lines.
    QRect Dibujo(const QImage& img, const QModelIndex& i) const {
        const QRect celda = visor_->visualRect(i).adjusted(0, 0, -1, -1);
        const int fondo = qGray(img.pixel(celda.left() + 1, celda.top() + 1));
        QRect marco;
        for (int y = celda.top(); y < celda.bottom(); ++y)
            for (int x = celda.left(); x < celda.right(); ++x)
                if (std::abs(qGray(img.pixel(x, y)) - fondo) > 40)
                    marco |= QRect(x, y, 1, 1);
        return marco;
    }

    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::unique_ptr<TvrnDADatabase> conexion_;
    std::unique_ptr<QWidget> ventana_;
    TvrnVisor* visor_ = nullptr;
};

TEST_F(VisorRejilla, TitlesAndValuesShowWholeDpi) {
    // A window that shows every column (the viewer has no horizontal scroll bar) and every row.
    QHeaderView* h = visor_->horizontalHeader();
    const int ultima = visor_->Modelo()->rowCount() - 1;
    const auto altoFilas = [&] { return visor_->rowViewportPosition(ultima) + visor_->rowHeight(ultima); };
    ventana_->resize(ventana_->width() + h->length() - visor_->viewport()->width() + 1,
                     ventana_->height() + std::max(altoFilas() - visor_->viewport()->height(), 0) + 1);
    Asienta();
    ASSERT_LE(h->length(), visor_->viewport()->width());
    ASSERT_LE(altoFilas(), visor_->viewport()->height());

    const QStyle* estilo = visor_->style();
    TvrnModeloDataSet* m = visor_->Modelo();
    const std::vector<TvrnColumnaRejilla> columnas = visor_->Columnas();
    ASSERT_EQ(columnas.size(), 12u);
    const QFontMetrics letraTitulo = h->fontMetrics();
    for (int c = 0; c < static_cast<int>(columnas.size()); ++c) {
        const TvrnColumnaRejilla& col = columnas[static_cast<std::size_t>(c)];
        SCOPED_TRACE(col.Campo);
        // The column is at least its characters in digits of the grid's font.
        EXPECT_GE(visor_->columnWidth(c), col.Ancho * visor_->fontMetrics().horizontalAdvance(QLatin1Char('0')));

        // The title, where the style draws it, and clear of the sort arrow.
        const QStyleOptionHeader t = OpcionesTitulo::De(*h, c);
        EXPECT_EQ(t.text.toStdString(), col.Titulo);
        const QRect etiqueta = estilo->subElementRect(QStyle::SE_HeaderLabel, &t, h);
        const int anchoTitulo = letraTitulo.horizontalAdvance(t.text);
        EXPECT_LE(anchoTitulo, etiqueta.width());
        if (t.sortIndicator != QStyleOptionHeader::None) {
            EXPECT_LE(etiqueta.left() + anchoTitulo, estilo->subElementRect(QStyle::SE_HeaderArrow, &t, h).left());
        }

        // Every value no longer than the column's characters is whole: the cell is at least what
        // Qt's own delegate asks for it.
        for (int f = 0; f < m->rowCount(); ++f) {
            const QModelIndex i = m->index(f, c);
            const QString texto = m->data(i).toString();
            if (texto.size() > col.Ancho)
                continue;
            QStyleOptionViewItem o = OpcionesCelda::De(*visor_);
            o.rect = visor_->visualRect(i);
            EXPECT_LE(visor_->itemDelegateForIndex(i)->sizeHint(o, i).width(), visor_->columnWidth(c))
                << texto.toStdString();
        }
    }
    // The one name longer than its column is cut, and its whole text is the cell's hint.
    const std::string largo = "Arandela plana de acero inoxidable para uso rudo en exteriores";
    EXPECT_EQ(m->data(Indice(5, "NOMBRE")).toString().toStdString(), largo);
    EXPECT_EQ(visor_->HintDeCelda(5, visor_->PosicionEnVisor("NOMBRE")), largo);

    // The Boolean is a box: ticked for the active state, empty for the other, nothing for a null;
    // never the words of its text.
    const std::vector<int> esperado = {Qt::Unchecked, Qt::Checked, Qt::Unchecked, Qt::Checked,
                                       Qt::Checked,   Qt::Checked, Qt::Unchecked, -1};
    for (int f = 0; f < m->rowCount(); ++f) {
        SCOPED_TRACE(f);
        const QModelIndex i = Indice(f, "VIGENTE");
        const QVariant estado = m->data(i, Qt::CheckStateRole);
        EXPECT_EQ(estado.isValid() ? estado.toInt() : -1, esperado[static_cast<std::size_t>(f)]);
        EXPECT_TRUE(m->data(i).toString().isEmpty()) << m->data(i).toString().toStdString();
        EXPECT_FALSE(m->flags(i) & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable));
    }
    EXPECT_FALSE(GuardaCaptura(*ventana_, "visor-rejilla-dpi" + std::to_string(visor_->logicalDpiX())).empty());

    // The boxes stand in the middle of their cells, and a click leaves them as they were.
    const QImage img = visor_->viewport()->grab().toImage();
    for (const char* campo : {"VIGENTE", "ACTIVO"}) {
        SCOPED_TRACE(campo);
        const QModelIndex i = Indice(1, campo);
        const QRect caja = Dibujo(img, i);
        ASSERT_FALSE(caja.isEmpty());
        const QRect celda = visor_->visualRect(i);
        EXPECT_NEAR(caja.center().x(), celda.center().x(), 2);
        EXPECT_NEAR(caja.center().y(), celda.center().y(), 2);
        QTest::mouseClick(visor_->viewport(), Qt::LeftButton, Qt::NoModifier, celda.center());
        EXPECT_EQ(m->data(i, Qt::CheckStateRole).toInt(), Qt::Checked);
    }
}

TEST_F(VisorRejilla, ADraggedColumnKeepsItsWidth) {
    // Dragged to exactly the width of 15 characters, the name keeps 15, and shows them again so.
    const int c = visor_->PosicionEnVisor("NOMBRE");
    const int quince = visor_->columnWidth(c) - 7 * visor_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    visor_->horizontalHeader()->resizeSection(c, quince);
    EXPECT_EQ(visor_->ColumnasActuales()[static_cast<std::size_t>(c)], "NOMBRE\t15\tNombre");
    visor_->MuestraGrid();
    EXPECT_EQ(visor_->columnWidth(c), quince);
}

TEST_F(VisorRejilla, HorizontalAndVerticalLines) {
    struct Caso {
        bool horiz, vert;
    };
    // By default both, then each alone, then neither.
    const Caso casos[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::to_string(k.horiz) + std::to_string(k.vert));
        if (&k != &casos[0])
            visor_->SetGridLines(k.horiz, k.vert);
        EXPECT_EQ(visor_->LineasHoriz(), k.horiz);
        EXPECT_EQ(visor_->LineasVert(), k.vert);
        Asienta();
        const QImage img = visor_->viewport()->grab().toImage();
        // A line pixel is clearly darker than the cell's background beside it.
        const auto linea = [&](int x, int y, int xFondo, int yFondo) {
            return qGray(img.pixel(x, y)) < qGray(img.pixel(xFondo, yFondo)) - 16;
        };
        // Between rows 2 and 3, along the wide name column.
        const int nombre = visor_->PosicionEnVisor("NOMBRE");
        const int yFila = visor_->rowViewportPosition(3) - 1;
        const int x0 = visor_->columnViewportPosition(nombre);
        int entreFilas = 0, muestrasFilas = 0;
        for (int x = x0 + 4; x < x0 + visor_->columnWidth(nombre) - 4; ++x, ++muestrasFilas)
            entreFilas += linea(x, yFila, x, yFila - 4);
        // Between the key and the name, along rows 2 to 5.
        const int xColumna = visor_->columnViewportPosition(0) + visor_->columnWidth(0) - 1;
        int entreColumnas = 0, muestrasColumnas = 0;
        for (int f = 2; f <= 5; ++f)
            for (int y = visor_->rowViewportPosition(f) + 4; y < visor_->rowViewportPosition(f + 1) - 4;
                 ++y, ++muestrasColumnas)
                entreColumnas += linea(xColumna, y, xColumna - 4, y);
        ASSERT_GT(muestrasFilas, 20);
        ASSERT_GT(muestrasColumnas, 20);
        EXPECT_EQ(entreFilas, k.horiz ? muestrasFilas : 0);
        EXPECT_EQ(entreColumnas, k.vert ? muestrasColumnas : 0);
        GuardaCaptura(*visor_, std::string("visor-lineas-") + (k.horiz ? "h" : "") + (k.vert ? "v" : "") +
                                   (k.horiz || k.vert ? "" : "ninguna"));
    }
}

} // namespace
