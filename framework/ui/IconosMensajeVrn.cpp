/*
 * Turns a message icon name into a picture, preferring the PNG built into the program over the
 * style's icon.
 */
#include "IconosMensajeVrn.h"

#include "ManejadorImagenesVrn.h"

#include <QApplication>
#include <QIODevice>
#include <QIcon>
#include <QImageReader>
#include <QStyle>

#include <memory>

namespace vrn {

QPixmap ImagenIconoMensaje(const std::string& nombre) {
    // Chosen before the lookup, so an unknown name returns without touching the resources.
    QStyle::StandardPixmap estandar;
    if (nombre == "MSG_ERROR")
        estandar = QStyle::SP_MessageBoxCritical;
    else if (nombre == "MSG_WARNING")
        estandar = QStyle::SP_MessageBoxWarning;
    else if (nombre == "MSG_INFO")
        estandar = QStyle::SP_MessageBoxInformation;
    else
        return {};
    // The program's own drawings; the style's icon only if they were not built in.
    std::unique_ptr<QIODevice> recurso;
    if (TvrnManejadorImagenes::LoadFromResource(recurso, InstanciaPrograma(), nombre, "RCDATA") && recurso) {
        QImageReader lector(recurso.get(), "png");
        // Data that cannot be decoded gives a null image, which falls through to the style's icon.
        const QImage imagen = lector.read();
        if (!imagen.isNull())
            return QPixmap::fromImage(imagen);
    }
    return QApplication::style()->standardIcon(estandar).pixmap(64, 64);
}

} // namespace vrn
