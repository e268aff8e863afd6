// The desktop library's opener, installed when the application object started (the test never
// installs it itself): a workbook the text file saves reaches the desktop's handler of local
// files as that file's URL, a relative name made absolute. The test's handler takes the place of
// the desktop's, so nothing is started.
#include "AlSalirVrn.h"
#include "CustomTextFileVrn.h"

#include "ScratchDir.h"

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace vrn;

namespace {

class ReceptorUrls : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> urls;

public slots:
    void abre(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

} // namespace

TEST(ProgramaAsociadoQt, ASavedWorkbookGoesToTheDesktopFromTheStart) {
    ReceptorUrls receptor;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &receptor, "abre");
    const vrn::TvrnAlSalir quita([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    vrntest::ScratchDir dir;
    const std::filesystem::path antes = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const vrn::TvrnAlSalir vuelve([carpeta = antes] { std::filesystem::current_path(carpeta); });

    for (const std::string& nombre : {dir.file("año.xlsx"), std::string("relativo.xls")}) {
        TvrnCustomTextFile f;
        f.CreaArch(nombre);
        f.SetValoresCampos({"fila"});
        f.SetTiposDatos({"S"});
        f.WriteLine("");
        f.Close();
    }
    EXPECT_EQ(receptor.urls,
              (std::vector<std::string>{"file://" + dir.file("año.xlsx"), "file://" + dir.file("relativo.xls")}));
}

#include "ProgramaAsociadoQt_test.moc"
