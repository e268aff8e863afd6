// The line list with its line buffer: column-aligned writing, numbers in the product's formats,
// and the objects the list owns.
#include "StringListVrn.h"

#include "VrnError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vrn;

namespace {

// The lines of the list and, last, the buffer between brackets.
std::string Contenido(const TvrnStringList& l) {
    // Strings covers finished lines only, so a text still in the buffer shows up between the
    // brackets and not before a bar.
    std::string s;
    for (int i = 0; i < l.Count(); ++i)
        s += l.Strings(i) + "|";
    return s + "[" + l.BufferLinea() + "]";
}

// Counts how many of its kind are alive, to see the list free them.
class Vigilado : public TObject {
public:
    // The count is kept by reference, so the counter has to outlive each object. The test declares
    // it outside the block that holds the list.
    explicit Vigilado(int& vivos) : FVivos(vivos) { ++FVivos; }
    ~Vigilado() override { --FVivos; }

private:
    int& FVivos;
};

} // namespace

// Runs each case on a fresh list and compares finished lines and buffer in one text, so a line
// closed too early or too late shows at once.
TEST(TvrnStringList, WritingByColumns) {
    struct Caso {
        const char* nombre;
        std::function<void(TvrnStringList&)> escribe;
        std::string contenido;
    };
    const std::vector<Caso> casos = {
        {"AB en la columna 5 de una línea vacía", [](TvrnStringList& l) { l.WriteStr("AB", 5); }, "[    AB]"},
        {"una columna a la izquierda cierra la línea",
         [](TvrnStringList& l) {
             l.WriteStr("AB", 5);
             // The buffer already fills columns 1 to 6, so column 3 cannot be reached on this
             // line. The line is closed and CD starts the next one after two blanks.
             l.WriteStr("CD", 3);
         },
         "    AB|[  CD]"},
        {"la columna que sigue al texto continúa la línea",
         [](TvrnStringList& l) {
             l.WriteStr("AB", 1);
             // AB ends in column 2, which makes 3 the first free column: no blank is added and no
             // line is closed.
             l.WriteStr("CD", 3);
         },
         "[ABCD]"},
        {"la última columna escrita también cierra la línea",
         [](TvrnStringList& l) {
             l.WriteStr("AB", 1);
             // Column 2 holds the B. Together with the case above this fixes the limit: a line
             // continues only from the column after its last character.
             l.WriteStr("CD", 2);
         },
         "AB|[ CD]"},
        {"-1 escribe a continuación",
         [](TvrnStringList& l) {
             l.WriteStr("AB", 3);
             l.WriteStr("CD", -1);
         },
         "[  ABCD]"},
        // Columns count characters, not bytes.
        {"las columnas cuentan caracteres",
         [](TvrnStringList& l) {
             l.WriteStr("añó", 1);
             // The text has three characters but five bytes in UTF-8. Counted in characters,
             // column 5 leaves one blank; counted in bytes, it would fall on written text and
             // close the line.
             l.WriteStr("X", 5);
         },
         "[añó X]"},
        {"WriteStrLine termina la línea", [](TvrnStringList& l) { l.WriteStrLine("AB", 2); }, " AB|[]"},
        {"NewLine agrega también una línea vacía",
         [](TvrnStringList& l) {
             l.NewLine();
             l.NewLine();
         },
         "||[]"},
        {"InitLine solo cierra una línea con texto",
         [](TvrnStringList& l) {
             // With an empty buffer this adds nothing, unlike NewLine. The same holds for the
             // second of the two calls below.
             l.InitLine();
             l.WriteStr("AB", 1);
             l.InitLine();
             l.InitLine();
         },
         "AB|[]"},
        {"WriteDouble: miles, decimales y ancho", [](TvrnStringList& l) { l.WriteDouble(1234.5L, 12, 2, 1); },
         "[    1,234.50]"},
        {"WriteDouble: negativo y redondeo", [](TvrnStringList& l) { l.WriteDouble(-1234567.125L, 10, 2, 1); },
         "[-1,234,567.13]"},
        {"WriteDouble: sin decimales", [](TvrnStringList& l) { l.WriteDouble(999.5L, 6, 0, 3); }, "[   1,000]"},
        {"WriteMoney: el signo de moneda delante de las cifras",
         [](TvrnStringList& l) {
             l.WriteMoney(1234.5L, 12, 2, 1);
             // The first amount fills columns 1 to 12, so column 14 leaves one blank. The six
             // characters of -$0.50 in a width of 8 add two more, which makes the three blanks
             // expected.
             l.WriteMoney(-0.5L, 8, 2, 14);
         },
         "[   $1,234.50   -$0.50]"},
        {"SubrayaDouble raya bajo las cifras visibles",
         [](TvrnStringList& l) {
             l.WriteDouble(1234.5L, 12, 2, 3);
             l.NewLine();
             // Takes the same value, width and decimals as the number above it. 1,234.50 has 8
             // characters in a width of 12, so 4 blanks follow the 2 before column 3, and then 8
             // marks.
             l.SubrayaDouble(1234.5L, 12, 2, 3, U'=');
         },
         "      1,234.50|[      ========]"},
        {"SubrayaDouble con -1 raya desde la columna actual",
         [](TvrnStringList& l) {
             l.WriteStr("Total", 1);
             l.SubrayaDouble(-7.0L, 6, 1, -1, U'─');
         },
         "[Total  ────]"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TvrnStringList l;
        c.escribe(l);
        EXPECT_EQ(Contenido(l), c.contenido);
    }
}

// A column of -1 means "go on from here", so -2 is the first negative value refused. Zero has a
// message of its own, since columns start at 1.
TEST(TvrnStringList, InvalidColumns) {
    struct Caso {
        int columna;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {-2, "Error en TvrnStringList.WriteStr: La columna es menor que cero."},
        {0, "Error en TvrnStringList.WriteStr: La columna es cero; la primera columna es 1."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.columna);
        // The number writers report the column with WriteStr's message too, so one expected text
        // serves all three.
        for (const std::function<void(TvrnStringList&)>& escribe : std::vector<std::function<void(TvrnStringList&)>>{
                 [&](TvrnStringList& l) { l.WriteStr("AB", c.columna); },
                 [&](TvrnStringList& l) { l.WriteDouble(1, 5, 0, c.columna); },
                 [&](TvrnStringList& l) { l.SubrayaDouble(1, 5, 0, c.columna, U'-'); }}) {
            TvrnStringList l;
            // Text already waiting in the buffer shows that a refused column neither closes the
            // line nor changes it.
            l.WriteStr("XY", 1);
            try {
                escribe(l);
                ADD_FAILURE() << "no error";
            } catch (const EVrnError& e) {
                EXPECT_EQ(e.what(), c.error);
            }
            // Nothing was written.
            EXPECT_EQ(Contenido(l), "[XY]");
        }
    }
}

TEST(TvrnStringList, TheListFreesItsObjects) {
    int vivos = 0;
    {
        TvrnStringList l;
        l.AddObject("uno", std::make_unique<Vigilado>(vivos));
        l.Add("dos");
        l.AddObject("tres", std::make_unique<Vigilado>(vivos));
        // "dos" was added without an object, so this one is the third alive and replaces nothing.
        l.SetObject(1, std::make_unique<Vigilado>(vivos));
        EXPECT_EQ(vivos, 3);
        EXPECT_EQ(l.IndexOf("tres"), 2);
        EXPECT_EQ(l.IndexOf("cuatro"), -1);
        EXPECT_NE(l.Objects(1), nullptr);

        l.SetObject(1, nullptr); // the replaced object goes
        EXPECT_EQ(vivos, 2);
        // Deleting the line frees its object as well, and the later lines move down by one.
        l.Delete(0);
        EXPECT_EQ(vivos, 1);
        EXPECT_EQ(Contenido(l), "dos|tres|[]");
        // Two lines are left, with indexes 0 and 1, so 2 is the first index out of range.
        EXPECT_THROW(l.Strings(2), EVrnError);

        // Clear has to drop the unfinished line in the buffer as well as the finished ones.
        l.WriteStr("pendiente", 1);
        l.Clear();
        EXPECT_EQ(vivos, 0);
        EXPECT_EQ(Contenido(l), "[]");

        l.AddObject("cinco", std::make_unique<Vigilado>(vivos));
    }
    EXPECT_EQ(vivos, 0); // the list's end frees what it still holds
}
