/*
 * Turns key presses into a number text, a display and limited-precision arithmetic. The keypad
 * edits FStrNum as text; Valor reads it as a double when an operand is needed, and GetResultado
 * combines it with the stored first operand and limits the digits. FTieneNum tells whether the
 * next digit extends a typed number or starts a new one. The operation doubles as the keypad's
 * state: opIgual marks a finished result, opError a keypad that ignores digits and operators until
 * it is cleared. Operations apply in the order typed, without precedence, so 2 + 3 * 4 = gives 20.
 */
#include "CalculadoraVrn.h"

#include "NumFuncs.h"
#include "VrnError.h"

#include <charconv>
#include <cmath>

namespace vrn {

namespace {

// The tolerance every comparison of amounts uses.
constexpr long double kTolerancia = 0.000001L;

// The text as a double; false when it is not a number from start to end.
bool LeeNumero(const std::string& texto, double& valor) {
    const char* fin = texto.data() + texto.size();
    // Fixed format takes no exponent: "1e5" stops at the e and fails the end test. "5." passes, so
    // a number whose point was just typed already has a value.
    const auto [ptr, ec] = std::from_chars(texto.data(), fin, valor, std::chars_format::fixed);
    return ec == std::errc() && ptr == fin;
}

// Adds one to the last digit of a digit string, carrying to the left.
void SumaUno(std::string& digitos) {
    // A text of nines only grows by one digit: "199" becomes "200", but "99" becomes "100". The
    // caller must therefore split off the decimals counting from the right.
    for (auto i = digitos.size(); i-- > 0;) {
        if (digitos[i] != '9') {
            ++digitos[i];
            return;
        }
        digitos[i] = '0';
    }
    digitos.insert(digitos.begin(), '1');
}

TEnumOp OperacionDe(char operador) {
    switch (operador) {
    case '+':
        return opSuma;
    case '-':
        return opResta;
    case '*':
        return opMult;
    case '/':
        return opDiv;
    default:
        return opSinOperacion;
    }
}

// opIgual and opError are left out, so a finished result or an error does not count as a first
// operand waiting for its second.
bool EsOperacionPendiente(TEnumOp op) { return op == opSuma || op == opResta || op == opMult || op == opDiv; }

} // namespace

std::string TextoNumeroCalculadora(double valor) {
    if (!std::isfinite(valor))
        return {};
    // Fixed notation of the largest double takes 309 digits.
    char buf[400];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    std::string texto(buf, ptr);
    return texto == "-0" ? "0" : texto;
}

bool LimitaDigitosCalculadora(double valor, int precision, std::string& texto) {
    if (!std::isfinite(valor) ||
        CompareNum(std::fabs(static_cast<long double>(valor)), MaxNumForDigits(precision, 0), kTolerancia) > 0)
        return false;
    // Rounding the decimal text, not the binary value, so that a tie such as 0.123456789015
    // goes to the even digit whatever the nearest double happens to be.
    const std::string corto = TextoNumeroCalculadora(valor);
    const bool negativo = corto[0] == '-';
    const std::string cuerpo = negativo ? corto.substr(1) : corto;
    const auto punto = cuerpo.find('.');
    const std::string entero = cuerpo.substr(0, punto);
    const std::string fraccion = punto == std::string::npos ? "" : cuerpo.substr(punto + 1);
    // The zero before the point uses up a digit: with precision 12, 0.6666666666666666 keeps 11
    // decimals and ends as 0.66666666667.
    const auto decimales = static_cast<std::size_t>(std::max(0, precision - static_cast<int>(entero.size())));

    std::string digitos = entero + fraccion.substr(0, std::min(decimales, fraccion.size()));
    if (fraccion.size() > decimales) {
        const std::string resto = fraccion.substr(decimales);
        const bool masDeMedio =
            resto[0] > '5' || (resto[0] == '5' && resto.find_first_not_of('0', 1) != std::string::npos);
        // An exact half moves up only from an odd digit: 0.123456789015 at 12 digits leaves "5"
        // after a 1 and becomes 0.12345678902.
        const bool medioImpar = resto[0] == '5' && !masDeMedio && (digitos.back() - '0') % 2 == 1;
        if (masDeMedio || medioImpar)
            SumaUno(digitos);
    }
    const std::size_t largoFraccion = std::min(decimales, fraccion.size());
    std::string parteEntera = digitos.substr(0, digitos.size() - largoFraccion);
    std::string parteFraccion = digitos.substr(digitos.size() - largoFraccion);
    while (!parteFraccion.empty() && parteFraccion.back() == '0')
        parteFraccion.pop_back();
    std::string resultado = parteFraccion.empty() ? parteEntera : parteEntera + "." + parteFraccion;
    // A value rounded away to nothing loses its sign: -0.000000000001 at 12 digits gives "0", not
    // "-0".
    if (negativo && resultado.find_first_not_of("0.") != std::string::npos)
        resultado.insert(0, "-");
    texto = resultado;
    return true;
}

std::string TextoDisplayCalculadora(const std::string& numero) {
    if (numero.empty() || numero == "-")
        return "0";
    const bool negativo = numero[0] == '-';
    std::string cuerpo = negativo ? numero.substr(1) : numero;
    auto finEntero = cuerpo.find_first_of(".Ee");
    if (finEntero == std::string::npos)
        finEntero = cuerpo.size();
    // Going from right to left keeps the positions still to be visited unmoved: 1234567.5 gets its
    // commas at 4 and then at 1, giving 1,234,567.5.
    for (auto i = finEntero; i > 3; i -= 3)
        cuerpo.insert(i - 3, ",");
    return negativo ? "-" + cuerpo : cuerpo;
}

double TvrnCalculadora::GetResultado(double aNumOperacion) {
    double r = aNumOperacion;
    switch (FOperacion) {
    case opSuma:
        r = aNumOperacion + FNumOperacion;
        break;
    case opResta:
        r = FNumOperacion - aNumOperacion;
        break;
    case opMult:
        r = aNumOperacion * FNumOperacion;
        break;
    case opDiv:
        if (aNumOperacion == 0)
            throw EVrnError("División entre cero.");
        r = FNumOperacion / aNumOperacion;
        break;
    default:
        break;
    }
    // The limit also drops binary noise: 0.1 + 0.2 computes as 0.30000000000000004 and comes back
    // as 0.3. With no operation pending, the number itself is limited the same way.
    std::string texto;
    if (!LimitaDigitosCalculadora(r, FPrecision, texto)) {
        FOperacion = opError;
        return r;
    }
    double redondeado = 0;
    LeeNumero(texto, redondeado);
    return redondeado;
}

TvrnTecladoCalculadora::TvrnTecladoCalculadora(int aPrecision) : FCalculadora(aPrecision), FPrecision(aPrecision) {}

int TvrnTecladoCalculadora::NumDigitos() const {
    int n = 0;
    for (const char c : FStrNum)
        if (c != '.' && c != '-')
            ++n;
    return n;
}

double TvrnTecladoCalculadora::Valor() const {
    double valor = 0;
    return LeeNumero(FStrNum, valor) ? valor : 0;
}

void TvrnTecladoCalculadora::RefrescaDisplay() {
    // The zero goes into FStrNum itself, not just the display, so the next digit replaces it
    // instead of following an empty text or a lone sign.
    if (FStrNum.empty() || FStrNum == "-")
        FStrNum = "0";
    FDisplay = TextoDisplayCalculadora(FStrNum);
}

void TvrnTecladoCalculadora::Digito(char digito) {
    if (Operacion() == opError)
        return;
    if (Operacion() == opIgual) {
        FCalculadora.SetOperacion(opSinOperacion);
        FTieneNum = false;
    }
    if (FTieneNum && FStrNum == "-0") {
        // A sign put on a typed zero stays on the number that replaces the zero.
        FStrNum = std::string("-") + digito;
    } else if (FTieneNum && FStrNum != "0") {
        if (NumDigitos() < FPrecision)
            FStrNum += digito;
    } else {
        // A lone zero is replaced rather than extended, so leading zeros cannot pile up: 0 and
        // then 7 gives "7".
        FStrNum = std::string(1, digito);
        FTieneNum = true;
    }
    RefrescaDisplay();
}

void TvrnTecladoCalculadora::Decimal() {
    if (Operacion() == opError)
        return;
    // A point after a result starts a new number, as a digit does.
    if (Operacion() == opIgual) {
        FCalculadora.SetOperacion(opSinOperacion);
        FTieneNum = false;
    }
    // With no number being typed, FStrNum still holds the earlier operand or result, so it is
    // discarded instead of receiving the point.
    if (!FTieneNum)
        FStrNum = "0.";
    else if (FStrNum.find('.') == std::string::npos && NumDigitos() < FPrecision)
        FStrNum += '.';
    FTieneNum = true;
    RefrescaDisplay();
}

void TvrnTecladoCalculadora::Resultado() {
    // A division by zero throws here, before the text, the display or the pending operation
    // changes.
    const double r = FCalculadora.GetResultado(Valor());
    if (Operacion() == opError) {
        FStrNum = "0";
        FDisplay = "Error";
    } else {
        FStrNum = TextoNumeroCalculadora(r);
        RefrescaDisplay();
        FCalculadora.SetOperacion(opIgual);
    }
    FTieneNum = false;
}

void TvrnTecladoCalculadora::Operador(char operador) {
    if (Operacion() == opError)
        return;
    // With a second number typed, the pending operation is worked out first and its result becomes
    // the new first operand. Without one, the new operator just replaces the old: 2 + * 4 = gives
    // 8.
    if (EsOperacionPendiente(Operacion()) && FTieneNum) {
        Resultado();
        // The error stays shown until C, CE or Del; the operator is not taken.
        if (Operacion() == opError)
            return;
    }
    FCalculadora.SetOperacion(OperacionDe(operador));
    FTieneNum = false;
    FCalculadora.SetNumOperacion(Valor());
}

bool TvrnTecladoCalculadora::Igual() {
    if (Operacion() == opError)
        return false;
    // The first press finishes the calculation and leaves opIgual; a second press finds it and
    // accepts the result.
    if (Operacion() == opIgual)
        return true;
    // An operator with no second number yet, as in 2 + =, leaves everything as it is.
    if (!FTieneNum)
        return false;
    if (EsOperacionPendiente(Operacion()))
        Resultado();
    else
        FCalculadora.SetOperacion(opIgual);
    FTieneNum = false;
    return false;
}

void TvrnTecladoCalculadora::Signo() {
    if (Operacion() == opError)
        return;
    if (FStrNum.find('-') != std::string::npos)
        FStrNum.erase(0, 1);
    else
        FStrNum.insert(0, "-");
    // The first operand is the number shown only until a second number is typed; after that the
    // sign belongs to the second number alone.
    if (EsOperacionPendiente(Operacion()) && !FTieneNum)
        FCalculadora.SetNumOperacion(Valor());
    RefrescaDisplay();
}

void TvrnTecladoCalculadora::Borrar() {
    if (Operacion() == opError) {
        FCalculadora.SetOperacion(opSinOperacion);
        FStrNum = "0";
    } else if (FTieneNum && !FStrNum.empty()) {
        // Only a number being typed is shortened, not a result. Deleting from "-5" leaves "-",
        // which RefrescaDisplay turns into "0", so the sign goes with the last digit.
        FStrNum.pop_back();
    }
    RefrescaDisplay();
}

// Outside an error, the pending operation and its first operand survive: 7 + 5 CE 3 = gives 10.
void TvrnTecladoCalculadora::CE() {
    if (Operacion() == opError)
        FCalculadora.SetOperacion(opSinOperacion);
    FStrNum = "0";
    FTieneNum = false;
    RefrescaDisplay();
}

void TvrnTecladoCalculadora::Clear() {
    FCalculadora.SetOperacion(opSinOperacion);
    FCalculadora.SetNumOperacion(0);
    FStrNum = "0";
    FTieneNum = false;
    RefrescaDisplay();
}

bool TvrnTecladoCalculadora::ValidaNumero() {
    std::string texto;
    // A text that is not a number reads as 0 and so becomes "0". The display keeps its old text
    // until RefrescaDisplay runs.
    if (!LimitaDigitosCalculadora(Valor(), FPrecision, texto))
        return false;
    FStrNum = texto;
    return true;
}

void TvrnTecladoCalculadora::IniciaOperacion(char operador) {
    const TEnumOp op = OperacionDe(operador);
    if (!EsOperacionPendiente(op))
        return;
    // FTieneNum is not touched: while it is false, the next digit starts the second operand
    // instead of extending the first.
    FCalculadora.SetOperacion(op);
    FCalculadora.SetNumOperacion(Valor());
}

} // namespace vrn
