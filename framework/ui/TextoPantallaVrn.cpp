/*
 * Decodes UTF-8 by explicit length and turns CR LF pairs before lone CRs, keeping line ends
 * single.
 */
#include "TextoPantallaVrn.h"

namespace vrn {

QString TextoParaPantalla(const std::string& ATexto) {
    QString texto = QString::fromUtf8(ATexto.data(), static_cast<qsizetype>(ATexto.size()));
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    texto.replace(QChar('\r'), QChar('\n'));
    return texto;
}

} // namespace vrn
