#pragma once
// The sender of provider "G": the Gmail API with the account's OAuth2 token.
#include "EmailHttpsVrn.h"

namespace vrn {

class TvrnEmailHttpsGmail : public TvrnEmailHttps {
public:
    // The OAuth2 and mail-API settings in force unless given.
    TvrnEmailHttpsGmail();
    explicit TvrnEmailHttpsGmail(const TvrnAjustesOAuth2& AAjustes);

    // Refreshes the token and has the provider confirm it was issued to this application; every
    // call does both again.
    int Conectar(std::string& MsgError, bool aDesconectar) override;
    // Sends the message as the account. Sent only when Gmail answers 200 with the message's id;
    // anything else raises with the provider's reason.
    void EnviarEmail(TvrnMensajeCorreo& AMensaje) override;
};

} // namespace vrn
