// A tiny HTTP/1.1 server for tests, on 127.0.0.1 at a port the system picks.
// It serves one connection at a time on its own thread, answers each request
// with what the handler returns and closes the connection; or, once told to
// keep connections, serves each connection on a thread of its own for as
// many requests as its client sends (the handler must then be safe to call
// from several threads). Requests are bounded (64 KiB of head, 8 MiB of
// body unless told, 5 s of silence unless told) and only bodies with Content-Length
// are read. A reply can also be streamed piece by piece (Reply::stream),
// its end told by the connection's close or by chunked framing.
// Destruction stops the thread.
//
//   LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
//     return LoopbackHttpServer::Reply{200, "text/plain", "hello"};
//   });
//   HttpGet(server.Url("/x"), reply);
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    typedef std::function<bool(std::string& piece)> Stream;
    Reply(int status = 200, std::string contentType = "text/plain", std::string body = "",
          std::vector<std::pair<std::string, std::string>> headers = {}, Stream stream = nullptr)
        : status(status),
          contentType(std::move(contentType)),
          body(std::move(body)),
          headers(std::move(headers)),
          stream(std::move(stream)) {}

    int status;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers
    // When set, the body goes on after `body` with each piece this gives
    // (an empty piece sends nothing) until it returns false or the client
    // has gone; the reply then has no Content-Length and ends with the
    // connection, unless it is chunked.
    Stream stream;
    // A streamed reply goes as chunks ("Transfer-Encoding: chunked"), `body`
    // and each piece one chunk, ended by the last chunk once the stream
    // ends, as an HTTP/1.1 server streams.
    bool chunked = false;
    // How the server misbehaves instead of answering in full. kCutBody cuts
    // a body of known length at its middle, and closes a chunked stream
    // where it ends, without the last chunk.
    enum class Fault { kNone, kCloseWithoutAnswer, kCutBody };
    Fault fault = Fault::kNone;
  };
  typedef std::function<Reply(const Request&)> Handler;
  // Answers as `handler` does, except that the `nth` request it is asked
  // (from 1) gets its connection closed without an answer.
  static Handler ClosingWithoutAnswerAt(int nth, Handler handler);

  // Starts listening; throws std::runtime_error when it cannot.
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // From now on connections stay open after a reply. After
  // `requestsPerConnection` replies on one connection (0: no limit) the
  // server closes it without notice, as a server dropping idle connections
  // does.
  void KeepConnections(size_t requestsPerConnection = 0);
  // The connections accepted so far.
  size_t Connections() const;
  // From now on the server waits for a client's next request, and for the
  // rest of one, however long the client is silent (5 s unless told),
  // until it closes or the server ends. A benchmark's client, which
  // Valgrind and a loaded machine can slow down a hundredfold, may pause
  // longer between requests; a kept connection closed under it as it
  // sends fails a request that may not be sent twice.
  void WaitWithoutBound();
  // From now on requests are answered but not kept: a long run's memory
  // stays the server's own.
  void ForgetRequests();
  // From now on request bodies of up to `bytes` are read (8 MiB unless
  // told).
  void AcceptBodiesUpTo(size_t bytes);
  // From now on each thread of the server calls `call` whenever it wakes
  // to work (a connection to accept, bytes to read), before that work: a
  // counted benchmark leaves the server's threads out so. Set it before
  // any client connects.
  void CallOnWaking(std::function<void()> call);
  // The kept connections the server has closed so far.
  size_t ClosedConnections() const;
  // The kept connections the client has closed so far.
  size_t ClientClosedConnections() const;
  // From now on the server looks, as each request's last byte is read, at
  // the client's end of the connection when it is this process's: a cork
  // still on there held that byte back. Off unless asked: the look goes
  // through every descriptor of the process.
  void WatchClientCorks();
  // The requests whose last byte came while their client's end was corked.
  size_t CorkedArrivals() const;

  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // The requests received so far, in order.
  std::vector<Request> Requests() const;

 private:
  class Fd;
  void Serve();
  void ServeConnection(int fd);
  void ServeKeptConnection(std::shared_ptr<Fd> connection);
  void Woken() const;
  // Reads one request from `pending` and the socket and answers it; false
  // when the connection must end.
  bool ServeRequest(int fd, std::string& pending, bool keep);
  size_t MaxBody() const;
  // How long a read waits for the client, in ms; -1: however long.
  int SilenceMs() const;

  Handler m_handler;
  std::unique_ptr<Fd> m_listen;
  std::unique_ptr<Fd> m_wakeRead;
  std::unique_ptr<Fd> m_wakeWrite;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<Request> m_requests;
  size_t m_connections = 0;
  size_t m_closedConnections = 0;
  size_t m_clientClosedConnections = 0;
  bool m_watchCorks = false;
  size_t m_corkedArrivals = 0;
  bool m_keep = false;
  bool m_forget = false;
  size_t m_maxBody = size_t{8} << 20;
  int m_silenceMs = 5000;
  size_t m_requestsPerConnection = 0;
  std::function<void()> m_onWaking;  // set before m_callOnWaking
  std::atomic<bool> m_callOnWaking{false};
  std::vector<std::thread> m_connectionThreads;  // kept connections
  std::thread m_thread;
};
