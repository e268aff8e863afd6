#include "MensajeCorreoVrn.h"

#include "ValidadorEmailVrn.h"

#include "Base64Vrn.h"
#include "FileIoVrn.h"
#include "ListaDestinatariosEmailVrn.h"
#include "ParametrosCapturaVrn.h"
#include "RandomVrn.h"
#include "Strings.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <utility>

namespace vrn {

namespace {

const char* const kCRLF = "\r\n";
// RFC 2047 allows 75 characters per encoded-word; 42 bytes give 56 Base64 characters, which with
// "=?UTF-8?B?" and "?=" keep even the first line of a Subject within 78 characters.
constexpr std::size_t kBytesPorPalabraCodificada = 42;
constexpr std::size_t kAnchoBase64 = 76;
// Past this an ASCII subject or display name is written as encoded-words, which fold, so no
// header line grows beyond the recommended 78 characters.
constexpr std::size_t kAnchoAsuntoSinCodificar = 68;
constexpr std::size_t kAnchoLinea = 78;

// Control characters end a header line or confuse the reader of one: a name, subject or address
// from outside could otherwise add headers (a Bcc, a second body) of its own.
std::string SinControles(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            c = ' ';
    }
    return r;
}

bool EsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 128)
            return false;
    return true;
}

// Encoded-words cut at character boundaries, so that each one decodes on its own; folded onto
// lines of their own.
std::string PalabrasCodificadas(const std::string& s) {
    std::string r;
    std::size_t inicio = 0;
    while (inicio < s.size()) {
        std::size_t fin = inicio;
        while (fin < s.size()) {
            std::size_t siguiente = fin;
            Utf8Next(s, siguiente);
            if (siguiente - inicio > kBytesPorPalabraCodificada && fin > inicio)
                break;
            fin = siguiente;
        }
        if (!r.empty())
            r += "\r\n ";
        r += "=?UTF-8?B?" + EncodeBase64(std::string_view(s).substr(inicio, fin - inicio)) + "?=";
        inicio = fin;
    }
    return r;
}

bool EsAtext(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A display name as a phrase: atoms as they are, other ASCII quoted, anything else (or text that
// a reader would take for an encoded-word) encoded; like a subject, a phrase too long for one
// line is encoded too, since encoded-words fold where a long atom or quoted text cannot.
std::string FraseNombre(const std::string& ANombre) {
    const std::string nombre = Trim(SinControles(ANombre));
    if (!EsAscii(nombre) || nombre.find("=?") != std::string::npos)
        return PalabrasCodificadas(nombre);
    bool atomos = true;
    for (char c : nombre)
        if (c != ' ' && !EsAtext(c))
            atomos = false;
    std::string r = nombre;
    if (!atomos) {
        r = "\"";
        for (char c : nombre) {
            if (c == '"' || c == '\\')
                r += '\\';
            r += c;
        }
        r += "\"";
    }
    return r.size() > kAnchoAsuntoSinCodificar ? PalabrasCodificadas(nombre) : r;
}

// An address goes into a header only when the address validation accepts it: a "<", ">" or ","
// outside quotes would otherwise add recipients of its own.
std::string DireccionParaEncabezado(const std::string& ADireccion) {
    std::string motivo;
    if (!ADireccion.empty() && !TvrnValidadorEmail::ValidarEmail(ADireccion, motivo))
        throw EVrnError("La dirección de correo " + ControlesVisibles(ADireccion) +
                        " no es válida; no se generó el mensaje.");
    return SinControles(ADireccion);
}

// AColumna: where the text starts on its first line. The address goes onto a line of its own
// when the name's last line leaves no room for it (and a list's comma).
std::string NombreYDireccion(const std::string& ANombre, const std::string& ADireccion, std::size_t AColumna) {
    const std::string frase = FraseNombre(ANombre);
    const std::string direccion = "<" + DireccionParaEncabezado(ADireccion) + ">";
    if (frase.empty())
        return direccion;
    const std::size_t salto = frase.rfind(kCRLF);
    const std::size_t ultima = salto == std::string::npos ? AColumna + frase.size() : frase.size() - salto - 2;
    return frase + (ultima + 1 + direccion.size() + 1 > kAnchoLinea ? "\r\n " : " ") + direccion;
}

// One address a line: the first after the header's name, the others after a folding blank.
std::string ListaDirecciones(const std::vector<TvrnDireccionCorreo>& ALista, std::size_t AColumna) {
    std::string r;
    for (const TvrnDireccionCorreo& d : ALista) {
        if (!r.empty())
            r += ",\r\n ";
        r += NombreYDireccion(d.Nombre, d.Direccion, r.empty() ? AColumna : 1);
    }
    return r;
}

std::string Asunto(const std::string& ASubject) {
    const std::string asunto = SinControles(ASubject);
    if (!EsAscii(asunto) || asunto.find("=?") != std::string::npos || asunto.size() > kAnchoAsuntoSinCodificar)
        return PalabrasCodificadas(asunto);
    return asunto;
}

// RFC 5322 date in local time; names in English whatever the locale says.
std::string FechaRfc5322() {
    static const char* const kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t ahora = std::time(nullptr);
    std::tm t{};
    localtime_r(&ahora, &t);
    const long desfase = t.tm_gmtoff / 60;
    const long absoluto = desfase < 0 ? -desfase : desfase;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDias[t.tm_wday], t.tm_mday,
                  kMeses[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, desfase < 0 ? '-' : '+',
                  absoluto / 60, absoluto % 60);
    return buf;
}

// Unforeseeable where the generator answers; unique within the process where it does not.
std::string IdentificadorUnico() {
    std::string hex;
    if (RandomHex(16, hex))
        return hex;
    static std::atomic<unsigned long> contador{0};
    const auto ns = std::chrono::system_clock::now().time_since_epoch().count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llx.%lx", static_cast<unsigned long long>(ns), ++contador);
    return buf;
}

std::string DominioMessageId(const std::string& ADireccion) {
    const std::size_t arroba = ADireccion.rfind('@');
    if (arroba == std::string::npos || arroba + 1 == ADireccion.size())
        return "localhost";
    const std::string dominio = ADireccion.substr(arroba + 1);
    for (char c : dominio)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return "localhost";
    return dominio;
}

std::string Base64EnLineas(const std::string& ABytes) {
    const std::string b64 = EncodeBase64(ABytes);
    std::string r;
    r.reserve(b64.size() + (b64.size() / kAnchoBase64 + 1) * 2);
    for (std::size_t i = 0; i < b64.size(); i += kAnchoBase64) {
        r.append(b64, i, kAnchoBase64);
        r += kCRLF;
    }
    return r;
}

std::string TextoDeLineas(const std::vector<std::string>& ALineas) {
    std::string r;
    for (const std::string& l : ALineas)
        r += l + kCRLF;
    return r;
}

// A header parameter: quoted when ASCII, RFC 2231 percent-encoded UTF-8 otherwise, and also when
// it holds text that a reader would take for an encoded-word and show decoded.
std::string ParametroMime(const std::string& ANombre, const std::string& AValor) {
    if (EsAscii(AValor) && AValor.find("=?") == std::string::npos) {
        std::string r = ANombre + "=\"";
        for (char c : AValor) {
            if (c == '"' || c == '\\')
                r += '\\';
            r += c;
        }
        return r + "\"";
    }
    static const char* const kHex = "0123456789ABCDEF";
    std::string r = ANombre + "*=UTF-8''";
    for (char c : AValor) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            r += c;
        } else {
            r += '%';
            r += kHex[u >> 4];
            r += kHex[u & 15];
        }
    }
    return r;
}

std::string NombreSinCarpeta(const std::string& ARuta) {
    const std::size_t barra = ARuta.rfind('/');
    return barra == std::string::npos ? ARuta : ARuta.substr(barra + 1);
}

// The Content-ID of the attachment at APosicion (from 1): a msg-id of atext only, its left part
// the file name's letters, digits, "-" and "_" with every other byte as "_" (dots kept where
// dot-atom allows them; no "=" or "?", which could read as an encoded-word), then the position
// and the message's own identifier, which make it unique.
std::string ContentIdAdjunto(const std::string& ANombre, std::size_t APosicion, const std::string& AIdMensaje,
                             const std::string& ADominio) {
    std::string izquierda;
    for (char c : ANombre) {
        if (c == '.') {
            if (!izquierda.empty() && izquierda.back() != '.')
                izquierda += '.';
        } else {
            const bool simple = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            izquierda += simple ? c : '_';
        }
    }
    if (!izquierda.empty() && izquierda.back() != '.')
        izquierda += '.';
    return izquierda + std::to_string(APosicion) + "." + AIdMensaje + "@" + ADominio;
}

// An HTML text refers to an attachment by "cid:" and its file name; each such reference is
// turned to the attachment's Content-ID, the longest name that matches whole winning (for
// "a.pdf" and "a.pdf.bak"). AIds: file name and id, in attachment order (the first of a name
// is the one referred to).
std::string ReferenciasCid(const std::string& ATexto, const std::vector<std::pair<std::string, std::string>>& AIds) {
    static const std::string_view kFinReferencia = "\"'<>) \t\r\n";
    std::string r;
    std::size_t i = 0;
    for (std::size_t cid; (cid = FindNoCase(ATexto, "cid:", i)) != std::string::npos;) {
        const std::size_t inicio = cid + 4;
        const std::pair<std::string, std::string>* elegido = nullptr;
        for (const auto& par : AIds) {
            const std::string& nombre = par.first;
            const std::size_t fin = inicio + nombre.size();
            if (!nombre.empty() && ATexto.compare(inicio, nombre.size(), nombre) == 0 &&
                (fin == ATexto.size() || kFinReferencia.find(ATexto[fin]) != std::string_view::npos) &&
                (!elegido || nombre.size() > elegido->first.size()))
                elegido = &par;
        }
        r.append(ATexto, i, inicio - i);
        i = inicio;
        if (elegido) {
            r += elegido->second;
            i += elegido->first.size();
        }
    }
    return r.append(ATexto, i, std::string::npos);
}

std::vector<std::string> ConReferenciasCid(const std::vector<std::string>& ALineas,
                                           const std::vector<std::pair<std::string, std::string>>& AIds) {
    std::vector<std::string> r;
    r.reserve(ALineas.size());
    for (const std::string& l : ALineas)
        r.push_back(ReferenciasCid(l, AIds));
    return r;
}

// One MIME entity: its Content-* headers (each line ended) and its body.
struct TParte {
    std::string Encabezados;
    std::string Contenido;
};

TParte ParteTexto(const std::string& AContentType, const std::string& ATexto) {
    return {"Content-Type: " + AContentType + kCRLF + "Content-Transfer-Encoding: base64" + kCRLF,
            Base64EnLineas(ATexto)};
}

// Base64 never holds "_", so a boundary with one cannot turn up inside a part.
TParte Multiparte(const std::string& ASubtipo, const std::vector<TParte>& APartes, const std::string& ALimite) {
    TParte r;
    r.Encabezados = "Content-Type: multipart/" + ASubtipo + ";" + kCRLF + " boundary=\"" + ALimite + "\"" + kCRLF;
    for (const TParte& p : APartes)
        r.Contenido += "--" + ALimite + kCRLF + p.Encabezados + kCRLF + p.Contenido;
    r.Contenido += "--" + ALimite + "--" + kCRLF;
    return r;
}

} // namespace

TvrnMensajeCorreo::TvrnMensajeCorreo(std::string AArchivoTiposMime)
    : FArchivoTiposMime(std::move(AArchivoTiposMime)), FIdMensaje(IdentificadorUnico()) {}

void TvrnMensajeCorreo::NuevoMensaje(bool RemitenteAnterior) {
    if (!RemitenteAnterior) {
        FFromName.clear();
        FFromAddress.clear();
    }
    FPara.clear();
    FCC.clear();
    FBCC.clear();
    FSubject.clear();
    FBody.clear();
    FPartesHtml.clear();
    FAdjuntos.clear();
    FContentType = kContentTypeTexto;
    FIdMensaje = IdentificadorUnico();
    FAutoCompletarBody = true;
}

void TvrnMensajeCorreo::AgregaDestinatario(const std::string& ANombre, const std::string& ADireccionDestinatario) {
    FPara.push_back({ANombre, ADireccionDestinatario});
}

void TvrnMensajeCorreo::AgregaCC(const std::string& ANombre, const std::string& ADireccionEmail) {
    FCC.push_back({ANombre, ADireccionEmail});
}

void TvrnMensajeCorreo::AgregaBCC(const std::string& ANombre, const std::string& ADireccionCorreo) {
    FBCC.push_back({ANombre, ADireccionCorreo});
}

void TvrnMensajeCorreo::AgregaMensajeHtml(const std::vector<std::string>& AMensaje) {
    FPartesHtml.push_back(AMensaje);
    FAutoCompletarBody = false;
}

void TvrnMensajeCorreo::AgregaArchivoAdjunto(const std::string& ANombreArchivo) { FAdjuntos.push_back(ANombreArchivo); }

void TvrnMensajeCorreo::GeneraMensaje(const TvrnParametrosCaptura& AParamsCaptura) {
    NuevoMensaje(true);

    std::vector<std::string> remitente;
    SplitToList(AParamsCaptura.GetParamValue("REMITENTE"), "|", remitente);
    if (remitente.size() == 2) {
        FFromName = Trim(remitente[0]);
        FFromAddress = Trim(remitente[1]);
    } else if (remitente.size() == 1) {
        FFromName.clear();
        FFromAddress = Trim(remitente[0]);
    }

    TvrnListaDestinatariosEmail lista;
    std::string motivo;
    if (!lista.LoadFromString(AParamsCaptura.GetParamValue("DESTINATARIO"), motivo))
        return;
    auto it = lista.CreateIterator();
    while (it->HasNext()) {
        const TvrnDestinatarioEmail* d = it->Next();
        AgregaDestinatario(d->Nombre(), d->Email());
    }

    FSubject = AParamsCaptura.GetParamValue("ASUNTO");

    const std::string cuerpo = AParamsCaptura.GetParamValue("CUERPO_MENSAJE");
    const std::vector<std::string> lineas = SplitTextLines(cuerpo + kCRLF);
    if (cuerpo.find("<html>") != std::string::npos)
        AgregaMensajeHtml(lineas);
    else
        FBody = lineas;

    std::vector<std::string> archivos;
    SplitToList(AParamsCaptura.GetParamValue("ARCHIVO_ADJUNTO"), ";", archivos);
    for (const std::string& archivo : archivos)
        // A final ";" leaves an empty piece, which names no file.
        if (!archivo.empty())
            AgregaArchivoAdjunto(archivo);
}

std::string TvrnMensajeCorreo::TipoMimeArchivo(const std::string& ANombreArchivo) const {
    static const std::string kDesconocido = "application/octet-stream";
    const std::string nombre = NombreSinCarpeta(ANombreArchivo);
    const std::string csv = ".csv";
    if (nombre.size() >= csv.size() && nombre.compare(nombre.size() - csv.size(), csv.size(), csv) == 0)
        return "text/csv";
    const std::size_t punto = nombre.rfind('.');
    if (punto == std::string::npos || punto + 1 == nombre.size())
        return kDesconocido;
    const std::string extension = nombre.substr(punto + 1);

    std::string tipos;
    try {
        tipos = ReadFileBytes(FArchivoTiposMime);
    } catch (const EVrnError&) {
        return kDesconocido;
    }
    for (const std::string& linea : SplitTextLines(tipos)) {
        std::vector<std::string> palabras;
        std::size_t i = 0;
        while (i < linea.size()) {
            while (i < linea.size() && (linea[i] == ' ' || linea[i] == '\t'))
                ++i;
            const std::size_t inicio = i;
            while (i < linea.size() && linea[i] != ' ' && linea[i] != '\t')
                ++i;
            if (i > inicio)
                palabras.push_back(linea.substr(inicio, i - inicio));
        }
        if (palabras.empty() || palabras[0][0] == '#')
            continue;
        for (std::size_t k = 1; k < palabras.size(); ++k)
            if (SameText(palabras[k], extension))
                return palabras[0];
    }
    return kDesconocido;
}

std::string TvrnMensajeCorreo::TextoMIME() const {
    // Tied to the message, so that writing it again gives the same text but for the Date.
    const std::string limite = "=_vrn_" + FIdMensaje;
    int anidados = 0;
    auto nuevoLimite = [&] { return limite + "_" + std::to_string(++anidados); };

    const std::string dominio = DominioMessageId(SinControles(FFromAddress));
    std::vector<std::pair<std::string, std::string>> ids; // file name, Content-ID without brackets
    for (std::size_t i = 0; i < FAdjuntos.size(); ++i) {
        const std::string nombre = SinControles(NombreSinCarpeta(FAdjuntos[i]));
        ids.emplace_back(nombre, ContentIdAdjunto(nombre, i + 1, FIdMensaje, dominio));
    }

    std::vector<TParte> textos;
    const bool hayCuerpo = !FBody.empty();
    const std::string tipoCuerpo = FContentType.empty() ? kContentTypeTexto : SinControles(FContentType);
    if (hayCuerpo || (FPartesHtml.empty() && FAdjuntos.empty()))
        textos.push_back(ParteTexto(
            tipoCuerpo,
            TextoDeLineas(FindNoCase(tipoCuerpo, "text/html") == 0 ? ConReferenciasCid(FBody, ids) : FBody)));
    for (const std::vector<std::string>& html : FPartesHtml)
        textos.push_back(ParteTexto(kContentTypeHtml, TextoDeLineas(ConReferenciasCid(html, ids))));

    std::vector<TParte> superiores;
    if (textos.size() == 1)
        superiores.push_back(textos[0]);
    else if (textos.size() > 1)
        superiores.push_back(Multiparte("alternative", textos, nuevoLimite()));

    for (std::size_t i = 0; i < FAdjuntos.size(); ++i) {
        const std::string& ruta = FAdjuntos[i];
        std::string bytes;
        try {
            bytes = ReadFileBytes(ruta);
        } catch (const EVrnError&) {
            throw EVrnError("No fue posible leer el archivo adjunto " + ControlesVisibles(ruta) + ".");
        }
        const std::string& nombre = ids[i].first;
        TParte p;
        p.Encabezados = "Content-Type: " + TipoMimeArchivo(ruta) + ";" + kCRLF + " " + ParametroMime("name", nombre) +
                        kCRLF + "Content-Transfer-Encoding: base64" + kCRLF + "Content-Disposition: attachment;" +
                        kCRLF + " " + ParametroMime("filename", nombre) + kCRLF + "Content-ID: <" + ids[i].second +
                        ">" + kCRLF;
        p.Contenido = Base64EnLineas(bytes);
        superiores.push_back(std::move(p));
    }

    const TParte cuerpo = superiores.size() == 1 ? superiores[0] : Multiparte("mixed", superiores, nuevoLimite());

    std::string r;
    r += "From: " + NombreYDireccion(FFromName, FFromAddress, 6) + kCRLF;
    if (!FPara.empty())
        r += "To: " + ListaDirecciones(FPara, 4) + kCRLF;
    if (!FCC.empty())
        r += "Cc: " + ListaDirecciones(FCC, 4) + kCRLF;
    r += "Subject: " + Asunto(FSubject) + kCRLF;
    r += "Date: " + FechaRfc5322() + kCRLF;
    r += "Message-ID: <" + FIdMensaje + "@" + dominio + ">" + kCRLF;
    r += "MIME-Version: 1.0";
    r += kCRLF;
    r += cuerpo.Encabezados + kCRLF + cuerpo.Contenido;
    return r;
}

std::string TvrnMensajeCorreo::GetMIME() const { return EncodeBase64(TextoMIME()); }

} // namespace vrn
