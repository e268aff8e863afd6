#pragma once
// Picks the sender for an account's provider key.
#include "IEmailSenderVrn.h"

#include <memory>
#include <string>

namespace vrn {

class TvrnEmailSenderFactory {
public:
    static constexpr const char* kClaveSmtp = "N";
    static constexpr const char* kClaveGmail = "G";
    static constexpr const char* kClaveGraph = "M";

    // "N" gives an SMTP sender, "G" the Gmail API's, "M" Microsoft Graph's (both with the OAuth2
    // settings in force); any other key, compared exactly, gives none.
    std::unique_ptr<IvrnEmailSender> CreateEmailSender(const std::string& AClaveProveedor) const;

    // The certificate authorities the SMTP sender trusts for the server's certificate, as a PEM
    // file; empty means the system's store. Only a site with a private CA needs it. The API
    // senders trust what the OAuth2 settings name.
    const std::string& ArchivoCertificadoCA() const { return FArchivoCertificadoCA; }
    void SetArchivoCertificadoCA(const std::string& Value) { FArchivoCertificadoCA = Value; }

private:
    std::string FArchivoCertificadoCA;
};

} // namespace vrn
