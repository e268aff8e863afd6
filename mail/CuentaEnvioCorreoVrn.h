#pragma once
// An account's mail settings held as plain values, for a send whose settings come from elsewhere
// than a stored account (a parameter bag).
#include "IEmailSenderVrn.h"

#include <string>

namespace vrn {

class TvrnCuentaEnvioCorreo : public IVrnConfigServidorCorreo {
public:
    std::string Host;
    int Port = 0;
    std::string UserName;
    std::string PassWord;
    std::string SenderName;
    std::string ClaveProveedor;
    std::string RefreshToken;

    std::string GetHost() const override { return Host; }
    int GetPort() const override { return Port; }
    std::string GetUserName() const override { return UserName; }
    std::string GetPassWord() const override { return PassWord; }
    std::string GetSenderName() const override { return SenderName; }
    std::string GetClaveProveedor() const override { return ClaveProveedor; }
    std::string GetRefreshToken() const override { return RefreshToken; }
};

} // namespace vrn
