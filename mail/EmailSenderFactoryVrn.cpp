/*
 * Gives the caller a new sender to own, or null for an unknown key, which the caller must check.
 * The certificate file is copied in at creation, so set it on the factory first.
 */
#include "EmailSenderFactoryVrn.h"

#include "EmailHttpsGmailVrn.h"
#include "EmailHttpsMicrosoftVrn.h"
#include "EmailSmtpVrn.h"

namespace vrn {

std::unique_ptr<IvrnEmailSender> TvrnEmailSenderFactory::CreateEmailSender(const std::string& AClaveProveedor) const {
    if (AClaveProveedor == kClaveSmtp) {
        auto smtp = std::make_unique<TvrnEmailSmtp>();
        smtp->SetArchivoCertificadoCA(FArchivoCertificadoCA);
        return smtp;
    }
    if (AClaveProveedor == kClaveGmail)
        return std::make_unique<TvrnEmailHttpsGmail>();
    if (AClaveProveedor == kClaveGraph)
        return std::make_unique<TvrnEmailHttpsMicrosoft>();
    return nullptr;
}

} // namespace vrn
