#pragma once
// The SASL mechanism OAUTHBEARER (RFC 7628): the login of an SMTP account with an OAuth2 access
// token in place of its password. libcurl speaks the exchange; this class says what the first
// message carries, so that what goes to the server can be checked against it.
#include <string>

namespace vrn {

class TvrnSASLOAuth2 {
public:
    static std::string ServiceName() { return "OAUTHBEARER"; }

    const std::string& Token() const { return FToken; }
    void SetToken(const std::string& Value) { FToken = Value; }
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& Value) { FHost = Value; }
    const std::string& User() const { return FUser; }
    void SetUser(const std::string& Value) { FUser = Value; }
    int Port() const { return FPort; }
    void SetPort(int Value) { FPort = Value; }

    // The initial client response: the GS2 header with the user, then host, port and the bearer
    // token as key=value pairs, each closed by Ctrl-A, and one more Ctrl-A at the end. It holds
    // the token: it is sent, never logged.
    std::string StartAuthenticate() const;
    // Any further challenge (the server's error report) is answered with nothing, which ends the
    // exchange with the server's refusal.
    static std::string ContinueAuthenticate() { return ""; }

private:
    std::string FToken;
    std::string FHost;
    std::string FUser;
    int FPort = 0;
};

} // namespace vrn
