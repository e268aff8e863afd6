// The calculator's keypad as a table: key sequences and the display, the pending operation and the
// first operand they leave; then the rounding of results to twelve digits and the display text.
#include "CalculadoraVrn.h"

#include "VrnError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vrn;

namespace {

// Keys as one character each: digits, '.', the four operators, '=', 'S' the sign, 'D' "Del",
// 'E' "CE", 'C' "C". Returns whether the last key accepted the result.
bool Pulsa(TvrnTecladoCalculadora& t, const std::string& teclas) {
    bool acepta = false;
    for (const char k : teclas) {
        acepta = false;
        switch (k) {
        case '.':
            t.Decimal();
            break;
        case '+':
        case '-':
        case '*':
        case '/':
            t.Operador(k);
            break;
        case '=':
            acepta = t.Igual();
            break;
        case 'S':
            t.Signo();
            break;
        case 'D':
            t.Borrar();
            break;
        case 'E':
            t.CE();
            break;
        case 'C':
            t.Clear();
            break;
        default:
            t.Digito(k);
        }
    }
    return acepta;
}

} // namespace

TEST(TecladoCalculadora, KeySequences) {
    struct Caso {
        const char* teclas;
        const char* display;
        TEnumOp operacion;
        double primerOperando;
    };
    const Caso casos[] = {
        {"", "0", opSinOperacion, 0},
        {"1/3=", "0.33333333333", opIgual, 1},
        {"0.1+0.2=", "0.3", opIgual, 0.1},
        {"1234567890123", "123,456,789,012", opSinOperacion, 0}, // the thirteenth digit is dropped
        {"12345678901.23", "12,345,678,901.2", opSinOperacion, 0},
        {"999999999999+1=", "Error", opError, 999999999999},
        {"0-999999999999-1=", "Error", opError, -999999999999},  // the limit holds below zero too
        {"999999999999+1=5+.S", "Error", opError, 999999999999}, // only C, CE and Del leave it
        {"999999999999+1=D", "0", opSinOperacion, 999999999999},
        {"999999999999+1=E7", "7", opSinOperacion, 999999999999},
        {"9+1=C", "0", opSinOperacion, 0},
        {"2+3+", "5", opSuma, 5},     // chained: the sum, with "+" still pending
        {"2+3*4=", "20", opIgual, 5}, // no precedence: operators apply in turn
        {"2+3-", "5", opResta, 5},
        {"8-", "8", opResta, 8},
        {"8-*", "8", opMult, 8},                             // a second operator only replaces the first
        {"999999999999*2+", "Error", opError, 999999999999}, // the error is not overwritten
        {"5+3S=", "2", opIgual, 5},                          // the sign belongs to the second number
        {"5+S", "-5", opSuma, -5},                           // before a second number it changes the first
        {"1234567.5", "1,234,567.5", opSinOperacion, 0},
        {"1234S", "-1,234", opSinOperacion, 0},
        {"123S", "-123", opSinOperacion, 0},
        {"1S/3=", "-0.33333333333", opIgual, -1}, // the sign takes no digit
        {"7=4", "4", opSinOperacion, 0},          // a digit after a result starts afresh
        {"7=.5", "0.5", opSinOperacion, 0},       // and so does a point
        {"2*3=+1=", "7", opIgual, 6},             // a result is the next first operand
        {"12D", "1", opSinOperacion, 0},
        {"1DD", "0", opSinOperacion, 0},
        {"5SD", "0", opSinOperacion, 0}, // "-5" loses the 5; a lone "-" is a zero
        {"0S5", "-5", opSinOperacion, 0},
        {"0.0.1", "0.01", opSinOperacion, 0}, // a second point is ignored
        {"00", "0", opSinOperacion, 0},
        {"12345678901.", "12,345,678,901.", opSinOperacion, 0},
        {"123456789012.", "123,456,789,012", opSinOperacion, 0}, // no point after twelve digits
        {"4+5E", "0", opSuma, 4},                                // CE keeps the pending operation
        {"1000*1000=", "1,000,000", opIgual, 1000},
        {"100*1000=", "100,000", opIgual, 100},
    };
    for (const Caso& c : casos) {
        TvrnTecladoCalculadora t;
        Pulsa(t, c.teclas);
        EXPECT_EQ(t.Display(), c.display) << c.teclas;
        EXPECT_EQ(t.Operacion(), c.operacion) << c.teclas;
        EXPECT_DOUBLE_EQ(t.NumOperacion(), c.primerOperando) << c.teclas;
    }
}

TEST(TecladoCalculadora, EqualsTwiceAcceptsTheResult) {
    TvrnTecladoCalculadora t;
    EXPECT_FALSE(Pulsa(t, "6*7="));
    EXPECT_TRUE(t.Igual());
    EXPECT_EQ(t.StrNum(), "42");
    // "=" with nothing typed does nothing, so it cannot accept a value never worked out.
    TvrnTecladoCalculadora inicio;
    EXPECT_FALSE(Pulsa(inicio, "=="));
    EXPECT_EQ(inicio.Operacion(), opSinOperacion);
}

TEST(TecladoCalculadora, DivisionByZeroLeavesEverythingAsItWas) {
    for (const std::string teclas : {"8/0", "0/0"}) {
        TvrnTecladoCalculadora t;
        Pulsa(t, teclas);
        EXPECT_THROW(t.Igual(), EVrnError) << teclas;
        EXPECT_THROW(t.Operador('+'), EVrnError) << teclas;
        EXPECT_EQ(t.Operacion(), opDiv) << teclas;
        EXPECT_EQ(t.Display(), "0") << teclas;
        EXPECT_TRUE(t.TieneNum()) << teclas;
        // The user can go on typing the divisor.
        Pulsa(t, "D4=");
        EXPECT_EQ(t.Display(), teclas == "8/0" ? "2" : "0") << teclas;
    }
}

TEST(TecladoCalculadora, InitialValueAndPendingOperation) {
    struct Caso {
        const char* numero;
        bool valido;
        const char* queda;
    };
    const Caso casos[] = {
        {"999999999999", true, "999999999999"},
        {"-999999999999", true, "-999999999999"},
        {"1000000000000", false, "1000000000000"},
        {"-1000000000000", false, "-1000000000000"},
        {"1234.56789012345", true, "1234.56789012"},
        {"0.1234567890125", true, "0.12345678901"}, // below one half of the last digit
        {"texto", true, "0"},
    };
    for (const Caso& c : casos) {
        TvrnTecladoCalculadora t;
        t.SetStrNum(c.numero);
        EXPECT_EQ(t.ValidaNumero(), c.valido) << c.numero;
        EXPECT_EQ(t.StrNum(), c.queda) << c.numero;
    }
    TvrnTecladoCalculadora t;
    t.SetStrNum("12.5");
    ASSERT_TRUE(t.ValidaNumero());
    t.IniciaOperacion('*');
    t.RefrescaDisplay();
    Pulsa(t, "2=");
    EXPECT_EQ(t.Display(), "25");
}

TEST(Calculadora, LimitsDigitsRoundingHalfToEvenOnTheText) {
    struct Caso {
        double valor;
        const char* texto;
    };
    const Caso casos[] = {
        {1.0 / 3.0, "0.33333333333"},
        {2.0 / 3.0, "0.66666666667"},
        {-2.0 / 3.0, "-0.66666666667"}, // the sign takes no digit
        {0.1 + 0.2, "0.3"},
        {0.123456789015, "0.12345678902"}, // a tie goes to the even digit
        {0.123456789025, "0.12345678902"},
        {12345678901.25, "12345678901.2"},
        {12345678901.35, "12345678901.4"},
        {99999999999.95, "100000000000"},
        {999999999999.0000001, "999999999999"}, // within the tolerance of the limit
        {-0.000000000001, "0"},
        {100000, "100000"},
        {0, "0"},
        {-0.0, "0"},
    };
    for (const Caso& c : casos) {
        std::string texto;
        EXPECT_TRUE(LimitaDigitosCalculadora(c.valor, 12, texto)) << c.texto;
        EXPECT_EQ(texto, c.texto);
    }
    std::string sinTocar = "x";
    EXPECT_FALSE(LimitaDigitosCalculadora(1e12, 12, sinTocar));
    EXPECT_FALSE(LimitaDigitosCalculadora(-1e12, 12, sinTocar));
    EXPECT_FALSE(LimitaDigitosCalculadora(std::nan(""), 12, sinTocar));
    EXPECT_EQ(sinTocar, "x");
}

TEST(Calculadora, TextsOfTheNumber) {
    EXPECT_EQ(TextoNumeroCalculadora(1e5), "100000");
    EXPECT_EQ(TextoNumeroCalculadora(0.00001), "0.00001");
    EXPECT_EQ(TextoNumeroCalculadora(-2.5), "-2.5");
    EXPECT_EQ(TextoNumeroCalculadora(-0.0), "0");
    struct Caso {
        const char* numero;
        const char* display;
    };
    const Caso casos[] = {
        {"", "0"},
        {"-", "0"},
        {"123", "123"},
        {"1234", "1,234"},
        {"-123", "-123"},
        {"-123456", "-123,456"},
        {"1234567.5", "1,234,567.5"},
        {"1234E5", "1,234E5"},
        {"0.12345", "0.12345"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TextoDisplayCalculadora(c.numero), c.display) << c.numero;
}

TEST(Calculadora, GetResultadoAppliesThePendingOperation) {
    struct Caso {
        TEnumOp op;
        double primero, segundo, resultado;
    };
    const Caso casos[] = {
        {opSuma, 7, 2, 9}, {opResta, 7, 2, 5}, {opMult, 7, 2, 14}, {opDiv, 7, 2, 3.5}, {opSinOperacion, 7, 2, 2},
    };
    for (const Caso& c : casos) {
        TvrnCalculadora calc;
        calc.SetOperacion(c.op);
        calc.SetNumOperacion(c.primero);
        EXPECT_DOUBLE_EQ(calc.GetResultado(c.segundo), c.resultado) << c.op;
        EXPECT_EQ(calc.Operacion(), c.op);
    }
    TvrnCalculadora calc;
    calc.SetOperacion(opMult);
    calc.SetNumOperacion(1e6);
    EXPECT_DOUBLE_EQ(calc.GetResultado(1e7), 1e13); // unrounded
    EXPECT_EQ(calc.Operacion(), opError);
}
