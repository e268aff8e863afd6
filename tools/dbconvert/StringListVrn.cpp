/*
 * Builds column-aligned text line by line and formats the numbers that go into it. The Write
 * methods turn their value into text and pass through WriteStr, which pads the line buffer and
 * moves it into the list through NewLine when a column is already taken. Buffered text is not part
 * of the list until then, so a last line must be ended with NewLine or InitLine before the list is
 * read.
 */
#include "StringListVrn.h"

#include "FormatSettingsVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vrn {

namespace {

// The digits an extended value holds: more decimals would only show noise.
constexpr int kMaxDigitos = 18;

int Largo(std::string_view ATexto) { return static_cast<int>(Utf8Length(ATexto)); }

std::string AlineaDerecha(std::string ATexto, int ALongTotal) {
    const int faltan = ALongTotal - Largo(ATexto);
    if (faltan > 0)
        ATexto.insert(0, static_cast<std::size_t>(faltan), ' ');
    return ATexto;
}

// Grouped digits with exactly that many decimals, sign in front, no padding.
std::string NumeroAgrupado(long double AValor, int ADecimales) {
    // Out-of-range decimals are clamped, not refused. The digit total grows with them: 2 decimals
    // give 20 digits, which leaves 18 for the integer part.
    const int decimales = std::clamp(ADecimales, 0, kMaxDigitos);
    return FormatNum(AValor, true, kMaxDigitos + decimales, decimales, decimales, "N");
}

} // namespace

std::string FormateaNumero(long double AValor, int ALongTotal, int ADecimales) {
    return AlineaDerecha(NumeroAgrupado(AValor, ADecimales), ALongTotal);
}

std::string FormateaMoneda(long double AValor, int ALongTotal, int ADecimales) {
    std::string numero = NumeroAgrupado(AValor, ADecimales);
    const std::string& signo = FormatSettings().CurrencyString;
    // The currency sign goes between the minus and the digits. Text that starts with neither, such
    // as "Error", gets none.
    if (!numero.empty() && numero.front() == '-')
        numero.insert(1, signo);
    else if (!numero.empty() && numero.front() >= '0' && numero.front() <= '9')
        numero.insert(0, signo);
    // Padding comes last so that the sign counts towards the width: "$1,234.50" has 9 characters
    // and gets 3 blanks in a width of 12.
    return AlineaDerecha(std::move(numero), ALongTotal);
}

TvrnStringList::TvrnStringList() = default;

TvrnStringList::~TvrnStringList() = default;

void TvrnStringList::CheckIndex(int AIndex) const {
    if (AIndex < 0 || AIndex >= Count())
        throw EVrnError("Índice de lista fuera de límites (" + std::to_string(AIndex) + ").");
}

// The reference points into the list's own storage; adding or deleting lines can invalidate it.
const std::string& TvrnStringList::Strings(int AIndex) const {
    CheckIndex(AIndex);
    return FLineas[static_cast<std::size_t>(AIndex)].Texto;
}

// The list keeps ownership: the pointer is good until the line is deleted, its object replaced or
// the list cleared or destroyed.
TObject* TvrnStringList::Objects(int AIndex) const {
    CheckIndex(AIndex);
    return FLineas[static_cast<std::size_t>(AIndex)].Objeto.get();
}

int TvrnStringList::Add(const std::string& ATexto) { return AddObject(ATexto, nullptr); }

int TvrnStringList::AddObject(const std::string& ATexto, std::unique_ptr<TObject> AObjeto) {
    FLineas.push_back({ATexto, std::move(AObjeto)});
    return Count() - 1;
}

void TvrnStringList::SetObject(int AIndex, std::unique_ptr<TObject> AObjeto) {
    CheckIndex(AIndex);
    FLineas[static_cast<std::size_t>(AIndex)].Objeto = std::move(AObjeto);
}

void TvrnStringList::Delete(int AIndex) {
    CheckIndex(AIndex);
    // Later lines move down by one index.
    FLineas.erase(FLineas.begin() + AIndex);
}

int TvrnStringList::IndexOf(const std::string& ATexto) const {
    for (std::size_t i = 0; i < FLineas.size(); ++i)
        if (FLineas[i].Texto == ATexto)
            return static_cast<int>(i);
    return -1;
}

void TvrnStringList::Clear() {
    FBufferLinea.clear();
    FLineas.clear();
}

void TvrnStringList::NewLine() {
    Add(FBufferLinea);
    FBufferLinea.clear();
}

void TvrnStringList::InitLine() {
    if (!FBufferLinea.empty())
        NewLine();
}

int TvrnStringList::Columna(int AColumna) const {
    if (AColumna == -1)
        return Largo(FBufferLinea) + 1;
    if (AColumna < 0)
        throw EVrnError("Error en TvrnStringList.WriteStr: La columna es menor que cero.");
    // Left of the first column there is nothing to write on; a new line would not change that.
    if (AColumna == 0)
        throw EVrnError("Error en TvrnStringList.WriteStr: La columna es cero; la primera columna es 1.");
    return AColumna;
}

void TvrnStringList::WriteStr(const std::string& ATexto, int AColumna) {
    const int columna = Columna(AColumna);
    // With "abc" in the buffer, column 4 appends directly, while column 3 ends the line and pads
    // the new one with 2 blanks. Past this test the column lies beyond the text, so the padding
    // count below cannot go negative.
    if (columna <= Largo(FBufferLinea))
        NewLine();
    FBufferLinea.append(static_cast<std::size_t>(columna - 1 - Largo(FBufferLinea)), ' ');
    FBufferLinea += ATexto;
}

void TvrnStringList::WriteStrLine(const std::string& ATexto, int AColumna) {
    WriteStr(ATexto, AColumna);
    NewLine();
}

void TvrnStringList::WriteDouble(long double AValor, int ALongTotal, int ADecimales, int AColumna) {
    WriteStr(FormateaNumero(AValor, ALongTotal, ADecimales), AColumna);
}

void TvrnStringList::WriteMoney(long double AValor, int ALongTotal, int ADecimales, int AColumna) {
    WriteStr(FormateaMoneda(AValor, ALongTotal, ADecimales), AColumna);
}

void TvrnStringList::SubrayaDouble(long double AValor, int ALongTotal, int ADecimales, int AColumna,
                                   char32_t ACaracter) {
    const std::string numero = FormateaNumero(AValor, ALongTotal, ADecimales);
    const int visibles = Largo(Trim(numero));
    std::string raya;
    for (int i = 0; i < visibles; ++i)
        Utf8Append(raya, ACaracter);
    // Columna resolves -1 before the offset is added. For 1234.5 in width 12 with 2 decimals, 8
    // characters are visible, so at column 1 the underline starts at 1 + 12 - 8 = 5, below the
    // first digit.
    WriteStr(raya, Columna(AColumna) + Largo(numero) - visibles);
}

} // namespace vrn
