/*
 * Strips and detects layout markers, and wraps observers for shared use without ownership.
 */
#include "TextObserverVrn.h"

#include "Utf8Funcs.h"

namespace vrn {

IvrnTextObserverPtr NonOwningObserver(IvrnTextObserver* observer) {
    // The empty deleter makes dropping the last reference leave the object alone.
    return IvrnTextObserverPtr(observer, [](IvrnTextObserver*) {});
}

std::string QuitaMarcadoresTexto(const std::string& AText) {
    std::string s = ReplaceAll(AText, kMarcaNoSaltarLinea, "", true);
    s = ReplaceAll(s, kMarcaNegritaIni, "", true);
    return ReplaceAll(s, kMarcaNegritaFin, "", true);
}

bool TieneMarcaNoSaltarLinea(const std::string& AText) {
    return FindNoCase(AText, kMarcaNoSaltarLinea) != std::string::npos;
}

} // namespace vrn
