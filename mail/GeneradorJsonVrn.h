#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace vrn {

// Builds and reads one JSON object. Its members are an ordered list of pairs, so a key added twice
// stays twice and the text keeps the order in which members came; reads by key take the first
// member of that key. No read raises: a missing member, a value of another kind or a path that
// does not fit gives the empty string or 0.
class TvrnGeneradorJson {
public:
    // Writing, reading and removing a value walk it recursively: no value nested deeper than this
    // (in objects and arrays below the top-level object) is ever taken in, by a load or an add.
    static constexpr std::size_t kProfundidadMaxima = 256;

    TvrnGeneradorJson();
    ~TvrnGeneradorJson();
    TvrnGeneradorJson(const TvrnGeneradorJson&) = delete;
    TvrnGeneradorJson& operator=(const TvrnGeneradorJson&) = delete;

    // Each appends a pair, whatever members of that key there are. An empty text adds null.
    void AgregarClaveValorCadena(const std::string& AClave, const std::string& AValor);
    void AgregarClaveValorEntero(const std::string& AClave, int AValor);
    void AgregarClaveValorDecimal(const std::string& AClave, double AValor);
    // AValor must be a JSON object (EVrnError otherwise, without quoting it); empty adds null.
    void AgregarClaveValorJSON(const std::string& AClave, const std::string& AValor);
    void AgregarClaveValorBooleano(const std::string& AClave, bool AValor);
    void AgregarClaveValorNulo(const std::string& AClave);
    // AValor must be a JSON array (EVrnError otherwise, without quoting it); empty adds null.
    void AgregarClaveValorArreglo(const std::string& AClave, const std::string& AValor);

    // Each removes every member of that key and appends the new pair.
    void EditarValorCadenaPorClave(const std::string& AClave, const std::string& ANuevoValor);
    void EditarValorNumeroPorClave(const std::string& AClave, int ANuevoValor);
    void EditarValorDecimalPorClave(const std::string& AClave, double ANuevoValor);
    void EditarValorBooleanoPorClave(const std::string& AClave, bool ANuevoValor);
    // Removes every member of that key; the text of the first one's value (a string without its
    // quotes, anything else as JSON, null as empty), or empty when there was none.
    std::string RemoverClaveValor(const std::string& AClave);

    // Replaces the content with AJSON's object, repeated keys included. Text that is not a JSON
    // object leaves no content (false): reads give empty results, ToString the empty string, and
    // the next member added starts a new object.
    bool CargarJSON(const std::string& AJSON);
    // Compact JSON text; bytes that are not UTF-8 come out as U+FFFD.
    std::string ToString() const;

    // The first member's value written as JSON (a string with its quotes).
    std::string ObtenerValorUniversalPorClave(const std::string& AClave) const;
    // The first member's value as text: a string as it is, a number or true/false written out;
    // null, an object or an array give the empty string.
    std::string ObtenerValorCadenaPorClave(const std::string& AClave) const;
    std::string IntentaObtenerValorCadenaPorClave(const std::string& AClave) const;
    // The first member's value when it is an integer that fits; 0 otherwise.
    int IntentaObtenerValorEnteroPorClave(const std::string& AClave) const;
    // The value at a path of steps separated by "|": a step that is an integer indexes an array,
    // any other names a member of an object. The last step gives an array element written as
    // JSON, or a member's value as ObtenerValorCadenaPorClave gives it.
    std::string ObtenerValorCadenaPorRuta(const std::string& ARutaJSON) const;

private:
    struct TContenido;
    TContenido& Contenido();
    std::unique_ptr<TContenido> FContenido; // null: no content, after a failed load
};

} // namespace vrn
