#include "ProgramaAsociadoQt.h"

#include "ProgramaAsociadoVrn.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <string>

namespace vrn {

namespace {

bool AbreConEscritorio(const std::string& ARuta) {
    // A relative name is the working folder's file, which the desktop's handler cannot know.
    const QString ruta = QFileInfo(QString::fromStdString(ARuta)).absoluteFilePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ruta));
}

void Instala() {
    // The desktop services need a GUI application; a plain core application has no desktop.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        SetAbreConProgramaAsociado(AbreConEscritorio);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Instala)

void InstalaProgramaAsociadoQt() { Instala(); }

} // namespace vrn
