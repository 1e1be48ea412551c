/*
 * Serves HTTP on a loopback port for tests. Serve accepts connections on its own thread and
 * handles them there one by one, or gives each its own thread once connections are kept;
 * ServeRequest then reads one request, records it, calls the handler and sends the reply.
 * Settings, counts and the record are shared under m_mutex, which is released while the handler
 * runs. The destructor writes one byte to a pipe that the accepting and reading waits also poll,
 * and then joins the threads.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/client_end.h"

namespace {

const size_t kMaxHead = 64 * 1024;

// Waits until `fd` is readable, at most `silenceMs` (-1: however long);
// false on time-out or when `wake` fires.
bool WaitReadable(int fd, int wake, int silenceMs) {
  // The wake byte is never read from the pipe, so it stays readable and ends the waits of all
  // threads. A hang-up counts as readable, so the caller's recv finds the end of the stream.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, silenceMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
  }
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. send may take only part of the data, hence the loop.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Whether the client closed its end (nothing more is read from it).
bool PeerClosed(int fd) {
  pollfd one{fd, POLLIN, 0};
  if (poll(&one, 1, 0) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 || (one.revents & (POLLHUP | POLLERR));
}

// `data` as one chunk of a chunked body.
std::string Chunk(const std::string& data) {
  char size[32];
  // The size is in hex: 26 bytes give "1a". Empty data would come out as the last chunk and end
  // the body, so callers must not pass it.
  snprintf(size, sizeof(size), "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// The last chunk, which ends a chunked body.
constexpr char kLastChunk[] = "0\r\n\r\n";

// Sends the pieces of a streamed body, each a chunk when chunked, until it
// ends or the client goes; true when it ended.
bool SendStream(int fd, const std::function<bool(std::string&)>& stream, bool chunked) {
  std::string piece;
  for (;;) {
    piece.clear();
    const bool more = stream(piece);
    // An empty piece sends nothing, so only a look at the socket can show that the client has
    // gone.
    if (piece.empty() ? PeerClosed(fd) : !SendAll(fd, chunked ? Chunk(piece) : piece)) {
      return false;
    }
    if (!more) return true;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Parses the request line and headers; false when they are malformed.
bool ParseHead(const std::string& head, LoopbackHttpServer::Request& request) {
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.rfind(' ');
  // Two separate spaces are needed: in "GET /a HTTP/1.1" the target is what lies between the first
  // and the last.
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    // Names are stored in lower case, which the lookups in ServeRequest rely on; a repeated header
    // keeps its last value.
    request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string Render(const LoopbackHttpServer::Reply& reply, bool keep = false) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  out += "Content-Type: " + reply.contentType + "\r\n";
  const bool chunked = reply.stream && reply.chunked;
  if (!reply.stream) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (chunked) out += "Transfer-Encoding: chunked\r\n";
  for (const auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
  out += keep ? "\r\n" : "Connection: close\r\n\r\n";
  if (!chunked || reply.body.empty()) return out + (chunked ? "" : reply.body);
  return out + Chunk(reply.body);
}

LoopbackHttpServer::Reply Status(int status) {
  LoopbackHttpServer::Reply reply;
  reply.status = status;
  return reply;
}

}  // namespace

// Owns one descriptor and closes it exactly once, which is why it cannot be copied; a negative
// value, as from a failed accept, is left alone.
class LoopbackHttpServer::Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
  m_listen = std::make_unique<Fd>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (m_listen->get() < 0) throw std::runtime_error("loopback server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (bind(m_listen->get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(m_listen->get(), 128) != 0 ||
      getsockname(m_listen->get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
  }
  m_port = ntohs(addr.sin_port);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: no pipe");
  m_wakeRead = std::make_unique<Fd>(pipeFds[0]);
  m_wakeWrite = std::make_unique<Fd>(pipeFds[1]);
  m_thread = std::thread(&LoopbackHttpServer::Serve, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  const char byte = 1;
  (void)!write(m_wakeWrite->get(), &byte, 1);
  // The accepting thread is joined first: it alone adds to m_connectionThreads, so the list no
  // longer changes in the loop below.
  m_thread.join();
  for (std::thread& thread : m_connectionThreads) thread.join();
}

void LoopbackHttpServer::KeepConnections(size_t requestsPerConnection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keep = true;
  m_requestsPerConnection = requestsPerConnection;
}

void LoopbackHttpServer::AcceptBodiesUpTo(size_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxBody = bytes;
}

size_t LoopbackHttpServer::MaxBody() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maxBody;
}

void LoopbackHttpServer::WaitWithoutBound() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_silenceMs = -1;
}

int LoopbackHttpServer::SilenceMs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_silenceMs;
}

void LoopbackHttpServer::ForgetRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_forget = true;
}

void LoopbackHttpServer::CallOnWaking(std::function<void()> call) {
  m_onWaking = std::move(call);
  // The function is stored before the flag is released, so a thread that sees the flag set in
  // Woken also sees the function.
  m_callOnWaking.store(static_cast<bool>(m_onWaking), std::memory_order_release);
}

void LoopbackHttpServer::Woken() const {
  if (m_callOnWaking.load(std::memory_order_acquire)) m_onWaking();
}

size_t LoopbackHttpServer::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

size_t LoopbackHttpServer::ClosedConnections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closedConnections;
}

size_t LoopbackHttpServer::ClientClosedConnections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clientClosedConnections;
}

void LoopbackHttpServer::WatchClientCorks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watchCorks = true;
}

size_t LoopbackHttpServer::CorkedArrivals() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_corkedArrivals;
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_listen->get(), POLLIN, 0}, {m_wakeRead->get(), POLLIN, 0}};
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN) != 0) return;
    Woken();
    auto connection =
        std::make_shared<Fd>(accept4(m_listen->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection->get() < 0) continue;
    bool keep;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_connections;
      keep = m_keep;
    }
    if (!keep) {
      // Served on the accepting thread, so further clients wait in the listen queue until this one
      // is done.
      ServeConnection(connection->get());
      continue;
    }
    m_connectionThreads.emplace_back(&LoopbackHttpServer::ServeKeptConnection, this,
                                     std::move(connection));
  }
}

void LoopbackHttpServer::ServeConnection(int fd) {
  std::string pending;
  ServeRequest(fd, pending, false);
}

void LoopbackHttpServer::ServeKeptConnection(std::shared_ptr<Fd> connection) {
  size_t limit;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    limit = m_requestsPerConnection;
  }
  std::string pending;
  bool clientClosed = false;
  for (size_t served = 0; limit == 0 || served < limit; ++served) {
    if (!ServeRequest(connection->get(), pending, true)) {
      // Counts as the client's close only between requests: a request cut off in its head or body
      // leaves its bytes in pending.
      clientClosed = pending.empty() && PeerClosed(connection->get());
      break;
    }
  }
  connection.reset();  // the last owner: this closes it
  // The descriptor is closed before the count goes up, so whoever sees the new count finds the
  // connection closed already.
  std::lock_guard<std::mutex> lock(m_mutex);
  ++(clientClosed ? m_clientClosedConnections : m_closedConnections);
}

// Returns whether the connection may serve another request. data brings bytes read earlier and,
// after a full request, takes away those of the next one, so a pipelined request may need no read
// at all.
bool LoopbackHttpServer::ServeRequest(int fd, std::string& data, bool keep) {
  size_t headEnd;
  char buffer[16384];
  const int silenceMs = SilenceMs();
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // The size is checked before each read, so data can grow past the limit by one buffer: 65536 +
    // 16384 = 81920 bytes at most.
    if (data.size() > kMaxHead || !WaitReadable(fd, m_wakeRead->get(), silenceMs)) return false;
    Woken();
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  Request request;
  if (!ParseHead(data.substr(0, headEnd), request)) return SendAll(fd, Render(Status(400))), false;
  if (request.headers.count("transfer-encoding")) {
    return SendAll(fd, Render(Status(411))), false;
  }
  size_t length = 0;
  auto it = request.headers.find("content-length");
  if (it != request.headers.end()) {
    try {
      length = std::stoul(it->second);
    } catch (const std::exception&) {
      return SendAll(fd, Render(Status(400))), false;
    }
  }
  // Checked before the reserve below and before 100 Continue, so a body that is too long is
  // neither allocated for nor asked for.
  if (length > MaxBody()) return SendAll(fd, Render(Status(413))), false;
  auto expect = request.headers.find("expect");
  if (expect != request.headers.end() && Lower(expect->second) == "100-continue") {
    SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  request.body = data.substr(headEnd + 4);
  request.body.reserve(length);
  while (request.body.size() < length) {
    if (!WaitReadable(fd, m_wakeRead->get(), silenceMs)) return false;
    Woken();
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  // The surplus is copied out before the cut: with length 5, "helloGET /" leaves "GET /" in data
  // and "hello" as the body.
  data = request.body.substr(length);  // the start of a pipelined request
  request.body.resize(length);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_watchCorks && ClientEndCorked(fd)) ++m_corkedArrivals;
    // Recorded before the handler runs, so a client that has its answer finds the request in
    // Requests().
    if (!m_forget) m_requests.push_back(request);
  }
  Reply reply;
  try {
    // Called without the lock, so the handler may use the server's own getters.
    reply = m_handler(request);
  } catch (const std::exception& e) {
    reply = Status(500);
    reply.body = e.what();
  }
  if (reply.fault == Reply::Fault::kCloseWithoutAnswer) return false;
  if (reply.fault == Reply::Fault::kCutBody && !reply.stream) {
    const std::string whole = Render(reply);
    // Drops half the body, rounded up, while Content-Length still states it all: of 5 bytes 2 are
    // sent.
    SendAll(fd, whole.substr(0, whole.size() - (reply.body.size() + 1) / 2));
    return false;
  }
  // A streamed reply has no length: only the connection's end ends it, or
  // its last chunk.
  auto close = request.headers.find("connection");
  keep = keep && !reply.stream &&
         (close == request.headers.end() || Lower(close->second) != "close");
  if (!SendAll(fd, Render(reply, keep)) || !reply.stream) return keep;
  const bool ended = SendStream(fd, reply.stream, reply.chunked);
  // Without the last chunk the client can tell that a chunked body was cut short.
  if (ended && reply.chunked && reply.fault != Reply::Fault::kCutBody) SendAll(fd, kLastChunk);
  return false;
}

LoopbackHttpServer::Handler LoopbackHttpServer::ClosingWithoutAnswerAt(int nth, Handler handler) {
  // The counter is shared by all copies of the returned handler and atomic because kept
  // connections call it from several threads. With nth 2 the second request is handled but gets no
  // answer, and the third is answered again.
  auto served = std::make_shared<std::atomic<int>>(0);
  return [nth, handler, served](const Request& request) {
    Reply reply = handler(request);
    if (++*served == nth) reply.fault = Reply::Fault::kCloseWithoutAnswer;
    return reply;
  };
}
