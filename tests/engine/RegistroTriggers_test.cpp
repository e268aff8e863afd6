// The record of the commit triggers a run switched off: its file beside the database, its text,
// and its lock, which says whether the run that wrote it is still alive.
#include "RegistroTriggersVrn.h"

#include "ScratchDir.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vrn;
using vrntest::ReadAll;
using vrntest::ScratchDir;
using vrntest::WriteAll;

namespace {

using Nombres = std::vector<std::string>;

bool Existe(const std::string& ruta) { return std::filesystem::exists(ruta); }

} // namespace

TEST(RegistroTriggers, LivesBesideTheDatabaseUnderItsName) {
    EXPECT_EQ(TvrnRegistroTriggers::RutaPara("/datos/ACME.fdb"), "/datos/ACME.triggers.lock");
    EXPECT_EQ(TvrnRegistroTriggers::RutaPara("/datos/System/Config.fdb"), "/datos/System/Config.triggers.lock");
    EXPECT_EQ(TvrnRegistroTriggers::RutaPara("/datos.v2/ACME"), "/datos.v2/ACME.triggers.lock");
}

// Any name a trigger can have comes back whole; only what precedes "FIN" counts, and a line that
// was never ended is no name.
TEST(RegistroTriggers, TheTextKeepsEveryNameWholeAndEndsAtFin) {
    const Nombres nombres = {"TRG_BITACORA_COMMIT", "trg commit 'b'", "100%", "dos\nlineas\r", "FIN", "Ñandú"};
    const std::string texto = TvrnRegistroTriggers::Contenido(nombres);
    EXPECT_EQ(texto.substr(0, 28), "TRIGGER=TRG_BITACORA_COMMIT\n");
    EXPECT_NE(texto.find("TRIGGER=100%25\nTRIGGER=dos%0Alineas%0D\nTRIGGER=FIN\n"), std::string::npos) << texto;
    EXPECT_EQ(texto.substr(texto.size() - 4), "FIN\n");
    EXPECT_EQ(TvrnRegistroTriggers::LeeContenido(texto), nombres);

    struct Caso {
        std::string texto;
        Nombres nombres;
    } casos[] = {
        {"TRIGGER=A\nFIN\nTRIGGER=B\nFIN\n", {"A"}}, // shortened in place, the old tail after it
        {"TRIGGER=A\nTRIGGER=B", {"A"}},             // the last line was never ended
        {"", {}},
        {"TRIGGER=A\nTRIGGER=A\nOTRA=B\nTRIGGER=\nFIN\n", {"A"}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TvrnRegistroTriggers::LeeContenido(c.texto), c.nombres) << c.texto;
}

// Written before the caller goes on, taken whole by the next holder; held, it is refused to
// anybody else, in this process or another; left without names, it is gone.
TEST(RegistroTriggers, OneHolderAtATimeAndGoneOnceItNamesNothing) {
    ScratchDir dir;
    const std::string ruta = dir.file("ACME.triggers.lock");
    std::unique_ptr<TvrnRegistroTriggers> r;
    EXPECT_EQ(TvrnRegistroTriggers::Toma(ruta, false, r), TvrnRegistroTriggers::rtNoExiste);
    EXPECT_FALSE(r);
    EXPECT_FALSE(Existe(ruta));

    ASSERT_EQ(TvrnRegistroTriggers::Toma(ruta, true, r), TvrnRegistroTriggers::rtTomado);
    r->Agrega({"TRG_A", "TRG_B"});
    EXPECT_EQ(ReadAll(ruta), "TRIGGER=TRG_A\nTRIGGER=TRG_B\nFIN\n");

    std::unique_ptr<TvrnRegistroTriggers> otro;
    EXPECT_EQ(TvrnRegistroTriggers::Toma(ruta, false, otro), TvrnRegistroTriggers::rtEnUso);
    EXPECT_EQ(TvrnRegistroTriggers::Toma(ruta, true, otro), TvrnRegistroTriggers::rtEnUso);
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        std::unique_ptr<TvrnRegistroTriggers> deOtroProceso;
        ::_exit(TvrnRegistroTriggers::Toma(ruta, false, deOtroProceso) == TvrnRegistroTriggers::rtEnUso ? 0 : 1);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "another process finds it held";

    // Let go with names in it (the holder ended): the next one takes them.
    r.reset();
    ASSERT_EQ(TvrnRegistroTriggers::Toma(ruta, false, otro), TvrnRegistroTriggers::rtTomado);
    EXPECT_EQ(otro->Triggers(), (Nombres{"TRG_A", "TRG_B"}));
    otro->Agrega({"TRG_B", "TRG_C"});
    otro->Quita({"TRG_A"});
    EXPECT_EQ(ReadAll(ruta), "TRIGGER=TRG_B\nTRIGGER=TRG_C\nFIN\n");
    otro->Quita({"TRG_B", "TRG_C"});
    EXPECT_TRUE(otro->Vacio());
    EXPECT_FALSE(Existe(ruta)) << "removed while still held";
    otro.reset();
    EXPECT_EQ(TvrnRegistroTriggers::Toma(ruta, false, otro), TvrnRegistroTriggers::rtNoExiste);

    // A record found empty, or created for names that never made it, is not left behind.
    WriteAll(ruta, "");
    ASSERT_EQ(TvrnRegistroTriggers::Toma(ruta, false, otro), TvrnRegistroTriggers::rtTomado);
    otro.reset();
    EXPECT_FALSE(Existe(ruta));
    ASSERT_EQ(TvrnRegistroTriggers::Toma(ruta, true, otro), TvrnRegistroTriggers::rtTomado);
    otro.reset();
    EXPECT_FALSE(Existe(ruta));
}

TEST(RegistroTriggers, AFolderThatCannotHoldItIsAnError) {
    ScratchDir dir;
    std::unique_ptr<TvrnRegistroTriggers> r;
    EXPECT_THROW(TvrnRegistroTriggers::Toma(dir.file("no/existe.triggers.lock"), true, r), EVrnError);
    EXPECT_EQ(TvrnRegistroTriggers::Toma(dir.file("no/existe.triggers.lock"), false, r),
              TvrnRegistroTriggers::rtNoExiste);
    std::filesystem::create_directory(dir.file("carpeta.triggers.lock"));
    EXPECT_THROW(TvrnRegistroTriggers::Toma(dir.file("carpeta.triggers.lock"), false, r), EVrnError);
}
