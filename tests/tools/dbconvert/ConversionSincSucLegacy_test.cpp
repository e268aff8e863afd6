// The pure parts of the traditional synchroniser's guard: the date header of the platform's
// requests and the reading of the platform's settings.
#include "ConversionSincSucLegacyVrn.h"

#include "DateTimeVrn.h"
#include "EnvGuard.h"
#include "ScratchDir.h"
#include "XmlRegistryVrn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vrn;

namespace {

// Checks two pieces that need no server through tables of cases. The first test compares a date
// and an offset, given as a fraction of a day, with the exact header text. The second writes the
// settings through the registry class into a scratch folder and reads them back with
// LeePlataformaSincronizacion. The environment variable has to point at that folder before any
// settings are read or written.
TEST(FechaEncabezadoPlataforma, LocalDayMonthAndTimeWithTheGMTLabel) {
    struct Caso {
        TDateTime fecha;
        double desfase;
        const char* esperado;
    };
    const std::vector<Caso> casos = {
        {EncodeDateTime(2026, 3, 5, 9, 7, 3, 0), 0, "Thu, 05 Mar 2026 09:07:03 GMT"},
        {EncodeDateTime(2023, 1, 1, 0, 0, 0, 999), 0, "Sun, 01 Jan 2023 00:00:00 GMT"},
        {EncodeDateTime(2022, 12, 31, 23, 59, 59, 0), 0, "Sat, 31 Dec 2022 23:59:59 GMT"},
        {EncodeDateTime(2026, 3, 5, 9, 7, 3, 0), 5.5 / 24, "Thu, 05 Mar 2026 09:07:03 +0530"},
        {EncodeDateTime(2026, 3, 5, 9, 7, 3, 0), -6.0 / 24, "Thu, 05 Mar 2026 09:07:03 -0600"},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(FechaEncabezadoPlataforma(caso.fecha, caso.desfase), caso.esperado);
}

TEST(PlataformaSincronizacion, OnlyAnHttpsAddressNamesThePlatform) {
    vrntest::ScratchDir dir;
    vrntest::EnvGuard env("VRN_COMMON_APPDATA", dir.path().c_str());
    // Asked before the loop, because its first write leaves settings in the folder for the rest of
    // the test.
    EXPECT_TRUE(LeePlataformaSincronizacion().UrlApi.empty()) << "no settings file";

    struct Caso {
        const char* url;
        const char* esperada;
    };
    // An accepted address loses its outer blanks and closing slash but keeps its letter case.
    // Another scheme, a missing host, a query or a fragment gives an empty text.
    const std::vector<Caso> casos = {
        {"https://plataforma.example:8443/base/", "https://plataforma.example:8443/base"},
        {"  HTTPS://plataforma.example  ", "HTTPS://plataforma.example"},
        {"http://plataforma.example", ""},
        {"plataforma.example", ""},
        {"ftp://plataforma.example", ""},
        {"https://", ""},
        {"https:///", ""},
        {"https://plataforma.example/api?clave=1", ""},
        {"https://plataforma.example/#x", ""},
        {"", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.url);
        {
            // The writer lives in its own block, so it is gone before the settings are read.
            TxmlRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            reg.OpenKey(kClavePlataformaSincronizacion, true);
            reg.WriteString(kValorUrlApiPlataforma, caso.url);
            reg.WriteString(kValorCertificadoCAPlataforma, " /etc/plataforma/ca.pem ");
            reg.CloseKey();
        }
        const TvrnPlataformaSincronizacion plataforma = LeePlataformaSincronizacion();
        EXPECT_EQ(plataforma.UrlApi, caso.esperada);
        // The certificate path is trimmed and returned even in the cases where the address is
        // rejected.
        EXPECT_EQ(plataforma.ArchivoCertificadoCA, "/etc/plataforma/ca.pem");
    }
}

} // namespace
