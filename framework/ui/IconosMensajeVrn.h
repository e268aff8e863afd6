#pragma once
// The pictures of the message icons. The product's own icon set is not ours to ship; until the
// framework's image collection carries its own "MSG_ERROR", "MSG_WARNING" and "MSG_INFO", the
// pictures come from the style's standard message icons, here and nowhere else.
#include <QPixmap>

#include <string>

namespace vrn {

// A 64 x 64 picture for "MSG_ERROR", "MSG_WARNING" or "MSG_INFO"; a null pixmap for any other name.
QPixmap ImagenIconoMensaje(const std::string& nombre);

} // namespace vrn
