#pragma once
// A mail message (sender, recipients, subject, plain or HTML body, attachments) and the MIME text
// the senders hand on: as it is to the SMTP client, in Base64 to the mail APIs.
#include <string>
#include <vector>

namespace vrn {

class TvrnParametrosCaptura;

// A name and an address as the caller gave them; they are made safe only when written.
struct TvrnDireccionCorreo {
    std::string Nombre;
    std::string Direccion;
};

class TvrnMensajeCorreo {
public:
    static constexpr const char* kArchivoTiposMime = "/etc/mime.types";
    static constexpr const char* kContentTypeTexto = "text/plain; charset=UTF-8";
    static constexpr const char* kContentTypeHtml = "text/html; charset=UTF-8";

    // The types file maps attachment extensions to media types ("type ext1 ext2 ..." lines); when
    // it cannot be read every attachment not named ".csv" is "application/octet-stream".
    explicit TvrnMensajeCorreo(std::string AArchivoTiposMime = kArchivoTiposMime);

    // Empties recipients, subject, body, HTML parts and attachments; the sender survives only
    // when RemitenteAnterior is true.
    void NuevoMensaje(bool RemitenteAnterior);
    void AgregaDestinatario(const std::string& ANombre, const std::string& ADireccionDestinatario);
    void AgregaCC(const std::string& ANombre, const std::string& ADireccionEmail);
    // Bcc recipients reach only the envelope: they are never written into the message.
    void AgregaBCC(const std::string& ANombre, const std::string& ADireccionCorreo);
    void AgregaMensajeHtml(const std::vector<std::string>& AMensaje);
    // The file is read when the message is written, not now. Its part gets a Content-ID of its
    // own made from the file name (a valid msg-id, unique in the message); an HTML body refers to
    // it as "cid:" and the file name, which the written message turns into that id.
    void AgregaArchivoAdjunto(const std::string& ANombreArchivo);

    // A whole message from the bag's REMITENTE, DESTINATARIO, ASUNTO, CUERPO_MENSAJE and
    // ARCHIVO_ADJUNTO. A recipient text that is refused leaves the message without recipients,
    // subject, body or attachments, and says nothing.
    void GeneraMensaje(const TvrnParametrosCaptura& AParamsCaptura);

    // The message in MIME form, CR LF line ends. Every call writes it anew (Date, boundaries),
    // reading the attachments then: one that cannot be read raises EVrnError naming the file.
    std::string TextoMIME() const;
    // TextoMIME in standard Base64, one line.
    std::string GetMIME() const;

    const std::string& FromName() const { return FFromName; }
    void SetFromName(const std::string& Value) { FFromName = Value; }
    const std::string& FromAddress() const { return FFromAddress; }
    void SetFromAddress(const std::string& Value) { FFromAddress = Value; }
    const std::string& Subject() const { return FSubject; }
    void SetSubject(const std::string& Value) { FSubject = Value; }
    // The plain-text body as lines; empty lines count.
    const std::vector<std::string>& Body() const { return FBody; }
    void SetBody(const std::vector<std::string>& Value) { FBody = Value; }
    // The type of the plain body when it is the message's only part.
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(const std::string& Value) { FContentType = Value; }
    // True while an empty body may be filled with the subject; false once an HTML part is there.
    bool AutoCompletarBody() const { return FAutoCompletarBody; }

    const std::vector<TvrnDireccionCorreo>& Destinatarios() const { return FPara; }
    const std::vector<TvrnDireccionCorreo>& CC() const { return FCC; }
    const std::vector<TvrnDireccionCorreo>& BCC() const { return FBCC; }
    const std::vector<std::vector<std::string>>& PartesHtml() const { return FPartesHtml; }
    const std::vector<std::string>& ArchivosAdjuntos() const { return FAdjuntos; }

    // The media type of an attachment by its file name: "text/csv" for exactly ".csv", else the
    // types file's entry for the extension (any case), else "application/octet-stream".
    std::string TipoMimeArchivo(const std::string& ANombreArchivo) const;

private:
    std::string FArchivoTiposMime;
    std::string FFromName;
    std::string FFromAddress;
    std::vector<TvrnDireccionCorreo> FPara;
    std::vector<TvrnDireccionCorreo> FCC;
    std::vector<TvrnDireccionCorreo> FBCC;
    std::string FSubject;
    std::vector<std::string> FBody;
    std::vector<std::vector<std::string>> FPartesHtml;
    std::vector<std::string> FAdjuntos;
    std::string FContentType = kContentTypeTexto;
    std::string FIdMensaje; // the unique left part of Message-ID, kept for resends of one message
    bool FAutoCompletarBody = true;
};

} // namespace vrn
