#pragma once
#include "DAIBCParams.h"

#include <string>
#include <utility>
#include <vector>

namespace vrn {

// The display and edit formats of the document data set's fields, one format per field:
//   {code=text;code=text}  a code list: the text of the stored code, the code of the typed text
//   [p;d;m;letters]        a number: FormatNum with width p, d decimals, m minimum decimals
//   F                      a folio: shown typed, stored formatted (invalid typing stores null)
//   P                      a folio or free text: a valid folio is formatted, other text kept
//   D                      a date, "dd/mmm/yyyy" (display only)
//   T                      a time, "hh:mm:ss AM/PM" (display only)
//   S<sep><lengths>        a segmented code: "S-325" shows "1234567890" as "123-45-67890"
// The functions here hold the rules on values alone, so the data set only wires them to its
// fields.

enum class TClaseFormato { Ninguno, ListaCodigos, Numero, Folio, FolioLibre, Fecha, Hora, Segmentado };

struct TFormatoCampo {
    TClaseFormato Clase = TClaseFormato::Ninguno;
    // Code list: code and text, in the order given.
    std::vector<std::pair<std::string, std::string>> Codigos;
    // Number.
    int Ancho = 0;
    int Decimales = 0;
    int MinDecimales = 0;
    std::string Letras;
    // Segmented code.
    std::string Separador;
    std::vector<int> Longitudes;
};

// The kind and the parts of one format; a format of no known kind gives Ninguno (no handlers).
TFormatoCampo LeeFormatoCampo(const std::string& formato);

// The text shown for a value of a field of that type; `mostrar` is the display text (grouped
// numbers) as against the text given for editing.
std::string TextoConFormato(const TFormatoCampo& formato, const TDAValue& valor, TFieldType tipo, bool mostrar);

// Whether typed text has a rule of its own (D and T keep the field's ordinary one).
bool FormatoConEdicion(const TFormatoCampo& formato);

// The value stored for the typed text. Text that does not convert raises EVrnError naming the
// field (`campo`), so the field keeps its value; nothing is ever stored as 0 or clamped in silence.
TDAValue ValorDeTexto(const TFormatoCampo& formato, const std::string& texto, TFieldType tipo,
                      const std::string& campo);

// A number as the display shows it, thousands separators allowed where they belong ("1,234.50"),
// read with the process-wide settings. False for anything else.
bool LeeNumeroAgrupado(const std::string& texto, long double& valor);

// The stored value of a segmented code typed by the user, from the group lengths.
std::string CapturaSegmentada(const std::string& texto, const std::vector<int>& longitudes);
// The stored value cut into its groups, joined with the separator.
std::string MuestraSegmentada(const std::string& valor, const std::string& separador,
                              const std::vector<int>& longitudes);

} // namespace vrn
