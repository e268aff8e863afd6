#pragma once
// The system's texts (UTF-8, lines ended by CR LF, sometimes by a lone CR) as Qt shows them.
#include <QString>

#include <string>

namespace vrn {

// UTF-8 to QString with every CR LF and every lone CR made a line feed: Qt breaks lines only at a
// line feed, and a lone CR would otherwise run two lines of a message together.
QString TextoParaPantalla(const std::string& ATexto);

} // namespace vrn
