#pragma once
// The sender of provider "M": Microsoft Graph with the account's OAuth2 token.
#include "EmailHttpsVrn.h"

namespace vrn {

class TvrnEmailHttpsMicrosoft : public TvrnEmailHttps {
public:
    // The OAuth2 and mail-API settings in force unless given.
    TvrnEmailHttpsMicrosoft();
    explicit TvrnEmailHttpsMicrosoft(const TvrnAjustesOAuth2& AAjustes);

    // Refreshes the token and reads the account's profile with it; once connected, nothing more.
    int Conectar(std::string& MsgError, bool aDesconectar) override;
    // Sends the message as the account. Sent only when Graph answers 202; anything else raises with
    // the provider's reason.
    void EnviarEmail(TvrnMensajeCorreo& AMensaje) override;
};

} // namespace vrn
