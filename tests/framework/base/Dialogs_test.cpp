/*
 * Checks the dialog functions through a recording service that keeps their requests and returns a
 * preset answer, the console service through captured standard error, and the button lookups
 * directly. The dialog service and the application title outlive a single call, so a small struct
 * installs both for a test and clears them when it goes out of scope.
 */
#include "DialogosGrabados.h"
#include "DialogsSp.h"

#include <gtest/gtest.h>

using namespace vrn;

namespace {

// The recorder with the last request at hand.
struct Grabador : vrntest::DialogosGrabados {
    const TSolicitudDialogo& Ultima() const { return solicitudes.back(); }
};

struct ServicioDePrueba {
    std::shared_ptr<Grabador> g = std::make_shared<Grabador>();
    ServicioDePrueba() {
        SetServicioDialogos(g);
        SetTituloAplicacion("dbprueba");
    }
    ~ServicioDePrueba() {
        SetServicioDialogos(nullptr);
        SetTituloAplicacion("");
    }
};

} // namespace

TEST(Dialogs, ShortFunctionsAskForTheirButtonsAndCaption) {
    ServicioDePrueba s;
    MensajeErrorDlg(nullptr, "falló");
    EXPECT_EQ(s.g->Ultima().Caption, "dbprueba");
    EXPECT_EQ(s.g->Ultima().Tipo, mtError);
    EXPECT_EQ(s.g->Ultima().Botones, Botones(bdOK));

    s.g->respuesta = mrNo;
    EXPECT_EQ(ConfirmacionDlg(nullptr, "¿Seguir?", true), mrNo);
    EXPECT_EQ(s.g->Ultima().Botones, bdYes | bdNo);
    // The flag true makes No the default button; false, below, makes it Yes.
    EXPECT_EQ(s.g->Ultima().BotonPorOmision, bdNo);
    EXPECT_EQ(s.g->Ultima().BotonCancelar, bdNo);
    ConfirmacionDlg(nullptr, "¿Seguir?", false);
    EXPECT_EQ(s.g->Ultima().BotonPorOmision, bdYes);

    s.g->respuesta = mrRetry;
    EXPECT_EQ(MensajeReintentarDlg(nullptr, "otra vez"), mrRetry);
    EXPECT_EQ(s.g->Ultima().Botones, bdOK | bdRetry);

    SetTituloAplicacion("");
    // With neither a caption nor an application title, the kind of dialog supplies the caption.
    MensajeDlg(nullptr, "x", mtInformation, "", Botones(bdOK), bdOK, bdOK, 0);
    EXPECT_EQ(s.g->Ultima().Caption, "Información");
}

TEST(Dialogs, ConsoleServiceAnswersWithTheEscapeButtonAtOnce) {
    TvrnServicioDialogosConsola consola;
    TSolicitudDialogo s;
    s.Caption = "Advertencia";
    s.Mensaje = "línea 1\rlínea 2";
    s.Botones = bdYes | bdNo;
    s.BotonCancelar = bdNo;
    testing::internal::CaptureStderr();
    EXPECT_EQ(consola.Muestra(s), mrNo);
    // The bare CR inside the message comes out as LF, and one more LF ends it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Advertencia: línea 1\nlínea 2\n");
    // bdOK is not among Botones, still Yes and No, yet its result is what comes back.
    s.BotonCancelar = bdOK;
    testing::internal::CaptureStderr();
    EXPECT_EQ(consola.Muestra(s), mrOk);
    // Ends the capture, which would otherwise keep hold of standard error.
    testing::internal::GetCapturedStderr();
}

TEST(Dialogs, ButtonTable) {
    EXPECT_STREQ(CaptionBoton(bdYes), "&Sí");
    EXPECT_STREQ(NombreBoton(bdNoToAll), "NoToAll");
    EXPECT_EQ(ResultadoBoton(bdYesToAll), 14);
    EXPECT_EQ(ResultadoBoton(bdDetails), 0);
    EXPECT_EQ(ResultadoBoton(bdCancel), 2);
}
