// The catalogue viewer's rules as tables: the statement from the shown columns' aliases, filters
// and sort slots; the clicks on titles that move the slots; the counts; the display formats; the
// default layout; and the saved view's values both ways.
#include "VisorReglas.h"
#include "VistaGuardadaVisor.h"

#include "DateTimeVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace vrn;

namespace {

using Lineas = std::vector<std::string>;

// Alias A: the catalogue; B: its group; C: its unit; the count over A alone.
void DeclaraCatalogo(TvrnReglasVisor& r) {
    // Sort slots name a column by its place in this list, counted from 1: CLAVE is 1, NOMBRE 2,
    // GRUPO 3, GRUPO_ID 4, UNIDAD 5 and TOTAL 6. The tables of slots below depend on that order,
    // so a column inserted in the middle would change what they mean.
    r.AddCol("CLAVE", "Clave", 10, "A.CLAVE", true, true, "", false);
    r.AddCol("NOMBRE", "Nombre", 30, "A.NOMBRE", false, true, "", false);
    r.AddCol("GRUPO", "Grupo", 15, "B.NOMBRE AS GRUPO", false, false, "", false);
    r.AddCol("GRUPO_ID", "Núm. de grupo", 5, "B.GRUPO_ID", false, false, "", false);
    // The last argument keeps the column's alias in the statement even when the column is not
    // shown, which is why the C lines turn up in statements built without UNIDAD.
    r.AddCol("UNIDAD", "Unidad", 5, "C.UNIDAD", false, false, "", true);
    // A calculated column has no expression to sort by. A click on its title is refused, and a
    // slot that points to it makes the statement lose its order.
    r.AddCol("TOTAL", "Total", 12, "*CALCULADO*", false, false, "", false);
    // An alias has to be registered before its lines are added, because AddSelectLine and
    // AddFromLine throw for an alias they do not know.
    r.AddTable("A");
    r.AddSelectLine("A", "A.CLAVE, A.NOMBRE");
    r.AddFromLine("A", "ARTICULOS A");
    r.AddTable("B");
    r.AddSelectLine("B", "B.NOMBRE AS GRUPO, B.GRUPO_ID");
    r.AddFromLine("B", "LEFT JOIN GRUPOS B ON B.GRUPO_ID = A.GRUPO_ID");
    r.AddTable("C");
    r.AddSelectLine("C", "C.UNIDAD");
    r.AddFromLine("C", "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID");
    r.AddCountQueryLine("SELECT COUNT(*) FROM ARTICULOS A");
}

TEST(VisorReglas, ColumnDeclaration) {
    TvrnReglasVisor r;
    // An empty query field falls back to the field name in upper case and to alias A.
    r.AddCol("estado", "Estado", 1, "", false, true, "{A=Activo;B=Baja}", false);
    r.AddCol("x", "X", 1, ".X", false, false, "", false);
    r.AddCol("y", "Y", 1, "q.y", false, false, "", false);
    // The reference is read only before the loop below adds more columns, so the checks do not
    // depend on it staying valid while the list grows.
    const TDatosCol& e = r.DatosCol()[0];
    EXPECT_EQ(e.FieldName, "ESTADO");
    EXPECT_EQ(e.QueryFieldName, "ESTADO");
    EXPECT_EQ(e.Alias, "A");
    EXPECT_EQ(e.ValuesFormat, (Lineas{"A=Activo", "B=Baja"}));
    EXPECT_EQ(e.TitleImageIndex, -1);
    EXPECT_EQ(r.DatosCol()[1].Alias, "A"); // a "." in the first place names no alias
    EXPECT_EQ(r.DatosCol()[2].Alias, "Q");
    // The lookup ignores case and returns a place counted from 1, so the column at DatosCol()[0]
    // is 1 and 0 is free to mean not found.
    EXPECT_EQ(r.GetDataCol("Estado"), 1);
    EXPECT_EQ(r.GetDataCol("OTRO"), 0);
    EXPECT_FALSE(r.EsObligatorio("OTRO"));
    r.SetColTitleImg("OTRO", 3); // ignored
    r.SetColCheckBox("y", "S");
    EXPECT_EQ(r.DatosCol()[2].CheckBoxOnValue, "S");

    // Three columns exist already, so starting at 3 fills the list exactly to kMaxColsVisor and
    // the next AddCol is the first one too many.
    for (int i = 3; i < kMaxColsVisor; ++i)
        r.AddCol("C" + std::to_string(i), "", 1, "", false, false, "", false);
    EXPECT_THROW(r.AddCol("DE_MAS", "", 1, "", false, false, "", false), EVrnError);

    // The text of the message is part of what is checked, so the exception is caught by hand. FAIL
    // ends the test if nothing was thrown.
    try {
        r.AddSelectLine("Z", "Z.X");
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en AddSelectLine del VisorVrn: Alias no existente");
    }
    try {
        r.AddFromLine("Z", "T Z");
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en AddFromLine del VisorVrn: Alias no existente");
    }
}

TEST(VisorReglas, AStatementWithOnlyTheAliasesItNeeds) {
    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    // The group's two columns shown; the unit is always present although hidden.
    r.BuildQuery({"CLAVE", "GRUPO", "GRUPO_ID"});
    // CLAVE asks for A, the two group columns ask for B just once, and C comes from its flag. An
    // alias brings its whole select line, so A.NOMBRE is selected although NOMBRE is not shown.
    // The commas between aliases are lines of their own.
    EXPECT_EQ(r.QueryBase(), (Lineas{"SELECT", "A.CLAVE, A.NOMBRE", ",", "B.NOMBRE AS GRUPO, B.GRUPO_ID", ",",
                                     "C.UNIDAD", "FROM", "ARTICULOS A", "LEFT JOIN GRUPOS B ON B.GRUPO_ID = A.GRUPO_ID",
                                     "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID"}));
    r.BuildQuery({"NOMBRE"});
    // Nothing shown needs B, so both its select line and its LEFT JOIN are gone.
    EXPECT_EQ(r.QueryBase(), (Lineas{"SELECT", "A.CLAVE, A.NOMBRE", ",", "C.UNIDAD", "FROM", "ARTICULOS A",
                                     "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID"}));

    // AddCol accepts alias D without a table behind it. The mismatch only surfaces in BuildQuery,
    // when the shown column asks for D.
    TvrnReglasVisor sinTabla;
    sinTabla.AddCol("X", "X", 1, "D.X", false, true, "", false);
    sinTabla.AddTable("A");
    try {
        sinTabla.BuildQuery({"X"});
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Error en BuildQuery del VisorVrn: Alias no existente");
    }
}

// A slot holds a column number, negative for descending, and a 0 ends the list. The slots are
// compared again afterwards because building the statement can clear them.
struct CasoOrden {
    const char* nombre;
    TArrColsOrden slots;
    bool firebird5;
    Lineas cola; // the statement's lines after the FROM lines and the filters
    // This is the field name of the first sort column, or empty when the statement has no order.
    // With slots -2, 3, -1 it is NOMBRE.
    std::string busqInc;
    TArrColsOrden slotsDespues;
};

TEST(VisorReglas, AStatementWithFiltersAndUpToThreeSortColumns) {
    // In the first case the leading 0 ends the list, so 2 and 1 are not used, yet they stay in
    // their slots. In "tres", -2, 3, -1 becomes NOMBRE descending, GRUPO ascending and CLAVE
    // descending. One slot that cannot be sorted clears the others too: in "columna fuera", CLAVE
    // would be valid alone but goes together with GRUPO_ID.
    const std::vector<CasoOrden> casos = {
        {"sin orden", {0, 2, 1}, false, {}, "", {0, 2, 1}},
        {"una", {2, 0, 0}, false, {"ORDER BY A.NOMBRE"}, "NOMBRE", {2, 0, 0}},
        {"tres",
         {-2, 3, -1},
         false,
         {"ORDER BY A.NOMBRE DESC, B.NOMBRE AS GRUPO, A.CLAVE DESC"},
         "NOMBRE",
         {-2, 3, -1}},
        {"firebird 5", {1, 0, 0}, true, {"ORDER BY A.CLAVE", "OPTIMIZE FOR FIRST ROWS"}, "CLAVE", {1, 0, 0}},
        {"firebird 5 sin orden", {0, 0, 0}, true, {"OPTIMIZE FOR FIRST ROWS"}, "", {0, 0, 0}},
        // The group's alias is not in the statement: every slot goes.
        {"columna fuera", {1, 4, 0}, false, {}, "", {0, 0, 0}},
        {"calculada", {6, 0, 0}, false, {}, "", {0, 0, 0}},
        {"columna no declarada", {31, 0, 0}, false, {}, "", {0, 0, 0}},
    };
    for (const CasoOrden& c : casos) {
        SCOPED_TRACE(c.nombre);
        TvrnReglasVisor r;
        DeclaraCatalogo(r);
        // Conditions are joined with AND in the order they were added, inside one pair of
        // parentheses, so swapping these two calls would change the expected WHERE line.
        r.AddFiltro("ACTIVOS", "A.ACTIVO = 'S'");
        r.AddFiltro("NOMBRE", "A.NOMBRE STARTING WITH :NOMBRE", {{"NOMBRE", TDAValue::FromText("O'Hara")}});
        r.AddFiltroJoin("CON_EXISTENCIA", "JOIN EXISTENCIAS E ON E.CLAVE = A.CLAVE");
        r.SetCampoOrden(c.slots);
        // Leaving GRUPO out is what keeps alias B out of the statement in that one case. The
        // others show it, so slot 3 has something to sort by. Comparing through std::string
        // compares the text and not the pointers.
        r.BuildQuery(c.nombre == std::string("columna fuera") ? Lineas{"CLAVE"} : Lineas{"CLAVE", "GRUPO"});
        const TSentenciaVisor s = r.SentenciaVisor(c.firebird5, nullptr, nullptr);
        // The expected text starts from the base statement, whose content the previous test
        // checks, and adds the rest in a fixed order: join filters, the WHERE line, then the sort
        // and the optimizer line.
        Lineas esperada = r.QueryBase();
        esperada.push_back("JOIN EXISTENCIAS E ON E.CLAVE = A.CLAVE");
        esperada.push_back("WHERE (A.ACTIVO = 'S' AND A.NOMBRE STARTING WITH :NOMBRE)");
        esperada.insert(esperada.end(), c.cola.begin(), c.cola.end());
        EXPECT_EQ(s.SQL, esperada);
        EXPECT_EQ(s.CampoBusqInc, c.busqInc);
        EXPECT_EQ(r.CampoOrden(), c.slotsDespues);
        // The typed value travels as a parameter, never in the text.
        ASSERT_EQ(s.Parametros.size(), 1u);
        EXPECT_EQ(s.Parametros[0].Nombre, "NOMBRE");
        // The apostrophe arrives as typed, neither doubled nor escaped, because the value is not
        // written as a literal. The loop looks for "Hara" so that it would catch the name however
        // the quote had been written.
        EXPECT_EQ(s.Parametros[0].Valor.AsString(), "O'Hara");
        for (const std::string& l : s.SQL)
            EXPECT_EQ(l.find("Hara"), std::string::npos);
    }
}

TEST(VisorReglas, SortArrowsAndTheHostsOrder) {
    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    // NOMBRE descending comes first and CLAVE ascending second. Slot n belongs to DatosCol()[n -
    // 1], hence the indexes in the checks below.
    r.SetCampoOrden({-2, 1, 0});
    r.BuildQuery({"CLAVE"});
    r.SentenciaVisor(false, nullptr, nullptr);
    EXPECT_EQ(r.DatosCol()[1].SortPicture, spDsc);
    EXPECT_EQ(r.DatosCol()[0].SortPicture, spAsc);
    EXPECT_EQ(r.DatosCol()[2].SortPicture, spNone);

    // The host replaces the clause, or keeps the standard one with its own text.
    std::string visto;
    // The first callback receives the sort terms before they become a clause, with a comma in
    // front of the first one. Emptying the text and turning the flag off leaves the statement with
    // no ORDER BY at all.
    const TSentenciaVisor propio = r.SentenciaVisor(
        false,
        [&](void*, std::string& orderBy, bool& std) {
            visto = orderBy;
            orderBy = "";
            std = false;
        },
        nullptr);
    EXPECT_EQ(visto, ", A.NOMBRE DESC, A.CLAVE");
    // With no filters and no optimizer line, the last FROM line closes the statement, so back() is
    // enough to show that the sort is missing.
    EXPECT_EQ(propio.SQL.back(), "LEFT JOIN UNIDADES C ON C.UNIDAD_ID = A.UNIDAD_ID");
    // The flag is left alone here, so the viewer still writes ORDER BY itself and removes the
    // leading comma from the host's text.
    const TSentenciaVisor cambiado = r.SentenciaVisor(
        false, [](void*, std::string& orderBy, bool&) { orderBy = ", A.CLAVE"; }, nullptr);
    EXPECT_EQ(cambiado.SQL.back(), "ORDER BY A.CLAVE");
}

TEST(VisorReglas, AFixedStatementAndASelectionOfEveryColumn) {
    TvrnReglasVisor r;
    r.AddCol("CLAVE", "Clave", 10, "A.CLAVE", false, true, "", false);
    r.AddCol("NOMBRE", "Nombre", 10, "A.NOMBRE", false, true, "", false);
    // A fixed line switches off the assembly from aliases. That is why BuildQuery does not
    // complain below, although no table was registered for alias A.
    r.AddQueryLine("SELECT A.* FROM ARTICULOS A");
    EXPECT_FALSE(r.QueryBaseDinamico());
    r.SetCampoOrden({-2, 0, 0});
    r.BuildQuery({"CLAVE"});
    // "A.NOMBRE" is not in the text, but "A.*" selects it.
    EXPECT_EQ(r.SentenciaVisor(false, nullptr, nullptr).SQL,
              (Lineas{"SELECT A.* FROM ARTICULOS A", "ORDER BY A.NOMBRE DESC"}));
}

struct CasoClic {
    const char* nombre;
    TArrColsOrden antes;
    const char* campo;
    // 0 is a click on the title, 1 the menu's ascending entry and 2 its descending one.
    int tipo;
    bool control;
    // The expected return value of SetOrden: false means that the slots were left exactly as they
    // were.
    bool cambia;
    TArrColsOrden despues;
};

TEST(VisorReglas, ClicksOnTheTitles) {
    // A plain click sorts by that column alone and flips it if it was already there. With control
    // a column goes from absent to ascending, then descending, then out: from 1, -2, 3 a click on
    // NOMBRE removes the -2 and moves GRUPO up, giving 1, 3, 0. From 1, 0, 3 the new column takes
    // the second slot and the 3 behind the 0 is wiped, or it would come back to life as a third
    // sort column.
    const std::vector<CasoClic> casos = {
        {"clic en otra columna", {1, 2, 0}, "GRUPO", 0, false, true, {3, 0, 0}},
        {"ascendente pasa a descendente", {2, 0, 0}, "NOMBRE", 0, false, true, {-2, 0, 0}},
        {"descendente vuelve a ascendente", {-2, 0, 0}, "NOMBRE", 0, false, true, {2, 0, 0}},
        {"control agrega", {1, 0, 0}, "NOMBRE", 0, true, true, {1, 2, 0}},
        {"control en descendente la quita", {1, -2, 3}, "NOMBRE", 0, true, true, {1, 3, 0}},
        {"control en ascendente la invierte en su lugar", {1, 2, 0}, "CLAVE", 0, true, true, {-1, 2, 0}},
        {"control con tres ocupadas no cambia", {1, 2, 3}, "GRUPO_ID", 0, true, false, {1, 2, 3}},
        {"control no revive lo que quedó tras el fin", {1, 0, 3}, "NOMBRE", 0, true, true, {1, 2, 0}},
        {"menú ascendente", {-2, 1, 0}, "NOMBRE", 1, false, true, {2, 0, 0}},
        {"menú descendente", {1, 0, 0}, "GRUPO", 2, false, true, {-3, 0, 0}},
        {"calculada no se ordena", {1, 0, 0}, "TOTAL", 0, false, false, {1, 0, 0}},
        {"no declarada", {1, 0, 0}, "OTRA", 1, false, false, {1, 0, 0}},
    };
    for (const CasoClic& c : casos) {
        SCOPED_TRACE(c.nombre);
        TvrnReglasVisor r;
        DeclaraCatalogo(r);
        r.SetCampoOrden(c.antes);
        // No statement has been built at this point: SetOrden needs only the declared columns and
        // the slots.
        EXPECT_EQ(r.SetOrden(c.campo, c.tipo, c.control), c.cambia);
        EXPECT_EQ(r.CampoOrden(), c.despues);
    }
}

TEST(VisorReglas, RemovingAColumnFromTheSortAndTheInitialSort) {
    // The column is matched whatever its direction, so removing 2 also takes out -2. The slots
    // behind it move up and a 0 fills the end, and a column that is not in the list changes
    // nothing.
    const std::vector<std::tuple<TArrColsOrden, int, TArrColsOrden>> casos = {
        {{1, 2, 3}, 1, {2, 3, 0}}, {{1, -2, 3}, 2, {1, 3, 0}}, {{1, 2, 3}, 3, {1, 2, 0}},
        {{1, 2, 0}, 1, {2, 0, 0}}, {{1, 2, 0}, 4, {1, 2, 0}},
    };
    for (const auto& [antes, col, despues] : casos) {
        // No columns are declared here, because the removal works on the slot numbers alone.
        TvrnReglasVisor r;
        r.SetCampoOrden(antes);
        r.QuitarColOrder(col);
        EXPECT_EQ(r.CampoOrden(), despues) << col;
    }

    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    // The filler shows which slots SetOrdenInicial writes. One name sets the first slot and puts a
    // 0 after it, and the old 3 in the last slot stays, out of use behind that 0.
    r.SetCampoOrden({3, 3, 3});
    r.SetOrdenInicial({"nombre"});
    EXPECT_EQ(r.CampoOrden(), (TArrColsOrden{2, 0, 3}));
    // Three slots take the first three names, and UNIDAD, a valid fourth one, has no effect.
    r.SetOrdenInicial({"GRUPO", "CLAVE", "NOMBRE", "UNIDAD"});
    EXPECT_EQ(r.CampoOrden(), (TArrColsOrden{3, 1, 2}));
    try {
        // The fourth name gets no slot but is still looked up, so an unknown one throws. The call
        // after this block shows that a fifth name is not checked.
        r.SetOrdenInicial({"CLAVE", "NOMBRE", "GRUPO", "NO_HAY"});
        FAIL();
    } catch (const EVrnError& e) {
        EXPECT_STREQ(e.what(), "Campo de orden incorrecto en Visor: NO_HAY");
    }
    EXPECT_NO_THROW(r.SetOrdenInicial({"CLAVE", "NOMBRE", "GRUPO", "UNIDAD", "NO_HAY"}));
}

// Slots that name no declared column (the lowest int has no absolute value): the statement drops
// the whole order and the clicks and removals never reach past the columns.
TEST(VisorReglas, SlotsOutsideTheColumns) {
    // Six columns are declared, so 7 and -7 are the nearest values outside them, and the two
    // limits are the farthest.
    for (const int slot : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 7, -7}) {
        SCOPED_TRACE(slot);
        TvrnReglasVisor r;
        DeclaraCatalogo(r);
        EXPECT_EQ(r.ColumnaDeSlot(slot), 0);
        r.BuildQuery({"CLAVE", "NOMBRE"});
        r.SetCampoOrden({1, slot, 0});
        const TSentenciaVisor s = r.SentenciaVisor(false, {}, nullptr);
        // The flag tells the caller that the order asked for was dropped, which the statement's
        // text alone would not show.
        EXPECT_TRUE(s.OrdenDescartado);
        EXPECT_EQ(r.CampoOrden(), (TArrColsOrden{0, 0, 0}));
        // CLAVE was a valid first slot, but the whole order went, so it must not keep an arrow.
        EXPECT_EQ(r.DatosCol()[0].SortPicture, spNone);

        // A bad slot is not 0, so it does not end the list. The control click still finds NOMBRE
        // in the second slot, flips it to -2 and leaves the bad value in place.
        r.SetCampoOrden({slot, 2, 0});
        EXPECT_TRUE(r.SetOrden("NOMBRE", 0, true));
        EXPECT_EQ(r.CampoOrden(), (TArrColsOrden{slot, -2, 0}));
    }
    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    r.SetCampoOrden({1, -2, 0});
    r.QuitarColOrder(std::numeric_limits<int>::min());
    EXPECT_EQ(r.CampoOrden(), (TArrColsOrden{1, -2, 0}));
    // The sign is only the direction, so 6 and -6 are the same column. TOTAL counts as a column
    // here even though it cannot be sorted.
    EXPECT_EQ(r.ColumnaDeSlot(-6), 6);
    EXPECT_EQ(r.ColumnaDeSlot(6), 6);
    EXPECT_EQ(r.ColumnaDeSlot(0), 0);
}

TEST(VisorReglas, CountsWithAndWithoutTheUsersFilters) {
    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    EXPECT_EQ(r.SentenciaCountTotal().SQL, (Lineas{"SELECT COUNT(*) FROM ARTICULOS A"}));
    EXPECT_FALSE(r.HayCountFiltro());

    // The base filter has to be added first, because SetNumFiltrosBase(1) marks filters by their
    // position and not by name.
    r.AddFiltro("BASE", "A.ACTIVO = 'S'");
    r.AddFiltro("GRUPO", "A.GRUPO_ID = :GRUPO", {{"GRUPO", TDAValue::FromInteger(2)}});
    r.AddFiltro("NOMBRE", "A.NOMBRE CONTAINING :NOMBRE", {{"NOMBRE", TDAValue::FromText("x")}});
    r.SetNumFiltrosBase(1);
    const TSentenciaVisor total = r.SentenciaCountTotal();
    EXPECT_EQ(total.SQL, (Lineas{"SELECT COUNT(*) FROM ARTICULOS A", "WHERE (A.ACTIVO = 'S')"}));
    // The total leaves out the user's two conditions, so their parameters must not travel with it
    // either.
    EXPECT_TRUE(total.Parametros.empty());
    ASSERT_TRUE(r.HayCountFiltro());
    const TSentenciaVisor filtro = r.SentenciaCountFiltro();
    EXPECT_EQ(filtro.SQL, (Lineas{"SELECT COUNT(*) FROM ARTICULOS A",
                                  "WHERE (A.ACTIVO = 'S' AND A.GRUPO_ID = :GRUPO AND A.NOMBRE CONTAINING :NOMBRE)"}));
    // GRUPO and NOMBRE bring one value each and the base condition brings none.
    EXPECT_EQ(filtro.Parametros.size(), 2u);

    // A join filter beyond the base one counts in both runs, and the filtered run keeps the base
    // filter as the list statement does.
    r.DelFiltro("GRUPO");
    r.DelFiltro("NOMBRE");
    r.AddFiltroJoin("J1", "JOIN EXISTENCIAS E ON E.CLAVE = A.CLAVE");
    r.AddFiltroJoin("J2", "JOIN PRECIOS P ON P.CLAVE = A.CLAVE");
    // Filters are listed as name=condition, and the join filters are not in this list.
    EXPECT_EQ(r.Filtros(), (Lineas{"BASE=A.ACTIVO = 'S'"}));
    ASSERT_TRUE(r.HayCountFiltro());
    EXPECT_EQ(r.SentenciaCountFiltro().SQL,
              (Lineas{"SELECT COUNT(*) FROM ARTICULOS A", "JOIN EXISTENCIAS E ON E.CLAVE = A.CLAVE",
                      "JOIN PRECIOS P ON P.CLAVE = A.CLAVE", "WHERE (A.ACTIVO = 'S')"}));
    // The range reaches past the single filter that is left and is cut to what exists. The text
    // comes without WHERE or parentheses.
    EXPECT_EQ(r.TextoFiltros(0, 5), "A.ACTIVO = 'S'");
}

TEST(VisorReglas, DisplayFormats) {
    // The start of the format picks the rule: { maps codes to texts, [ formats a number, @ shows
    // another field of the record in place of this one, and > indents by the level held in another
    // field. F and P stand alone.
    TvrnReglasVisor r;
    r.AddCol("ESTADO", "Estado", 8, "", false, true, "{A=Activo;B=Baja}", false);
    r.AddCol("IMPORTE", "Importe", 12, "", false, true, "[12;2;2;N]", false);
    r.AddCol("FOLIO", "Folio", 9, "", false, true, "F", false);
    r.AddCol("REFERENCIA", "Referencia", 9, "", false, true, "P", false);
    r.AddCol("GRUPO_ID", "Grupo", 9, "", false, true, "@GRUPO", false);
    r.AddCol("CUENTA", "Cuenta", 20, "", false, true, ">NIVEL", false);
    const std::map<std::string, TDAValue> registro = {{"GRUPO", TDAValue::FromText("Tornillería")},
                                                      {"NIVEL", TDAValue::FromInteger(3)}};
    // The lookup answers nullopt for a field the record does not have, which the formats turn into
    // "Error". It refers to the map above, so the map has to outlive it.
    const TBuscaCampoVisor otro = [&](const std::string& n) -> std::optional<TDAValue> {
        const auto it = registro.find(n);
        return it == registro.end() ? std::nullopt : std::optional<TDAValue>(it->second);
    };
    struct Caso {
        const char* campo;
        TDAValue valor;
        std::string esperado;
    };
    // F and P drop the zeros between the prefix and the number, so AB0000012 gives AB12, while a P
    // value not of that shape passes unchanged. An empty GRUPO_ID shows nothing even though GRUPO
    // has a text. Level 3 indents by two steps of two spaces, hence the four in front of Caja.
    const std::vector<Caso> casos = {
        {"ESTADO", TDAValue::FromText("B"), "Baja"},
        {"ESTADO", TDAValue::FromText("b"), ""}, // codes are case-sensitive
        {"ESTADO", TDAValue(), ""},
        {"IMPORTE", TDAValue::FromDecimal(123456789, 2), "1,234,567.89"},
        {"IMPORTE", TDAValue(), ""},
        {"FOLIO", TDAValue::FromText("AB0000012"), "AB12"},
        {"REFERENCIA", TDAValue::FromText("C00000007"), "C7"},
        {"REFERENCIA", TDAValue::FromText("pedido 5/7"), "pedido 5/7"},
        {"REFERENCIA", TDAValue::FromText(" - "), ""},
        {"REFERENCIA", TDAValue(), ""},
        {"GRUPO_ID", TDAValue::FromInteger(4), "Tornillería"},
        {"GRUPO_ID", TDAValue(), ""},
        {"CUENTA", TDAValue::FromText("Caja"), "    Caja"},
    };
    for (const Caso& c : casos) {
        const TDatosCol* col = r.Col(c.campo);
        EXPECT_EQ(TextoFormatoVisor(col->DisplayFormat, col, c.valor, otro), c.esperado) << c.campo;
    }
    // Level 1 (and no level) is not indented.
    const std::map<std::string, TDAValue> raiz = {{"NIVEL", TDAValue::FromInteger(1)}};
    const TDatosCol* cuenta = r.Col("CUENTA");
    EXPECT_EQ(TextoFormatoVisor(">NIVEL", cuenta, TDAValue::FromText("Activo"),
                                [&](const std::string&) { return std::optional<TDAValue>(raiz.at("NIVEL")); }),
              "Activo");
    // A field that is not a declared column, or another field the record lacks.
    for (const char* f : {"[12;2;2;N]", "@GRUPO", ">NIVEL"})
        EXPECT_EQ(TextoFormatoVisor(f, nullptr, TDAValue::FromInteger(1), otro), "Error") << f;
    // The codes written in the format are not enough without a column: "A" gives an empty text
    // here, and not "Error" as the formats above do.
    EXPECT_EQ(TextoFormatoVisor("{A=Activo}", nullptr, TDAValue::FromText("A"), otro), "");
    // A declared column does not help when the record has no field of the name after the @.
    EXPECT_EQ(TextoFormatoVisor("@NO_HAY", cuenta, TDAValue::FromInteger(1), otro), "Error");

    // The bracket format applies to numeric field types only. The others are accepted for text,
    // and an empty or unknown format applies to nothing.
    EXPECT_TRUE(FormatoVisorAplica("[10;2;2;]", ftFMTBcd));
    EXPECT_TRUE(FormatoVisorAplica("[10;0;0;]", ftInteger));
    EXPECT_FALSE(FormatoVisorAplica("[10;2;2;]", ftString));
    EXPECT_TRUE(FormatoVisorAplica("{A=B}", ftString));
    EXPECT_TRUE(FormatoVisorAplica("P", ftString));
    EXPECT_FALSE(FormatoVisorAplica("", ftString));
    EXPECT_FALSE(FormatoVisorAplica("Z", ftString));
}

TEST(VisorReglas, InitialColumnsAndSortedTitles) {
    TvrnReglasVisor r;
    r.AddCol("CLAVE", "Clave del artículo", 5, "A.CLAVE", false, true, "", false);
    r.AddCol("NOMBRE", "Nombre", 30, "A.NOMBRE", false, true, "", false);
    r.AddCol("ACTIVO", "Activo", 1, "A.ACTIVO", false, true, "", false);
    r.AddCol("NOTAS", "Notas", 40, "A.NOTAS", false, false, "", false);
    r.SetColTitleImg("ACTIVO", 7);
    std::vector<std::string> lineas = r.ColumnasIniciales();
    // Each line holds field, width and title separated by tabs. The width is the larger of the
    // declared one and the title's length: CLAVE declares 5 but its title has 18 characters, while
    // NOMBRE keeps 30. The column with a title image gets width 3 and the text 000. NOTAS is left
    // out because its sixth argument is false.
    EXPECT_EQ(lineas, (Lineas{"CLAVE\t18\tClave del artículo", "NOMBRE\t30\tNombre", "ACTIVO\t3\t000"}));
    EXPECT_EQ(r.DatosCol()[0].DisplayWidth, 18);
    EXPECT_EQ(r.DatosCol()[2].DisplayWidth, 3);

    r.DatosCol()[0].SortPicture = spAsc;
    r.DatosCol()[2].SortPicture = spDsc; // a title image is never widened
    // CLAVE gains four places, from 18 to 22, both in the line and in DisplayWidth, so the two
    // stay in step.
    EXPECT_TRUE(r.EnsanchaTitulosOrdenados(lineas));
    EXPECT_EQ(lineas[0], "CLAVE\t22\tClave del artículo");
    EXPECT_EQ(r.DatosCol()[0].DisplayWidth, 22);
    EXPECT_EQ(lineas[2], "ACTIVO\t3\t000");
    // A second call finds the title already wide enough and reports no change. Without that, each
    // refresh would widen the column again.
    EXPECT_FALSE(r.EnsanchaTitulosOrdenados(lineas));

    // A check box column is left out of the preloaded fields. The rest keep the order given, each
    // followed by a semicolon.
    r.SetColCheckBox("ACTIVO", "S");
    EXPECT_EQ(r.CamposPrecargados({"CLAVE", "ACTIVO", "NOMBRE"}), "CLAVE;NOMBRE;");

    // A line keeps 255 characters of the ANSI code page.
    const std::string largo = LineaColumnaVisor("NOMBRE", 30, std::string(300, 'x'));
    // The limit covers the whole line, so the field name and the width use up part of the 255 and
    // the title loses the rest.
    EXPECT_EQ(largo.size(), 255u);
}

// -- the saved view ----------------------------------------------------------------------------------

std::map<std::string, std::string> Valores(const TVistaVisor& v) {
    // The map gives access by name but loses the order of writing, so the check of the order reads
    // the list from CodificaVista directly.
    std::map<std::string, std::string> m;
    for (const auto& [nombre, valor] : CodificaVista(v))
        m[nombre] = valor;
    return m;
}

TLeeValorVista Lector(const std::map<std::string, std::string>& m) {
    // The map is held by reference and must live as long as the reader is used. A missing name
    // reads as an empty text, so the decoder cannot tell it from a value stored empty.
    return [&m](const std::string& n) {
        const auto it = m.find(n);
        return it == m.end() ? std::string() : it->second;
    };
}

TEST(VistaGuardadaVisor, WrittenValuesAndTheirOrder) {
    TVistaVisor v;
    v.Orden = {-2, 0, 0};
    v.AlineacionTitulos = 2;
    v.LineasVert = false;
    v.Selected = {"CLAVE\t10\tClave", "NOMBRE\t30\tNombre", "GRUPO\t15\tGrupo"};
    v.Valores = ValoresVistaIniciales("VisorARTICULOS");
    v.Valores.FiltroActual = "A.ACTIVO = 'S'";
    v.Valores.FiltroDesc = "Activos";
    v.Valores.EtiquetasIdsRegistry = "3,5";
    const auto escritos = CodificaVista(v);
    std::vector<std::string> nombres;
    for (const auto& [n, valor] : escritos)
        nombres.push_back(n);
    EXPECT_EQ(nombres, (Lineas{"Columna 0", "Columna 1", "Columna 2", "Filtros", "Período", "Auxiliares",
                               "AlmacenOrigenVista", "CajaVista", "CajaChicaVista", "Usuario activo", "Ver ocultos",
                               "SucursalVista", "SucursalOrigenVista", "EtiquetasVista", "Estado"}));
    const auto m = Valores(v);
    // The parts are the number of columns, horizontal lines, vertical lines, title alignment and
    // the three sort slots. Three columns are selected, and only the vertical lines were turned
    // off.
    EXPECT_EQ(m.at("Estado"), "3;1;0;2;-2/0/0");
    // The tabs of the column line become semicolons in the stored value.
    EXPECT_EQ(m.at("Columna 1"), "NOMBRE;30;Nombre");
    EXPECT_EQ(m.at("Filtros"), "A.ACTIVO = 'S';Activos");
    EXPECT_EQ(m.at("Período"), "4;1;1;0;0");
    EXPECT_EQ(m.at("Auxiliares"), ";;");
    EXPECT_EQ(m.at("Usuario activo"), "1");
    EXPECT_EQ(m.at("Ver ocultos"), "0");
    EXPECT_EQ(m.at("SucursalVista"), "1;-1;Sucursales del usuario");
    EXPECT_EQ(m.at("SucursalOrigenVista"), "3;-1;Ninguna;N");
    EXPECT_EQ(m.at("EtiquetasVista"), "0;3,5");

    // The starting values depend on the viewer's name: this one begins with no branch and with the
    // active user off, unlike the viewer above.
    const TValoresVista solicitudes = ValoresVistaIniciales("VisorSOLICITUDES");
    EXPECT_EQ(solicitudes.OpcionSucVista, 3);
    EXPECT_EQ(solicitudes.SucursalNombre, "Ninguna");
    EXPECT_FALSE(solicitudes.UsuarioActivo);
}

TEST(VistaGuardadaVisor, RoundTrip) {
    TvrnReglasVisor r;
    // Decoding checks fields and slots against the declared columns, so the view can only be read
    // back with the same catalogue in place.
    DeclaraCatalogo(r);
    TVistaVisor v;
    v.LineasHoriz = false;
    v.AlineacionTitulos = 1;
    v.Orden = {3, -1, 0};
    // The title contains the separator itself. It survives because the title is the last part and
    // takes everything after the second semicolon. The filter's description and the label ids
    // below rely on the same rule.
    v.Selected = {"GRUPO\t15\tGrupo", "CLAVE\t12\tClave; la de siempre"};
    TValoresVista& h = v.Valores;
    h.FiltroActual = "A.GRUPO_ID = 3";
    h.FiltroDesc = "Grupo: Tornillería; rosca fina";
    h.PeriodoSel = 2;
    h.PeriodoUlt = 6;
    h.PeriodoUltD = 15;
    h.PeriodoDiaIni = 45292;
    h.PeriodoDiaFin = 45322;
    h.VerOcultos = true;
    h.Aux = {"a", "", "c"};
    h.AuxAlmacenOrigenVista = {"1", "2", "3"};
    h.AuxCajaVista = {"x", "y", "z"};
    h.AuxCajaChicaVista = {"", "q", ""};
    // This and VerOcultos are set against their defaults, so a value the decoder failed to read
    // would show up as a difference.
    h.UsuarioActivo = false;
    h.OpcionSucVista = 2;
    h.SucursalId = 7;
    h.SucursalNombre = "Mérida";
    h.OpcionSucOrigenVista = 2;
    h.SucursalOrigenId = 9;
    h.SucursalOrigenNombre = "Oaxaca";
    h.VerSolicitudesSinSucOrigen = "S";
    h.OpcionEtiquetasVista = 1;
    h.EtiquetasIdsRegistry = "4;8";

    const auto m = Valores(v);
    const std::optional<TVistaVisor> leida = DecodificaVista(Lector(m), ValoresVistaIniciales(""), r);
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->Selected, v.Selected);
    EXPECT_EQ(leida->Orden, v.Orden);
    EXPECT_FALSE(leida->LineasHoriz);
    EXPECT_TRUE(leida->LineasVert);
    EXPECT_EQ(leida->AlineacionTitulos, 1);
    const TValoresVista& l = leida->Valores;
    EXPECT_EQ(l.FiltroActual, h.FiltroActual);
    EXPECT_EQ(l.FiltroDesc, h.FiltroDesc);
    EXPECT_EQ(std::tie(l.PeriodoSel, l.PeriodoUlt, l.PeriodoUltD, l.PeriodoDiaIni, l.PeriodoDiaFin),
              std::tie(h.PeriodoSel, h.PeriodoUlt, h.PeriodoUltD, h.PeriodoDiaIni, h.PeriodoDiaFin));
    EXPECT_EQ(l.Aux, h.Aux);
    EXPECT_EQ(l.AuxAlmacenOrigenVista, h.AuxAlmacenOrigenVista);
    EXPECT_EQ(l.AuxCajaVista, h.AuxCajaVista);
    EXPECT_EQ(l.AuxCajaChicaVista, h.AuxCajaChicaVista);
    EXPECT_EQ(l.UsuarioActivo, h.UsuarioActivo);
    EXPECT_EQ(l.VerOcultos, h.VerOcultos);
    EXPECT_EQ(std::tie(l.OpcionSucVista, l.SucursalId, l.SucursalNombre),
              std::tie(h.OpcionSucVista, h.SucursalId, h.SucursalNombre));
    EXPECT_EQ(
        std::tie(l.OpcionSucOrigenVista, l.SucursalOrigenId, l.SucursalOrigenNombre, l.VerSolicitudesSinSucOrigen),
        std::tie(h.OpcionSucOrigenVista, h.SucursalOrigenId, h.SucursalOrigenNombre, h.VerSolicitudesSinSucOrigen));
    EXPECT_EQ(l.OpcionEtiquetasVista, 1);
    EXPECT_EQ(l.EtiquetasIdsRegistry, "4;8");

    // Every value keeps at most 255 characters of the ANSI code page.
    v.Valores.FiltroDesc = std::string(300, 'x');
    // The cut applies to the joined value, so the filter and its separator count towards the 255.
    // It comes last because it changes v, which the checks above compare against.
    EXPECT_EQ(Valores(v).at("Filtros").size(), 255u);
}

TEST(VistaGuardadaVisor, OldIncompleteOrDamagedViews) {
    TvrnReglasVisor r;
    DeclaraCatalogo(r);
    // Several values are missing or short on purpose, yet this is still a valid view: two columns,
    // sorted by the second declared one. Each damaged case below changes a single value of it.
    const std::map<std::string, std::string> base = {
        {"Estado", "2;1;1;0;2/0/0"},      {"Columna 0", "CLAVE;10;Clave"}, {"Columna 1", "NOMBRE;30;Nombre"},
        {"Período", "1;3;2;2024"},        {"CajaChicaVista", "a;b"},       {"Auxiliares", "x;y;z"},
        {"SucursalOrigenVista", "2;5;X"}, {"EtiquetasVista", "2"},
    };
    TValoresVista iniciales = ValoresVistaIniciales("");
    iniciales.AuxCajaChicaVista = {"", "", ""};
    const std::optional<TVistaVisor> v = DecodificaVista(Lector(base), iniciales, r);
    ASSERT_TRUE(v);
    // A four-part period is the older month and year.
    EXPECT_EQ(v->Valores.PeriodoSel, 1);
    EXPECT_EQ(v->Valores.PeriodoUlt, 3);
    EXPECT_EQ(v->Valores.PeriodoUltD, 1);
    // The third and fourth parts, 2 and 2024, become the first and last day of that month, and the
    // leap year makes the end the 29th.
    EXPECT_EQ(v->Valores.PeriodoDiaIni, static_cast<int>(EncodeDate(2024, 2, 1)));
    EXPECT_EQ(v->Valores.PeriodoDiaFin, static_cast<int>(EncodeDate(2024, 2, 29)));
    // Two parts of three leave those values alone; the rest is restored.
    EXPECT_EQ(v->Valores.AuxCajaChicaVista, (std::array<std::string, 3>{"", "", ""}));
    EXPECT_EQ(v->Valores.Aux, (std::array<std::string, 3>{"x", "y", "z"}));
    // Missing or short values fall back to their defaults.
    EXPECT_TRUE(v->Valores.UsuarioActivo);
    EXPECT_FALSE(v->Valores.VerOcultos);
    // The stored value has three parts where four are written now, so none of them is used: the
    // option is 1 and not the stored 2.
    EXPECT_EQ(v->Valores.OpcionSucOrigenVista, 1);
    EXPECT_EQ(v->Valores.SucursalOrigenNombre, "Sucursales del usuario");
    EXPECT_EQ(v->Valores.OpcionEtiquetasVista, 0);
    EXPECT_EQ(v->Orden, (TArrColsOrden{2, 0, 0}));

    auto conPeriodo = base;
    // Month 0 is accepted and leaves the start date at 0, while month 13 in the table below
    // rejects the view.
    conPeriodo["Período"] = "1;3;0;2024";
    EXPECT_EQ(DecodificaVista(Lector(conPeriodo), iniciales, r)->Valores.PeriodoDiaIni, 0);

    // A damaged count, slot, column, month or number rejects the whole view, unlike the short
    // values above, which only fall back. The slots are read more strictly than by the clicks:
    // 0/2/0 is refused here, while a click merely clears what lies behind a 0.
    const std::vector<std::pair<std::string, std::string>> danados = {
        {"Estado", "2;1;1;0"},                  // fewer than five parts
        {"Estado", "0;1;1;0;0/0/0"},            // no column
        {"Estado", "2;1;1;0;2/0"},              // not three sort slots
        {"Estado", "dos;1;1;0;2/0/0"},          // a count that is no number
        {"Estado", "2;1;1;0;2/x/0"},            // a slot that is no number
        {"Estado", "3;1;1;0;2/0/0"},            // fewer columns than it says
        {"Columna 1", "YA_NO_EXISTE;30;Ya no"}, // a field no longer declared
        {"Columna 1", "NOMBRE;ancho;Nombre"},   // a width that is no number
        {"Columna 1", "NOMBRE;30"},             // fewer than three parts
        {"Período", "1;3;13;2024"},             // a month that is not one
        {"SucursalVista", "x;1;Centro"},        // a number that is no number
        // Numbers out of what the viewer writes: six columns are declared.
        {"Estado", "2;1;1;0;-2147483648/0/0"}, // the lowest int, which has no absolute value
        {"Estado", "2;1;1;0;2147483647/0/0"},  // the highest
        {"Estado", "2;1;1;0;7/0/0"},           // one past the declared columns
        {"Estado", "2;1;1;0;-7/0/0"},          // the same, descending
        {"Estado", "2;1;1;0;1/-2147483648/0"}, // in a later slot
        {"Estado", "2;1;1;0;0/2/0"},           // a column after the 0 that ends the list
        {"Estado", "2;1;1;0;2/0/99999999999"}, // beyond an int
        {"Estado", "7;1;1;0;2/0/0"},           // more columns than are declared
        {"Estado", "-2147483648;1;1;0;2/0/0"}, // a count below nothing
        {"Estado", "2;1;1;0;2/0/"},            // cut short
        {"Estado", "2;1;1;0;"},                // cut shorter
        {"Columna 1", "NOMBRE;0;Nombre"},      // a width of nothing
        {"Columna 1", "NOMBRE;1001;Nombre"},   // wider than any column
        {"Columna 1", "NOMBRE;999999999;Nombre"},
        {"Columna 1", "NOMBRE;-30;Nombre"},
    };
    for (const auto& [nombre, valor] : danados) {
        auto m = base;
        m[nombre] = valor;
        EXPECT_FALSE(DecodificaVista(Lector(m), iniciales, r)) << nombre << " = " << valor;
    }
    // With nothing stored there is no Estado, so the result is no view and not one made of
    // defaults. The temporary map lives until the end of this expression, which is long enough for
    // the reader.
    EXPECT_FALSE(DecodificaVista(Lector({}), iniciales, r));

    // The edges that are still a view.
    const std::vector<std::tuple<std::string, std::string, TArrColsOrden>> bordes = {
        {"Estado", "2;1;1;0;0/0/0", {0, 0, 0}},
        {"Estado", "2;1;1;0;-6/6/1", {-6, 6, 1}},
        {"Columna 1", "NOMBRE;1;Nombre", {2, 0, 0}},
        {"Columna 1", "NOMBRE;1000;Nombre", {2, 0, 0}},
    };
    // Widths from 1 to 1000 are accepted. The slots -6/6/1 pass although they repeat a column, and
    // a calculated one at that, because decoding checks only their range and the position of the
    // zeros.
    for (const auto& [nombre, valor, orden] : bordes) {
        auto m = base;
        m[nombre] = valor;
        const std::optional<TVistaVisor> b = DecodificaVista(Lector(m), iniciales, r);
        ASSERT_TRUE(b) << nombre << " = " << valor;
        EXPECT_EQ(b->Orden, orden) << valor;
    }
}

} // namespace
