/*
 * Constructing the class generates four EC keys, makes a certificate for each in memory and writes
 * the results as PEM files into a temporary directory. The path methods name those files, and the
 * methods returning TlsFiles group them into sets for a server. The files go when the object does,
 * so it must outlive whatever still has to open them. A failed check throws out of the
 * constructor, and the directory is removed then too.
 */
#pragma once

// Throwaway certificates made at test time, so no private key is ever kept
// in the source tree: a test CA, a server certificate it issued for
// 127.0.0.1 and localhost, a client certificate it issued, and a
// self-signed server certificate.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "fake_server.hpp"

namespace cv_test {

class TestPki {
public:
    TestPki() {
        // The CA comes first because its certificate and key issue the server and client ones. Its
        // key is never written out, so nothing more can be issued once the constructor returns.
        Key ca_key = new_key();
        Cert ca = make_cert(ca_key.get(), "corvcli test CA", nullptr, nullptr, Kind::Authority);
        Key server_key = new_key();
        Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), Kind::Server);
        Key client_key = new_key();
        Cert client = make_cert(client_key.get(), "agent host", ca.get(), ca_key.get(), Kind::Client);
        Key self_key = new_key();
        // Same common name as the server certificate but no issuer, so a client trusting only
        // ca.pem refuses it.
        Cert self = make_cert(self_key.get(), "127.0.0.1", nullptr, nullptr, Kind::SelfSignedServer);

        write_cert(ca_cert(), ca.get());
        write_cert(server_cert(), server.get());
        write_key(server_key_file(), server_key.get());
        write_cert(client_cert(), client.get());
        write_key(client_key_file(), client_key.get());
        write_cert(self_signed_cert(), self.get());
        write_key(self_signed_key_file(), self_key.get());
    }

    std::filesystem::path ca_cert() const { return dir_ / "ca.pem"; }
    std::filesystem::path server_cert() const { return dir_ / "server.pem"; }
    std::filesystem::path server_key_file() const { return dir_ / "server.key"; }
    std::filesystem::path client_cert() const { return dir_ / "client.pem"; }
    std::filesystem::path client_key_file() const { return dir_ / "client.key"; }
    std::filesystem::path self_signed_cert() const { return dir_ / "self.pem"; }
    std::filesystem::path self_signed_key_file() const { return dir_ / "self.key"; }
    const TempDir& dir() const { return dir_; }

    TlsFiles server() const { return {server_cert(), server_key_file(), std::nullopt}; }
    // The third member is the CA that issued client.pem; the other two sets leave it empty.
    TlsFiles server_asking_client_cert() const { return {server_cert(), server_key_file(), ca_cert()}; }
    TlsFiles self_signed_server() const { return {self_signed_cert(), self_signed_key_file(), std::nullopt}; }

private:
    // Owning the OpenSSL objects this way frees them also when a later check throws.
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;
    enum class Kind { Authority, Server, Client, SelfSignedServer };

    static void check(bool ok, const char* what) {
        if (!ok) throw std::runtime_error(std::string("making test certificates: ") + what);
    }

    static Key new_key() {
        Key key(EVP_EC_gen("P-256"));
        check(key != nullptr, "EC key");
        return key;
    }

    // `value` is in OpenSSL's configuration syntax and doubles as the error text, as in "making
    // test certificates: serverAuth".
    static void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
        check(ext != nullptr, value);
        X509_add_ext(cert, ext, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(ext);
    }

    // Null `issuer` and `issuer_key` go together and make the certificate self-signed.
    Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, Kind kind) {
        Cert cert(X509_new());
        check(cert != nullptr, "certificate");
        // Versions count from zero: 2 means X.509 v3, which extensions require.
        X509_set_version(cert.get(), 2);
        // Serials must differ under one issuer; here the CA gets 1, the server 2, the client 3 and
        // the self-signed one 4.
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial_);
        // Starting an hour back tolerates small clock differences.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0);
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
        // Hashes the subject's public key, so the key must be set before this.
        add_extension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
        switch (kind) {
            case Kind::Authority:
                add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
                add_extension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
                break;
            case Kind::Server:
            case Kind::SelfSignedServer:
                add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
                add_extension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
                // Clients connecting by address match the IP entry, not the DNS one.
                add_extension(cert.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
                break;
            case Kind::Client:
                add_extension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
                add_extension(cert.get(), &ctx, NID_ext_key_usage, "clientAuth");
                break;
        }
        // Signing comes last because the signature covers all the fields above. X509_sign returns
        // the signature's size, 0 on failure.
        check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signature");
        return cert;
    }

    static void write_cert(const std::filesystem::path& path, X509* cert) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        check(file != nullptr, "writing a certificate");
        bool ok = PEM_write_X509(file, cert) == 1;
        // Closed before the check, so a throw leaks no handle.
        std::fclose(file);
        check(ok, "writing a certificate");
    }

    static void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        check(file != nullptr, "writing a key");
        // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
        bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        std::fclose(file);
        check(ok, "writing a key");
    }

    TempDir dir_;
    long serial_ = 0;
};

}  // namespace cv_test
