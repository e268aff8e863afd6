/*
 * Keeps a JSON object as a list of key and value pairs, so that repeated top-level keys survive
 * loading, adding and writing. Loading fills the list through an event reader; adding appends to
 * it without looking for the key, editing removes every pair of the key and appends one, and
 * lookups take the first match. A failed load leaves no content at all: readers then answer with
 * empty text or 0, and the next add or edit starts from an empty object.
 */
#include "GeneradorJsonVrn.h"

#include "ConvertFuncsVrn.h"
#include "Strings.h"
#include "VrnError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vrn {

namespace {

// Values keep their members in the order they came, so nested objects are written back as read.
using Json = nlohmann::ordered_json;
using TPares = std::vector<std::pair<std::string, Json>>;

// Writing a value walks it recursively: a value nested deeper than any real one is refused when
// it comes in (loaded or added) rather than left to exhaust the stack later.
constexpr std::size_t kProfundidadMaxima = TvrnGeneradorJson::kProfundidadMaxima;

// Compact, with non-ASCII text left unescaped. Invalid UTF-8 is written as the replacement
// character; the library's default handler would raise instead.
std::string Escribe(const Json& valor) { return valor.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The value as text: a string as it is, numbers and true/false written out; false for null, an
// object or an array, which have no text of their own.
bool ComoTexto(const Json& valor, std::string& texto) {
    if (valor.is_string()) {
        texto = valor.get<std::string>();
        return true;
    }
    if (valor.is_number() || valor.is_boolean()) {
        texto = Escribe(valor);
        return true;
    }
    texto.clear();
    return false;
}

// Builds the pairs of a top-level object, keeping repeated keys, which a JSON value cannot hold.
// Below the top level the values are ordinary JSON values.
class TLectorRaiz : public nlohmann::json_sax<Json> {
public:
    // The pairs belong to the caller. A parse that fails midway leaves those already read in them,
    // so CargarJSON passes a fresh list.
    explicit TLectorRaiz(TPares& pares) : FPares(pares) {}

    bool null() override { return Valor(Json(nullptr)); }
    bool boolean(bool v) override { return Valor(Json(v)); }
    bool number_integer(number_integer_t v) override { return Valor(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Valor(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Valor(Json(v)); }
    bool string(string_t& v) override { return Valor(Json(std::move(v))); }
    bool binary(binary_t& v) override { return Valor(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        // The first brace pushes nothing, so from here on an empty stack means the reader stands
        // in the top-level object. For {"a":{"b":1}} the second brace pushes an object, 1 is
        // stored in it under b, and its closing brace hands it to Valor, which appends the pair a.
        if (!FEnRaiz) {
            FEnRaiz = true;
            return true;
        }
        // Returning false stops the parser and fails the load. The top-level object is not
        // counted, as in TMedidorProfundidad.
        if (FPila.size() >= kProfundidadMaxima)
            return false;
        FPila.push_back(Json::object());
        FClaves.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        (FPila.empty() ? FClaveRaiz : FClaves.back()) = k;
        return true;
    }
    bool end_object() override { return Cierra(); }
    bool start_array(std::size_t) override {
        // An array at the top is not an object: the load fails.
        if (!FEnRaiz || FPila.size() >= kProfundidadMaxima)
            return false;
        FPila.push_back(Json::array());
        // Arrays have no keys, but the entry keeps both stacks the same height, so Cierra can pop
        // them together.
        FClaves.emplace_back();
        return true;
    }
    bool end_array() override { return Cierra(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool Cierra() {
        if (FPila.empty())
            return true; // the top-level object ends
        // The finished container leaves the stack before Valor runs, so that Valor sees its
        // parent, or the top level, as the place to put it.
        Json v = std::move(FPila.back());
        FPila.pop_back();
        FClaves.pop_back();
        return Valor(std::move(v));
    }

    bool Valor(Json v) {
        if (!FEnRaiz)
            return false; // a lone value at the top is not an object
        // At the top {"a":1,"a":2} gives two pairs. In a nested object the assignment below
        // overwrites, so only a:2 stays.
        if (FPila.empty()) {
            FPares.emplace_back(FClaveRaiz, std::move(v));
            return true;
        }
        Json& contenedor = FPila.back();
        if (contenedor.is_array())
            contenedor.push_back(std::move(v));
        else
            contenedor[FClaves.back()] = std::move(v);
        return true;
    }

    TPares& FPares;
    // Set by the first brace and not reset, so a reader serves for one parse.
    bool FEnRaiz = false;
    // Waits here while a nested value is built, since nested keys go to FClaves.
    std::string FClaveRaiz;
    // Containers still open, outermost first.
    std::vector<Json> FPila;
    // The latest key read in each container of FPila, index for index.
    std::vector<std::string> FClaves;
};

// Checks that a text is one JSON value nested no deeper than the limit, its own object or array
// counting as the first level (it goes below the top-level object), without building it.
class TMedidorProfundidad : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Entra(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Sale(); }
    bool start_array(std::size_t) override { return Entra(); }
    bool end_array() override { return Sale(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Counts before comparing: with a limit of 2, [[1]] passes and [[[1]]] is refused at its third
    // bracket.
    bool Entra() { return ++FNivel <= kProfundidadMaxima; }
    // Going back up keeps siblings from adding to the depth: [[],[]] reaches 2, not 3.
    bool Sale() {
        --FNivel;
        return true;
    }
    std::size_t FNivel = 0;
};

// AValor parsed as one value of the kind wanted; empty gives null. One nested past the limit is
// no value the generator takes, as at a load.
Json Analiza(const std::string& AClave, const std::string& AValor, bool objeto) {
    if (AValor.empty())
        return Json(nullptr);
    TMedidorProfundidad medidor;
    // The depth is measured first, so that a text nested too deeply is never built. Bad syntax and
    // excess depth both end as a discarded value and raise the same error below.
    Json v = Json::sax_parse(AValor, &medidor) ? Json::parse(AValor, nullptr, false) : Json(Json::value_t::discarded);
    if (v.is_discarded() || (objeto ? !v.is_object() : !v.is_array()))
        throw EVrnError("El valor de " + AClave + (objeto ? " no es un objeto JSON." : " no es un arreglo JSON."));
    return v;
}

// The pointer leads into the list, so adding or removing a pair may invalidate it.
const Json* Busca(const TPares& pares, const std::string& clave) {
    for (const auto& [k, v] : pares)
        if (k == clave)
            return &v;
    return nullptr;
}

} // namespace

struct TvrnGeneradorJson::TContenido {
    TPares Pares;

    void Agrega(const std::string& clave, Json valor) { Pares.emplace_back(clave, std::move(valor)); }
    void Quita(const std::string& clave) {
        Pares.erase(std::remove_if(Pares.begin(), Pares.end(), [&](const auto& p) { return p.first == clave; }),
                    Pares.end());
    }
};

// A new generator writes "{}", while one whose load failed writes an empty text.
TvrnGeneradorJson::TvrnGeneradorJson() : FContenido(std::make_unique<TContenido>()) {}

TvrnGeneradorJson::~TvrnGeneradorJson() = default;

TvrnGeneradorJson::TContenido& TvrnGeneradorJson::Contenido() {
    // Missing only after a failed load. Readers don't come through here: they test FContenido
    // themselves and create nothing.
    if (!FContenido)
        FContenido = std::make_unique<TContenido>();
    return *FContenido;
}

void TvrnGeneradorJson::AgregarClaveValorCadena(const std::string& AClave, const std::string& AValor) {
    // An empty text goes in as null here, whereas EditarValorCadenaPorClave stores it as "".
    Contenido().Agrega(AClave, AValor.empty() ? Json(nullptr) : Json(AValor));
}

void TvrnGeneradorJson::AgregarClaveValorEntero(const std::string& AClave, int AValor) {
    Contenido().Agrega(AClave, Json(AValor));
}

void TvrnGeneradorJson::AgregarClaveValorDecimal(const std::string& AClave, double AValor) {
    // JSON has no NaN or infinity: the library writes either as null.
    Contenido().Agrega(AClave, Json(AValor));
}

void TvrnGeneradorJson::AgregarClaveValorJSON(const std::string& AClave, const std::string& AValor) {
    // Analiza raises before Agrega runs, so a bad text adds no pair.
    Contenido().Agrega(AClave, Analiza(AClave, AValor, true));
}

void TvrnGeneradorJson::AgregarClaveValorBooleano(const std::string& AClave, bool AValor) {
    Contenido().Agrega(AClave, Json(AValor));
}

void TvrnGeneradorJson::AgregarClaveValorNulo(const std::string& AClave) { Contenido().Agrega(AClave, Json(nullptr)); }

void TvrnGeneradorJson::AgregarClaveValorArreglo(const std::string& AClave, const std::string& AValor) {
    Contenido().Agrega(AClave, Analiza(AClave, AValor, false));
}

void TvrnGeneradorJson::EditarValorCadenaPorClave(const std::string& AClave, const std::string& ANuevoValor) {
    // Editing moves the key to the end and adds it when absent: {"a":"1","b":"2"} with a set to
    // "3" becomes {"b":"2","a":"3"}. The other edits work alike.
    Contenido().Quita(AClave);
    Contenido().Agrega(AClave, Json(ANuevoValor));
}

void TvrnGeneradorJson::EditarValorNumeroPorClave(const std::string& AClave, int ANuevoValor) {
    Contenido().Quita(AClave);
    Contenido().Agrega(AClave, Json(ANuevoValor));
}

void TvrnGeneradorJson::EditarValorDecimalPorClave(const std::string& AClave, double ANuevoValor) {
    Contenido().Quita(AClave);
    Contenido().Agrega(AClave, Json(ANuevoValor));
}

void TvrnGeneradorJson::EditarValorBooleanoPorClave(const std::string& AClave, bool ANuevoValor) {
    Contenido().Quita(AClave);
    Contenido().Agrega(AClave, Json(ANuevoValor));
}

// Returns the first value of the key but removes all its pairs: {"a":1,"a":2} gives "1" and leaves
// {}. A string comes without quotes, an object or array as JSON; null and an absent key both give
// an empty text.
std::string TvrnGeneradorJson::RemoverClaveValor(const std::string& AClave) {
    if (!FContenido)
        return {};
    const Json* valor = Busca(FContenido->Pares, AClave);
    if (!valor)
        return {};
    std::string texto;
    if (!ComoTexto(*valor, texto) && !valor->is_null())
        texto = Escribe(*valor);
    // Must follow the copy into texto, as valor points into the list being changed.
    FContenido->Quita(AClave);
    return texto;
}

bool TvrnGeneradorJson::CargarJSON(const std::string& AJSON) {
    auto nuevo = std::make_unique<TContenido>();
    TLectorRaiz lector(nuevo->Pares);
    // Text after the closing brace also fails the load. On failure the earlier content is dropped
    // too, not kept.
    if (!Json::sax_parse(AJSON, &lector)) {
        FContenido.reset();
        return false;
    }
    FContenido = std::move(nuevo);
    return true;
}

std::string TvrnGeneradorJson::ToString() const {
    if (!FContenido)
        return {};
    std::string r = "{";
    for (const auto& [clave, valor] : FContenido->Pares) {
        // More than the opening brace means that a pair is already written.
        if (r.size() > 1)
            r += ',';
        // The key goes through Json to be quoted and escaped.
        r += Escribe(Json(clave)) + ':' + Escribe(valor);
    }
    return r + "}";
}

std::string TvrnGeneradorJson::ObtenerValorUniversalPorClave(const std::string& AClave) const {
    const Json* valor = FContenido ? Busca(FContenido->Pares, AClave) : nullptr;
    // As JSON, unlike ObtenerValorCadenaPorClave: a string keeps its quotes and null gives "null",
    // which tells it from an absent key.
    return valor ? Escribe(*valor) : std::string();
}

std::string TvrnGeneradorJson::ObtenerValorCadenaPorClave(const std::string& AClave) const {
    const Json* valor = FContenido ? Busca(FContenido->Pares, AClave) : nullptr;
    std::string texto;
    if (valor)
        ComoTexto(*valor, texto);
    return texto;
}

std::string TvrnGeneradorJson::IntentaObtenerValorCadenaPorClave(const std::string& AClave) const {
    return ObtenerValorCadenaPorClave(AClave);
}

int TvrnGeneradorJson::IntentaObtenerValorEnteroPorClave(const std::string& AClave) const {
    const Json* valor = FContenido ? Busca(FContenido->Pares, AClave) : nullptr;
    if (!valor)
        return 0;
    // Tested first because is_number_integer also holds for unsigned values: read as signed,
    // 18446744073709551615 would turn into -1 and pass the range check instead of giving 0.
    if (valor->is_number_unsigned()) {
        const auto v = valor->get<Json::number_unsigned_t>();
        return v <= static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max()) ? static_cast<int>(v) : 0;
    }
    if (valor->is_number_integer()) {
        const auto v = valor->get<Json::number_integer_t>();
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : 0;
    }
    // Not converted: 5.0, "5" and true all give 0, the same as an absent key.
    return 0;
}

// Follows keys and zero-based indexes separated by "|": on {"items":[{"name":"A"}]},
// "items|0|name" finds the pair items, takes its element 0 and gives A. A step that does not fit
// gives an empty text.
std::string TvrnGeneradorJson::ObtenerValorCadenaPorRuta(const std::string& ARutaJSON) const {
    if (!FContenido)
        return {};
    std::vector<std::string> pasos;
    SplitToList(ARutaJSON, "|", pasos);
    // Null while the walk stands on the top-level object, which is a list of pairs.
    const Json* actual = nullptr;
    for (std::size_t i = 0; i < pasos.size(); ++i) {
        const bool ultimo = i + 1 == pasos.size();
        int indice = 0;
        // A step that reads as a number is taken only as an array index, so a member whose key is
        // "0" is not reached by a path.
        if (TryStrToInt(pasos[i], indice)) {
            if (!actual || !actual->is_array() || indice < 0 || static_cast<std::size_t>(indice) >= actual->size())
                return {};
            actual = &(*actual)[static_cast<std::size_t>(indice)];
            // A path ending on an element gives JSON, so "tags|0" on {"tags":["x"]} gives "x" with
            // its quotes; one ending on a member gives a string without them.
            if (ultimo)
                return Escribe(*actual);
            continue;
        }
        const Json* miembro = nullptr;
        if (!actual) {
            miembro = Busca(FContenido->Pares, pasos[i]);
        } else if (actual->is_object()) {
            const auto it = actual->find(pasos[i]);
            miembro = it != actual->end() ? &*it : nullptr;
        }
        // Also ends the walk when actual is a plain value or an array, which has no members to
        // look up.
        if (!miembro)
            return {};
        if (ultimo) {
            std::string texto;
            // An object, an array or null at the end of the path leaves the text empty.
            ComoTexto(*miembro, texto);
            return texto;
        }
        actual = miembro;
    }
    // Reached only when the split gave no steps, since the last step returns inside the loop.
    return {};
}

} // namespace vrn
