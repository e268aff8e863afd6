// The text file's side of bench/libro_bench.py:
//
//   libro_bench_step escribe <file.xlsx|file.xls> <rows>
//       exports a title row and <rows> data rows (record keys, a text, an integer, an amount, a
//       date, a time and a memo in each) through the text file's workbook mode;
//   libro_bench_step lee <file.xlsx|file.xls>
//       reads the workbook back record by record and prints how many records and fields it gave.
//
// Exit 0 on success; the reason on standard error otherwise.
#include "CustomTextFileVrn.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

int Escribe(const std::string& archivo, long renglones) {
    vrn::TvrnCustomTextFile f;
    f.CreaArch(archivo);
    f.SetTieneClavesRegistro(true);
    f.SetNumRenFijos(1);
    f.SetNumColMaxTitulos(8);
    f.SetValoresCampos({"1", "Cliente", "Cantidad", "Importe", "Fecha", "Hora", "Notas", "Saldo"});
    f.SetTiposDatos({"I", "S", "S", "S", "S", "S", "S", "S"});
    f.WriteLine("");
    f.SetEscribeTitulos(false);
    f.SetTiposDatos({"I", "S", "I", "D", "F", "T", "M", "C"});
    char fecha[16], hora[16], importe[32], saldo[32];
    for (long i = 0; i < renglones; ++i) {
        std::snprintf(fecha, sizeof fecha, "%02ld/%02ld/20%02ld", i % 28 + 1, i % 12 + 1, i % 30);
        std::snprintf(hora, sizeof hora, "%02ld:%02ld:%02ld", i % 24, i % 60, (i * 7) % 60);
        std::snprintf(importe, sizeof importe, "%ld.%02ld", i * 13 % 100000, i % 100);
        std::snprintf(saldo, sizeof saldo, "-%ld.%02ld", i * 7 % 1000000, i % 100);
        f.SetValoresCampos({"1", "Cliente número " + std::to_string(i % 5000), std::to_string(i % 997 - 400), importe,
                            fecha, hora, "Nota del renglón " + std::to_string(i), saldo});
        f.WriteLine("");
    }
    f.Close();
    return 0;
}

int Lee(const std::string& archivo) {
    vrn::TvrnCustomTextFile f;
    f.Open(archivo);
    f.PosicionarseEnInicioDeDatos();
    f.SetCamposClaveRegistro({"1=7"});
    long registros = 0, campos = 0;
    while (f.GetRegistro()) {
        ++registros;
        campos += static_cast<long>(f.Tokens().size());
    }
    f.Close();
    std::cout << registros << " " << campos << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string accion = argc > 1 ? argv[1] : "";
        if (accion == "escribe" && argc == 4)
            return Escribe(argv[2], std::stol(argv[3]));
        if (accion == "lee" && argc == 3)
            return Lee(argv[2]);
        std::cerr << "uso: libro_bench_step escribe <archivo> <renglones> | lee <archivo>\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
