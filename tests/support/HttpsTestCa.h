/*
 * Builds P-256 keys and X.509 certificates with OpenSSL and leaves them on disk as PEM, for a TLS
 * client to trust and a TLS server to load. Constructing the CA makes its key, signs its own
 * certificate with it and writes that certificate; the key and certificate it keeps then sign the
 * server certificates. One routine builds both kinds, and null issuer arguments make the result
 * self-signed. The folder must already exist, since a file that cannot be opened ends in
 * std::runtime_error.
 */
#pragma once
// A certificate authority made at test time, and server certificates it signs, written as PEM
// files. Nothing of it outlives the test's scratch folder.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrntest {

class TestCa {
public:
    struct ServerFiles {
        std::string cert;
        std::string key;
    };

    // The CA's certificate is written to `dir`/<name>-ca.pem.
    TestCa(const std::string& dir, const std::string& name) : dir_(dir), name_(name) {
        // The key has to exist before the certificate, which carries its public half and is signed
        // with its private half.
        key_.reset(EVP_EC_gen("P-256"));
        if (!key_)
            throw std::runtime_error("test CA: no key");
        cert_.reset(NewCert(name + " Test CA", key_.get(), nullptr, nullptr, true, {}));
        caFile_ = dir + "/" + name + "-ca.pem";
        WriteCert(caFile_, cert_.get());
    }

    const std::string& caFile() const { return caFile_; }

    // A server certificate for `commonName` with the subject alternative names `san`
    // (for example {"DNS:localhost", "IP:127.0.0.1"}), signed by this CA.
    ServerFiles IssueServer(const std::string& fileName, const std::string& commonName,
                            const std::vector<std::string>& san) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            NewCert(commonName, key.get(), cert_.get(), key_.get(), false, san), X509_free);
        // The suffixes keep these files apart from the CA's even under one name: "plataforma"
        // gives plataforma-cert.pem and plataforma-key.pem beside plataforma-ca.pem. Issuing again
        // under the same fileName overwrites the pair.
        ServerFiles f{dir_ + "/" + fileName + "-cert.pem", dir_ + "/" + fileName + "-key.pem"};
        WriteCert(f.cert, cert.get());
        FILE* out = std::fopen(f.key.c_str(), "wb");
        // No cipher and no passphrase: the key is stored unencrypted, so a server loads it without
        // a prompt.
        if (!out || !PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr))
            throw std::runtime_error("test CA: cannot write key");
        std::fclose(out);
        return f;
    }

    // A self-signed server certificate, vouched for by nobody.
    static ServerFiles SelfSigned(const std::string& dir, const std::string& fileName, const std::string& commonName,
                                  const std::vector<std::string>& san) {
        // Used for its key. Its constructor also leaves a CA file ending in "-self-ca.pem" in the
        // folder, which is not the certificate returned here.
        TestCa self(dir, fileName + "-self");
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            NewCert(commonName, self.key_.get(), nullptr, nullptr, false, san), X509_free);
        ServerFiles f{dir + "/" + fileName + "-cert.pem", dir + "/" + fileName + "-key.pem"};
        WriteCert(f.cert, cert.get());
        FILE* out = std::fopen(f.key.c_str(), "wb");
        if (!out || !PEM_write_PrivateKey(out, self.key_.get(), nullptr, nullptr, 0, nullptr, nullptr))
            throw std::runtime_error("test CA: cannot write key");
        std::fclose(out);
        return f;
    }

private:
    static void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // Without an issuer the certificate stands as its own issuer. The context also gives
        // "hash" the public key to digest, so the key must be set before extensions are added.
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext)
            throw std::runtime_error("test CA: bad extension " + value);
        // The certificate takes a copy, so the extension is still ours to free; -1 appends it.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    // The caller owns the returned certificate. `issuer` and `issuerKey` go together: both null
    // for self-signed, both given for a signed one.
    static X509* NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                         const std::vector<std::string>& san) {
        // Starts at the clock and grows by one per certificate, so those made by one process do
        // not share a serial under the same issuer.
        static long serial = static_cast<long>(std::time(nullptr));
        X509* cert = X509_new();
        // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        // Valid from an hour ago, which tolerates small clock differences, until 24 hours from
        // now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Varenta pruebas"),
                                   -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                   -1, 0);
        // Comes after the subject entries, because a self-signed certificate copies its finished
        // subject as issuer.
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        AddExt(cert, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        AddExt(cert, issuer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
        AddExt(cert, issuer, NID_subject_key_identifier, "hash");
        if (!ca)
            AddExt(cert, issuer, NID_ext_key_usage, "serverAuth");
        if (!san.empty()) {
            std::string list;
            for (const auto& s : san)
                list += (list.empty() ? "" : ",") + s;
            AddExt(cert, issuer, NID_subject_alt_name, list);
        }
        // Signing comes last: the signature covers the names, dates, key and extensions set above.
        if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()))
            throw std::runtime_error("test CA: cannot sign");
        return cert;
    }

    static void WriteCert(const std::string& path, X509* cert) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || !PEM_write_X509(out, cert))
            throw std::runtime_error("test CA: cannot write " + path);
        std::fclose(out);
    }

    std::string dir_;
    std::string name_;
    std::string caFile_;
    // A function-pointer deleter has no usable default, so both pointers start empty with their
    // deleter named.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, X509_free};
};

} // namespace vrntest
