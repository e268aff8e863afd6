// The converter engine's side of bench/conversion_bench.py:
//
//   conversion_bench_step carga <catalogue> <version> <script file>
//       stores the file's text as the only step of the company conversion to <version>;
//   conversion_bench_step convierte <data base path> <target>
//       connects as dbconvert does and brings the target to the catalogue's latest version.
//
// Paths are the server's ("localhost:/folder/..."); the data base path ends with the separator.
// The credentials come from ISC_USER and ISC_PASSWORD, never from the command line. Exit 0 on
// success; the reason on standard error otherwise.
#include "ConvertirDBVrn.h"
#include "DAIBCDatabase.h"
#include "DAIBCQuery.h"

#include <cstdlib>
#include <functional>
#include <vector>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string Variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    return valor ? valor : "";
}

using Convertidor = vrn::TvrnConvertirDB;

int Carga(const std::string& catalogo, int version, const std::string& archivo) {
    std::ifstream in(archivo, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << archivo << "\n";
        return 1;
    }
    const std::string script{std::istreambuf_iterator<char>(in), {}};
    vrn::TvrnDADatabase db;
    vrn::TvrnDATransaction tr;
    tr.SetDefaultDatabase(&db);
    db.SetDefaultTransaction(&tr);
    db.SetDBName(catalogo);
    db.DBParams() = {"user_name=" + Variable("ISC_USER"), "password=" + Variable("ISC_PASSWORD")};
    db.Options().SetCharset("ISO8859_1");
    db.Connect();
    tr.StartTransaction();
    auto ejecuta = [&](const std::vector<std::string>& sql, const std::function<void(vrn::TvrnDAQuery&)>& params) {
        vrn::TvrnDAQuery q;
        q.SetDatabase(&db);
        q.SetSQL(sql);
        params(q);
        q.ExecQuery();
    };
    ejecuta({"INSERT INTO SCRIPTS (SCRIPT_ID, NOMBRE, SCRIPT) VALUES (1, NULL, :SCRIPT)"},
            [&](vrn::TvrnDAQuery& q) { q.ParamByName("SCRIPT")->SetAsString(script); });
    ejecuta({"INSERT INTO CONVER_BASE_DATOS (CONVER_DB_ID, BASE_DATOS_ID, VERSION_DB)",
             "SELECT 1, BASE_DATOS_ID, :VERSION_DB FROM BASES_DATOS WHERE CLAVE = 'EM'"},
            [&](vrn::TvrnDAQuery& q) { q.ParamByName("VERSION_DB")->SetAsInteger(version); });
    ejecuta({"INSERT INTO CONVER_BASE_DATOS_PASOS (CONVER_DB_ID, NUM_PASO, SCRIPT_ID) VALUES (1, 1, 1)"},
            [](vrn::TvrnDAQuery&) {});
    tr.Commit();
    db.Disconnect();
    return 0;
}

int Convierte(const std::string& basePath, const std::string& target) {
    Convertidor c;
    c.SetBasePath(basePath);
    c.SetTargetDatabaseName(target);
    c.SetUserName(Variable("ISC_USER"));
    c.SetUserPsw(Variable("ISC_PASSWORD"));
    c.SetTipoBaseDatos("EM");
    std::string msg;
    bool correcto = c.SetConnected(true, msg) && c.UpgradeTargetDatabase(msg);
    std::string nada;
    c.SetConnected(false, nada);
    if (!correcto)
        std::cerr << msg << "\n";
    return correcto ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string modo = argc > 1 ? argv[1] : "";
    try {
        if (modo == "carga" && argc == 5)
            return Carga(argv[2], std::stoi(argv[3]), argv[4]);
        if (modo == "convierte" && argc == 4)
            return Convierte(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: conversion_bench_step carga <catalogue> <version> <script file>\n"
                 "       conversion_bench_step convierte <data base path> <target>\n";
    return 2;
}
