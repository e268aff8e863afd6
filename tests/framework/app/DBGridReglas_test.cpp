// The data grid's rules as tables: the column list lines, the column rescaling with its excess
// correction and the indicator column, and the incremental-search decisions with the tick passed
// in (pauses, the length cap, the clearing keys, the special fields and the space that toggles).
#include "DBGridReglas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vrn;

TEST(DBGridReglas, LinesOfTheColumnList) {
    struct Caso {
        const char* linea;
        const char* campo;
        int ancho;
        const char* titulo;
    };
    const Caso casos[] = {
        {"FOLIO\t9\tFolio", "FOLIO", 9, "Folio"},
        {"NOMBRE\t30\tNombre del cliente\tF", "NOMBRE", 30, "Nombre del cliente"},
        {"SALDO\t12", "SALDO", 12, ""},
        {"SOLO", "SOLO", 10, ""},           // no width: the default
        {"MAL\tx1\tMal", "MAL", 10, "Mal"}, // a width that is not an integer
        {"DESC\t 7 \tDesc", "DESC", 7, "Desc"},
    };
    for (const Caso& c : casos) {
        const TvrnColumnaRejilla col = LeeLineaColumna(c.linea);
        EXPECT_EQ(col.Campo, c.campo) << c.linea;
        EXPECT_EQ(col.Ancho, c.ancho) << c.linea;
        EXPECT_EQ(col.Titulo, c.titulo) << c.linea;
    }
    EXPECT_EQ(LineaColumna({"FOLIO", 9, "Folio"}), "FOLIO\t9\tFolio");
}

TEST(DBGridReglas, WidthsInCharacters) {
    struct Caso {
        int caracteres, cero, relleno, pixeles;
    };
    const Caso casos[] = {
        {9, 8, 8, 80}, // nine digits of 8 pixels and the room around them
        {1, 8, 8, 16},
        {0, 8, 8, 8},      // an empty column keeps its room
        {10, 12, 12, 132}, // the same column on a screen of 144 DPI
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(AnchoColumnaPixeles(c.caracteres, c.cero, c.relleno), c.pixeles) << c.caracteres;
        // Dragged to exactly that width, the column keeps its characters.
        EXPECT_EQ(CaracteresColumna(c.pixeles, c.cero, c.relleno), std::max(c.caracteres, 1)) << c.caracteres;
    }
    // A drag lands on the nearest character, and never below one.
    EXPECT_EQ(CaracteresColumna(8 + 8 * 5 + 3, 8, 8), 5);
    EXPECT_EQ(CaracteresColumna(8 + 8 * 5 + 4, 8, 8), 6);
    EXPECT_EQ(CaracteresColumna(3, 8, 8), 1);
    EXPECT_EQ(CaracteresColumna(-20, 8, 8), 1);
    // A width no list of columns could mean stops at the widest column.
    EXPECT_EQ(AnchoColumnaPixeles(999'999'999, 12, 12), kAnchoMaximoColumna);
}

TEST(DBGridReglas, AnchoDisponible) {
    // With a vertical bar, the grid's width less the thumb and 5; otherwise the client width.
    EXPECT_EQ(AnchoDisponibleRejilla(500, 480, true, 17), 478);
    EXPECT_EQ(AnchoDisponibleRejilla(500, 480, false, 17), 480);
}

TEST(DBGridReglas, ColumnScaling) {
    struct Caso {
        const char* nombre;
        std::vector<int> referencia;
        TGeometriaRejilla g;
        std::vector<int> esperado;
    };
    const std::vector<int> nueveIguales(9, 10);
    const Caso casos[] = {
        // 400 / 9 rounds to 44; with the lines 405: the excess 5 is less than 9, so only the last
        // column gives it back.
        {"nueve iguales, exceso menor que n",
         nueveIguales,
         {400, 1, false, false},
         {44, 44, 44, 44, 44, 44, 44, 44, 39}},
        // 905 / 9 rounds to 101; with lines of 2 the total is 927: 22 = 2 from each and 4 more from
        // the last.
        {"nueve iguales, exceso mayor que n",
         nueveIguales,
         {905, 2, false, false},
         {99, 99, 99, 99, 99, 99, 99, 99, 95}},
        // The indicator takes 10 more than W: its excess comes out of the data columns.
        {"con indicador", {10, 20, 30}, {600, 1, false, true}, {10, 96, 196, 294}},
        // Shares that exactly fill W are kept; shares below W are not stretched.
        {"llenan exacto", {1, 1, 1}, {300, 0, false, false}, {100, 100, 100}},
        {"quedan cortas", {1, 1, 1}, {100, 0, false, false}, {33, 33, 33}},
        // Without a border the total counts 4 less, so shares that fill W leave no excess.
        {"sin borde", {1, 1}, {202, 1, true, false}, {101, 101}},
        // A width too small for the excess: no column goes below 0.
        {"demasiado angosto", {1, 1}, {4, 5, false, false}, {0, 0}},
        {"sin columnas", {}, {400, 1, false, true}, {}},
        {"anchos en cero", {0, 0}, {400, 1, false, false}, {}},
    };
    for (const Caso& c : casos) {
        const std::vector<int> anchos = EscalaAnchosRejilla(c.referencia, c.g);
        EXPECT_EQ(anchos, c.esperado) << c.nombre;
        if (!anchos.empty() && c.g.AnchoLinea <= 2 && c.g.AnchoDisponible > 20) {
            EXPECT_LE(TotalAnchosRejilla(anchos, c.g), c.g.AnchoDisponible) << c.nombre;
        }
    }
}

TEST(DBGridReglas, TheIndicatorKeepsItsTenPixelsAtEveryScale) {
    // The widths of a grid designed at 96 DPI, at the available widths of 100 % to 200 %.
    const std::vector<int> referencia = {9, 30, 12, 8};
    for (int w : {317, 480, 599, 721, 960}) {
        const TGeometriaRejilla g{w, 1, false, true};
        const std::vector<int> anchos = EscalaAnchosRejilla(referencia, g);
        ASSERT_EQ(anchos.size(), 5u) << w;
        EXPECT_EQ(anchos[0], kAnchoIndicador) << w;
        EXPECT_EQ(TotalAnchosRejilla(anchos, g), w) << w;
        // The data columns keep their proportions within the rounding and the correction.
        for (std::size_t i = 1; i < anchos.size(); ++i)
            EXPECT_NEAR(anchos[i], double(w) * referencia[i - 1] / 59, 8.0) << w << " columna " << i;
    }
}

// -- incremental search -------------------------------------------------------------------------

namespace {

struct Busqueda {
    std::uint64_t ultima = 0;
    TBusquedaIncremental b;
    Busqueda() { b.UltimaTecla = &ultima; }
    // Types a key at `t` on `campo`; the locate finds the record when `encuentra`.
    TDecisionBusqInc Teclea(char32_t k, std::uint64_t t, const std::string& campo = "NOMBRE", bool encuentra = true,
                            bool multi = false, bool registros = true) {
        TDecisionBusqInc d = DecideBusqInc(b, k, t, campo, multi, registros);
        AplicaBusqInc(b, d, encuentra);
        return d;
    }
};

} // namespace

TEST(DBGridReglas, TheSearchAccumulatesAndRestartsAfterThePause) {
    Busqueda s;
    TDecisionBusqInc d = s.Teclea(U'A', 10000);
    EXPECT_EQ(d.Accion, abiLocaliza);
    EXPECT_EQ(d.Campo, "NOMBRE");
    EXPECT_EQ(d.Valor, "A");
    EXPECT_EQ(d.Opciones, TLocateOptions(loCaseInsensitive | loPartialKey));
    EXPECT_TRUE(d.SoloSiEncuentra);
    // B 2.5 s later searches for B alone.
    d = s.Teclea(U'B', 12500);
    EXPECT_EQ(d.Valor, "B");
    // Within the pause the text grows; exactly 2000 ms is not yet a pause.
    EXPECT_EQ(s.Teclea(U'c', 14000).Valor, "Bc");
    EXPECT_EQ(s.Teclea(U'ñ', 16000).Valor, "Bcñ");
    // Not found: the text stays as it was, and the next key goes on from it.
    EXPECT_EQ(s.Teclea(U'x', 16100, "NOMBRE", false).Valor, "Bcñx");
    EXPECT_EQ(s.b.Texto, "Bcñ");
    EXPECT_EQ(s.ultima, 16100u);
}

TEST(DBGridReglas, SearchKeysThatClearOrAreIgnored) {
    Busqueda s;
    s.Teclea(U'A', 1000);
    s.Teclea(U'B', 1100);
    ASSERT_EQ(s.b.Texto, "AB");
    for (char32_t limpia : {char32_t(8), char32_t(27)}) {
        s.b.Texto = "AB";
        EXPECT_EQ(s.Teclea(limpia, 1200).Accion, abiNinguna);
        EXPECT_EQ(s.b.Texto, "") << int(limpia);
        EXPECT_EQ(s.ultima, 1100u) << "the clearing keys leave the tick";
    }
    s.b.Texto = "AB";
    for (char32_t fuera : {char32_t(9), char32_t(13), char32_t(31), char32_t(256), char32_t(0x20AC)}) {
        EXPECT_EQ(s.Teclea(fuera, 9000).Accion, abiNinguna) << int(fuera);
        EXPECT_EQ(s.b.Texto, "AB");
        EXPECT_EQ(s.ultima, 1100u);
    }
}

TEST(DBGridReglas, SearchCappedAt32Characters) {
    Busqueda s;
    std::uint64_t t = 1000;
    // Characters, not bytes: 31 two-byte letters and one more make 32.
    for (int i = 0; i < 31; ++i)
        s.Teclea(U'ñ', t += 100);
    EXPECT_EQ(s.Teclea(U'x', t += 100).Accion, abiLocaliza);
    const std::string lleno = s.b.Texto;
    // The 33rd character is ignored, though its tick counts.
    EXPECT_EQ(s.Teclea(U'y', t += 100).Accion, abiNinguna);
    EXPECT_EQ(s.b.Texto, lleno);
    EXPECT_EQ(s.ultima, t);
    // After a pause a new text starts.
    EXPECT_EQ(s.Teclea(U'z', t + 2001).Valor, "z");
}

TEST(DBGridReglas, SearchByTheField) {
    struct Caso {
        const char* campo;
        const char* texto; // typed before, within the pause
        char32_t tecla;
        const char* campoLocate;
        const char* valor;
        TLocateOptions opciones;
        bool soloSiEncuentra;
    };
    const TLocateOptions parcial = loCaseInsensitive | loPartialKey;
    const Caso casos[] = {
        // A valid folio is located in its stored form; one that is not yet valid is an ordinary
        // partial search in the same field.
        {"FOLIO", "a", U'1', "FOLIO", "A00000001", loCaseInsensitive, false},
        {"FOLIO", "", U'A', "FOLIO", "A", parcial, true},
        {"FOLIO_FACTURA", "", U'7', "FOLIO_FACTURA", "000000007", loCaseInsensitive, false},
        {"POLIZA", "1", U'2', "POLIZA", "000000012", loCaseInsensitive, false},
        {"NUM_POLIZA", "ab", U'3', "NUM_POLIZA", "AB0000003", loCaseInsensitive, false},
        // The account of the journal searches the account of the policy.
        {"CUENTA_JT", "11", U'0', "CUENTA_PT", "110", parcial, false},
        // A number column is searched exactly, always in NUMERO.
        {"NUMERO", "4", U'2', "NUMERO", "42", 0, false},
        {"NUMERO_DOC", "", U'5', "NUMERO", "5", 0, false},
        {"NOMBRE", "ju", U'a', "NOMBRE", "jua", parcial, true},
        {"", "", U'a', "", "a", parcial, true},
    };
    for (const Caso& c : casos) {
        Busqueda s;
        s.ultima = 5000;
        s.b.Texto = c.texto;
        const TDecisionBusqInc d = s.Teclea(c.tecla, 5500, c.campo, false);
        EXPECT_EQ(d.Accion, abiLocaliza) << c.campo;
        EXPECT_EQ(d.Campo, c.campoLocate) << c.campo;
        EXPECT_EQ(d.Valor, c.valor) << c.campo;
        EXPECT_EQ(d.Opciones, c.opciones) << c.campo;
        EXPECT_EQ(d.SoloSiEncuentra, c.soloSiEncuentra) << c.campo;
        // Not found: only the ordinary search keeps its old text.
        EXPECT_EQ(s.b.Texto, c.soloSiEncuentra ? std::string(c.texto) : d.Candidato) << c.campo;
    }
}

TEST(DBGridReglas, SpaceTogglesTheSelectionInAMultiSelectGrid) {
    struct Caso {
        const char* nombre;
        const char* texto;
        std::uint64_t pausa;
        bool multi, registros;
        TAccionBusqInc accion;
    };
    const Caso casos[] = {
        {"multiple, sin texto", "", 100, true, true, abiAlternaSeleccion},
        {"multiple, texto vencido", "AB", 2500, true, true, abiAlternaSeleccion},
        {"multiple, con texto", "AB", 100, true, true, abiLocaliza},
        {"multiple, sin registros", "", 100, true, false, abiLocaliza},
        {"sencilla", "", 100, false, true, abiLocaliza},
    };
    for (const Caso& c : casos) {
        Busqueda s;
        s.ultima = 1000;
        s.b.Texto = c.texto;
        const TDecisionBusqInc d = s.Teclea(U' ', 1000 + c.pausa, "NOMBRE", true, c.multi, c.registros);
        EXPECT_EQ(d.Accion, c.accion) << c.nombre;
        // The toggle neither searches nor counts as a search key.
        if (c.accion == abiAlternaSeleccion)
            EXPECT_EQ(s.ultima, 1000u) << c.nombre;
        else
            EXPECT_EQ(s.ultima, 1000 + c.pausa) << c.nombre;
    }
}
