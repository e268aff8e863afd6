// The runner of the conversion scripts' programs against small programs of the test build, in a
// folder of their own (VRN_PROGRAMAS_PRUEBA_DBCONVERT): sale_con ends with the code it is given,
// se_mata ends itself with the signal it is given, anota writes down how it was started.
#include "EjecutaProgramaVrn.h"
#include "ProcesoExternoVrn.h"

#include "EnvGuard.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

const std::string kCarpeta = VRN_PROGRAMAS_PRUEBA_DBCONVERT;

// The lines anota wrote, "name=value" each.
std::vector<std::string> Anotacion(const std::string& archivo) {
    std::vector<std::string> lineas;
    std::istringstream in(ReadAll(archivo));
    for (std::string linea; std::getline(in, linea);)
        lineas.push_back(linea);
    return lineas;
}

} // namespace

TEST(EjecutaProgramaEspera, TheResultSaysHowItEndedOrThatItDidNotStart) {
    namespace fs = std::filesystem;
    ScratchDir otra;
    // The same program in another folder; a copy whose name holds ".."; files that cannot run.
    fs::copy_file(kCarpeta + "/sale_con", otra.file("sale_con"));
    fs::copy_file(kCarpeta + "/sale_con", otra.file("sale..con"));
    fs::copy_file(kCarpeta + "/sale_con", otra.file("sin_permiso"));
    fs::permissions(otra.file("sin_permiso"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(otra.file("carpeta"));

    struct Caso {
        const char* nombre;
        std::string programa;
        std::vector<std::string> argumentos;
        std::string carpeta;
        int resultado;
    };
    const std::vector<Caso> casos = {
        {"sale con 0", "sale_con", {"0"}, kCarpeta, 0},
        {"sale con 3", "sale_con", {"3"}, kCarpeta, 3},
        {"sale con 255", "sale_con", {"255"}, kCarpeta, 255},
        {"muere por SIGKILL", "se_mata", {"9"}, kCarpeta, 137},
        {"muere por SIGTERM", "se_mata", {"15"}, kCarpeta, 143},
        {"el mismo programa en otra carpeta", "sale_con", {"4"}, otra.path(), 4},
        {"una carpeta relativa", "sale_con", {"5"}, fs::relative(kCarpeta).string(), 5},
        {"no existe", "no_existe", {}, kCarpeta, kProgramaNoIniciado},
        {"un programa del sistema, fuera de la carpeta", "true", {}, otra.path(), kProgramaNoIniciado},
        {"ruta absoluta", kCarpeta + "/sale_con", {"0"}, otra.path(), kProgramaNoIniciado},
        {"ruta relativa", "./sale_con", {"0"}, kCarpeta, kProgramaNoIniciado},
        {"sube de carpeta",
         "../" + fs::path(kCarpeta).filename().string() + "/sale_con",
         {"0"},
         kCarpeta,
         kProgramaNoIniciado},
        {"un nombre con ..", "sale..con", {"0"}, otra.path(), kProgramaNoIniciado},
        {"..", "..", {}, kCarpeta, kProgramaNoIniciado},
        {"sin permiso de ejecución", "sin_permiso", {"0"}, otra.path(), kProgramaNoIniciado},
        {"una carpeta no es un programa", "carpeta", {}, otra.path(), kProgramaNoIniciado},
        {"sin nombre", "", {}, kCarpeta, kProgramaNoIniciado},
        {"sin carpeta", "sale_con", {"0"}, "", kProgramaNoIniciado},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(EjecutaProgramaEspera(c.programa, c.argumentos, c.carpeta, {}, true), c.resultado);
    }
}

// The way a script's "@EXE" line reaches the program: its words as arguments, blanks and all; the
// credentials only in the environment; the program folder as working folder; nothing to read and
// no descriptor of this process.
TEST(EjecutaProgramaEspera, WhatTheProgramReceives) {
    ScratchDir d;
    const std::string anotacion = d.file("anotacion");
    vrntest::EnvGuard env;
    env.Set("ISC_USER", nullptr);
    env.Set("ISC_PASSWORD", "la heredada"); // the addition replaces it

    // This process's standard input is a file for the call, so that /dev/null in the child is the
    // runner's doing; and it holds a descriptor that is not close-on-exec.
    WriteAll(d.file("entrada"), "no se lee\n");
    const int entradaPropia = ::dup(0);
    const int archivo = ::open(d.file("entrada").c_str(), O_RDONLY);
    ASSERT_GE(entradaPropia, 0);
    ASSERT_GE(archivo, 0);
    ASSERT_EQ(::dup2(archivo, 0), 0);

    std::vector<std::string> palabras = SeparaLineaComandos("anota -a \"x y\" z \"dos  blancos\" \"\" '$HOME;id'");
    const std::string programa = palabras.front();
    palabras.erase(palabras.begin());
    palabras.push_back("servidor:/datos/EMPRESA.fdb");
    const int codigo = EjecutaProgramaEspera(
        programa, palabras, kCarpeta,
        {"VRN_PRUEBA_ANOTA=" + anotacion, "ISC_USER=SYSDBA", "ISC_PASSWORD=clave \"secreta\" 1"}, true);

    ::dup2(entradaPropia, 0);
    ::close(entradaPropia);
    ::close(archivo);

    ASSERT_EQ(codigo, 0);
    const std::vector<std::string> esperadas = {
        "arg=-a",
        "arg=x y",
        "arg=z",
        "arg=dos  blancos",
        "arg=",
        "arg='$HOME;id'",
        "arg=servidor:/datos/EMPRESA.fdb",
        "cwd=" + std::filesystem::canonical(kCarpeta).string(),
        "ISC_USER=SYSDBA",
        "ISC_PASSWORD=clave \"secreta\" 1",
        "entrada_nula=1",
        "descriptores=0",
    };
    EXPECT_EQ(Anotacion(anotacion), esperadas);
}

// Not waited for: the still-active value as soon as it started; the program runs on by itself.
TEST(EjecutaProgramaEspera, WithoutWaitingItGivesTheRunningValue) {
    ScratchDir d;
    const std::string anotacion = d.file("anotacion");
    EXPECT_EQ(EjecutaProgramaEspera("anota", {"sin esperar"}, kCarpeta, {"VRN_PRUEBA_ANOTA=" + anotacion}, false),
              kProgramaActivo);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(anotacion) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(anotacion));
    EXPECT_EQ(Anotacion(anotacion).front(), "arg=sin esperar");

    EXPECT_EQ(EjecutaProgramaEspera("no_existe", {}, kCarpeta, {}, false), kProgramaNoIniciado);
}
