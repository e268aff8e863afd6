/*
 * Turns column lines into grid columns and back, converts widths between characters and pixels,
 * shares out a grid's width, and decides what a typed key does to the incremental search. The
 * functions work on their arguments alone; what lasts between calls is the caller's
 * TBusquedaIncremental and the tick it points to. A search takes two steps: DecideBusqInc returns
 * the locate to run, and once the caller has run it, AplicaBusqInc stores the new text. Without
 * that second step the typed character is lost.
 */
#include "DBGridReglas.h"

#include "Strings.h"
#include "Utf8Funcs.h"
#include "ValidaFuncs.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vrn {

TvrnColumnaRejilla LeeLineaColumna(const std::string& linea) {
    TvrnColumnaRejilla c;
    const std::size_t tab1 = linea.find('\t');
    // Without a TAB, tab1 is npos and substr takes the whole line as the field name.
    c.Campo = linea.substr(0, tab1);
    if (tab1 == std::string::npos)
        return c;
    const std::size_t tab2 = linea.find('\t', tab1 + 1);
    const std::string ancho =
        Trim(linea.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1));
    // Nine digits at most keep the value at 999999999 or less, so std::stoi cannot overflow an
    // int.
    if (!ancho.empty() && AllDigits(ancho) && ancho.size() < 10)
        c.Ancho = std::stoi(ancho);
    if (tab2 != std::string::npos) {
        const std::size_t tab3 = linea.find('\t', tab2 + 1);
        c.Titulo = linea.substr(tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
    }
    return c;
}

std::string LineaColumna(const TvrnColumnaRejilla& columna) {
    return columna.Campo + "\t" + std::to_string(columna.Ancho) + "\t" + columna.Titulo;
}

// -----------------------------------------------------------------------------------------------

int AnchoColumnaPixeles(int caracteres, int anchoCero, int relleno) {
    // The product is taken in 64 bits, since two large ints would overflow before the cap below
    // could apply.
    const std::int64_t pixeles = std::int64_t{std::max(caracteres, 0)} * std::max(anchoCero, 1) + std::max(relleno, 0);
    return static_cast<int>(std::min<std::int64_t>(pixeles, kAnchoMaximoColumna));
}

int CaracteresColumna(int pixeles, int anchoCero, int relleno) {
    const int cero = std::max(anchoCero, 1);
    // Adding half a digit rounds to the nearest: with 8 pixels a digit and a padding of 5, 83
    // pixels give (83 - 5 + 4) / 8 = 10.
    return std::max(1, (pixeles - std::max(relleno, 0) + cero / 2) / cero);
}

int AnchoDisponibleRejilla(int anchoRejilla, int anchoCliente, bool barraVertical, int anchoThumb) {
    return barraVertical ? anchoRejilla - anchoThumb - 5 : anchoCliente;
}

int TotalAnchosRejilla(const std::vector<int>& anchos, const TGeometriaRejilla& g) {
    int total = static_cast<int>(anchos.size()) * g.AnchoLinea;
    if (g.SinBorde)
        total -= 4;
    return std::accumulate(anchos.begin(), anchos.end(), total);
}

std::vector<int> EscalaAnchosRejilla(const std::vector<int>& referencia, const TGeometriaRejilla& g) {
    const long long suma = std::accumulate(referencia.begin(), referencia.end(), 0LL);
    if (referencia.empty() || suma <= 0)
        return {};
    std::vector<int> anchos;
    if (g.ConIndicador)
        anchos.push_back(kAnchoIndicador);
    const std::size_t primero = anchos.size();
    for (int r : referencia)
        anchos.push_back(static_cast<int>(std::lround(static_cast<double>(g.AnchoDisponible) * r / suma)));
    // The shares count neither grid lines nor the indicator, so the total often passes W. With W =
    // 100, lines of 1, a border and references 10, 10, 10, the shares are 33 each and the total
    // 102; the excess of 2 takes 0 from each and 2 from the last: 33, 33, 31.
    const int total = TotalAnchosRejilla(anchos, g);
    if (total > g.AnchoDisponible) {
        const int exceso = total - g.AnchoDisponible;
        const int n = static_cast<int>(referencia.size());
        for (std::size_t i = primero; i < anchos.size(); ++i)
            anchos[i] -= exceso / n;
        anchos.back() -= exceso % n;
        for (std::size_t i = primero; i < anchos.size(); ++i)
            if (anchos[i] < 0)
                anchos[i] = 0;
    }
    return anchos;
}

// -----------------------------------------------------------------------------------------------

namespace {

bool Nombra(const std::string& campo, const char* nombre) { return FindNoCase(campo, nombre) != std::string::npos; }

} // namespace

TDecisionBusqInc DecideBusqInc(TBusquedaIncremental& busqueda, char32_t tecla, std::uint64_t ahora,
                               const std::string& campo, bool multiSeleccion, bool hayRegistros) {
    TDecisionBusqInc d;
    if (tecla == 8 || tecla == 27) {
        busqueda.Texto.clear();
        return d;
    }
    if (tecla < 32 || tecla > 255)
        return d;
    std::uint64_t sinTecla = 0;
    std::uint64_t& ultima = busqueda.UltimaTecla ? *busqueda.UltimaTecla : sinTecla;
    // The subtraction is unsigned: a tick lower than the stored one wraps to a huge pause and also
    // clears the text.
    if (ahora - ultima > kPausaBusqIncMs)
        busqueda.Texto.clear();
    // Tested after the pause has cleared old text, so a space in the middle of a search is still a
    // search character.
    if (tecla == U' ' && multiSeleccion && busqueda.Texto.empty() && hayRegistros) {
        d.Accion = abiAlternaSeleccion;
        return d;
    }
    ultima = ahora;
    if (Utf8Length(busqueda.Texto) >= static_cast<std::size_t>(kLargoMaxBusqInc))
        return d;
    std::string candidato = busqueda.Texto;
    Utf8Append(candidato, tecla);

    d.Accion = abiLocaliza;
    d.Candidato = candidato;
    // A text that ValidaFolio rejects goes on to the branches below, so a half-typed folio can
    // still be searched.
    if ((Nombra(campo, "FOLIO") || Nombra(campo, "POLIZA")) && ValidaFolio(candidato, false)) {
        d.Campo = campo;
        d.Valor = FormateaFolio(candidato, false);
        d.Opciones = loCaseInsensitive;
    } else if (Nombra(campo, "CUENTA_JT")) {
        d.Campo = "CUENTA_PT";
        d.Valor = candidato;
        d.Opciones = loCaseInsensitive | loPartialKey;
    } else if (!Nombra(campo, "NUMERO")) {
        d.Campo = campo;
        d.Valor = candidato;
        d.Opciones = loCaseInsensitive | loPartialKey;
        d.SoloSiEncuentra = true;
    } else {
        d.Campo = "NUMERO";
        d.Valor = candidato;
        d.Opciones = 0;
    }
    return d;
}

void AplicaBusqInc(TBusquedaIncremental& busqueda, const TDecisionBusqInc& decision, bool encontrado) {
    if (decision.Accion != abiLocaliza)
        return;
    if (encontrado || !decision.SoloSiEncuentra)
        busqueda.Texto = decision.Candidato;
}

} // namespace vrn
