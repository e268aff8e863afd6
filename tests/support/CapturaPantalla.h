#pragma once
// Saves what a widget shows as a PNG under the build folder (screenshots/<name>.png), so that a
// person can look at a dialog a test drove. The path is returned; empty when it could not be saved.
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>

namespace vrntest {

inline std::string GuardaCaptura(QWidget& widget, const std::string& nombre) {
    const QString carpeta = QStringLiteral(VRN_TEST_SCREENSHOT_DIR);
    if (!QDir().mkpath(carpeta))
        return "";
    const QString archivo = QDir(carpeta).filePath(QString::fromStdString(nombre) + ".png");
    return widget.grab().save(archivo, "PNG") ? archivo.toStdString() : "";
}

} // namespace vrntest
