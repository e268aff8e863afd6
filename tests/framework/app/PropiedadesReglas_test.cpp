// The properties dialog's statement, what a statement text asks for, and the running layout of
// its rows, as tables.
#include "PropiedadesReglas.h"

#include <gtest/gtest.h>

using namespace vrn;

// Checks the properties dialog as plain data: the SQL it runs, the optional columns a statement
// provides, and the position and visibility of its rows. A record of flags goes in and a full
// layout comes out, each visible row placed relative to the one above, so that one extra row
// shifts everything below it. The identifying block at the top is laid out separately from a list
// of names.
TEST(PropiedadesReglas, TheStatementOfAOneColumnElementAndWhatAStatementAsksFor) {
    EXPECT_EQ(SentenciaPropiedades("CLIENTE_ID", "NOMBRE", "CLIENTES"),
              (std::vector<std::string>{"SELECT CLIENTE_ID, NOMBRE,",
                                        "USUARIO_CREADOR, FECHA_HORA_CREACION, USUARIO_AUT_CREACION,",
                                        "USUARIO_ULT_MODIF, FECHA_HORA_ULT_MODIF, USUARIO_AUT_MODIF", "FROM CLIENTES",
                                        "WHERE CLIENTE_ID=:CLIENTE_ID"}));
    const TColumnasPropiedades base = ColumnasPropiedades(SentenciaPropiedades("ID", "N", "T"));
    EXPECT_TRUE(base.AutCreacion && base.AutModif);
    EXPECT_FALSE(base.Origen || base.Cancelacion || base.Envio);
    // Columns are recognised by name in the text, across all its lines. D.* is not expanded, so
    // the creation authoriser is not reported even if the table has it.
    const TColumnasPropiedades doc =
        ColumnasPropiedades({"SELECT D.*, SISTEMA_ORIGEN,", "USUARIO_CANCELACION, ENVIADO", "FROM DOCS D"});
    EXPECT_TRUE(doc.Origen && doc.Cancelacion && doc.Envio);
    EXPECT_FALSE(doc.AutCreacion);
}

TEST(PropiedadesReglas, RowsFollowOneAnotherAndTheDialogEndsBelowTheLast) {
    struct Caso {
        TRegistroPropiedades r;
        // `ultimo` is the top of the last visible row, from which the page height, button and
        // dialog height are measured.
        int topPor, ultimo, alturaCliente;
        const char* nota;
    };
    // An extra line adds 16 and a new block starts 24 below the previous row. In the third case
    // the authoriser goes to 128, the change to 152 and its user to 168, so the client height is
    // 168 + 103 = 271.
    const Caso casos[] = {
        {{}, 112, 112, 112 + 72 + 25 + 6, "created, never changed: the shortest dialog"},
        {{.Origen = true}, 128, 128, 128 + 103, "an origin pushes the rows down one step"},
        {{.AutCreacion = true, .Modificado = true}, 112, 128 + 24 + 16, 168 + 103, "created with authority, changed"},
        {{.Modificado = true, .AutModif = true}, 112, 112 + 24 + 16 + 16, 168 + 103, "changed with authority"},
        {{.AutModif = true}, 112, 112, 112 + 103, "an authoriser of a change that never was stays hidden"},
        {{.Modificado = true, .Cancelado = true, .AutCancel = true},
         112,
         112 + 40 + 40 + 16,
         208 + 103,
         "changed and cancelled"},
    };
    for (const Caso& c : casos) {
        const TDisposicionPropiedades d = DisposicionPropiedades(c.r);
        EXPECT_EQ(d.CreadoPor.Top, c.topPor) << c.nota;
        EXPECT_EQ(d.AlturaPaginas, c.ultimo + 61) << c.nota;
        EXPECT_EQ(d.TopBoton, c.ultimo + 72) << c.nota;
        EXPECT_EQ(d.AlturaCliente, c.alturaCliente) << c.nota;
        EXPECT_EQ(d.En.Visible, c.r.Origen) << c.nota;
        EXPECT_EQ(d.Modificado.Visible, c.r.Modificado) << c.nota;
        // The authoriser row needs both flags, since it belongs to the change block and cannot
        // stand alone.
        EXPECT_EQ(d.AutModif.Visible, c.r.Modificado && c.r.AutModif) << c.nota;
    }
    // All three flags together show the shifts adding up: the origin takes 112, the creator moves
    // to 128, the authoriser to 144, and the change block starts 24 lower, at 168.
    const TDisposicionPropiedades d = DisposicionPropiedades({.Origen = true, .AutCreacion = true, .Modificado = true});
    EXPECT_EQ(d.En.Top, 112);
    EXPECT_EQ(d.AutCrea.Top, 144);
    EXPECT_EQ(d.Modificado.Top, 168);
    EXPECT_EQ(d.ModificadoPor.Top, 184);
    EXPECT_FALSE(d.Cancelado.Visible);
}

TEST(PropiedadesReglas, TheIdentifyingBlockByTheNumberOfNames) {
    // A single name is a field without a caption. It takes the middle row, and the other two are
    // hidden.
    const TBloqueIdentificacion uno = BloqueIdentificacion({"NOMBRE"}, 3);
    EXPECT_FALSE(uno.Filas[0].Visible);
    EXPECT_FALSE(uno.Filas[2].Visible);
    EXPECT_FALSE(uno.Filas[1].TituloVisible);
    EXPECT_EQ(uno.Filas[1].Campo, "NOMBRE");
    EXPECT_EQ(uno.Filas[1].LeftValor, 60);
    EXPECT_EQ(uno.Filas[1].AnchoValor, 290);

    // Names come as caption and field pairs, and a colon is added to the caption. Two pairs use
    // the outer rows at 8 and 32 and leave the middle one hidden, while three pairs fill all rows
    // at 4, 20 and 36.
    const TBloqueIdentificacion cuatro = BloqueIdentificacion({"Almacén", "ALMACEN", "Folio", "FOLIO"}, 3);
    EXPECT_EQ(cuatro.Filas[0].Titulo, "Almacén:");
    EXPECT_EQ(cuatro.Filas[0].Campo, "ALMACEN");
    EXPECT_EQ(cuatro.Filas[0].Top, 8);
    EXPECT_FALSE(cuatro.Filas[1].Visible);
    EXPECT_EQ(cuatro.Filas[2].Titulo, "Folio:");
    EXPECT_EQ(cuatro.Filas[2].Top, 32);

    const TBloqueIdentificacion seis = BloqueIdentificacion({"A", "F1", "B", "F2", "C", "F3"}, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(seis.Filas[i].Visible);
        EXPECT_EQ(seis.Filas[i].Top, 4 + 16 * i);
        EXPECT_EQ(seis.Filas[i].Campo, "F" + std::to_string(i + 1));
    }
    // Any other count keeps the designed captions and shows no field.
    const TBloqueIdentificacion dos = BloqueIdentificacion({"A", "B"}, 3);
    for (const auto& f : dos.Filas) {
        EXPECT_TRUE(f.Visible);
        EXPECT_TRUE(f.Titulo.empty());
        EXPECT_TRUE(f.Campo.empty());
    }
    // No icon: the block moves to the key's columns.
    const TBloqueIdentificacion sinIcono = BloqueIdentificacion({"A", "F1", "B", "F2", "C", "F3"}, -1);
    EXPECT_EQ(sinIcono.Filas[0].LeftTitulo, kLeftTituloId);
    EXPECT_EQ(sinIcono.Filas[0].LeftValor, kLeftValorId);
}

// An unknown or empty code gives an empty name and no exception, so callers can test the result
// for emptiness.
TEST(PropiedadesReglas, OriginCodes) {
    EXPECT_EQ(NombreModuloOrigen("CO"), "Varenta Contabilidad");
    EXPECT_EQ(NombreModuloOrigen("ZZ"), "");
    EXPECT_EQ(NombreModuloOrigen(""), "");
}
