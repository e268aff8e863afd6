// The main of the desktop tests: one QApplication on the offscreen platform for the whole program,
// then the tests. VRN_TEST_DPI (96 unless set) is the logical DPI of the simulated screen, with Qt's
// own high-DPI scaling off, so that pixels follow the design's arithmetic.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no screen (and CTest lists them in every build, sanitised ones too).
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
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
    const int r = RUN_ALL_TESTS();
    QFile::remove(config);
    return r;
}
