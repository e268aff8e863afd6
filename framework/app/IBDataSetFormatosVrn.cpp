/*
 * Turns the one-line format of a field into a TFormatoCampo and uses it to convert both ways
 * between the stored value and the text on screen. LeeFormatoCampo comes first: the Clase it sets
 * is what TextoConFormato, FormatoConEdicion and ValorDeTexto switch on, and the other members
 * matter just for their own class. Nothing is kept between calls, but numbers are read with the
 * process-wide FormatSettings, so the separators in force decide what is accepted. Typed text that
 * breaks its format's rule raises EVrnError before a value is returned.
 */
#include "IBDataSetFormatosVrn.h"

#include "ConvertFuncsVrn.h"
#include "DateTimeFuncsVrn.h"
#include "FormatSettingsVrn.h"
#include "NumFuncs.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "ValidaFuncs.h"
#include "VrnError.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vrn {

namespace {

// ASCII digits only, which is why CapturaSegmentada can narrow an accepted character to char
// without loss.
bool EsDigito(char32_t c) { return c >= U'0' && c <= U'9'; }

// The noreturn mark lets callers end a branch with this call, as the code list case of
// ValorDeTexto does with no return or break after it.
[[noreturn]] void ErrorConversion(const std::string& campo) {
    throw EVrnError("Error en conversión de tipos para " + campo);
}

// The number without its thousands separators, when they stand where the display puts them: in
// the integer part only, after a first group of one to three digits and then every three digits.
bool SinSeparadoresMiles(const std::string& texto, std::string& limpio) {
    const TFormatSettings& fs = FormatSettings();
    const char miles = fs.ThousandSeparator;
    // With no usable separator, or one equal to the decimal sign, grouping cannot be told apart,
    // so the text goes on unchanged and the numeric conversion judges it.
    if (miles == '\0' || miles == fs.DecimalSeparator || texto.find(miles) == std::string::npos) {
        limpio = texto;
        return true;
    }
    std::size_t inicio = 0;
    if (inicio < texto.size() && (texto[inicio] == '-' || texto[inicio] == '+'))
        ++inicio;
    std::size_t fin = inicio;
    while (fin < texto.size() && texto[fin] != fs.DecimalSeparator && texto[fin] != 'e' && texto[fin] != 'E')
        ++fin;
    // From the decimal sign or the exponent onwards a thousands separator is an error, not
    // something to drop: with "," for thousands and "." for decimals, "1.234,5" is rejected.
    if (texto.find(miles, fin) != std::string::npos)
        return false;
    std::vector<std::string> grupos;
    SplitToList(texto.substr(inicio, fin - inicio), std::string(1, miles), grupos);
    std::string digitos;
    for (std::size_t i = 0; i < grupos.size(); ++i) {
        const std::string& g = grupos[i];
        // With "," as separator, "1,234,567" splits into 1, 234 and 567 and becomes "1234567",
        // while "12,34" fails because its second group has two digits. The sign and the decimals
        // are left out of the groups and put back afterwards.
        const bool largoValido = i == 0 ? (!g.empty() && g.size() <= 3) : g.size() == 3;
        if (!largoValido || !AllDigits(g))
            return false;
        digitos += g;
    }
    limpio = texto.substr(0, inicio) + digitos + texto.substr(fin);
    return true;
}

TDAValue EnteroDeTexto(const std::string& texto, TFieldType tipo, const std::string& campo) {
    std::string limpio;
    if (!SinSeparadoresMiles(texto, limpio))
        ErrorConversion(campo);
    std::int64_t n = 0;
    if (!TryStrToInt64(limpio, n)) {
        // "5.00" is what the edit text of an integer with decimals in its format looks like.
        long double v = 0;
        // The bound lies just under 2^63 (about 9.223e18), so the cast below cannot overflow. A
        // fraction such as "5.25" fails the trunc comparison and raises instead of being cut to 5.
        if (!TryStrToFloat(limpio, v) || v != std::trunc(v) || std::fabs(v) >= 9.2e18L)
            ErrorConversion(campo);
        n = static_cast<std::int64_t>(v);
    }
    // Types other than ftSmallint and ftInteger keep the whole 64-bit range.
    std::int64_t minimo = std::numeric_limits<std::int64_t>::min();
    std::int64_t maximo = std::numeric_limits<std::int64_t>::max();
    if (tipo == ftSmallint) {
        minimo = std::numeric_limits<std::int16_t>::min();
        maximo = std::numeric_limits<std::int16_t>::max();
    } else if (tipo == ftInteger) {
        minimo = std::numeric_limits<std::int32_t>::min();
        maximo = std::numeric_limits<std::int32_t>::max();
    }
    // The range is checked here so that 40000 typed in an ftSmallint field raises, with the limits
    // in the message, instead of wrapping when stored.
    if (n < minimo || n > maximo)
        throw EVrnError("El valor " + texto + " está fuera del rango permitido para " + campo + " (" +
                        IntToStr(minimo) + " a " + IntToStr(maximo) + ")");
    return TDAValue::FromInteger(n);
}

} // namespace

// The first character picks the class, but F, P, D and T must be the whole format: "Fx" falls
// through to Ninguno.
TFormatoCampo LeeFormatoCampo(const std::string& formato) {
    TFormatoCampo f;
    if (formato.empty())
        return f;
    const char primero = formato.front();
    if (primero == '{') {
        f.Clase = TClaseFormato::ListaCodigos;
        std::string interior = formato.substr(1);
        if (!interior.empty() && interior.back() == '}')
            interior.pop_back();
        std::vector<std::string> items;
        SplitToList(interior, ";", items);
        // Only the first "=" splits an item, so "A=x=y" gives code "A" with text "x=y"; an item
        // without "=" serves as both code and text.
        for (const std::string& item : items) {
            const std::size_t igual = item.find('=');
            if (igual == std::string::npos)
                f.Codigos.emplace_back(item, item);
            else
                f.Codigos.emplace_back(item.substr(0, igual), item.substr(igual + 1));
        }
    } else if (primero == '[') {
        f.Clase = TClaseFormato::Numero;
        std::vector<std::string> partes;
        // The length test keeps size() - 2 from wrapping on a lone "[". Resizing to four parts
        // lets the later ones be left out: "[12;2]" gives Ancho 12, Decimales 2, MinDecimales 0
        // and no Letras.
        SplitToList(formato.size() >= 2 ? formato.substr(1, formato.size() - 2) : std::string(), ";", partes);
        partes.resize(4);
        f.Ancho = StrToIntDef(Trim(partes[0]), 0);
        f.Decimales = StrToIntDef(Trim(partes[1]), 0);
        f.MinDecimales = StrToIntDef(Trim(partes[2]), 0);
        f.Letras = Trim(partes[3]);
    } else if (formato == "F") {
        f.Clase = TClaseFormato::Folio;
    } else if (formato == "P") {
        f.Clase = TClaseFormato::FolioLibre;
    } else if (formato == "D") {
        f.Clase = TClaseFormato::Fecha;
    } else if (formato == "T") {
        f.Clase = TClaseFormato::Hora;
    } else if (primero == 'S') {
        // Decoded first so that a separator of several UTF-8 bytes still counts as one character.
        // At least one length must follow it.
        const std::u32string resto = Utf8Decode(formato.substr(1));
        if (resto.size() < 2)
            return f;
        for (std::size_t i = 1; i < resto.size(); ++i) {
            // Each length is a single digit from 1 to 9. A bad one returns with Clase still
            // Ninguno, because Clase is set last; Longitudes may then be partly filled and must
            // not be read.
            if (resto[i] < U'1' || resto[i] > U'9')
                return f;
            f.Longitudes.push_back(static_cast<int>(resto[i] - U'0'));
        }
        f.Separador = Utf8Encode(resto.substr(0, 1));
        f.Clase = TClaseFormato::Segmentado;
    }
    return f;
}

std::string TextoConFormato(const TFormatoCampo& formato, const TDAValue& valor, TFieldType tipo, bool mostrar) {
    (void)tipo;
    // These two classes are handled before the null test, so a null value also goes through the
    // code lookup. A code that is not in the list shows as empty text.
    switch (formato.Clase) {
    case TClaseFormato::Ninguno:
        return valor.AsString();
    case TClaseFormato::ListaCodigos: {
        const std::string codigo = valor.AsString();
        for (const auto& [c, texto] : formato.Codigos)
            if (c == codigo)
                return texto;
        return {};
    }
    default:
        break;
    }
    if (valor.IsNull())
        return {};
    switch (formato.Clase) {
    case TClaseFormato::Numero:
        return FormatNum(valor.AsFloat(), mostrar, formato.Ancho, formato.Decimales, formato.MinDecimales,
                         formato.Letras);
    case TClaseFormato::Folio: {
        const std::string s = valor.AsString();
        // A stored folio that begins with "_" shows as blank.
        return !s.empty() && s.front() == '_' ? std::string() : DesformateaFolio(s);
    }
    case TClaseFormato::FolioLibre: {
        const std::string s = valor.AsString();
        // Text that is not a valid folio is shown as stored, except a lone "-", which shows as
        // blank.
        if (!ValidaFolio(s, false))
            return Trim(s) == "-" ? std::string() : s;
        return !s.empty() && s.front() == '_' ? std::string() : DesformateaFolio(s);
    }
    case TClaseFormato::Fecha:
        return FormatoFechaHora("dd/mmm/yyyy", valor.AsDateTime());
    case TClaseFormato::Hora:
        return FormatoFechaHora("hh:mm:ss AM/PM", valor.AsDateTime());
    case TClaseFormato::Segmentado:
        return MuestraSegmentada(valor.AsString(), formato.Separador, formato.Longitudes);
    default:
        return valor.AsString();
    }
}

bool FormatoConEdicion(const TFormatoCampo& formato) {
    switch (formato.Clase) {
    case TClaseFormato::ListaCodigos:
    case TClaseFormato::Numero:
    case TClaseFormato::Folio:
    case TClaseFormato::FolioLibre:
    case TClaseFormato::Segmentado:
        return true;
    default:
        return false;
    }
}

TDAValue ValorDeTexto(const TFormatoCampo& formato, const std::string& texto, TFieldType tipo,
                      const std::string& campo) {
    switch (formato.Clase) {
    case TClaseFormato::ListaCodigos:
        // The comparison is exact and the first match wins, so of two codes sharing a text the
        // earlier one is stored.
        for (const auto& [codigo, t] : formato.Codigos)
            if (t == texto)
                return TDAValue::FromText(codigo);
        ErrorConversion(campo);
    case TClaseFormato::Numero: {
        const std::string t = Trim(texto);
        // Blank text in a number field is stored as zero, not as null, unlike the folio and
        // segmented cases below.
        if (t.empty())
            return EsCampoEntero(tipo) ? TDAValue::FromInteger(0) : TDAValue::FromFloat(0);
        if (EsCampoEntero(tipo))
            return EnteroDeTexto(t, tipo, campo);
        long double v = 0;
        if (!LeeNumeroAgrupado(t, v))
            ErrorConversion(campo);
        // The rounding step follows the format: with Decimales 2 it is 0.01. Integer fields have
        // already returned above.
        return TDAValue::FromFloat(RoundToMultiple(v, Power10(-formato.Decimales)));
    }
    case TClaseFormato::Folio: {
        const std::string folio = FormateaFolio(texto, false);
        return folio.empty() ? TDAValue() : TDAValue::FromText(folio);
    }
    case TClaseFormato::FolioLibre:
        if (Trim(texto).empty())
            return {};
        // Free text is stored exactly as typed, outer spaces included; just the blank test trims
        // it.
        return TDAValue::FromText(ValidaFolio(texto, false) ? FormateaFolio(texto, false) : texto);
    case TClaseFormato::Segmentado:
        if (Trim(texto).empty())
            return {};
        return TDAValue::FromText(CapturaSegmentada(texto, formato.Longitudes));
    default:
        return TDAValue::FromText(texto);
    }
}

bool LeeNumeroAgrupado(const std::string& texto, long double& valor) {
    std::string limpio;
    return SinSeparadoresMiles(Trim(texto), limpio) && TryStrToFloat(limpio, valor);
}

// Fills the groups from left to right and pads each with zeros on the left, so the result has the
// full length. With lengths 3, 2 and 5, "12-3-45" gives "012", "03" and "00045", stored as
// "0120300045".
std::string CapturaSegmentada(const std::string& texto, const std::vector<int>& longitudes) {
    const std::u32string t = Utf8Decode(texto);
    std::size_t pos = 0;
    std::string valor;
    for (const int largo : longitudes) {
        std::string grupo;
        while (pos < t.size()) {
            const char32_t c = t[pos++];
            if (!EsDigito(c))
                break; // the separator the user typed closes the group
            grupo += static_cast<char>(c);
            if (static_cast<int>(grupo.size()) == largo) {
                // A separator right after a full group is consumed here; otherwise it would close
                // the next group while empty and "123-45" would lose its 45 to the third group.
                if (pos < t.size() && !EsDigito(t[pos]))
                    ++pos;
                break;
            }
        }
        const auto n = static_cast<std::size_t>(largo);
        if (grupo.size() > n)
            grupo = grupo.substr(grupo.size() - n);
        valor += std::string(n - grupo.size(), '0') + grupo;
    }
    return valor;
}

std::string MuestraSegmentada(const std::string& valor, const std::string& separador,
                              const std::vector<int>& longitudes) {
    const std::u32string t = Utf8Decode(valor);
    std::vector<std::u32string> grupos;
    std::size_t pos = 0;
    for (const int largo : longitudes) {
        // A short value stops here, so no separator trails it: with lengths 3, 2 and 5, "12345"
        // shows as "123-45". The test also keeps substr from starting past the end, since pos may
        // overshoot on a short last group.
        if (pos >= t.size())
            break;
        grupos.push_back(t.substr(pos, static_cast<std::size_t>(largo)));
        pos += static_cast<std::size_t>(largo);
    }
    // A stored value longer than the groups (written by other means) is shown whole, not cut.
    if (pos < t.size())
        grupos.push_back(t.substr(pos));
    std::string texto;
    for (std::size_t i = 0; i < grupos.size(); ++i) {
        if (i > 0)
            texto += separador;
        texto += Utf8Encode(grupos[i]);
    }
    return texto;
}

} // namespace vrn
