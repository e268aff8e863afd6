/*
 * Keeps NAME=VALUE lines in one ordered list and finds a name by scanning from the top, so the
 * first of two equal names wins. Setting a value or a precedence ends in PutParam, and precedence
 * entries are ordinary lines of the same list, counted and saved with the rest. Line breaks in a
 * value become the marker in SetParamValue and CR LF in GetParamValue; the whole-text and file
 * methods leave the marker in place.
 */
#include "ParametrosCapturaVrn.h"

#include "FileIoVrn.h"
#include "TextCodec.h"
#include "Utf8Funcs.h"

namespace vrn {

namespace {

const std::string kMarca = TvrnParametrosCaptura::kMarcaSaltoLinea;
const std::string kPrefijo = TvrnParametrosCaptura::kPrefijoPrecedencia;

// The CR LF pair goes first so that it becomes one marker; replacing single characters first would
// give two. A lone CR or LF therefore reads back as CR LF.
std::string MarcaSaltosValor(const std::string& value) {
    std::string s = ReplaceAll(value, "\r\n", kMarca);
    s = ReplaceAll(s, "\r", kMarca);
    return ReplaceAll(s, "\n", kMarca);
}

} // namespace

TvrnParametrosCaptura::TvrnParametrosCaptura() : FPrecedenciaDefault("U") {}

TvrnParametrosCaptura::~TvrnParametrosCaptura() { Clear(true); }

std::string TvrnParametrosCaptura::NameOf(const std::string& line) {
    auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

// Cuts at the first '=', so "A=b=c" has the name "A" and the value "b=c".
std::string TvrnParametrosCaptura::ValueOf(const std::string& line) {
    auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int TvrnParametrosCaptura::IndexOfName(const std::string& AName) const {
    for (std::size_t i = 0; i < FLista.size(); ++i) {
        const std::string& line = FLista[i].Texto;
        auto eq = line.find('=');
        // A line without '=' has no name and cannot be found here, but it still counts as a line
        // and is saved.
        if (eq == std::string::npos)
            continue;
        std::string_view name(line.data(), eq);
        if (FCaseSensitive ? name == AName : SameText(name, AName))
            return static_cast<int>(i);
    }
    return -1;
}

void TvrnParametrosCaptura::PutParam(const std::string& AName, const std::string& AValue) {
    int i = IndexOfName(AName);
    if (i < 0) {
        FLista.push_back({AName + "=" + AValue, nullptr});
    } else if (!AValue.empty()) {
        std::string& line = FLista[i].Texto;
        // Only the part after '=' changes, so the line keeps its place, its object and its stored
        // spelling: with case ignored, setting "abc" to 2 over "ABC=1" gives "ABC=2".
        line = line.substr(0, line.find('=') + 1) + AValue;
    } else {
        // An empty value keeps the line, so the name stays known.
        FLista[i].Texto = AName + "=";
    }
}

void TvrnParametrosCaptura::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EVrnError("Error en TvrnParametrosCaptura. Indice fuera de rango.");
}

void TvrnParametrosCaptura::SetParamValue(const std::string& AParamName, const std::string& AParamValue,
                                          const std::string& APrecedencia) {
    // The value is stored before the precedence because SetParamPrecedencia raises for a name that
    // is not in the list. If the precedence is then refused, the new value stays.
    PutParam(ReplaceAll(AParamName, "\r\n", kMarca), MarcaSaltosValor(AParamValue));
    if (!APrecedencia.empty())
        SetParamPrecedencia(AParamName, APrecedencia);
}

void TvrnParametrosCaptura::SetParamPrecedencia(const std::string& AParamName, const std::string& APrecedencia) {
    if (IndexOfName(AParamName) < 0)
        throw EVrnError("Error en TvrnParametrosCaptura.SetParamPrecedencia, el parámetro " + AParamName +
                        " no existe.");
    // Only the first character is tested, and only in upper case: "p" raises.
    if (APrecedencia.empty() || (APrecedencia[0] != 'P' && APrecedencia[0] != 'U'))
        throw EVrnError("Error en TvrnParametrosCaptura.SetParamPrecedencia, la precedencia es incorrecta.");
    PutParam(kPrefijo + AParamName, APrecedencia);
}

void TvrnParametrosCaptura::SetParamObject(const std::string& AParamName, TObject* AObjeto) {
    int i = IndexOfName(AParamName);
    if (i < 0) {
        FLista.push_back({AParamName + "=", nullptr});
        i = Count() - 1;
    }
    FLista[i].Objeto = AObjeto;
}

std::string TvrnParametrosCaptura::GetParamName(int Index) const {
    CheckIndex(Index);
    return NameOf(FLista[Index].Texto);
}

std::string TvrnParametrosCaptura::GetParamValue(const std::string& AParamName) const {
    int i = IndexOfName(AParamName);
    if (i < 0)
        return {};
    // A missing name and an empty value both give an empty text; ParamExists tells them apart.
    return ReplaceAll(ValueOf(FLista[i].Texto), kMarca, "\r\n");
}

// Goes through the name, so for a repeated name the index of the later line gives the first line's
// value.
std::string TvrnParametrosCaptura::GetParamValue(int Index) const { return GetParamValue(GetParamName(Index)); }

std::string TvrnParametrosCaptura::GetParamPrecedencia(const std::string& AParamName) const {
    // A precedence line has no precedence of its own and answers with its value, so a caller can
    // walk every index without a search for a doubled prefix.
    if (AParamName.compare(0, kPrefijo.size(), kPrefijo) == 0)
        return GetParamValue(AParamName);
    std::string p = GetParamValue(kPrefijo + AParamName);
    return p.empty() ? FPrecedenciaDefault : p;
}

std::string TvrnParametrosCaptura::GetParamPrecedencia(int Index) const {
    return GetParamPrecedencia(GetParamName(Index));
}

TObject* TvrnParametrosCaptura::GetParamObject(const std::string& AParamName) const {
    int i = IndexOfName(AParamName);
    return i < 0 ? nullptr : FLista[i].Objeto;
}

TObject* TvrnParametrosCaptura::GetParamObject(int Index) const {
    return GetParamObject(GetParamName(Index));
}

void TvrnParametrosCaptura::DeleteParam(const std::string& AParamName) {
    int i = IndexOfName(AParamName);
    if (i >= 0)
        FLista.erase(FLista.begin() + i);
}

bool TvrnParametrosCaptura::ParamExists(const std::string& AParamName) const { return IndexOfName(AParamName) >= 0; }

void TvrnParametrosCaptura::Clear(bool LiberarObjetos) {
    if (LiberarObjetos)
        for (auto& l : FLista) {
            // Each line deletes its own pointer, so an object must not be attached to two lines
            // when the bag is to free it.
            delete l.Objeto;
            l.Objeto = nullptr;
        }
    FLista.clear();
}

// The precedence picks which value goes first, and the other fills in when that one is empty. With
// "5" stored and "9" typed last, "P" gives "5" and "U" gives "9"; with nothing typed, both give
// "5". A stored "@NULL", in any case, gives empty whatever was typed.
std::string TvrnParametrosCaptura::CalcParamDefault(const std::string& AParamName,
                                                    const std::string& UltimoValorCapturado) const {
    std::string v = GetParamValue(AParamName);
    if (UpperCase(v) == "@NULL")
        return {};
    if (GetParamPrecedencia(AParamName) == "P")
        return v.empty() ? UltimoValorCapturado : v;
    return UltimoValorCapturado.empty() ? v : UltimoValorCapturado;
}

std::string TvrnParametrosCaptura::GetParamsText() const {
    std::string text;
    for (const auto& l : FLista) {
        text += l.Texto;
        text += "\r\n";
    }
    return text;
}

void TvrnParametrosCaptura::SetParamsText(const std::string& Value) {
    Clear(true);
    for (auto& line : SplitTextLines(Value))
        FLista.push_back({std::move(line), nullptr});
}

bool TvrnParametrosCaptura::SaveToFile(const std::string& AFileName, std::string& AMsgError, mode_t modoNuevo) const {
    if (FLista.empty()) {
        AMsgError = "No fue posible guardar el archivo, debido a que la lista de parámetros se encuentra vacía";
        return false;
    }
    WriteFileAtomicThroughLinks(AFileName, Utf8ToAnsi(GetParamsText()), modoNuevo);
    return true;
}

bool TvrnParametrosCaptura::LoadFromFile(const std::string& AFileName) {
    // Reading and decoding finish before the list is touched; clearing first would lose the lines
    // when the file cannot be read.
    std::vector<std::string> lines = SplitTextLines(DecodeTextBytes(ReadFileBytes(AFileName)));
    Clear(false);
    for (auto& line : lines)
        FLista.push_back({std::move(line), nullptr});
    // Failure arrives as an exception, so false is never returned.
    return true;
}

const std::string& TvrnParametrosCaptura::Line(int Index) const {
    CheckIndex(Index);
    return FLista[Index].Texto;
}

} // namespace vrn
