#pragma once
// The four-function calculator without a window: the arithmetic with its 12-digit limit
// (TvrnCalculadora) and the keypad that builds the number as text (TvrnTecladoCalculadora). The
// calculator window only shows the keypad's state and hands it the keys.
#include <string>

namespace vrn {

enum TEnumOp { opSinOperacion, opIgual, opSuma, opResta, opMult, opDiv, opError };

class TvrnCalculadora {
public:
    explicit TvrnCalculadora(int aPrecision = 12) : FPrecision(aPrecision) {}

    // The pending operation applied to the first operand and `aNumOperacion`, limited to the
    // precision. A magnitude above the limit sets opError and comes back unrounded. A division
    // by zero raises EVrnError and changes nothing.
    double GetResultado(double aNumOperacion);

    TEnumOp Operacion() const { return FOperacion; }
    void SetOperacion(TEnumOp value) { FOperacion = value; }
    double NumOperacion() const { return FNumOperacion; }
    void SetNumOperacion(double value) { FNumOperacion = value; }
    int Precision() const { return FPrecision; }

private:
    TEnumOp FOperacion = opSinOperacion;
    double FNumOperacion = 0;
    int FPrecision = 12;
};

// The value in plain decimal notation with the fewest digits that read back as the same double
// ("100000", "0.3", never an exponent); "0" for zero of either sign. Empty for NaN or infinity.
std::string TextoNumeroCalculadora(double valor);

// The value limited to `precision` digits, counted over the integer part and the decimals but not
// the sign: the shortest text of the value, rounded half to even on its decimal digits. False,
// and `texto` untouched, when the magnitude lies above the largest integer of that many digits
// or the value is not finite.
bool LimitaDigitosCalculadora(double valor, int precision, std::string& texto);

// A number as the display shows it: "," before each group of three digits of the integer part,
// never right after a leading "-"; "0" for an empty text or a lone "-".
std::string TextoDisplayCalculadora(const std::string& numero);

// The keypad: the number being typed, the display and the pending operation.
class TvrnTecladoCalculadora {
public:
    explicit TvrnTecladoCalculadora(int aPrecision = 12);

    // The keys. Operators are '+', '-', '*' and '/'. Igual returns true when it accepts the
    // result shown (the window then closes). Operador and Igual raise EVrnError for a division
    // by zero, leaving everything as it was.
    void Digito(char digito);
    void Decimal();
    void Operador(char operador);
    bool Igual();
    void Signo();
    void Borrar(); // "Del"
    void CE();
    void Clear(); // "C"

    // The number as text; digits counted without "." and "-".
    const std::string& StrNum() const { return FStrNum; }
    void SetStrNum(const std::string& value) { FStrNum = value; }
    int NumDigitos() const;
    bool TieneNum() const { return FTieneNum; }
    const std::string& Display() const { return FDisplay; }
    TEnumOp Operacion() const { return FCalculadora.Operacion(); }
    double NumOperacion() const { return FCalculadora.NumOperacion(); }
    // The number as a value (0 for a text that is not one).
    double Valor() const;

    // Takes the number as the starting value: false when it is above the limit; otherwise it is
    // rounded to the precision and kept in its shortest form.
    bool ValidaNumero();
    // The operation ('*', '+', '-', '/') pending with the number as its first operand; any other
    // character leaves no operation pending.
    void IniciaOperacion(char operador);
    void RefrescaDisplay();

private:
    void Resultado();

    TvrnCalculadora FCalculadora;
    std::string FStrNum = "0";
    std::string FDisplay = "0";
    bool FTieneNum = false;
    int FPrecision;
};

} // namespace vrn
