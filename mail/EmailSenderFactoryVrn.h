#pragma once
// Picks the sender for an account's provider key.
#include "IEmailSenderVrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnEmailSenderFactory {
public:
    static constexpr const char* kClaveSmtp = "N";

    // "N" gives an SMTP sender; any other key, compared exactly, gives none.
    std::unique_ptr<IvrnEmailSender> CreateEmailSender(const std::string& AClaveProveedor) const;

    // The certificate authorities the senders trust for the server's certificate, as a PEM file;
    // empty means the system's store. Only a site with a private CA needs it.
    const std::string& ArchivoCertificadoCA() const { return FArchivoCertificadoCA; }
    void SetArchivoCertificadoCA(const std::string& Value) { FArchivoCertificadoCA = Value; }

private:
    std::string FArchivoCertificadoCA;
};

} // namespace vrn
