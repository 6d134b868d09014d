#include "corvcli/http_tls.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "cv-core/error.hpp"
#include "cv-core/shared_library.hpp"

namespace corvcli::tls {

namespace {

// OpenSSL's functions from the shared libraries libcurl is linked with: the
// SSL_CTX that curl hands over belongs to them, so the certificates added to
// it must come from the same copy of the library. Looked up on first use,
// like libcurl itself.
struct OpenSsl {
    decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
    decltype(&::BIO_free) bio_free;
    decltype(&::ERR_peek_last_error) err_peek_last_error;
    decltype(&::ERR_reason_error_string) err_reason_error_string;
    decltype(&::ERR_clear_error) err_clear_error;
    decltype(&::PEM_read_bio_X509) pem_read_bio_x509;
    decltype(&::PEM_read_bio_PrivateKey) pem_read_bio_private_key;
    decltype(&::X509_free) x509_free;
    decltype(&::EVP_PKEY_free) evp_pkey_free;
    decltype(&::SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
    decltype(&::X509_STORE_add_cert) x509_store_add_cert;
};

const OpenSsl& ssl() {
    static const OpenSsl functions = [] {
        const cv_core::SharedLibrary crypto("libcrypto.so.3");
        const cv_core::SharedLibrary ssl("libssl.so.3");
        OpenSsl f{};
        f.bio_new_mem_buf = crypto.function<BIO*(const void*, int)>("BIO_new_mem_buf");
        f.bio_free = crypto.function<int(BIO*)>("BIO_free");
        f.err_peek_last_error = crypto.function<unsigned long()>("ERR_peek_last_error");
        f.err_reason_error_string = crypto.function<const char*(unsigned long)>("ERR_reason_error_string");
        f.err_clear_error = crypto.function<void()>("ERR_clear_error");
        f.pem_read_bio_x509 = crypto.function<X509*(BIO*, X509**, pem_password_cb*, void*)>("PEM_read_bio_X509");
        f.pem_read_bio_private_key =
            crypto.function<EVP_PKEY*(BIO*, EVP_PKEY**, pem_password_cb*, void*)>("PEM_read_bio_PrivateKey");
        f.x509_free = crypto.function<void(X509*)>("X509_free");
        f.evp_pkey_free = crypto.function<void(EVP_PKEY*)>("EVP_PKEY_free");
        f.ssl_ctx_get_cert_store = ssl.function<X509_STORE*(const SSL_CTX*)>("SSL_CTX_get_cert_store");
        f.x509_store_add_cert = crypto.function<int(X509_STORE*, X509*)>("X509_STORE_add_cert");
        return f;
    }();
    return functions;
}

struct BioFree {
    void operator()(BIO* bio) const { ssl().bio_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memory_bio(std::string_view text) {
    BioPtr bio(ssl().bio_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) throw cv_core::Error("out of memory");
    return bio;
}

// The reason of OpenSSL's last error ("bad base64 decode"), queue cleared.
std::string last_error_text() {
    unsigned long code = ssl().err_peek_last_error();
    const char* reason = code ? ssl().err_reason_error_string(code) : nullptr;
    ssl().err_clear_error();
    return reason ? reason : "unreadable PEM data";
}

// Whether the last failure of a PEM read only means "no further section".
bool at_end_of_pem() {
    unsigned long code = ssl().err_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
}

}  // namespace

std::vector<std::shared_ptr<x509_st>> read_certificates(std::string_view text) {
    std::vector<std::shared_ptr<x509_st>> certs;
    BioPtr bio = memory_bio(text);
    ssl().err_clear_error();
    for (;;) {
        X509* cert = ssl().pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) break;
        certs.emplace_back(cert, ssl().x509_free);
    }
    if (!at_end_of_pem()) throw cv_core::Error(last_error_text());
    ssl().err_clear_error();
    return certs;
}

void add_roots(void* ssl_ctx, const Roots& roots) {
    X509_STORE* store = ssl().ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    // A certificate the store holds already is no failure.
    for (const auto& cert : roots.certs) ssl().x509_store_add_cert(store, cert.get());
    ssl().err_clear_error();
}

void check_identity(std::string_view pem) {
    ssl().err_clear_error();
    {
        BioPtr bio = memory_bio(pem);
        X509* cert = ssl().pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert) {
            ssl().err_clear_error();
            throw cv_core::Error("the client identity holds no PEM certificate");
        }
        ssl().x509_free(cert);
    }
    BioPtr bio = memory_bio(pem);
    // No password callback: an encrypted key cannot be used unattended.
    EVP_PKEY* key = ssl().pem_read_bio_private_key(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
    if (!key) {
        ssl().err_clear_error();
        throw cv_core::Error("the client identity holds no PEM private key");
    }
    ssl().evp_pkey_free(key);
}

}  // namespace corvcli::tls
