#include "EmailSenderFactoryVrn.h"

#include "EmailSmtpVrn.h"

namespace vrn {

std::unique_ptr<IvrnEmailSender> TvrnEmailSenderFactory::CreateEmailSender(const std::string& AClaveProveedor) const {
    if (AClaveProveedor == kClaveSmtp) {
        auto smtp = std::make_unique<TvrnEmailSmtp>();
        smtp->SetArchivoCertificadoCA(FArchivoCertificadoCA);
        return smtp;
    }
    return nullptr;
}

} // namespace vrn
