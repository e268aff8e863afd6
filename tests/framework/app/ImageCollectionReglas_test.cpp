// How the image collections name their items and which resource drawings they try first.
#include "ImageCollectionReglas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vrn;

namespace {

TEST(ImageCollectionReglas, NameOfARepeatedElement) {
    struct Caso {
        std::set<std::string> existentes;
        const char* nombre;
        const char* esperado;
    };
    const Caso casos[] = {
        {{}, "Copiar", "Copiar"},
        {{"Pegar"}, "Copiar", "Copiar"},
        {{"Copiar"}, "Copiar", "1Copiar"},
        {{"Copiar", "1Copiar"}, "Copiar", "2Copiar"},
        // The counter goes on from 1 each time: a free "1" is taken even when "2" is taken.
        {{"Copiar", "2Copiar"}, "Copiar", "1Copiar"},
        {{"Copiar", "1Copiar", "2Copiar", "3Copiar", "4Copiar", "5Copiar", "6Copiar", "7Copiar", "8Copiar", "9Copiar"},
         "Copiar",
         "10Copiar"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NombreElementoColeccion(c.nombre, [&](const std::string& n) { return c.existentes.count(n) > 0; }),
                  c.esperado);
}

TEST(ImageCollectionReglas, CandidateResourcesAndMessage) {
    EXPECT_EQ(RecursosCandidatos("Calc", 16, false), (std::array<std::string, 2>{"VRN_Calc_16", "VRN_CalcL_16"}));
    EXPECT_EQ(RecursosCandidatos("Calc", 56, true), (std::array<std::string, 2>{"VRN_CalcL_56", "VRN_Calc_56"}));
    EXPECT_EQ(MensajeRecursoNoEncontrado("QueEs"), "EL recurso QueEs no ha encontrado.");
}

} // namespace
