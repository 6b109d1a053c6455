#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for tests, with a certificate made
// at start (its own CA, for 127.0.0.1) written to `ca_file()`. It serves one
// kept connection at a time on a background thread, answers every request
// with its own body, and can send each answer twice (two TLS records), as a
// faulty server or proxy may. Stops when destroyed.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "loopback_http_server.hpp"

namespace qpos::testing {

class TlsLoopbackServer {
 public:
  explicit TlsLoopbackServer(std::filesystem::path folder)
      : ca_file_(std::move(folder) / "test-ca.pem"), ctx_(make_identity(ca_file_)) {}
  TlsLoopbackServer(const TlsLoopbackServer&) = delete;
  TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

  void answer_twice() { twice_ = true; }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(acceptor_.port()) + std::string(path);
  }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  int connections() const { return acceptor_.connections(); }
  int requests() const { return requests_; }

 private:
  struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
  };

  // A P-256 key and a self-signed certificate for 127.0.0.1, also written
  // out as the CA file a client trusts; answers the server's TLS context.
  static SSL_CTX* make_identity(const std::filesystem::path& ca_file) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Till test server"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3{};
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert.get(), extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(cert.get(), key.get(), EVP_sha256());
    if (FILE* out = std::fopen(ca_file.c_str(), "w")) {
      PEM_write_X509(out, cert.get());
      std::fclose(out);
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert.get());
    SSL_CTX_use_PrivateKey(ctx, key.get());
    return ctx;
  }

  void serve(int fd) {
    std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx_.get()));
    SSL_set_fd(ssl.get(), fd);
    if (acceptor_.wait(fd) && SSL_accept(ssl.get()) == 1) {
      // From here on records are gathered and sent together: an answer and
      // its copy leave in one send, so the copy is there before the client
      // can send its next request.
      SSL_set0_wbio(ssl.get(), BIO_new(BIO_s_mem()));
      std::string data;
      while (answer(ssl.get(), fd, data)) {
      }
    }
  }

  // Reads one request (headers and a Content-Length body) and echoes its
  // body; false when the connection ended.
  bool answer(SSL* ssl, int fd, std::string& data) {
    std::size_t header_end = std::string::npos;
    std::size_t length = 0;
    char buf[4096];
    for (;;) {
      header_end = data.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        const auto at = data.find("Content-Length: ");
        length = at < header_end ? std::stoul(data.substr(at + 16)) : 0;
        if (data.size() >= header_end + 4 + length) break;
      }
      if (SSL_pending(ssl) == 0 && !acceptor_.wait(fd)) return false;
      const int got = SSL_read(ssl, buf, sizeof buf);
      if (got <= 0) return false;
      data.append(buf, static_cast<std::size_t>(got));
    }
    const std::string body = data.substr(header_end + 4, length);
    data.erase(0, header_end + 4 + length);
    ++requests_;
    const std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: keep-alive\r\n\r\n" + body;
    for (int copies = twice_ ? 2 : 1; copies > 0; --copies) {
      if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) return false;
    }
    char* records = nullptr;
    const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &records);
    const bool sent = send_all(fd, std::string_view(records, static_cast<std::size_t>(size)));
    (void)BIO_reset(SSL_get_wbio(ssl));
    return sent;
  }

  std::filesystem::path ca_file_;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx_;
  std::atomic<bool> twice_{false};
  std::atomic<int> requests_{0};
  LoopbackAcceptor acceptor_{[this](int fd) { serve(fd); }};  // last: stops first
};

}  // namespace qpos::testing
