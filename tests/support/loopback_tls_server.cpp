/*
 * Answers every HTTPS request on a loopback port with the same short reply, on one background
 * thread. The constructor makes the key and certificate, binds the socket, opens a wake pipe and
 * starts the thread last, when all that the thread uses exists. Serve waits on the socket and the
 * pipe together and takes each connection through pause, handshake, request and answer. The byte
 * the destructor writes to the pipe is not read out, so it ends a running Pause and then the next
 * poll in Serve. The counters are atomic because the test reads them while the thread runs.
 */
#include "support/loopback_tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/client_end.h"

namespace {

const size_t kMaxHead = 64 * 1024;
const size_t kMaxBody = 8 * 1024 * 1024;
const int kSilenceSeconds = 5;

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A P-256 key and a certificate for "localhost" it signs itself, valid for
// a day.
void MakeIdentity(std::unique_ptr<EVP_PKEY, KeyDeleter>& key,
                  std::unique_ptr<X509, CertDeleter>& cert) {
  key.reset(EVP_EC_gen("P-256"));
  cert.reset(X509_new());
  if (key == nullptr || cert == nullptr) throw std::runtime_error("tls server: no key");
  // X.509 versions are encoded from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Dated a minute back, so that the certificate is already valid when the first client looks at
  // it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  // Signed last, since the signature covers the fields set above; X509_sign returns the
  // signature's size, or 0 when it fails.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("tls server: cannot sign the certificate");
  }
}

// Reads one request; false when the client went or broke the bounds.
bool ReadRequest(SSL* ssl) {
  std::string data;
  char buffer[16384];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // Checked before each read, so the data can pass the bound by up to one buffer before it is
    // refused.
    if (data.size() > kMaxHead) return false;
    const int n = SSL_read(ssl, buffer, sizeof(buffer));
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  size_t length = 0;
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    // Both spellings are 17 characters long with their line break and colon, hence the offset
    // below. A match past headEnd lies in the body and is ignored, and npos fails the same test,
    // so a request without the header has length 0.
    const size_t at = data.find(name);
    if (at < headEnd) length = std::strtoul(data.c_str() + at + 17, nullptr, 10);
  }
  if (length > kMaxBody) return false;
  // The 4 is the blank line's "\r\n\r\n": with headEnd at 100 and a length of 10, reading goes on
  // until 114 bytes are in. The first loop found those four bytes, so the subtraction cannot wrap.
  while (data.size() - headEnd - 4 < length) {
    const int n = SSL_read(ssl, buffer, sizeof(buffer));
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

class LoopbackTlsServer::Context {
 public:
  Context() : m_ctx(SSL_CTX_new(TLS_server_method())) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::unique_ptr<X509, CertDeleter> cert;
    MakeIdentity(key, cert);
    // The context takes its own references to the certificate and the key, so the local owners may
    // free theirs on return.
    if (m_ctx == nullptr || SSL_CTX_use_certificate(m_ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(m_ctx.get(), key.get()) != 1) {
      throw std::runtime_error("tls server: cannot set up TLS");
    }
  }
  SSL_CTX* get() const { return m_ctx.get(); }

 private:
  std::unique_ptr<SSL_CTX, CtxDeleter> m_ctx;
};

LoopbackTlsServer::LoopbackTlsServer(std::chrono::milliseconds handshakePause)
    : m_context(std::make_unique<Context>()), m_handshakePause(handshakePause) {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("tls server: no socket");
  // The port stays 0, which lets the system choose one; getsockname then writes the chosen port
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(m_wake, O_CLOEXEC) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed by hand here.
    close(m_listen);
    throw std::runtime_error("tls server: cannot listen on 127.0.0.1");
  }
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread(&LoopbackTlsServer::Serve, this);
}

LoopbackTlsServer::~LoopbackTlsServer() {
  const char byte = 1;
  (void)!write(m_wake[1], &byte, 1);
  // Joined before the closes, so the thread never polls a descriptor that is closed or reused.
  m_thread.join();
  close(m_wake[0]);
  close(m_wake[1]);
  close(m_listen);
}

std::string LoopbackTlsServer::Url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(m_port) + path;
}

void LoopbackTlsServer::Serve() {
  // A client that went makes a write fail rather than end the program:
  // the signal is this thread's own, and blocked here it is never taken.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the socket, so stopping wins over a connection that is
    // waiting.
    if (n < 0 || (fds[1].revents & POLLIN) != 0) return;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeConnection(fd);
    close(fd);
    // Counts each accepted connection, also one whose handshake or request failed.
    ++m_closed;
  }
}

bool LoopbackTlsServer::Pause() {
  // A fixed deadline, so a poll cut short by a signal waits only for the time left; with no pause
  // set, the first check returns at once.
  const auto until = std::chrono::steady_clock::now() + m_handshakePause;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd wake{m_wake[0], POLLIN, 0};
    const int n = poll(&wake, 1, static_cast<int>(left.count()));
    if (n > 0) return false;
    if (n < 0 && errno != EINTR) return true;
  }
}

void LoopbackTlsServer::ServeConnection(int fd) {
  // Bounds each single receive, not the whole request; when it runs out, SSL_accept or SSL_read
  // fails and the connection ends.
  const timeval silence{kSilenceSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof(silence));
  if (!Pause()) return;
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(m_context->get()));
  if (ssl == nullptr || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) return;
  if (!ReadRequest(ssl.get())) return;
  // Counted before the answer is written, so a client that has its answer finds the count up to
  // date.
  if (ClientEndCorked(fd)) ++m_corkedArrivals;
  const std::string body = kAnswer;
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  // Raised only after the write, so a client can hold its answer a moment before the count shows
  // it.
  if (SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size())) > 0) ++m_answered;
  // Called once, this sends the closing alert without waiting for the client's own; Serve closes
  // the descriptor afterwards.
  SSL_shutdown(ssl.get());
}
