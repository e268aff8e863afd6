// The catalogue viewer on a real catalogue of the test server (tests/fixtures/visor.sql) with the
// settings tree of tests/fixtures/escritorio.sql, on the offscreen screen: its cycle of opening,
// showing and closing with the statement and the counts it runs; sorting by clicks on the titles,
// the title menu, the hints of cut cells and a screenshot; the saved view written, read back and
// kept whole when a save fails; and the export of the rows to a workbook read back cell by cell.
#include "VisorVrn.h"

#include "CapturaPantalla.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"
#include "DialogosGrabados.h"
#include "DialogsSp.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "LibroXlsxVrn.h"
#include "ProcesoExternoVrn.h"
#include "RegistryVrn.h"
#include "ScratchDir.h"
#include "VrnError.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vrn;
using namespace vrntest;

namespace {

using Lineas = std::vector<std::string>;

class Visor : public ::testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        db_.emplace(*server_, "visor");
        db_->Execute(SplitSqlScript(ReadFixtureFile("escritorio.sql")));
        db_->Execute(SplitSqlScript(ReadFixtureFile("visor.sql")));
        // A row in FALLA_VISTA makes the settings tree refuse to rewrite "Estado". Made before the
        // connection, whose prepared statements would not see a trigger added later.
        db_->Execute({"CREATE TABLE FALLA_VISTA (X INTEGER)", "CREATE EXCEPTION E_VISTA_PRUEBA 'escritura rechazada'",
                      "CREATE TRIGGER REGISTRY_BU_PRUEBA FOR REGISTRY ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN "
                      "IF (NEW.NOMBRE = 'Estado' AND EXISTS (SELECT 1 FROM FALLA_VISTA)) THEN "
                      "EXCEPTION E_VISTA_PRUEBA; END"});
        conexion_ = std::make_unique<TvrnDADatabase>();
        ConectaBasePrueba(*conexion_, *server_, db_->Path());
        dialogos_ = std::make_shared<DialogosGrabados>(mrYes);
        SetServicioDialogos(dialogos_);
        registro_ = std::make_unique<TvrnRegistry>();
        registro_->SetDataBase(conexion_.get());
        RegistryActual = registro_.get();
        RutaBaseRegistry = "\\Software\\Pruebas\\Vistas";
        ventana_ = std::make_unique<QWidget>();
        ventana_->resize(900, 320);
        auto* l = new QVBoxLayout(ventana_.get());
        visor_ = new TvrnVisor(ventana_.get());
        l->addWidget(visor_);
        ventana_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ventana_.get()));
    }

    void TearDown() override {
        ventana_.reset();
        RegistryActual = nullptr;
        registro_.reset();
        conexion_.reset();
        SetServicioDialogos(nullptr);
        TvrnVisor::SetElegirArchivo(nullptr);
    }

    // Articles (A) with their group (B) and unit (C); the active ones are the base filter.
    void Declara(TvrnVisor& v) {
        v.SetDatabase(conexion_.get());
        v.SetNomGrid("VisorARTICULOS");
        v.AddCol("CLAVE", "Clave", 6, "A.CLAVE", true, true, "", false);
        v.AddCol("NOMBRE", "Nombre", 22, "A.NOMBRE", false, true, "", false);
        v.AddCol("GRUPO", "Grupo", 11, "B.NOMBRE", false, true, "", false);
        v.AddCol("PRECIO", "Precio", 9, "A.PRECIO", false, true, "[12;2;2;N]", false);
        v.AddCol("EXISTENCIA", "Existencia", 6, "A.EXISTENCIA", false, true, "", false);
        v.AddCol("ALTA", "Alta", 10, "A.ALTA", false, true, "", false);
        v.AddCol("ESTADO", "Estado", 6, "A.ESTADO", false, true, "{A=Activo;B=Baja}", false);
        v.AddCol("UNIDAD", "Unidad", 5, "C.UNIDAD", false, false, "", false);
        v.AddCol("ARBOL", "Árbol", 20, "A.NOMBRE", false, false, ">NIVEL", false);
        v.AddCol("NIVEL", "Nivel", 3, "A.NIVEL", false, false, "", true);
        v.AddTable("A");
        v.AddSelectLine("A", "A.ARTICULO_ID, A.CLAVE, A.NOMBRE, A.PRECIO, A.EXISTENCIA, A.ALTA, A.ESTADO, A.NIVEL,");
        v.AddSelectLine("A", "A.NOMBRE AS ARBOL");
        v.AddFromLine("A", "ARTICULOS A");
        v.AddTable("B");
        v.AddSelectLine("B", "B.NOMBRE AS GRUPO");
        v.AddFromLine("B", "LEFT JOIN GRUPOS B ON B.GRUPO_ID = A.GRUPO_ID");
        v.AddTable("C");
        v.AddSelectLine("C", "C.UNIDAD");
        v.AddFromLine("C", "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID");
        v.AddCountQueryLine("SELECT COUNT(*) FROM ARTICULOS A");
        v.AddFiltro("ACTIVOS", "A.ACTIVO = 'S'");
        v.SetNumFiltrosBase(1);
    }

    // The text a column shows in each row, top to bottom.
    Lineas Columna(const std::string& campo) const {
        Lineas textos;
        const int c = visor_->PosicionEnVisor(campo);
        for (int f = 0; f < visor_->Modelo()->rowCount(); ++f)
            textos.push_back(visor_->Modelo()->data(visor_->Modelo()->index(f, c)).toString().toStdString());
        return textos;
    }

    void ClicEnTitulo(const std::string& campo, Qt::KeyboardModifiers teclas = {}) {
        QApplication::processEvents();
        QHeaderView* h = visor_->horizontalHeader();
        const int c = visor_->PosicionEnVisor(campo);
        const QPoint centro(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, teclas, centro);
    }

    std::string Valor(const std::string& sql) const {
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        const Lineas filas = att.Column(sql);
        att.Detach();
        return filas.empty() ? "<sin filas>" : filas.front();
    }
    void Ejecuta(const Lineas& sentencias) { db_->Execute(sentencias); }
    Lineas ValoresVista() const {
        FbAttachment att = FbAttachment::Attach(*server_, db_->File());
        const Lineas filas = att.Column("SELECT V.NOMBRE || '=' || COALESCE(V.VALOR, '') FROM REGISTRY V "
                                        "JOIN REGISTRY L ON L.ELEMENTO_ID = V.PADRE_ID "
                                        "WHERE L.NOMBRE = 'VisorARTICULOS' AND V.TIPO = 'V' ORDER BY V.NOMBRE");
        att.Detach();
        return filas;
    }

    std::optional<FbTestServer> server_;
    std::optional<FbScratchDatabase> db_;
    std::unique_ptr<TvrnDADatabase> conexion_;
    std::shared_ptr<DialogosGrabados> dialogos_;
    std::unique_ptr<TvrnRegistry> registro_;
    std::unique_ptr<QWidget> ventana_;
    TvrnVisor* visor_ = nullptr;
};

const Lineas kColumnasIniciales = {"CLAVE\t6\tClave",   "NOMBRE\t22\tNombre",         "GRUPO\t11\tGrupo",
                                   "PRECIO\t9\tPrecio", "EXISTENCIA\t10\tExistencia", "ALTA\t10\tAlta",
                                   "ESTADO\t6\tEstado"};

TEST_F(Visor, LifeCycle) {
    // No saved view here: every opening starts from the declared columns.
    RegistryActual = nullptr;
    try {
        visor_->AbreVisor();
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en Visor: Base de datos no asignada");
    }
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta);
        Declara(*visor_);
        visor_->SetOrdenInicial({"CLAVE"});
        visor_->AbreVisor();
        EXPECT_TRUE(visor_->isVisible());
        EXPECT_TRUE(visor_->Transaction()->Active());
        EXPECT_EQ(visor_->Selected(), kColumnasIniciales);
        visor_->MuestraGrid();
        // Only the aliases of the shown columns; no first-rows clause on this server.
        EXPECT_EQ(
            visor_->SentenciaActual(),
            (Lineas{"SELECT", "A.ARTICULO_ID, A.CLAVE, A.NOMBRE, A.PRECIO, A.EXISTENCIA, A.ALTA, A.ESTADO, A.NIVEL,",
                    "A.NOMBRE AS ARBOL", ",", "B.NOMBRE AS GRUPO", "FROM", "ARTICULOS A",
                    "LEFT JOIN GRUPOS B ON B.GRUPO_ID = A.GRUPO_ID", "WHERE (A.ACTIVO = 'S')", "ORDER BY A.CLAVE"}));
        EXPECT_EQ(Columna("CLAVE"), (Lineas{"P-001", "P-002", "T-001", "T-002", "T-003", "X-001"}));
        EXPECT_EQ(visor_->NumRegTotal(), 6);
        EXPECT_EQ(visor_->NumRegFiltro(), 6);
        EXPECT_FALSE(visor_->IsEmpty());
        // The display formats: code list, grouped number, and nothing for null.
        EXPECT_EQ(Columna("ESTADO"), (Lineas{"Baja", "Activo", "Activo", "Activo", "Activo", ""}));
        EXPECT_EQ(Columna("PRECIO"), (Lineas{"1,234.50", "310.00", "2.50", "0.75", "0.10", ""}));

        // A filter of the user's: the typed text travels as a parameter, quote and all.
        visor_->AddFiltro("NOMBRE", "A.NOMBRE CONTAINING :NOMBRE", {{"NOMBRE", TDAValue::FromText("o'h")}});
        visor_->MuestraGrid();
        EXPECT_EQ(Columna("NOMBRE"), (Lineas{"Pintura de O'Hara"}));
        EXPECT_EQ(visor_->NumRegTotal(), 6);
        EXPECT_EQ(visor_->NumRegFiltro(), 1);
        for (const std::string& l : visor_->SentenciaActual())
            EXPECT_EQ(l.find("o'h"), std::string::npos) << l;

        visor_->CierraVisor();
        EXPECT_TRUE(visor_->IsEmpty());
        EXPECT_FALSE(visor_->isVisible());
        EXPECT_FALSE(visor_->Transaction()->Active());
        EXPECT_FALSE(visor_->DataSet()->Active());
        EXPECT_EQ(visor_->NumCols(), 0);
        EXPECT_TRUE(visor_->NomGrid().empty());
        EXPECT_TRUE(visor_->Filtros().empty());
        EXPECT_EQ(visor_->NumRegTotal(), 0);
        EXPECT_EQ(visor_->CampoOrden()[0], 1);
        EXPECT_EQ(visor_->CampoOrden()[1], 0);
        EXPECT_TRUE(visor_->Selected().empty());
    }
}

TEST_F(Visor, SortingFilteringMenuAndCapture) {
    Declara(*visor_);
    visor_->SetOrdenInicial({"NOMBRE"});
    visor_->AbreVisor();
    visor_->MuestraGrid();
    EXPECT_EQ(Columna("CLAVE"), (Lineas{"T-003", "P-001", "P-002", "X-001", "T-001", "T-002"}));

    ClicEnTitulo("GRUPO");
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{3, 0, 0}));
    EXPECT_EQ(visor_->SentenciaActual().back(), "ORDER BY B.NOMBRE");
    ClicEnTitulo("GRUPO");
    EXPECT_EQ(visor_->SentenciaActual().back(), "ORDER BY B.NOMBRE DESC");
    EXPECT_EQ(visor_->DatosCol()[2].SortPicture, spDsc);
    ClicEnTitulo("CLAVE", Qt::ControlModifier);
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{-3, 1, 0}));
    EXPECT_EQ(visor_->SentenciaActual().back(), "ORDER BY B.NOMBRE DESC, A.CLAVE");
    // Nulls last in a descending Firebird order: the article without group comes last.
    EXPECT_EQ(Columna("CLAVE"), (Lineas{"T-001", "T-002", "T-003", "P-001", "P-002", "X-001"}));
    // Control on the descending column takes it out of the order.
    ClicEnTitulo("GRUPO", Qt::ControlModifier);
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{1, 0, 0}));

    // The title menu of a column that cannot be removed, and of one that can.
    ASSERT_TRUE(visor_->PreparaMenuTitulo(visor_->PosicionEnVisor("CLAVE")));
    EXPECT_EQ(visor_->PopupMenuTitle()->actions().size(), 5);
    EXPECT_EQ(visor_->MenuItemQueEsEsto()->text().toStdString(), "¿&Qué es esto?");
    EXPECT_TRUE(visor_->MenuItemAsc()->isChecked());
    EXPECT_FALSE(visor_->MenuItemDsc()->isChecked());
    EXPECT_FALSE(visor_->MenuItemQuitar()->isEnabled());
    visor_->MenuItemDsc()->trigger();
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{-1, 0, 0}));
    EXPECT_FALSE(visor_->PreparaMenuTitulo(99));
    ASSERT_TRUE(visor_->PreparaMenuTitulo(visor_->PosicionEnVisor("ALTA")));
    EXPECT_TRUE(visor_->MenuItemQuitar()->isEnabled());
    visor_->MenuItemQuitar()->trigger();
    EXPECT_EQ(visor_->PosicionEnVisor("ALTA"), -1);
    EXPECT_FALSE(visor_->QuitarEnVisor("ALTA"));

    // A cut name gives its full text as the hint; a short one gives none.
    const int nombre = visor_->PosicionEnVisor("NOMBRE");
    const Lineas nombres = Columna("NOMBRE");
    for (int f = 0; f < static_cast<int>(nombres.size()); ++f) {
        const bool largo = nombres[static_cast<std::size_t>(f)].size() > 40;
        EXPECT_EQ(visor_->HintDeCelda(f, nombre), largo ? nombres[static_cast<std::size_t>(f)] : "") << f;
    }

    visor_->AddFiltro("NOMBRE", "A.NOMBRE CONTAINING :NOMBRE", {{"NOMBRE", TDAValue::FromText("t")}});
    visor_->MuestraGrid();
    EXPECT_EQ(visor_->NumRegFiltro(), 5);
    QApplication::processEvents();
    EXPECT_FALSE(GuardaCaptura(*ventana_, "visor_ordenado_filtrado").empty());
    visor_->CierraVisor();
}

TEST_F(Visor, AViewSavedAndRestored) {
    // A first close keeps the seven initial columns.
    Declara(*visor_);
    visor_->AbreVisor();
    visor_->MuestraGrid();
    visor_->CierraVisor();
    EXPECT_EQ(Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'Columna 6'"), "ESTADO;6;Estado");

    // Three columns, sorted by a plain click that makes the second one descending. The view
    // restored at the opening brings its own order (none), over the initial one.
    Declara(*visor_);
    visor_->SetOrdenInicial({"NOMBRE"});
    visor_->AbreVisor();
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{0, 0, 0}));
    visor_->MuestraGrid();
    for (const char* campo : {"PRECIO", "EXISTENCIA", "ALTA", "ESTADO"})
        ASSERT_TRUE(visor_->QuitarEnVisor(campo));
    ClicEnTitulo("NOMBRE");
    ASSERT_EQ(visor_->CampoOrden(), (TArrColsOrden{2, 0, 0}));
    ClicEnTitulo("NOMBRE");
    ASSERT_EQ(visor_->CampoOrden(), (TArrColsOrden{-2, 0, 0}));
    visor_->SetFiltroActual("A.GRUPO_ID = 1");
    visor_->SetFiltroDesc("Tornillería");
    visor_->SetAux1("x");
    visor_->SetVerOcultos(true);
    visor_->CierraVisor();
    const Lineas guardados = ValoresVista();
    EXPECT_EQ(guardados, (Lineas{"AlmacenOrigenVista=;;", "Auxiliares=;x;", "CajaChicaVista=;;", "CajaVista=;;",
                                 "Columna 0=CLAVE;6;Clave", "Columna 1=NOMBRE;22;Nombre", "Columna 2=GRUPO;11;Grupo",
                                 "Estado=3;1;1;0;-2/0/0", "EtiquetasVista=0;", "Filtros=A.GRUPO_ID = 1;Tornillería",
                                 "Período=4;1;1;0;0", "SucursalOrigenVista=3;-1;Ninguna;N",
                                 "SucursalVista=1;-1;Sucursales del usuario", "Usuario activo=1", "Ver ocultos=1"}));
    EXPECT_TRUE(dialogos_->mensajes.empty());

    // Opened again: the columns, the order and the host's values come back.
    Declara(*visor_);
    visor_->AbreVisor();
    EXPECT_EQ(visor_->Selected(), (Lineas{"CLAVE\t6\tClave", "NOMBRE\t22\tNombre", "GRUPO\t11\tGrupo"}));
    EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{-2, 0, 0}));
    EXPECT_EQ(visor_->FiltroDesc(), "Tornillería");
    EXPECT_EQ(visor_->Aux1(), "x");
    EXPECT_TRUE(visor_->VerOcultos());
    visor_->MuestraGrid();
    EXPECT_EQ(visor_->SentenciaActual().back(), "ORDER BY A.NOMBRE DESC");

    // A save that fails half-way ("Estado" cannot be written) leaves the view before it whole.
    Ejecuta({"INSERT INTO FALLA_VISTA VALUES (1)"});
    ASSERT_TRUE(visor_->QuitarEnVisor("NOMBRE"));
    visor_->CierraVisor();
    EXPECT_EQ(dialogos_->mensajes.size(), 1u);
    EXPECT_EQ(ValoresVista(), guardados);
    Ejecuta({"DELETE FROM FALLA_VISTA"});

    // A column the host no longer declares: the default columns.
    Ejecuta({"UPDATE REGISTRY SET VALOR = 'YA_NO;5;Ya no' WHERE NOMBRE = 'Columna 1'"});
    Declara(*visor_);
    visor_->AbreVisor();
    EXPECT_EQ(visor_->Selected(), kColumnasIniciales);
    visor_->CierraVisor();
}

// A damaged saved view in the settings tree: each opening shows the declared columns in the
// declared order, and the next close writes a good view over it.
TEST_F(Visor, ADamagedViewOpensWithTheInitialValues) {
    Declara(*visor_);
    visor_->SetOrdenInicial({"CLAVE"});
    visor_->AbreVisor();
    visor_->MuestraGrid();
    visor_->CierraVisor();
    const std::string buena = Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'Estado'");
    ASSERT_EQ(buena, "7;1;1;0;1/0/0");

    // Ten columns are declared.
    const std::vector<std::pair<std::string, std::string>> danados = {
        {"Estado", "1;1;1;0;-2147483648/0/0"},
        {"Estado", "1;1;1;0;2147483647/0/0"},
        {"Estado", "1;1;1;0;0/2/0"},
        {"Estado", "1;1;1;0;11/0/0"},
        {"Estado", "1;1;1;0;-11/0/0"},
        {"Estado", "2147483647;1;1;0;1/0/0"},
        {"Estado", "1;1;1;0;uno/0/0"},
        {"Estado", "1;1;1;0;1/0"},
        {"Estado", "1;1"},
        {"Columna 0", "CLAVE;0;Clave"},
        {"Columna 0", "CLAVE;999999999;Clave"},
        {"Columna 0", "CLAVE;seis;Clave"},
    };
    for (const auto& [nombre, valor] : danados) {
        SCOPED_TRACE(nombre + " = " + valor);
        Ejecuta({"UPDATE REGISTRY SET VALOR = '" + valor + "' WHERE NOMBRE = '" + nombre + "'"});
        Declara(*visor_);
        visor_->SetOrdenInicial({"NOMBRE"});
        visor_->AbreVisor();
        EXPECT_EQ(visor_->Selected(), kColumnasIniciales);
        EXPECT_EQ(visor_->CampoOrden(), (TArrColsOrden{2, 0, 0}));
        visor_->MuestraGrid();
        EXPECT_EQ(visor_->SentenciaActual().back(), "ORDER BY A.NOMBRE");
        EXPECT_EQ(Columna("CLAVE"), (Lineas{"T-003", "P-001", "P-002", "X-001", "T-001", "T-002"}));
        visor_->CierraVisor();
        EXPECT_EQ(Valor("SELECT VALOR FROM REGISTRY WHERE NOMBRE = 'Estado'"), "7;1;1;0;2/0/0");
        Ejecuta({"UPDATE REGISTRY SET VALOR = 'CLAVE;6;Clave' WHERE NOMBRE = 'Columna 0'"});
    }
    EXPECT_TRUE(dialogos_->mensajes.empty());
}

// The smart fetch reads the records' keys and the fields shown; a field that is not shown is read
// for one record when it is used. LECTURA, not shown, counts on the server every time it is
// computed; without the smart fetch every row computes it at once.
TEST_F(Visor, SmartFetchReadsTheRestWhenNeeded) {
    Ejecuta({"CREATE SEQUENCE G_LECTURAS"});
    const auto lecturas = [this] { return Valor("SELECT GEN_ID(G_LECTURAS, 0) FROM RDB$DATABASE"); };
    for (const bool smart : {true, false}) {
        SCOPED_TRACE(smart);
        Ejecuta({"ALTER SEQUENCE G_LECTURAS RESTART WITH 0"});
        Declara(*visor_);
        visor_->AddCol("LECTURA", "Lectura", 6, "L.LECTURA", false, false, "", true);
        visor_->AddTable("L");
        visor_->AddSelectLine("L", "GEN_ID(G_LECTURAS, 1) AS LECTURA");
        visor_->SetOrdenInicial({"NOMBRE"});
        visor_->SetUsarSmartFetch(smart);
        visor_->AbreVisor();
        visor_->MuestraGrid();
        QApplication::processEvents();
        TvrnDADataset& ds = *visor_->DataSet();
        EXPECT_EQ(ds.SmartFetchActivo(), smart);
        EXPECT_EQ(visor_->CamposPrecargados(), smart ? "CLAVE;NOMBRE;GRUPO;PRECIO;EXISTENCIA;ALTA;ESTADO;" : "");
        EXPECT_EQ(Columna("CLAVE"), (Lineas{"T-003", "P-001", "P-002", "X-001", "T-001", "T-002"}));
        EXPECT_EQ(Columna("GRUPO"), (Lineas{"Tornilleria", "Pintura", "Pintura", "", "Tornilleria", "Tornilleria"}));
        EXPECT_EQ(Columna("ESTADO"), (Lineas{"Activo", "Baja", "Activo", "", "Activo", "Activo"}));
        EXPECT_EQ(Columna("PRECIO"), (Lineas{"0.10", "1,234.50", "310.00", "", "2.50", "0.75"}));
        ASSERT_EQ(ds.FilasLeidas(), 6);
        EXPECT_EQ(lecturas(), smart ? "0" : "6");

        // The host reads fields that are not shown from the fifth record (T-001).
        {
            TLecturaFila fila(ds, 4);
            EXPECT_EQ(ds.FieldByName("NIVEL")->AsInteger(), 1);
            EXPECT_EQ(ds.FieldByName("ARTICULO_ID")->AsInteger(), 1);
            const int lectura = ds.FieldByName("LECTURA")->AsInteger();
            EXPECT_TRUE(!smart || lectura == 1) << lectura;
        }
        EXPECT_EQ(lecturas(), smart ? "1" : "6");
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(ds.FilaPendiente(f), smart && f != 4) << f;
        // Read once: the record keeps what it read.
        {
            TLecturaFila fila(ds, 4);
            EXPECT_TRUE(!smart || ds.FieldByName("LECTURA")->AsInteger() == 1);
        }
        EXPECT_EQ(lecturas(), smart ? "1" : "6");
        // The current record, moved to by a click, reads the same way.
        QTest::mouseClick(visor_->viewport(), Qt::LeftButton, {},
                          visor_->visualRect(visor_->Modelo()->index(2, 0)).center());
        EXPECT_EQ(ds.FieldByName("CLAVE")->AsString(), "P-002");
        EXPECT_EQ(ds.FieldByName("NIVEL")->AsInteger(), 3);
        EXPECT_EQ(lecturas(), smart ? "2" : "6");
        visor_->CierraVisor();
        EXPECT_FALSE(visor_->UsarSmartFetch());
    }
}

// What openpyxl sees: the first sheet's name, its frozen rows, then one line per cell with a
// value or a fill: row, column, value (a Boolean cell's as "bool True" or "bool False", a date's
// with its time when its format shows one), number format, bold, font colour, fill colour.
constexpr const char* kLectorLibro = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("sheet", wb.sheetnames[0])
print("frozen", ws.freeze_panes)
for row in ws.iter_rows():
    for c in row:
        fill = c.fill.fgColor.rgb[-6:] if c.fill.fill_type == 'solid' else '-'
        if c.value is None and fill == '-':
            continue
        v = c.value
        if isinstance(v, bool):
            v = "bool %s" % v
        elif hasattr(v, 'strftime'):
            v = v.strftime('%Y-%m-%d %H:%M:%S' if 'h' in c.number_format else '%Y-%m-%d')
        font = c.font.color.rgb[-6:] if c.font.color is not None and isinstance(c.font.color.rgb, str) else '-'
        print("%d %d %s|%s|%d|%s|%s" % (c.row, c.column, v, c.number_format, bool(c.font.b), font, fill))
)PY";

Lineas LeeLibro(const std::string& ruta) {
    TvrnProgramaExterno p;
    p.Programa = "/usr/bin/python3";
    p.Argumentos = {"-c", kLectorLibro, ruta};
    p.Entrada = TvrnFlujoProceso::Nulo();
    p.Salida = TvrnFlujoProceso::Captura();
    p.Error = TvrnFlujoProceso::Captura();
    const TvrnFinProceso fin = EjecutaProceso(p);
    EXPECT_EQ(fin.Codigo, 0) << fin.Error;
    Lineas lineas;
    std::size_t desde = 0;
    for (std::size_t fin_ = fin.Salida.find('\n'); fin_ != std::string::npos; fin_ = fin.Salida.find('\n', desde)) {
        lineas.push_back(fin.Salida.substr(desde, fin_ - desde));
        desde = fin_ + 1;
    }
    return lineas;
}

TEST_F(Visor, ExportsToAnXlsxWorkbook) {
    ScratchDir carpeta;
    std::string propuesto;
    std::string elegido = carpeta.file("articulos.xlsx");
    TvrnVisor::SetElegirArchivo([&](QWidget*, const std::string& nombre) {
        propuesto = nombre;
        return elegido;
    });
    // An accented name, written through the connection's character set.
    {
        TvrnDATransaction tr;
        tr.SetDefaultDatabase(conexion_.get());
        TvrnDAQuery q;
        q.SetDatabase(conexion_.get());
        q.SetTransaction(&tr);
        q.SQL() = {"UPDATE ARTICULOS SET NOMBRE = :NOMBRE WHERE ARTICULO_ID = 2"};
        q.ParamByName("NOMBRE")->SetAsString("Tuerca hexagonal «acero»");
        q.ExecQuery();
        tr.Commit();
    }
    Declara(*visor_);
    // A Boolean and a timestamp, worked out from the catalogue's columns: whether the article is
    // active, and its date of entry with a time that grows with its level.
    visor_->AddCol("VIGENTE", "Vigente", 4, "D.VIGENTE", false, true, "", false);
    visor_->AddCol("REVISION", "Revisión", 19, "D.REVISION", false, true, "", false);
    visor_->AddTable("D");
    visor_->AddSelectLine(
        "D", "A.ESTADO = 'A' AS VIGENTE, DATEADD(A.NIVEL * 5401 SECOND TO CAST(A.ALTA AS TIMESTAMP)) AS REVISION");
    visor_->SetOrdenInicial({"CLAVE"});
    visor_->AbreVisor();
    visor_->MuestraGrid();
    ASSERT_TRUE(visor_->QuitarEnVisor("GRUPO"));

    // Nothing selected: every row, and still nothing selected afterwards.
    visor_->ExportarExcel("Artículos");
    EXPECT_EQ(propuesto, "Artículos");
    EXPECT_TRUE(visor_->FilasSeleccionadas().empty());
    const Lineas libro = LeeLibro(elegido);
    const std::string t = "|General|1|FFFFFF|00008B";
    const std::string entero = "|#,##0;[Red]-#,##0|0|000000|-";
    const std::string dos = "|#,##0.00;[Red]-#,##0.00|0|000000|-";
    const std::string fecha = "|dd/mm/yyyy|0|000000|-";
    const std::string fechaHora = "|dd/mm/yyyy hh:mm:ss|0|000000|-";
    const std::string texto = "|General|0|000000|-";
    const Lineas esperado = {
        "sheet Artículos",        "frozen A2",
        "1 1 Clave" + t,          "1 2 Nombre" + t,
        "1 3 Precio" + t,         "1 4 Existencia" + t,
        "1 5 Alta" + t,           "1 6 Estado" + t,
        "1 7 Vigente" + t,        "1 8 Revisión" + t,
        "2 1 P-001" + texto,      "2 2 Pintura blanca" + texto,
        "2 3 1234.5" + dos,       "2 4 15" + entero,
        "2 5 2023-11-30" + fecha, "2 6 Baja" + texto,
        "2 7 bool False" + texto, "2 8 2023-11-30 03:00:02" + fechaHora,
        "3 1 P-002" + texto,      "3 2 Pintura de O'Hara" + texto,
        "3 3 310" + dos,          "3 4 4" + entero,
        "3 5 2024-03-10" + fecha, "3 6 Activo" + texto,
        "3 7 bool True" + texto,  "3 8 2024-03-10 04:30:03" + fechaHora,
        "4 1 T-001" + texto,      "4 2 Tornillo 1/4" + texto,
        "4 3 2.5" + dos,          "4 4 1200" + entero,
        "4 5 2024-01-15" + fecha, "4 6 Activo" + texto,
        "4 7 bool True" + texto,  "4 8 2024-01-15 01:30:01" + fechaHora,
        "5 1 T-002" + texto,      "5 2 Tuerca hexagonal «acero»" + texto,
        "5 3 0.75" + dos,         "5 4 -3" + entero,
        "5 5 2024-02-01" + fecha, "5 6 Activo" + texto,
        "5 7 bool True" + texto,  "5 8 2024-02-01 03:00:02" + fechaHora,
        "6 1 T-003" + texto,      "6 2 Arandela plana de acero inoxidable para uso rudo en exteriores" + texto,
        "6 3 0.1" + dos,          "6 4 5000" + entero,
        "6 5 2022-06-01" + fecha, "6 6 Activo" + texto,
        "6 7 bool True" + texto,  "6 8 2022-06-01 01:30:01" + fechaHora,
        "7 1 X-001" + texto,      "7 2 Sin grupo" + texto,
    };
    EXPECT_EQ(libro, esperado);

    // Two selected rows: only those.
    visor_->selectionModel()->select(visor_->Modelo()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    visor_->selectionModel()->select(visor_->Modelo()->index(4, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    elegido = carpeta.file("seleccion");
    // A name the sheet cannot take as it is names it as closely as it can.
    visor_->ExportarExcel("Artículos: selección");
    EXPECT_EQ(LeeLibro(carpeta.file("seleccion.xlsx")).front(), "sheet Artículos_ selección");
    const TvrnHojaLeida hoja = LeeHojaXlsx(carpeta.file("seleccion.xlsx"));
    ASSERT_EQ(hoja.NumRenglones(), 3u);
    EXPECT_EQ(hoja.TextoDe(hoja.Renglon(1)[0]), "P-002");
    EXPECT_EQ(hoja.TextoDe(hoja.Renglon(2)[0]), "T-003");
    EXPECT_EQ(hoja.TextoDe(hoja.Renglon(2)[6]), "1");
    EXPECT_EQ(hoja.TextoDe(hoja.Renglon(2)[7]), "01/06/2022 01:30:01");
    EXPECT_EQ(visor_->FilasSeleccionadas(), (std::vector<int>{1, 4}));

    // A file another process holds is left alone, with the message.
    const std::string antes = ReadAll(elegido = carpeta.file("articulos.xlsx"));
    const int fd = ::open(elegido.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    visor_->ExportarExcel("Artículos");
    ::close(fd);
    ASSERT_EQ(dialogos_->mensajes.size(), 1u);
    EXPECT_EQ(dialogos_->mensajes[0], "La generación del archivo se interrumpió por un error encontrado:\r"
                                      "El archivo está siendo utilizado por otro proceso.");
    EXPECT_EQ(dialogos_->tipos[0], mtError);
    EXPECT_EQ(ReadAll(elegido), antes);

    // Cancelled: no file.
    elegido.clear();
    visor_->ExportarExcel("Otro");
    EXPECT_FALSE(std::filesystem::exists(carpeta.file("Otro.xlsx")));
    visor_->CierraVisor();
}

// Rows picked with Control-clicks go to the workbook in the order they were picked; one picked
// off and on again goes last.
TEST_F(Visor, ExportsInTheSelectionOrder) {
    ScratchDir carpeta;
    const std::string archivo = carpeta.file("seleccion.xlsx");
    TvrnVisor::SetElegirArchivo([&](QWidget*, const std::string&) { return archivo; });
    Declara(*visor_);
    visor_->SetOrdenInicial({"CLAVE"});
    visor_->AbreVisor();
    visor_->MuestraGrid();
    ASSERT_EQ(Columna("CLAVE"), (Lineas{"P-001", "P-002", "T-001", "T-002", "T-003", "X-001"}));
    const auto clic = [this](int fila) {
        QApplication::processEvents();
        const QRect celda = visor_->visualRect(visor_->Modelo()->index(fila, 0));
        QTest::mouseClick(visor_->viewport(), Qt::LeftButton, Qt::ControlModifier, celda.center());
    };
    const auto claves = [&] {
        const TvrnHojaLeida hoja = LeeHojaXlsx(archivo);
        Lineas c;
        for (std::size_t r = 1; r < hoja.NumRenglones(); ++r)
            c.emplace_back(hoja.TextoDe(hoja.Renglon(r)[0]));
        return c;
    };
    for (int fila : {3, 1, 2})
        clic(fila);
    ASSERT_EQ(visor_->FilasSeleccionadas(), (std::vector<int>{1, 2, 3}));
    visor_->ExportarExcel("Artículos");
    EXPECT_EQ(claves(), (Lineas{"T-002", "P-002", "T-001"}));

    clic(1);
    clic(1);
    visor_->ExportarExcel("Artículos");
    EXPECT_EQ(claves(), (Lineas{"T-002", "T-001", "P-002"}));
    EXPECT_TRUE(dialogos_->mensajes.empty());
    visor_->CierraVisor();
}

} // namespace
