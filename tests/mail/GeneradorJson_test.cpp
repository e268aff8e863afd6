/*
 * Checks the JSON object generator by its exact output: each test adds, edits, removes or loads
 * members and compares ToString and the read methods with literal texts. Member order and repeated
 * keys belong to the expected result, so the texts cannot be rearranged freely. Failures show in
 * three ways: adding a wrong fragment throws EVrnError, a failed load returns false and leaves an
 * empty text, and reads give an empty text or 0. Loading and adding share one nesting limit, which
 * the last test tries from both sides.
 */
#include "GeneradorJsonVrn.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using vrn::TvrnGeneradorJson;

TEST(GeneradorJson, MembersAreWrittenInOrderWithRepeatedKeysAndNullForEmptyValues) {
    TvrnGeneradorJson g;
    // A new generator is an empty object. The empty text is kept for the state after a failed
    // load.
    EXPECT_EQ(g.ToString(), "{}");
    g.AgregarClaveValorCadena("a", "uno");
    // An empty text is written as null, not as "". The empty object and the empty array below
    // follow the same rule.
    g.AgregarClaveValorCadena("vacio", "");
    g.AgregarClaveValorEntero("n", -7);
    g.AgregarClaveValorDecimal("d", 1.5);
    // The inner object has b before a and must come out that way: members are not sorted at any
    // level.
    g.AgregarClaveValorJSON("o", R"({"b":1,"a":[true]})");
    g.AgregarClaveValorJSON("sinObjeto", "");
    g.AgregarClaveValorBooleano("t", true);
    g.AgregarClaveValorNulo("z");
    // The blank after the comma is gone in the expected text, so the fragment is parsed and
    // written again, not pasted in.
    g.AgregarClaveValorArreglo("arr", R"([1, "dos"])");
    g.AgregarClaveValorArreglo("sinArreglo", "");
    // Adding never replaces. This second "a" goes to the end, next to the first one, and a read by
    // key still gives "uno".
    g.AgregarClaveValorCadena("a", "otra");
    g.AgregarClaveValorCadena("compañía", "Dice \"hola\"\r\n");
    EXPECT_EQ(g.ToString(), R"({"a":"uno","vacio":null,"n":-7,"d":1.5,"o":{"b":1,"a":[true]},"sinObjeto":null,)"
                            R"("t":true,"z":null,"arr":[1,"dos"],"sinArreglo":null,"a":"otra",)"
                            R"("compañía":"Dice \"hola\"\r\n"})");
    // Reads take the first member of a key.
    EXPECT_EQ(g.ObtenerValorCadenaPorClave("a"), "uno");
}

TEST(GeneradorJson, EditingLeavesOneMemberAndRemovingTakesThemAll) {
    TvrnGeneradorJson g;
    g.AgregarClaveValorCadena("a", "uno");
    g.AgregarClaveValorEntero("n", 1);
    g.AgregarClaveValorCadena("a", "dos");
    // Editing removes every member with the key and writes one at the end: a, n, a becomes n, a.
    g.EditarValorCadenaPorClave("a", "tres");
    EXPECT_EQ(g.ToString(), R"({"n":1,"a":"tres"})");
    // The same rule explains the order expected below. Editing n turns n, a into a, n; editing the
    // missing d adds it, giving a, n, d; editing a moves it last, giving n, d, a.
    g.EditarValorNumeroPorClave("n", 2);
    g.EditarValorDecimalPorClave("d", 0.25);
    g.EditarValorBooleanoPorClave("a", false);
    EXPECT_EQ(g.ToString(), R"({"n":2,"d":0.25,"a":false})");

    g.AgregarClaveValorJSON("o", R"({"x":"y"})");
    g.AgregarClaveValorCadena("s", "texto");
    g.AgregarClaveValorCadena("s", "otro");
    g.AgregarClaveValorNulo("nulo");
    // The rows run in order on one generator. Removing "s" returns the first value and takes both
    // members, so the second "s" finds nothing. A null member and a missing key both return an
    // empty text.
    const std::pair<const char*, const char*> removidos[] = {
        {"s", "texto"}, {"s", ""}, {"n", "2"}, {"a", "false"}, {"o", R"({"x":"y"})"}, {"nulo", ""}, {"falta", ""}};
    for (const auto& [clave, texto] : removidos)
        EXPECT_EQ(g.RemoverClaveValor(clave), texto) << clave;
    EXPECT_EQ(g.ToString(), R"({"d":0.25})");
}

TEST(GeneradorJson, AValueThatIsNotTheJsonAskedForIsRefusedWithoutQuotingIt) {
    TvrnGeneradorJson g;
    // The flag picks the method: true adds an object, false an array. The rows are an unclosed
    // object, an array given as an object, an object given as an array, and plain text.
    const std::pair<bool, std::string> cases[] = {
        {true, "{\"clave\":\"secreta\""}, {true, "[1]"}, {false, "{\"clave\":\"secreta\"}"}, {false, "secreta"}};
    for (const auto& [objeto, valor] : cases) {
        try {
            objeto ? g.AgregarClaveValorJSON("k", valor) : g.AgregarClaveValorArreglo("k", valor);
            ADD_FAILURE() << valor << " was accepted";
        } catch (const vrn::EVrnError& e) {
            // The value may hold a password, so the message may say what was wrong but must not
            // repeat it.
            EXPECT_EQ(std::string(e.what()).find("secreta"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(g.ToString(), "{}");
}

TEST(GeneradorJson, ReadsNeverRaiseAndGiveEmptyOrZeroForWhatDoesNotFit) {
    TvrnGeneradorJson g;
    ASSERT_TRUE(g.CargarJSON(R"({"error":{"code":"InvalidAuthenticationToken","inner":{"lista":[{"k":"v"}]}},)"
                             R"("s":"texto","n":42,"neg":-5,"big":3000000000,"f":2.5,"b":false,"nul":null,)"
                             R"("arr":["x","y"],"s":"segundo"})"));
    // Loading keeps repeated keys and order.
    EXPECT_EQ(g.ToString(), R"({"error":{"code":"InvalidAuthenticationToken","inner":{"lista":[{"k":"v"}]}},)"
                            R"("s":"texto","n":42,"neg":-5,"big":3000000000,"f":2.5,"b":false,"nul":null,)"
                            R"("arr":["x","y"],"s":"segundo"})");

    // Expected results of three ways to read one key. The universal read gives the JSON text with
    // its quotes; the string read drops the quotes and gives nothing for null, objects and arrays;
    // the integer read takes only whole numbers that fit an int, so 3000000000 and 2.5 both give
    // 0.
    struct Case {
        const char* clave;
        const char* universal;
        const char* cadena;
        int entero;
    } cases[] = {
        {"s", "\"texto\"", "texto", 0},
        {"n", "42", "42", 42},
        {"neg", "-5", "-5", -5},
        {"big", "3000000000", "3000000000", 0},
        {"f", "2.5", "2.5", 0},
        {"b", "false", "false", 0},
        {"nul", "null", "", 0},
        {"error", R"({"code":"InvalidAuthenticationToken","inner":{"lista":[{"k":"v"}]}})", "", 0},
        {"arr", R"(["x","y"])", "", 0},
        {"falta", "", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g.ObtenerValorUniversalPorClave(c.clave), c.universal) << c.clave;
        EXPECT_EQ(g.ObtenerValorCadenaPorClave(c.clave), c.cadena) << c.clave;
        EXPECT_EQ(g.IntentaObtenerValorCadenaPorClave(c.clave), c.cadena) << c.clave;
        EXPECT_EQ(g.IntentaObtenerValorEnteroPorClave(c.clave), c.entero) << c.clave;
    }

    // Steps are separated by "|" and a number picks an array element. A text reached through a key
    // comes without quotes, but one reached through an index keeps them, as in "arr|0". A missing
    // key, an index out of range, a step into a plain value and an empty last step all give an
    // empty text.
    const std::pair<const char*, const char*> rutas[] = {
        {"error|code", "InvalidAuthenticationToken"},
        {"error|inner|lista|0|k", "v"},
        {"arr|0", "\"x\""},
        {"arr|1", "\"y\""},
        {"arr|2", ""},
        {"arr|-1", ""},
        {"arr|x", ""},
        {"s|x", ""},
        {"s|0", ""},
        {"falta|code", ""},
        {"error|falta|code", ""},
        {"error|code|x", ""},
        {"0", ""},
        {"n", "42"},
        {"", ""},
        {"error|", ""},
    };
    for (const auto& [ruta, esperado] : rutas)
        EXPECT_EQ(g.ObtenerValorCadenaPorRuta(ruta), esperado) << ruta;
}

TEST(GeneradorJson, AFailedLoadLeavesNoContentUntilTheNextMember) {
    // Valid JSON that is not an object fails just like broken text, and so does an object followed
    // by anything else.
    for (const char* texto : {"no es JSON", "[1,2]", "5", "\"texto\"", R"({"a":1} basura)", R"({"a":)", ""}) {
        TvrnGeneradorJson g;
        // Put there to show that a failed load also drops what the generator held before.
        g.AgregarClaveValorCadena("previo", "x");
        EXPECT_FALSE(g.CargarJSON(texto)) << texto;
        EXPECT_EQ(g.ToString(), "") << texto;
        EXPECT_EQ(g.ObtenerValorCadenaPorClave("previo"), "") << texto;
        EXPECT_EQ(g.ObtenerValorCadenaPorRuta("a"), "") << texto;
        EXPECT_EQ(g.IntentaObtenerValorEnteroPorClave("a"), 0) << texto;
        EXPECT_EQ(g.RemoverClaveValor("previo"), "") << texto;
        // Adding a member after the failure starts a new object, with no need for a reset.
        g.AgregarClaveValorEntero("nuevo", 1);
        EXPECT_EQ(g.ToString(), R"({"nuevo":1})") << texto;
    }
    TvrnGeneradorJson g;
    EXPECT_TRUE(g.CargarJSON(" { } "));
    EXPECT_EQ(g.ToString(), "{}");
    // A hostile answer nested far beyond any real one is no content either, not a stack to exhaust.
    EXPECT_FALSE(g.CargarJSON("{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"));
    EXPECT_EQ(g.ToString(), "");
    // Nested far deeper than ordinary data yet inside the limit, so it must load and come back
    // unchanged.
    const std::string hondo = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_TRUE(g.CargarJSON(hondo));
    EXPECT_EQ(g.ToString(), hondo);
}

TEST(GeneradorJson, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    TvrnGeneradorJson g;
    // The literal is split because b is a hex digit and would otherwise become part of the \xff
    // escape. The bytes EF BF BD expected below are U+FFFD in UTF-8, one for the single bad byte.
    g.AgregarClaveValorCadena("k", std::string("a\xff") + "b");
    EXPECT_EQ(g.ToString(), "{\"k\":\"a\xEF\xBF\xBD"
                            "b\"}");
    EXPECT_EQ(g.ObtenerValorUniversalPorClave("k"), "\"a\xEF\xBF\xBD"
                                                    "b\"");
}

// Inputs built to break the generator: none may leave a value that writing, reading or removing
// cannot walk. A value nested deeper than the limit is refused whichever way it comes, the way a
// load refuses it; at the limit it is taken, and its text loads back.
TEST(GeneradorJson, HostileInputsNestedPastTheLimitAreRefusedEverywhere) {
    // Builds an object with the given number of levels: objeto(2) is {"a":{"a":1}}.
    const auto objeto = [](std::size_t niveles) {
        std::string r;
        for (std::size_t i = 0; i < niveles; ++i)
            r += "{\"a\":";
        return r + "1" + std::string(niveles, '}');
    };
    // The same for arrays: arreglo(2) is [[]].
    const auto arreglo = [](std::size_t niveles) { return std::string(niveles, '[') + std::string(niveles, ']'); };
    enum class Via { Carga, Objeto, Arreglo };
    struct Caso {
        const char* nombre;
        Via via;
        std::string valor;
        bool aceptado;
    };
    // Taken from the class, so the rows at the limit and one past it follow if the limit changes.
    constexpr std::size_t kLimite = TvrnGeneradorJson::kProfundidadMaxima;
    // The limit counts the levels of the member's value, not the object around it. A load of {"a":
    // ...} with kLimite arrays inside is accepted although the whole text is one level deeper.
    const Caso casos[] = {
        {"load 100,000 deep", Via::Carga, "{\"a\":" + arreglo(100000) + "}", false},
        {"object 200,000 deep", Via::Objeto, objeto(200000), false},
        {"array 200,000 deep", Via::Arreglo, arreglo(200000), false},
        {"load at the limit", Via::Carga, "{\"a\":" + arreglo(kLimite) + "}", true},
        {"load one past", Via::Carga, "{\"a\":" + arreglo(kLimite + 1) + "}", false},
        {"object at the limit", Via::Objeto, objeto(kLimite), true},
        {"object one past", Via::Objeto, objeto(kLimite + 1), false},
        {"array at the limit", Via::Arreglo, arreglo(kLimite), true},
        {"array one past", Via::Arreglo, arreglo(kLimite + 1), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TvrnGeneradorJson g;
        // Starts as true because the two adding methods signal a refusal only by throwing, while
        // the load overwrites it with its result.
        bool aceptado = true;
        try {
            if (c.via == Via::Carga)
                aceptado = g.CargarJSON(c.valor);
            else if (c.via == Via::Objeto)
                g.AgregarClaveValorJSON("a", c.valor);
            else
                g.AgregarClaveValorArreglo("a", c.valor);
        } catch (const vrn::EVrnError& e) {
            aceptado = false;
            EXPECT_STREQ(e.what(), c.via == Via::Objeto ? "El valor de a no es un objeto JSON."
                                                        : "El valor de a no es un arreglo JSON.");
        }
        EXPECT_EQ(aceptado, c.aceptado);
        const std::string texto = g.ToString();
        if (!c.aceptado) {
            // A refused load leaves no content at all, whereas a refused addition leaves the
            // generator as it was, here an empty object.
            EXPECT_EQ(texto, c.via == Via::Carga ? "" : "{}");
            EXPECT_EQ(g.RemoverClaveValor("a"), "");
            continue;
        }
        EXPECT_EQ(texto, c.via == Via::Carga ? c.valor : "{\"a\":" + c.valor + "}");
        const std::string universal = g.ObtenerValorUniversalPorClave("a");
        // For objects and arrays, removing returns the same text as the universal read. A plain
        // string would come back without its quotes.
        EXPECT_EQ(g.RemoverClaveValor("a"), universal);
        EXPECT_FALSE(universal.empty());
        // What one generator writes, another must load. If adding allowed one level more than
        // loading, the rows at the limit would fail here.
        TvrnGeneradorJson otro;
        EXPECT_TRUE(otro.CargarJSON(texto));
    }
}
