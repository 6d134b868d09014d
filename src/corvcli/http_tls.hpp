#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct x509_st;

// The OpenSSL side of the HTTP transport: extra trusted roots from a CA file
// and the check of a client identity.
namespace corvcli::tls {

// Certificates trusted in addition to the system's roots.
struct Roots {
    std::vector<std::shared_ptr<x509_st>> certs;
};

// Every PEM certificate of `text`, other PEM sections skipped; a text without
// any gives none. Throws cv_core::Error when a section cannot be read.
std::vector<std::shared_ptr<x509_st>> read_certificates(std::string_view text);

// Adds `roots` to the certificate store of an OpenSSL SSL_CTX, next to the
// system roots already there.
void add_roots(void* ssl_ctx, const Roots& roots);

// Throws cv_core::Error unless `pem` holds a certificate and a private key.
void check_identity(std::string_view pem);

}  // namespace corvcli::tls
