// The main of the desktop tests: one QApplication on the offscreen platform for the whole program,
// then the tests. VRN_TEST_DPI (96 unless set) is the logical DPI of the simulated screen, with Qt's
// own high-DPI scaling off, so that pixels follow the design's arithmetic. A screen that did not
// take that DPI fails the run: the tests would pass at another one without testing what was asked.
#include "CorridaPruebas.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const bool ayuda = vrntest::PideAyuda(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no screen (and CTest lists them in every build, sanitised ones too).
    if (ayuda || ::testing::GTEST_FLAG(list_tests))
        return vrntest::CorreLasPruebas(ayuda);
    const char* dpiEntorno = std::getenv("VRN_TEST_DPI");
    const int dpi = dpiEntorno && *dpiEntorno ? std::atoi(dpiEntorno) : 96;
    const QString config = QDir::temp().filePath(QString("vrn-offscreen-%1-%2.json").arg(dpi).arg(::getpid()));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 2;
        f.write(QString("{\"screens\":[{\"name\":\"prueba\",\"x\":0,\"y\":0,\"width\":1920,\"height\":1080,"
                        "\"logicalDpi\":%1,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                    .arg(dpi)
                    .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    const int visto = static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    if (visto != dpi) {
        std::fprintf(stderr, "the simulated screen shows %d dpi, not the %d asked for\n", visto, dpi);
        QFile::remove(config);
        return 1;
    }
    const int r = vrntest::CorreLasPruebas(false);
    QFile::remove(config);
    return r;
}
