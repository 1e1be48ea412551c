// A tiny HTTPS server for tests, on 127.0.0.1 at a port the system picks,
// with a throwaway self-signed certificate made when it starts (so a client
// must be told not to check the peer). It serves one connection at a time
// on its own thread, reads one request (head and a Content-Length body,
// bounded as LoopbackHttpServer bounds them), answers it with 200 and a
// short text body, and then closes the connection it did not say it would
// close, as a server dropping an idle kept connection does: one request per
// connection, a TLS handshake for each, which it may be told to start only after a pause,
// as a server across a network would. As each request's last byte is read
// it looks at the client's end of the connection, when that is this
// process's: a cork still on there held the byte back. Destruction stops
// the thread, also in the middle of a pause.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class LoopbackTlsServer {
 public:
  // The body of every answer.
  static constexpr const char* kAnswer = "ok";

  // Starts listening; throws std::runtime_error when it cannot.
  explicit LoopbackTlsServer(std::chrono::milliseconds handshakePause = {});
  ~LoopbackTlsServer();
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

  // "https://<host>:<port>" followed by `path`; the certificate names
  // "localhost".
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
  // The requests answered so far.
  size_t Answered() const { return m_answered.load(); }
  // The connections closed so far.
  size_t Closed() const { return m_closed.load(); }
  // The requests whose last byte came while their client's end was corked.
  size_t CorkedArrivals() const { return m_corkedArrivals.load(); }
  int Port() const { return m_port; }

 private:
  class Context;
  void Serve();
  void ServeConnection(int fd);
  // Sleeps for the handshake pause; false when the server is being stopped.
  bool Pause();

  std::unique_ptr<Context> m_context;
  const std::chrono::milliseconds m_handshakePause;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  int m_port = 0;
  std::atomic<size_t> m_answered{0};
  std::atomic<size_t> m_closed{0};
  std::atomic<size_t> m_corkedArrivals{0};
  std::thread m_thread;
};
