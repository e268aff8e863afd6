#pragma once
// A list of lines that owns the objects attached to them, with a line buffer for writing
// column-aligned text: pieces are written at columns of the line being built, and the line joins
// the list when it is ended or when a piece must start left of what is already written.
// Columns are 1-based and counted in characters (code points).
#include "VrnError.h"

#include <memory>
#include <string>
#include <vector>

namespace vrn {

class TvrnStringList {
public:
    TvrnStringList();
    ~TvrnStringList();
    TvrnStringList(const TvrnStringList&) = delete;
    TvrnStringList& operator=(const TvrnStringList&) = delete;

    // -- the list --------------------------------------------------------------------------------
    int Count() const { return static_cast<int>(FLineas.size()); }
    // The line, or the object attached to it (nullptr for none); EVrnError outside the list.
    const std::string& Strings(int AIndex) const;
    TObject* Objects(int AIndex) const;
    // Adds a line, with the object the list then owns; gives its index.
    int Add(const std::string& ATexto);
    int AddObject(const std::string& ATexto, std::unique_ptr<TObject> AObjeto);
    // Attaches an object to a line, freeing the one it replaces.
    void SetObject(int AIndex, std::unique_ptr<TObject> AObjeto);
    // Removes a line and frees its object.
    void Delete(int AIndex);
    // The first line equal to the text, -1 when none.
    int IndexOf(const std::string& ATexto) const;
    // Frees every object, empties the line buffer and the list.
    void Clear();

    // -- the line buffer ---------------------------------------------------------------------------
    // The line being written, not yet in the list.
    const std::string& BufferLinea() const { return FBufferLinea; }
    // Appends the buffer as a line (an empty one too) and empties it.
    void NewLine();
    // NewLine when something has been written on the current line.
    void InitLine();
    // Writes the text starting at column `AColumna` of the current line, padding with blanks up
    // to it; -1 is the column right after what is written. A column left of what is written ends
    // the line first and writes on a new one. Below -1, and 0 (before the first column), are
    // errors (EVrnError).
    void WriteStr(const std::string& ATexto, int AColumna);
    void WriteStrLine(const std::string& ATexto, int AColumna);
    // The number right-aligned in `ALongTotal` characters (wider when it needs more), with
    // `ADecimales` decimals (0 to 18) and thousands separators: "    1,234.50". The money form
    // puts the currency sign in front of the digits: "   $1,234.50", "-$1,234.50". Separators and
    // sign are the process's format settings (Spanish (Mexico), fixed in code: never the
    // machine's locale). A value beyond 18 integer digits is written "Error".
    void WriteDouble(long double AValor, int ALongTotal, int ADecimales, int AColumna);
    void WriteMoney(long double AValor, int ALongTotal, int ADecimales, int AColumna);
    // Underlines, with `ACaracter`, the visible characters of the number WriteDouble would write
    // with the same values at `AColumna` (-1: the current column).
    void SubrayaDouble(long double AValor, int ALongTotal, int ADecimales, int AColumna, char32_t ACaracter);

private:
    struct TLinea {
        std::string Texto;
        std::unique_ptr<TObject> Objeto;
    };

    void CheckIndex(int AIndex) const;
    // The column a write starts at: -1 resolved, invalid ones refused.
    int Columna(int AColumna) const;

    std::vector<TLinea> FLineas;
    std::string FBufferLinea;
};

// The number as WriteDouble and WriteMoney write it.
std::string FormateaNumero(long double AValor, int ALongTotal, int ADecimales);
std::string FormateaMoneda(long double AValor, int ALongTotal, int ADecimales);

} // namespace vrn
