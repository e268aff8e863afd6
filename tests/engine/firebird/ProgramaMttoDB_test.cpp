/*
 * Runs the maintenance frame against a configuration database on a real Firebird server and checks
 * which companies it hands on, what it prints and what it returns. The fixture saves a connection
 * in a scratch settings folder; Corre then writes a configuration file that names it, plugs in a
 * process that only records, and captures standard output. The tests compare the recorded names
 * and the captured text. PasswordActual lives outside the fixture, so it is set just for the
 * saving and cleared again.
 */
#include "ArchivoConfigMttoDB.h"
#include "ConexionesVrn.h"
#include "EnvGuard.h"
#include "FbFixtures.h"
#include "FbTestEnv.h"
#include "ProcesoMttoDBVrn.h"
#include "ProgramaMttoDB.h"
#include "ScratchDir.h"
#include "VrnCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vrn;

namespace {

class ProcesoPrueba : public TvrnProcesoMttoDB {
public:
    // This word ends up in the closing summary, as in "2 bases de datos se probaron
    // correctamente.", so the expected texts depend on it.
    ProcesoPrueba() { FDescProcMtto = "probaron"; }
    int ProcesaDB(TvrnParametrosCaptura& aConfiguracion, std::string&) override {
        // Names are kept in call order, so comparing the vector checks the order of the run as
        // well as its content.
        bases.push_back(aConfiguracion.GetParamValue("NOMBRE_BD"));
        return 1;
    }
    std::vector<std::string> bases;
};

// The frame against a real configuration database: the company list comes from EMPRESAS.
class ProgramaMttoEmpresas : public testing::Test {
protected:
    void SetUp() override {
        VRN_REQUIRE_FB_SERVER(server_);
        carpeta_ = std::make_unique<vrntest::FbDataFolder>(*server_, std::vector<std::string>{"ALFA", "BETA"});
        // Set before the connections object exists, so that what it saves goes to the scratch
        // folder.
        env_.Set("VRN_COMMON_APPDATA", ajustes_.path());
        TvrnConexiones conexiones;
        ASSERT_TRUE(conexiones.Add("Local", taLocal, "", prTCP, carpeta_->Folder() + "/"));
        conexiones.Save();
    }
    void TearDown() override {
        // Corre clears it too, but an exception during the save would skip that and leave the
        // password to the next test.
        PasswordActual.clear();
    }

    int Corre(const std::string& grupo, const std::vector<std::string>& empresas, std::string& salida) {
        TvrnArchivoConfigMttoDB cfg;
        cfg.SetTipoProceso("D");
        cfg.SetVersionArchivo("1.0");
        cfg.SetConexion("Local");
        cfg.SetTipoDB("EM");
        cfg.SetTipoGrupo(grupo);
        cfg.Empresas() = empresas;
        cfg.SetUserName(server_->user);
        cfg.SetReparar("N");
        cfg.SetVerificar("N");
        PasswordActual = server_->password;
        std::string msg;
        const std::string archivo = ajustes_.file("diagnostico.cfg");
        EXPECT_TRUE(cfg.GuardarAArchivo(archivo, msg)) << msg;
        // Cleared before the run, so the program cannot lean on a password left in memory.
        PasswordActual.clear();

        // A new recorder for each run: a test that calls Corre twice sees only the second run's
        // names.
        proceso_ = std::make_shared<ProcesoPrueba>();
        TvrnEntornoPrograma entorno;
        entorno.CreaProceso = [this] { return proceso_; };
        testing::internal::CaptureStdout();
        const int codigo = EjecutaProgramaMtto(pgDiagnosticar, {archivo}, entorno);
        salida = testing::internal::GetCapturedStdout();
        return codigo;
    }

    std::optional<vrntest::FbTestServer> server_;
    std::unique_ptr<vrntest::FbDataFolder> carpeta_;
    vrntest::ScratchDir ajustes_;
    vrntest::EnvGuard env_;
    std::shared_ptr<ProcesoPrueba> proceso_;
};

// Without a log folder the log is standard output: UTF-8 with LF line ends.
const std::string kResumen2 = " \n \n2 bases de datos se probaron correctamente.\n";

} // namespace

TEST_F(ProgramaMttoEmpresas, AllCompaniesRunInListOrderAndUnsafeNamesAreRefused) {
    // The refused row does not stop the others, and the result is still 1.
    carpeta_->AddCompanyRow("../ETC");
    std::string salida;
    EXPECT_EQ(Corre("T", {}, salida), 1);
    EXPECT_EQ(proceso_->bases, (std::vector<std::string>{"ALFA", "BETA"}));
    EXPECT_EQ(salida, "La empresa \"../ETC\" tiene un nombre corto que no puede usarse como nombre de archivo; no se "
                      "procesará.\n" + kResumen2);
}

TEST_F(ProgramaMttoEmpresas, SelectedCompaniesThatNoLongerExistAreIgnoredAndListed) {
    std::string salida;
    // The 1 is not a count of databases: the run over ALFA and BETA returns 1 as well.
    EXPECT_EQ(Corre("S", {"beta", "BORRADA", "OTRA"}, salida), 1);
    // Selected in another letter case, processed under the name the configuration database holds:
    // the database file on the server is named after it.
    EXPECT_EQ(proceso_->bases, std::vector<std::string>{"BETA"});
    EXPECT_EQ(salida, "El proceso ignoró las siguientes empresas debido a que ya no existen en\nla Administración "
                      "del Sistema.\n  BORRADA\n  OTRA\n\n \n1 bases de datos se probaron correctamente.\n");

    // None left: the ignored text and no run.
    EXPECT_EQ(Corre("S", {"BORRADA"}, salida), 0);
    EXPECT_TRUE(proceso_->bases.empty());
    EXPECT_EQ(salida, "El proceso ignoró las siguientes empresas debido a que ya no existen en\nla Administración "
                      "del Sistema.\n  BORRADA\n\n");
}

TEST_F(ProgramaMttoEmpresas, AllButTheSelectedOnes) {
    std::string salida;
    EXPECT_EQ(Corre("X", {"alfa"}, salida), 1);
    EXPECT_EQ(proceso_->bases, std::vector<std::string>{"BETA"});

    EXPECT_EQ(Corre("X", {"ALFA", "beta"}, salida), 0);
    EXPECT_TRUE(proceso_->bases.empty());
    EXPECT_EQ(salida, "No es posible iniciar el proceso.\nSe seleccionaron todas las empresas en la lista.\n");
}

TEST_F(ProgramaMttoEmpresas, AnEmptyCompanyListStopsAllAndAllBut) {
    carpeta_->Execute(carpeta_->ConfigFile(), {"DELETE FROM EMPRESAS"});
    for (const char* grupo : {"T", "X"}) {
        std::string salida;
        // The list names ALFA, yet with no rows in EMPRESAS both groups end with the same message.
        EXPECT_EQ(Corre(grupo, {"ALFA"}, salida), 0) << grupo;
        EXPECT_EQ(salida, "No fue posible iniciar el proceso.\nAún no se registran empresas en la Administración "
                          "del Sistema.\n");
    }
}
