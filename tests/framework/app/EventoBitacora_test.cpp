// An event held in memory before it is written: its two bags, the long description and the
// breakdown rows.
#include "EventoBitacoraVrn.h"

#include <gtest/gtest.h>

#include <string>

using namespace vrn;

namespace {

const std::string kMarca = "\x1Evrn\x1F";

TEST(EventoBitacora, StartsWithItsTypeAndShortDescriptionOnly) {
    TvrnEventoBitacora evento("ALTA", "Alta de cliente");
    EXPECT_EQ(evento.TipoEvento(), "ALTA");
    EXPECT_EQ(evento.DescCorta(), "Alta de cliente");
    EXPECT_TRUE(evento.InfoCompleta());
    EXPECT_EQ(evento.Fecha() + evento.Hora() + evento.Usuario(), "");
    EXPECT_EQ(evento.GetDescLarga(), "");
    EXPECT_EQ(evento.GetNumDatosDesglose(), 0);
}

TEST(EventoBitacora, LongDescriptionIsTheBagsTextForm) {
    TvrnEventoBitacora evento("ALTA", "Alta de cliente");
    evento.SetParamDescLarga("CLIENTE", "Peña");
    evento.SetParamDescLarga("NOTA", "a\r\nb");
    evento.SetParamDescLarga("cliente", "Ñandú"); // names are case-blind: replaces in place
    EXPECT_EQ(evento.GetDescLarga(), "CLIENTE=Ñandú\r\nNOTA=a" + kMarca + "b\r\n");
    EXPECT_EQ(evento.InfoExtraText(), evento.GetDescLarga());
    EXPECT_EQ(evento.InfoExtra().GetParamValue("NOTA"), "a\r\nb");

    // Writing the text form replaces the whole bag.
    evento.SetInfoExtraText("X=1\r\nY=2\r\n");
    EXPECT_EQ(evento.GetDescLarga(), "X=1\r\nY=2\r\n");
    EXPECT_FALSE(evento.InfoExtra().ParamExists("CLIENTE"));
}

TEST(EventoBitacora, BreakdownPairsByPositionAndNothingOutsideTheList) {
    TvrnEventoBitacora evento("CAMBIO", "Cambio de precio");
    evento.AgregarDatoDesglose("PRODUCTO", "A-100");
    evento.AgregarDatoDesglose("PRECIO", "10.50");
    evento.AgregarDatoDesglose("PRODUCTO", "A-200"); // a second value replaces the first
    ASSERT_EQ(evento.GetNumDatosDesglose(), 2);
    EXPECT_EQ(evento.DatosDesgloseText(), "PRODUCTO=A-200\r\nPRECIO=10.50\r\n");

    struct Caso {
        int indice;
        std::string tipo, valor;
    };
    const Caso casos[] = {{0, "PRODUCTO", "A-200"}, {1, "PRECIO", "10.50"}, {2, "", ""}, {-1, "", ""}};
    for (const Caso& c : casos) {
        std::string tipo = "previo", valor = "previo";
        evento.GetDatoDesglose(c.indice, tipo, valor);
        EXPECT_EQ(tipo, c.tipo) << c.indice;
        EXPECT_EQ(valor, c.valor) << c.indice;
    }

    evento.SetDatosDesgloseText("LOTE=7\r\n");
    EXPECT_EQ(evento.GetNumDatosDesglose(), 1);
    // The long description is a bag of its own.
    EXPECT_EQ(evento.GetDescLarga(), "");
}

} // namespace
