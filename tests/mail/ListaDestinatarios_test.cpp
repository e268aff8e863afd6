// Recipient texts and address validation, one table of cases with the exact texts.
#include "ListaDestinatariosEmailVrn.h"
#include "ValidadorEmailVrn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vrn;

TEST(ValidadorEmail, AddressesAndTheirReasons) {
    const std::string formato = "La dirección no cumple con el formato nombre@dominio.";
    const std::string dosEtiquetas = "La sección del dominio debe contener al menos dos subdominios separados por un "
                                     "punto.\r\nEjemplo: usuario@empresa.com";
    // Builds the whole message from the section, nombre or dominio, and the character as it should
    // be shown.
    auto invalido = [](const std::string& seccion, const std::string& c) {
        return "Se encontró un caracter inválido dentro de la sección del " + seccion + ".\r\nCaracter inválido: " + c;
    };
    struct Caso {
        std::string direccion;
        std::string motivo; // empty: accepted
    } casos[] = {
        {"ana@empresa.com", ""},
        {"ana.lopez+ventas@mx.empresa-uno.com", ""},
        {"ana@1empresa.com", ""},
        {"ana@em--presa.com", ""},
        {"\"ana \\\" lopez\"@empresa.com", ""},
        {"\"ana\".lopez@empresa.com", ""},
        {"ñandu@empresa.com", ""},
        {"", formato},
        {"ana", formato},
        {"ana@", formato},
        {"ana@empresa.com.", formato},
        {"ana@empresa", dosEtiquetas},
        {"ana@empresa-", dosEtiquetas},
        {"ana lopez@empresa.com", invalido("nombre", " ")},
        {"ana@-empresa.com", invalido("dominio", "-")},
        {"ana@empresa.com-", formato},
        {"ana&b@empresa.com", ""},
        {"ana@emp&resa.com", invalido("dominio", "&&")},
        {".ana@empresa.com", invalido("nombre", ".")},
        {"ana..b@empresa.com", invalido("nombre", ".")},
        {"ana@@empresa.com", invalido("dominio", "@")},
        {"\"ana\rb\"@empresa.com", invalido("nombre", "\r")},
        {"ana@empresa.c_m", invalido("dominio", "_")},
        {"ana€@empresa.com", invalido("nombre", "€")},
        {"ana@empresa.cóm", invalido("dominio", "ó")},
    };
    for (const Caso& c : casos) {
        // Starts with a text no row expects, so an accepted address passes only if the validator
        // clears it.
        std::string motivo = "sin tocar";
        EXPECT_EQ(TvrnValidadorEmail::ValidarEmail(c.direccion, motivo), c.motivo.empty()) << c.direccion;
        EXPECT_EQ(motivo, c.motivo) << c.direccion;
    }
}

TEST(ListaDestinatarios, TextsEntriesAndTheirReasons) {
    struct Caso {
        std::string texto;
        std::vector<std::string> entradas; // "name|address"; none: refused
        std::string motivo;
    } casos[] = {
        {"ana@empresa.com", {"|ana@empresa.com"}, ""},
        {" Ana López | ana@empresa.com ;luis@empresa.com;", {"Ana López|ana@empresa.com", "|luis@empresa.com"}, ""},
        {";;ana@empresa.com;;", {"|ana@empresa.com"}, ""},
        {"\tAna|ana@empresa.com\r\n", {"Ana|ana@empresa.com"}, ""},
        {"", {}, "La lista de destinatarios debe contener al menos un destinatario."},
        {";;;", {}, "La lista de destinatarios debe contener al menos un destinatario."},
        {"ana@empresa.com; Ana |",
         {},
         "Dirección incorrecta:  Ana |\rLa dirección no cumple con el formato nombre@dominio."},
        {"ana@empresa.com;  luis@empresa ",
         {},
         "Dirección incorrecta:   luis@empresa \rLa sección del dominio debe contener al menos dos subdominios "
         "separados por un punto.\r\nEjemplo: usuario@empresa.com"},
        // Only the first "|" separates the name; the rest is the address, where "|" is a plain character.
        {"Ana|Luis|ana@empresa.com", {"Ana|Luis|ana@empresa.com"}, ""},
    };
    for (const Caso& c : casos) {
        TvrnListaDestinatariosEmail lista;
        std::string motivo;
        EXPECT_EQ(lista.LoadFromString(c.texto, motivo), !c.entradas.empty()) << c.texto;
        EXPECT_EQ(motivo, c.motivo) << c.texto;
        std::vector<std::string> entradas;
        // Also runs for refused texts, where the list must give no entries.
        for (auto it = lista.CreateIterator(); it->HasNext();) {
            const TvrnDestinatarioEmail* d = it->Next();
            EXPECT_TRUE(d->Loaded());
            // Name and address are joined so that one comparison covers both. An entry without a
            // name starts with "|".
            entradas.push_back(d->Nombre() + "|" + d->Email());
        }
        EXPECT_EQ(entradas, c.entradas) << c.texto;
    }

    // The iterator gives nothing past the end and starts again after Reset.
    TvrnListaDestinatariosEmail lista;
    std::string motivo;
    ASSERT_TRUE(lista.LoadFromString("a@b.com;c@d.com", motivo));
    auto it = lista.CreateIterator();
    it->Next();
    it->Next();
    EXPECT_FALSE(it->HasNext());
    // Going past the end gives a null pointer and does not throw, so a caller that skips HasNext
    // has to test the result.
    EXPECT_EQ(it->Next(), nullptr);
    it->Reset();
    ASSERT_TRUE(it->HasNext());
    EXPECT_EQ(it->Next()->Email(), "a@b.com");
}
