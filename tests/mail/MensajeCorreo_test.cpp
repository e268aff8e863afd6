// The mail message: every text written is read back by Python's standard email package, so the
// tests check what a mail reader would see, not the bytes this writer happens to produce.
#include "MensajeCorreoVrn.h"

#include "Base64Vrn.h"
#include "ParametrosCapturaVrn.h"
#include "ProcesoExternoVrn.h"
#include "ScratchDir.h"
#include "Utf8Funcs.h"
#include "VrnError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vrn;

namespace {

// One "key<TAB>Base64 of the value" line per field, in message order.
const char* const kLectorPython = R"PY(
import sys, base64, email, re
from email import policy
from email.header import decode_header, make_header
from email.utils import getaddresses
datos = sys.stdin.buffer.read()
m = email.message_from_bytes(datos, policy=policy.default)
def out(k, v):
    if isinstance(v, str):
        v = v.encode('utf-8', 'surrogateescape')
    sys.stdout.write(k + '\t' + base64.b64encode(v).decode() + '\n')
for k in m.keys():
    out('header', k)
defects = list(m.defects)
for p in m.walk():
    defects += p.defects
out('defects', ' '.join(type(d).__name__ for d in defects))
if m['From'] is not None:
    a = m['From'].addresses[0]
    out('from_name', a.display_name)
    out('from_addr', a.addr_spec)
for h in ('To', 'Cc'):
    if m[h] is not None:
        for a in m[h].addresses:
            out(h.lower(), a.display_name + '|' + a.addr_spec)
# The address headers unfolded and decoded as RFC 2047 has it: the blank between two adjacent
# encoded-words goes (the address parser above keeps it).
crudo = email.message_from_bytes(datos, policy=policy.compat32)
for h in ('From', 'To', 'Cc'):
    for v in crudo.get_all(h) or []:
        for n, a in getaddresses([re.sub(r'\r?\n(?=[ \t])', '', v)]):
            out(h.lower() + '_rfc2047', str(make_header(decode_header(n))) + '|' + a)
out('subject', str(m['Subject'] or ''))
for p in m.walk():
    if p.is_multipart():
        out('multipart', p.get_content_type())
        continue
    out('part', '|'.join([p.get_content_type(), p.get_content_charset() or '', p.get_content_disposition() or '',
                          p.get_filename() or '', str(p['Content-ID'] or '')]))
    out('body', p.get_payload(decode=True))
)PY";

// The reader's output as key and value pairs in the order the script printed them. Keys repeat,
// one pair per recipient, header or part, so this is a list and not a map, and the tests can
// compare order and duplicates.
class TLeido {
public:
    // Gives the values under one key in message order. A key the script never printed gives an
    // empty list, which is how a test sees that a message has no multipart container.
    std::vector<std::string> Todos(const std::string& clave) const {
        std::vector<std::string> r;
        for (const auto& [k, v] : FCampos)
            if (k == clave)
                r.push_back(v);
        return r;
    }
    // For keys that must occur exactly once. Zero or several values fail the test but do not stop
    // it: the caller goes on with an empty string or the first value, so later checks still
    // report.
    std::string Uno(const std::string& clave) const {
        const auto r = Todos(clave);
        EXPECT_EQ(r.size(), 1u) << clave;
        return r.empty() ? std::string() : r[0];
    }
    std::vector<std::pair<std::string, std::string>> FCampos;
};

// Unless told otherwise, the reader must have found nothing wrong in the message.
TLeido LeeConPython(const std::string& mime, bool sinDefectos = true) {
    vrntest::ScratchDir dir;
    const std::string archivo = dir.file("mensaje.eml");
    vrntest::WriteAll(archivo, mime);
    TvrnProgramaExterno p;
    p.Programa = "/usr/bin/python3";
    // The script travels as an argument of -c, which leaves standard input free for the message
    // itself.
    p.Argumentos = {"-c", kLectorPython};
    p.Entrada = TvrnFlujoProceso::Archivo(archivo);
    p.Salida = TvrnFlujoProceso::Captura();
    // Standard error is kept apart from the fields and shown when the exit code is not 0, so a
    // Python traceback ends up in the failure text.
    p.Error = TvrnFlujoProceso::Captura();
    const TvrnFinProceso fin = EjecutaProceso(p);
    EXPECT_EQ(fin.Codigo, 0) << fin.Error;
    TLeido r;
    std::istringstream in(fin.Salida);
    std::string linea;
    // Values are Base64, so a tab or line break inside a body cannot upset this split by line and
    // by first tab. For example "body", a tab and "dW5vDQo=" becomes the key "body" with the value
    // "uno" and CR LF.
    while (std::getline(in, linea)) {
        const auto tab = linea.find('\t');
        std::string valor;
        // The test for npos must come first: without a tab, tab + 1 would wrap to 0 and the whole
        // line would be decoded. A bad line fails here and is still stored, with its text up to
        // the tab as key.
        EXPECT_TRUE(tab != std::string::npos && DecodeBase64(linea.substr(tab + 1), valor)) << linea;
        r.FCampos.emplace_back(linea.substr(0, tab), valor);
    }
    // The script prints "defects" once for every message, with the defect class names joined by
    // blanks, so an empty value means that neither the message nor a part of it had one.
    if (sinDefectos) {
        EXPECT_EQ(r.Uno("defects"), "");
    }
    return r;
}

// CR LF alone ends a line, and no line passes the 998 characters a transport may cut at.
void RevisaLineas(const std::string& mime) {
    std::size_t inicio = 0;
    while (inicio < mime.size()) {
        const std::size_t fin = mime.find("\r\n", inicio);
        // ASSERT leaves this helper only; the calling test goes on. Leaving is needed here: with
        // fin at npos, fin + 2 wraps to 1 and the loop would start over near the top of the
        // message without end.
        ASSERT_NE(fin, std::string::npos) << "unterminated last line";
        const std::string linea = mime.substr(inicio, fin - inicio);
        // The text was cut at CR LF pairs, so a CR or LF still inside a line is one that stands
        // alone. "a", LF, "b", CR LF gives one line holding the LF, and fails.
        EXPECT_EQ(linea.find_first_of("\r\n"), std::string::npos) << linea;
        EXPECT_LE(linea.size(), 998u);
        inicio = fin + 2;
    }
}

// Takes the Date header out so that two builds of one message can be compared even if the clock
// moved between them. Text without such a line comes back unchanged.
std::string SinFecha(const std::string& mime) {
    const std::size_t i = mime.find("\r\nDate: ");
    // The search for the end of the header starts at i + 2 to pass the CR LF that i points at;
    // from i it would find that same pair and remove nothing. The CR LF after the date stays, so
    // the neighbouring headers remain separate lines.
    return i == std::string::npos ? mime : mime.substr(0, i) + mime.substr(mime.find("\r\n", i + 2));
}

} // namespace

TEST(MensajeCorreo, HeadersAndPlainBodyAsAReaderSeesThem) {
    TvrnMensajeCorreo m;
    m.SetFromName("José Núñez");
    m.SetFromAddress("jose@empresa.com");
    m.AgregaDestinatario("Ana", "ana@empresa.com");
    // A comma separates recipients and a quote opens a quoted string, so this name comes back
    // whole only if the writer quotes or encodes it. The name with "=?x?=" further down does the
    // same for text that resembles an encoded-word.
    m.AgregaDestinatario("López, \"Beto\"", "beto@empresa.com");
    m.AgregaDestinatario("", "sinnombre@empresa.com");
    m.AgregaDestinatario("Zoë =?x?= Ñ", "zoe@empresa.com");
    m.AgregaCC("Cecilia", "ceci@empresa.com");
    m.AgregaBCC("Oculto", "oculto@empresa.com");
    const std::string asunto = "Resultado de la optimización de la base de datos — ejercicio 2024, "
                               "respaldo, reparación y estadísticas: todo correcto ✓";
    m.SetSubject(asunto);
    m.SetBody({"Línea uno", "", "línea tres con ñ"});

    const std::string mime = m.TextoMIME();
    RevisaLineas(mime);
    // The hidden recipient is added to the message but its address must not appear anywhere in the
    // text, since everybody who receives the mail can read that.
    EXPECT_EQ(mime.find("oculto@empresa.com"), std::string::npos);
    const TLeido r = LeeConPython(mime);
    // The whole list is compared, so an extra header, a missing one or a change of order fails.
    // The transfer encoding stands among the message's own headers because a message with a single
    // part has no multipart container.
    EXPECT_EQ(r.Todos("header"),
              (std::vector<std::string>{"From", "To", "Cc", "Subject", "Date", "Message-ID", "MIME-Version",
                                        "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(r.Uno("from_name"), "José Núñez");
    EXPECT_EQ(r.Uno("from_addr"), "jose@empresa.com");
    // Each value is the display name, a bar and the address. A recipient without a name therefore
    // starts with the bar.
    EXPECT_EQ(r.Todos("to"), (std::vector<std::string>{"Ana|ana@empresa.com", "López, \"Beto\"|beto@empresa.com",
                                                       "|sinnombre@empresa.com", "Zoë =?x?= Ñ|zoe@empresa.com"}));
    EXPECT_EQ(r.Todos("cc"), (std::vector<std::string>{"Cecilia|ceci@empresa.com"}));
    EXPECT_EQ(r.Uno("subject"), asunto);
    // The five fields are content type, charset, disposition, file name and Content-ID. The last
    // three are empty for a body, hence the closing bars.
    EXPECT_EQ(r.Uno("part"), "text/plain|utf-8|||");
    // Each body line is closed with CR LF, the last one too, and the empty line survives as a CR
    // LF of its own.
    EXPECT_EQ(r.Uno("body"), "Línea uno\r\n\r\nlínea tres con ñ\r\n");
}

// The header lines (up to the first empty line) of a MIME text.
std::vector<std::string> LineasDeEncabezado(const std::string& mime) {
    std::vector<std::string> r;
    std::size_t inicio = 0;
    // The loop ends when a CR LF stands right at inicio, which is the empty line before the body.
    // Folded continuation lines are returned as lines of their own, as a check of physical line
    // length needs.
    for (std::size_t fin; (fin = mime.find("\r\n", inicio)) != std::string::npos && fin > inicio; inicio = fin + 2)
        r.push_back(mime.substr(inicio, fin - inicio));
    return r;
}

// The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text can be
// where char is signed.
bool EsAtextPrueba(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// dot-atom-text: runs of atext joined by single dots.
bool EsDotAtom(const std::string& s) {
    // The empty test comes first because front() and back() need at least one character. The rest
    // refuses a dot without text on both sides, as in ".a", "a." or "a..b".
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string::npos)
        return false;
    for (char c : s)
        if (c != '.' && (static_cast<unsigned char>(c) >= 128 || !EsAtextPrueba(c)))
            return false;
    return true;
}

// A msg-id as RFC 5322 has it, in its dot-atom form: "<" id-left "@" id-right ">".
bool EsMsgId(const std::string& s) {
    // In "<a.b@c>" the at sign is at 4 and the size is 7, so the left part is substr(1, 3), "a.b",
    // and the right part is substr(5, 1), "c". A second at sign falls into the right part and is
    // refused there, as it is no atext.
    const std::size_t arroba = s.find('@');
    return s.size() > 2 && s.front() == '<' && s.back() == '>' && arroba != std::string::npos &&
           EsDotAtom(s.substr(1, arroba - 1)) && EsDotAtom(s.substr(arroba + 1, s.size() - arroba - 2));
}

// The parts as the reader gives them, each without its last field (the Content-ID).
std::vector<std::string> SinContentId(const std::vector<std::string>& partes) {
    std::vector<std::string> r;
    // Cuts at the last bar, so "text/plain|utf-8|||" becomes "text/plain|utf-8||". Expected values
    // compared with this result have one bar less than those compared with the raw "part" field.
    for (const std::string& p : partes)
        r.push_back(p.substr(0, p.rfind('|')));
    return r;
}

// However long a name, no header line passes 78 characters (a server refuses a line over 998),
// and the reader gets every name back as it was given.
TEST(MensajeCorreo, LongNamesFoldSoThatNoHeaderLineGrowsPastItsLimit) {
    std::string palabras;
    // A round adds 13 characters, so the text reaches 1,508 and is cut to 1,500 in the middle of a
    // word, after 115 rounds and "Depar". It thus does not end in a blank, which a reader could
    // trim from the name.
    while (palabras.size() < 1500)
        palabras += "Departamento ";
    palabras.resize(1500);
    std::string acentos;
    while (acentos.size() < 3000)
        acentos += "ñáéíóú€";
    // The text serves as the name of the sender and of the recipients alike; nombre is just the
    // label shown when a case fails.
    struct Caso {
        const char* nombre;
        std::string texto;
        int destinatarios;
    } casos[] = {
        {"1,500 ASCII letters, no blank", std::string(1500, 'x'), 1},
        {"1,500 ASCII characters in words", palabras, 1},
        {"1,500 accented characters", Utf8Substr(acentos, 0, 1500), 1},
        {"quotes, commas and brackets", "López, \"Beto\" (jefe) <x@y.com>; Ana", 1},
        {"quotes and commas, long", std::string(40, '"') + std::string(60, ',') + " y \\ " + palabras.substr(0, 200),
         1},
        {"looks encoded", "=?UTF-8?B?SG9sYQ==?= " + palabras.substr(0, 100), 1},
        {"many recipients", "Destinatario número", 300},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TvrnMensajeCorreo m;
        m.SetFromName(c.texto);
        m.SetFromAddress("remitente@empresa.com");
        std::vector<std::string> esperados;
        for (int i = 0; i < c.destinatarios; ++i) {
            // With 300 recipients each name gets its number, from "Destinatario número 0" to
            // "Destinatario número 299", so a lost, doubled or swapped entry shows in the
            // comparison. A single recipient gets the text exactly as the case has it.
            const std::string nombre = c.destinatarios > 1 ? c.texto + " " + std::to_string(i) : c.texto;
            const std::string direccion = "d" + std::to_string(i) + "@empresa.com";
            m.AgregaDestinatario(nombre, direccion);
            m.AgregaCC(nombre, direccion);
            esperados.push_back(nombre + "|" + direccion);
        }
        m.SetSubject("Asunto");
        const std::string mime = m.TextoMIME();
        RevisaLineas(mime);
        // The limit is checked on each folded line without its CR LF, and in bytes, as size()
        // counts them.
        for (const std::string& linea : LineasDeEncabezado(mime))
            EXPECT_LE(linea.size(), 78u) << linea;
        const TLeido r = LeeConPython(mime);
        // These checks read the "_rfc2047" fields and not "from_name" or "to": a long name is
        // spread over several encoded-words, and the address parser behind the plain fields would
        // leave blanks between the pieces.
        EXPECT_EQ(r.Uno("from_rfc2047"), c.texto + "|remitente@empresa.com");
        EXPECT_EQ(r.Todos("to_rfc2047"), esperados);
        EXPECT_EQ(r.Todos("cc_rfc2047"), esperados);
    }
}

TEST(MensajeCorreo, SubjectsThatNeedNoEncodingStayReadable) {
    for (const std::string asunto : {"", "Respaldo terminado", "a \"b\" (c) <d>"}) {
        TvrnMensajeCorreo m;
        m.SetFromAddress("a@empresa.com");
        m.SetSubject(asunto);
        const std::string mime = m.TextoMIME();
        // Looks for the subject literally in the raw text, so an encoded form fails even though a
        // reader would decode it to the same words. With an empty subject the header must still be
        // there, as "Subject: " with nothing after it.
        EXPECT_NE(mime.find("\r\nSubject: " + asunto + "\r\n"), std::string::npos) << asunto;
        EXPECT_EQ(LeeConPython(mime).Uno("subject"), asunto);
    }
}

TEST(MensajeCorreo, LineBreaksFromOutsideNeverMakeAHeader) {
    // Holds a CR LF pair, then LF and CR in reverse order, and a tab, so a writer that replaces
    // just the pair would still let a line break through.
    const std::string inyeccion = "x\r\nBcc: intruso@otro.com\r\nX-Inyectado: si\n\rY: z\tw";
    // The label also picks the expected result: a case whose name contains "address" must throw,
    // the others must give a message. Keep that word in mind when a case is renamed or added.
    struct Caso {
        std::string nombre;
        void (*prepara)(TvrnMensajeCorreo&, const std::string&);
    } casos[] = {
        {"from name", [](TvrnMensajeCorreo& m, const std::string& s) { m.SetFromName(s); }},
        {"from address", [](TvrnMensajeCorreo& m, const std::string& s) { m.SetFromAddress("a@b.com" + s); }},
        {"to name", [](TvrnMensajeCorreo& m, const std::string& s) { m.AgregaDestinatario(s, "d@b.com"); }},
        {"to address", [](TvrnMensajeCorreo& m, const std::string& s) { m.AgregaDestinatario("D", "d@b.com" + s); }},
        {"cc name", [](TvrnMensajeCorreo& m, const std::string& s) { m.AgregaCC("ñ" + s, "c@b.com"); }},
        {"cc address", [](TvrnMensajeCorreo& m, const std::string& s) { m.AgregaCC("C", "c@b.com" + s); }},
        {"subject", [](TvrnMensajeCorreo& m, const std::string& s) { m.SetSubject(s); }},
        {"content type", [](TvrnMensajeCorreo& m, const std::string& s) { m.SetContentType("text/plain" + s); }},
    };
    for (const Caso& c : casos) {
        TvrnMensajeCorreo m;
        m.SetFromAddress("a@b.com");
        m.AgregaDestinatario("", "d@b.com");
        // The case runs on a message that already has a valid sender and recipient, so an
        // exception can come only from the injected text. It stands outside EXPECT_THROW: the
        // setters must accept the text, and the refusal belongs to TextoMIME.
        c.prepara(m, inyeccion);
        std::string mime;
        if (c.nombre.find("address") != std::string::npos) {
            // An address that is no valid address never reaches a header: nothing is written.
            EXPECT_THROW(mime = m.TextoMIME(), vrn::EVrnError) << c.nombre;
            continue;
        }
        mime = m.TextoMIME();
        RevisaLineas(mime);
        // The searches begin with CR LF because the words themselves may remain inside the
        // header's value; what must not happen is that they start a line.
        EXPECT_EQ(mime.find("\r\nBcc:"), std::string::npos) << c.nombre;
        EXPECT_EQ(mime.find("\r\nX-Inyectado"), std::string::npos) << c.nombre;
        EXPECT_EQ(mime.find("\r\nY:"), std::string::npos) << c.nombre;
        // An address with blanks is no valid address, which the reader may note; it still must
        // not find another header.
        const TLeido r = LeeConPython(mime, false);
        // Python also takes a lone CR or LF for the end of a line, so its list of headers would
        // show one that the searches for CR LF above cannot find.
        for (const std::string& h : r.Todos("header"))
            EXPECT_TRUE(h != "Bcc" && h != "X-Inyectado" && h != "Y") << c.nombre << ": " << h;
    }
}

// A "<", ">" or "," outside quotes would add a recipient of its own to the header.
TEST(MensajeCorreo, AnAddressThatIsNoAddressIsRefused) {
    // Placed between angle brackets, the first address would close the bracket early and start a
    // second recipient; the next one does so with a bare comma, and the last brings brackets of
    // its own.
    for (const std::string direccion : {"d@b.com>, intruso@otro.com", "d@b.com,intruso@otro.com", "<d@b.com>"}) {
        TvrnMensajeCorreo m;
        m.SetFromAddress("a@b.com");
        m.AgregaDestinatario("D", direccion);
        try {
            m.TextoMIME();
            ADD_FAILURE() << direccion;
        } catch (const vrn::EVrnError& e) {
            // The whole message is compared, so it must quote the refused address exactly as it
            // was given.
            EXPECT_EQ(std::string(e.what()),
                      "La dirección de correo " + direccion + " no es válida; no se generó el mensaje.");
        }
    }
    // Inside quotes they are part of the address, which stays one.
    TvrnMensajeCorreo m;
    m.SetFromAddress("a@b.com");
    m.AgregaDestinatario("D", "\"d>, x\"@b.com");
    EXPECT_EQ(LeeConPython(m.TextoMIME()).Todos("to"), std::vector<std::string>{"D|\"d>, x\"@b.com"});
}

TEST(MensajeCorreo, AnHtmlBodyFromTheBagReplacesThePlainOne) {
    // The lower-case tag "<html>" anywhere in the text makes the body HTML, even after other
    // words. In capitals it does not count and the text stays plain. The flag expected in each
    // case is false for HTML and true for plain text.
    struct Caso {
        std::string cuerpo;
        std::string tipo;
        bool autoCompletar;
    } casos[] = {
        {"<html><body>Hola ñ</body></html>", "text/html|utf-8|||", false},
        {"texto <html> en medio", "text/html|utf-8|||", false},
        {"<HTML><body>mayúsculas</body></HTML>", "text/plain|utf-8|||", true},
        {"línea 1\r\nlínea 2", "text/plain|utf-8|||", true},
    };
    for (const Caso& c : casos) {
        TvrnParametrosCaptura p;
        p.SetParamValue("REMITENTE", "a@empresa.com");
        p.SetParamValue("DESTINATARIO", "d@empresa.com");
        p.SetParamValue("CUERPO_MENSAJE", c.cuerpo);
        TvrnMensajeCorreo m;
        m.GeneraMensaje(p);
        EXPECT_EQ(m.AutoCompletarBody(), c.autoCompletar) << c.cuerpo;
        // An HTML body goes to the HTML part and leaves Body() empty, which is why the message has
        // one part and no multipart container.
        EXPECT_EQ(m.Body().empty(), !c.autoCompletar) << c.cuerpo;
        const TLeido r = LeeConPython(m.TextoMIME());
        EXPECT_EQ(r.Todos("multipart").size(), 0u) << c.cuerpo;
        EXPECT_EQ(r.Uno("part"), c.tipo) << c.cuerpo;
        EXPECT_EQ(r.Uno("body"), c.cuerpo + "\r\n");
    }
}

TEST(MensajeCorreo, PlainBodyAndHtmlPartAreAlternatives) {
    TvrnMensajeCorreo m;
    m.SetFromAddress("a@empresa.com");
    m.SetBody({"texto"});
    m.AgregaMensajeHtml({"<html>", "<p>ñ</p>", "</html>"});
    const TLeido r = LeeConPython(m.TextoMIME());
    EXPECT_EQ(r.Todos("multipart"), (std::vector<std::string>{"multipart/alternative"}));
    // The order is part of the check: in multipart/alternative the richer form goes last, and
    // readers show the last one they can handle.
    EXPECT_EQ(r.Todos("part"), (std::vector<std::string>{"text/plain|utf-8|||", "text/html|utf-8|||"}));
    EXPECT_EQ(r.Todos("body"), (std::vector<std::string>{"texto\r\n", "<html>\r\n<p>ñ</p>\r\n</html>\r\n"}));
}

TEST(MensajeCorreo, SenderFromTheBag) {
    struct Caso {
        std::string remitente;
        std::string nombre;
        std::string direccion;
    } casos[] = {
        {"Ana|ana@x.com", "Ana", "ana@x.com"}, {" Ana López | ana@x.com ", "Ana López", "ana@x.com"},
        {"  ana@x.com ", "", "ana@x.com"},     {"a|b|c", "Antes", "antes@x.com"},
        {"", "Antes", "antes@x.com"},
    };
    for (const Caso& c : casos) {
        TvrnParametrosCaptura p;
        p.SetParamValue("REMITENTE", c.remitente);
        p.SetParamValue("DESTINATARIO", "d@empresa.com");
        TvrnMensajeCorreo m;
        m.SetFromName("Antes");
        m.SetFromAddress("antes@x.com");
        m.GeneraMensaje(p);
        EXPECT_EQ(m.FromName(), c.nombre) << c.remitente;
        EXPECT_EQ(m.FromAddress(), c.direccion) << c.remitente;
        const TLeido r = LeeConPython(m.TextoMIME());
        EXPECT_EQ(r.Uno("from_name"), c.nombre) << c.remitente;
        EXPECT_EQ(r.Uno("from_addr"), c.direccion) << c.remitente;
    }
}

TEST(MensajeCorreo, ARefusedRecipientTextLeavesAnEmptyMessage) {
    vrntest::ScratchDir dir;
    vrntest::WriteAll(dir.file("a.txt"), "x");
    // The last text has one good address and one bad: a single bad entry refuses the whole list,
    // so the good one must not remain as a recipient either.
    for (const std::string destinatarios : {"", "no es una dirección", "ok@empresa.com;mal@"}) {
        TvrnParametrosCaptura p;
        p.SetParamValue("REMITENTE", "Ana|ana@x.com");
        p.SetParamValue("DESTINATARIO", destinatarios);
        p.SetParamValue("ASUNTO", "Asunto");
        p.SetParamValue("CUERPO_MENSAJE", "<html>cuerpo</html>");
        p.SetParamValue("ARCHIVO_ADJUNTO", dir.file("a.txt"));
        TvrnMensajeCorreo m;
        // A copy recipient from before the call shows that a refusal also clears what the message
        // already held.
        m.AgregaCC("Viejo", "viejo@x.com");
        m.GeneraMensaje(p);
        // The sender is the one thing taken from the parameters in spite of the refusal.
        EXPECT_EQ(m.FromAddress(), "ana@x.com") << destinatarios;
        EXPECT_TRUE(m.Destinatarios().empty() && m.CC().empty() && m.BCC().empty()) << destinatarios;
        EXPECT_TRUE(m.Subject().empty() && m.Body().empty() && m.PartesHtml().empty()) << destinatarios;
        EXPECT_TRUE(m.ArchivosAdjuntos().empty()) << destinatarios;
        // The body given contains "<html>", which would have turned this flag off had it been
        // taken.
        EXPECT_TRUE(m.AutoCompletarBody()) << destinatarios;
    }
}

TEST(MensajeCorreo, RecipientsFromTheBagInOrder) {
    TvrnParametrosCaptura p;
    p.SetParamValue("REMITENTE", "a@empresa.com");
    // The blank after the semicolon is not part of the address, and the closing semicolon adds no
    // empty recipient.
    p.SetParamValue("DESTINATARIO", "Ana|ana@empresa.com; beto@empresa.com;");
    p.SetParamValue("ASUNTO", "Informe");
    TvrnMensajeCorreo m;
    m.GeneraMensaje(p);
    const TLeido r = LeeConPython(m.TextoMIME());
    EXPECT_EQ(r.Todos("to"), (std::vector<std::string>{"Ana|ana@empresa.com", "|beto@empresa.com"}));
    EXPECT_EQ(r.Uno("subject"), "Informe");
}

TEST(MensajeCorreo, NewMessageKeepsTheSenderOnlyWhenAsked) {
    for (bool remitenteAnterior : {true, false}) {
        TvrnMensajeCorreo m;
        m.SetFromName("Ana");
        m.SetFromAddress("ana@x.com");
        m.AgregaDestinatario("D", "d@x.com");
        m.AgregaCC("C", "c@x.com");
        m.AgregaBCC("B", "b@x.com");
        m.SetSubject("s");
        m.SetBody({"b"});
        // A content type other than the default, so the comparison with kContentTypeTexto below
        // proves that it was reset.
        m.SetContentType("text/plain; charset=ISO-8859-1");
        m.AgregaMensajeHtml({"<html></html>"});
        m.AgregaArchivoAdjunto("/tmp/x");
        m.NuevoMensaje(remitenteAnterior);
        EXPECT_EQ(m.FromName(), remitenteAnterior ? "Ana" : "");
        EXPECT_EQ(m.FromAddress(), remitenteAnterior ? "ana@x.com" : "");
        EXPECT_TRUE(m.Destinatarios().empty() && m.CC().empty() && m.BCC().empty());
        EXPECT_TRUE(m.Subject().empty() && m.Body().empty() && m.PartesHtml().empty() && m.ArchivosAdjuntos().empty());
        EXPECT_EQ(m.ContentType(), TvrnMensajeCorreo::kContentTypeTexto);
        EXPECT_TRUE(m.AutoCompletarBody());
    }
}

TEST(MensajeCorreo, AttachmentTypesByFileName) {
    vrntest::ScratchDir dir;
    const std::string tipos = dir.file("mime.types");
    // The commented line must have no effect. Tabs and runs of blanks both separate the fields,
    // and "TEXT" in capitals must match "notas.text", so case is ignored on the file's side too.
    vrntest::WriteAll(tipos, "# csv application/x-comentario\n"
                             "application/x-hoja\tcsv xls\n"
                             "\n"
                             "text/plain  txt TEXT\n");
    // Lower-case ".csv" is text/csv even against the types file, which says application/x-hoja.
    // ".CSV" and ".Csv" miss that rule and take the type from the file, or
    // application/octet-stream without it. A dot in a folder name gives no extension.
    struct Caso {
        std::string archivo;
        std::string tipo;
        std::string tipoSinArchivoDeTipos;
    } casos[] = {
        {"/datos/informe.csv", "text/csv", "text/csv"},
        {"/datos/INFORME.CSV", "application/x-hoja", "application/octet-stream"},
        {"informe.Csv", "application/x-hoja", "application/octet-stream"},
        {"notas.txt", "text/plain", "application/octet-stream"},
        {"notas.TxT", "text/plain", "application/octet-stream"},
        {"notas.text", "text/plain", "application/octet-stream"},
        {"copia.fbk", "application/octet-stream", "application/octet-stream"},
        {"sinextension", "application/octet-stream", "application/octet-stream"},
        {"punto.", "application/octet-stream", "application/octet-stream"},
        {"carpeta.csv/archivo", "application/octet-stream", "application/octet-stream"},
    };
    const TvrnMensajeCorreo conTipos(tipos);
    // A types file that does not exist is no error; the general type then stands in for what it
    // would have said.
    const TvrnMensajeCorreo sinTipos(dir.file("no-existe.types"));
    for (const Caso& c : casos) {
        EXPECT_EQ(conTipos.TipoMimeArchivo(c.archivo), c.tipo) << c.archivo;
        EXPECT_EQ(sinTipos.TipoMimeArchivo(c.archivo), c.tipoSinArchivoDeTipos) << c.archivo;
    }
}

TEST(MensajeCorreo, AttachmentsFromTheBagReadBack) {
    vrntest::ScratchDir dir;
    const std::string tipos = dir.file("mime.types");
    vrntest::WriteAll(tipos, "application/x-hoja csv\n");
    std::string binario;
    // 7 and 256 have no common factor, so any 256 bytes in a row hold every value once. The 1,000
    // bytes thus include NUL, CR, LF and values above 127, which a text encoding would damage.
    for (int i = 0; i < 1000; ++i)
        binario += static_cast<char>(i * 7 % 256);
    vrntest::WriteAll(dir.file("copia.fbk"), binario);
    vrntest::WriteAll(dir.file("datos.csv"), "a;b\r\n1;2\r\n");
    // Differs from the file before it in case alone, so the scratch folder needs a file system
    // that tells them apart. Being empty, it also checks that an empty attachment keeps its part.
    vrntest::WriteAll(dir.file("DATOS.CSV"), "");
    vrntest::WriteAll(dir.file("reseña año.bin"), "ñ");

    TvrnParametrosCaptura p;
    p.SetParamValue("REMITENTE", "a@empresa.com");
    p.SetParamValue("DESTINATARIO", "d@empresa.com");
    p.SetParamValue("CUERPO_MENSAJE", "Adjunto los archivos.");
    p.SetParamValue("ARCHIVO_ADJUNTO", dir.file("copia.fbk") + ";" + dir.file("datos.csv") + ";" +
                                           dir.file("DATOS.CSV") + ";" + dir.file("reseña año.bin") + ";");
    TvrnMensajeCorreo m(tipos);
    m.GeneraMensaje(p);
    ASSERT_EQ(m.ArchivosAdjuntos().size(), 4u);

    const std::string mime = m.TextoMIME();
    RevisaLineas(mime);
    const TLeido r = LeeConPython(mime);
    EXPECT_EQ(r.Todos("multipart"), (std::vector<std::string>{"multipart/mixed"}));
    EXPECT_EQ(SinContentId(r.Todos("part")), (std::vector<std::string>{
                                                 "text/plain|utf-8||",
                                                 "application/octet-stream||attachment|copia.fbk",
                                                 "text/csv||attachment|datos.csv",
                                                 "application/x-hoja||attachment|DATOS.CSV",
                                                 "application/octet-stream||attachment|reseña año.bin",
                                             }));
    // Attachments come back byte for byte, without the CR LF that is added to the text body.
    EXPECT_EQ(r.Todos("body"),
              (std::vector<std::string>{"Adjunto los archivos.\r\n", binario, "a;b\r\n1;2\r\n", "", "ñ"}));
    // Attachment bodies are Base64 lines of at most 76 characters.
    const std::size_t inicio = mime.find("\r\n\r\n", mime.find("filename=\"copia.fbk\"")) + 4;
    // 76 characters and CR LF make the 78 compared. The 1,000 bytes give 1,336 characters of
    // Base64, so the first line is a full one.
    EXPECT_EQ(mime.substr(inicio, 78), EncodeBase64(binario).substr(0, 76) + "\r\n");
}

// Whatever an attachment's file name holds, its Content-ID is a valid msg-id of its own, an HTML
// body that refers to the attachment by its file name ("cid:" and the name) refers to that id, and
// the receiver shows the file name as it is, never decoding text in it that looks encoded.
TEST(MensajeCorreo, AttachmentIdsAreValidAndUniqueAndFileNamesShowLiterally) {
    vrntest::ScratchDir dir;
    // Brackets, blanks, accents and a name of dots alone cannot go into a dot-atom id as they are.
    // "informe.pdf.bak" begins with another name in the list, so replacing "cid:informe.pdf"
    // wherever it occurs would spoil its reference.
    const std::string nombres[] = {"informe.pdf", "reseña año.pdf", "<a>b <c>.pdf", "x=?utf-8?q?y?=.pdf",
                                   "...",         "informe.pdf.bak"};
    std::filesystem::create_directories(dir.file("otra"));
    TvrnMensajeCorreo m(dir.file("sin-tipos.types"));
    m.SetFromAddress("a@empresa.com");
    std::vector<std::string> html = {"<html>"};
    for (const std::string& nombre : nombres) {
        vrntest::WriteAll(dir.file(nombre), nombre);
        m.AgregaArchivoAdjunto(dir.file(nombre));
        html.push_back("<img src=\"cid:" + nombre + "\">");
    }
    // The same name twice, from another folder.
    vrntest::WriteAll(dir.file("otra/informe.pdf"), "otro");
    // Shares its file name with the first attachment but must get another id. The HTML has one
    // reference to "informe.pdf", and the loop below expects it to lead to the first.
    m.AgregaArchivoAdjunto(dir.file("otra/informe.pdf"));
    html.push_back("</html>");
    m.AgregaMensajeHtml(html);

    const std::string mime = m.TextoMIME();
    RevisaLineas(mime);
    // Nowhere as text that a reader could take for an encoded-word (the HTML part is Base64).
    EXPECT_EQ(mime.find("=?utf-8?q?y?="), std::string::npos);
    const TLeido r = LeeConPython(mime);
    const std::vector<std::string> partes = r.Todos("part");
    const std::vector<std::string> cuerpos = r.Todos("body");
    // The HTML body, the six names and the second "informe.pdf" make 8. These are ASSERTs because
    // the loop below relies on the count to index nombres and on cuerpos[0] being there.
    ASSERT_EQ(partes.size(), 8u);
    ASSERT_EQ(cuerpos.size(), 8u);
    std::set<std::string> ids;
    for (std::size_t i = 1; i < partes.size(); ++i) {
        SCOPED_TRACE(partes[i]);
        const std::string id = partes[i].substr(partes[i].rfind('|') + 1);
        EXPECT_TRUE(EsMsgId(id));
        ids.insert(id);
        // Part 0 is the HTML, so parts 1 to 6 match nombres[0] to nombres[5], and part 7 is the
        // file from the other folder.
        const std::string nombre = i <= std::size(nombres) ? nombres[i - 1] : "informe.pdf";
        EXPECT_EQ(partes[i].substr(0, partes[i].rfind('|')), "application/octet-stream||attachment|" + nombre);
        if (i <= std::size(nombres)) {
            // The Content-ID header carries angle brackets and a "cid:" reference does not, so the
            // first and last characters are cut off: "<x@y>" is looked for as "cid:x@y".
            EXPECT_NE(cuerpos[0].find("<img src=\"cid:" + id.substr(1, id.size() - 2) + "\">"), std::string::npos)
                << cuerpos[0];
        }
    }
    EXPECT_EQ(ids.size(), partes.size() - 1);
    // The reference written with the file name must be gone, not just joined by one with the id.
    EXPECT_EQ(cuerpos[0].find("cid:" + nombres[2]), std::string::npos) << cuerpos[0];
}

TEST(MensajeCorreo, HtmlBodyWithAnAttachment) {
    vrntest::ScratchDir dir;
    vrntest::WriteAll(dir.file("log.txt"), "bitácora");
    TvrnMensajeCorreo m;
    m.SetFromAddress("a@empresa.com");
    m.AgregaMensajeHtml({"<html>hola</html>"});
    m.AgregaArchivoAdjunto(dir.file("log.txt"));
    const TLeido r = LeeConPython(m.TextoMIME());
    EXPECT_EQ(r.Todos("multipart"), (std::vector<std::string>{"multipart/mixed"}));
    ASSERT_EQ(r.Todos("part").size(), 2u);
    // With no plain body set, the HTML is the first part directly inside multipart/mixed; no empty
    // text part and no alternative container is added.
    EXPECT_EQ(r.Todos("part")[0], "text/html|utf-8|||");
    EXPECT_EQ(r.Todos("body"), (std::vector<std::string>{"<html>hola</html>\r\n", "bitácora"}));
}

TEST(MensajeCorreo, AnUnreadableAttachmentRaisesNamingTheFile) {
    vrntest::ScratchDir dir;
    // The second path is a folder: it exists, so checking for existence alone would not be enough
    // to raise the error.
    for (const std::string& ruta : {dir.file("no-existe.pdf"), dir.path()}) {
        TvrnMensajeCorreo m;
        m.SetFromAddress("a@empresa.com");
        // Adding the path stands outside the try, so it must not throw; the file is needed only
        // when the message is built.
        m.AgregaArchivoAdjunto(ruta);
        try {
            (void)m.GetMIME();
            ADD_FAILURE() << ruta;
        } catch (const EVrnError& e) {
            EXPECT_EQ(std::string(e.what()), "No fue posible leer el archivo adjunto " + ruta + ".");
        }
    }
}

TEST(MensajeCorreo, GetMimeIsTheMimeTextInOneBase64Line) {
    TvrnMensajeCorreo m;
    m.SetFromName("Ana");
    m.SetFromAddress("ana@empresa.com");
    m.AgregaDestinatario("Beto", "beto@empresa.com");
    m.SetSubject("Informe ñ");
    m.SetBody({"uno", "dos"});
    m.AgregaMensajeHtml({"<html>tres</html>"});
    const std::string b64 = m.GetMIME();
    EXPECT_EQ(b64.find_first_of("\r\n "), std::string::npos);
    std::string decodificado;
    ASSERT_TRUE(DecodeBase64(b64, decodificado));
    // The two texts come from separate builds, so apart from the date all that is generated, the
    // Message-ID and the part boundary included, must be the same each time for an unchanged
    // message.
    EXPECT_EQ(SinFecha(decodificado), SinFecha(m.TextoMIME()));
    const TLeido r = LeeConPython(decodificado);
    EXPECT_EQ(r.Uno("subject"), "Informe ñ");
    EXPECT_EQ(r.Todos("body"), (std::vector<std::string>{"uno\r\ndos\r\n", "<html>tres</html>\r\n"}));
}
