#include "corvcli/http_tls.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "cv-core/error.hpp"

namespace corvcli::tls {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memory_bio(std::string_view text) {
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) throw cv_core::Error("out of memory");
    return bio;
}

// The reason of OpenSSL's last error ("bad base64 decode"), queue cleared.
std::string last_error_text() {
    unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unreadable PEM data";
}

// Whether the last failure of a PEM read only means "no further section".
bool at_end_of_pem() {
    unsigned long code = ERR_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
}

}  // namespace

std::vector<std::shared_ptr<x509_st>> read_certificates(std::string_view text) {
    std::vector<std::shared_ptr<x509_st>> certs;
    BioPtr bio = memory_bio(text);
    ERR_clear_error();
    for (;;) {
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) break;
        certs.emplace_back(cert, X509_free);
    }
    if (!at_end_of_pem()) throw cv_core::Error(last_error_text());
    ERR_clear_error();
    return certs;
}

void add_roots(void* ssl_ctx, const Roots& roots) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // A certificate the store holds already is no failure.
    for (const auto& cert : roots.certs) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();
}

void check_identity(std::string_view pem) {
    ERR_clear_error();
    {
        BioPtr bio = memory_bio(pem);
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) {
            ERR_clear_error();
            throw cv_core::Error("the client identity holds no PEM certificate");
        }
        X509_free(cert);
    }
    BioPtr bio = memory_bio(pem);
    // No password callback: an encrypted key cannot be used unattended.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    if (!key) {
        ERR_clear_error();
        throw cv_core::Error("the client identity holds no PEM private key");
    }
    EVP_PKEY_free(key);
}

}  // namespace corvcli::tls
