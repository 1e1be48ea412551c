#include "bench/support/minimal_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kScheme[] = "http://";

// Sends every byte of the two pieces; false when the connection fails.
bool SendAll(int fd, const std::string& head, const std::string& body) {
  iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                     {const_cast<char*>(body.data()), body.size()}};
  iovec* next = pieces;
  int left = body.empty() ? 1 : 2;
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<size_t>(left);
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = static_cast<size_t>(sent);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

// Where `pattern` first starts in [from, to); `to` when nowhere. A plain
// loop rather than the C library's vector routines, whose path (and so a
// counted run's figure) depends on where in a page the answer landed.
template <size_t N>
const char* Find(const char* from, const char* to, const char (&pattern)[N]) {
  return std::search(from, to, pattern, pattern + N - 1);
}

// Whether [at, to) starts with `prefix`, whose letters are lower case,
// whatever the case of its own.
template <size_t N>
bool StartsWithFolded(const char* at, const char* to, const char (&prefix)[N]) {
  return static_cast<size_t>(to - at) >= N - 1 &&
         std::equal(prefix, prefix + N - 1, at, [](char lower, char c) {
           return lower == std::tolower(static_cast<unsigned char>(c));
         });
}

// The value of the Content-Length header in the head [head, to), which
// ends with its last line's end; -1 when there is none.
long ContentLength(const char* head, const char* to) {
  static constexpr char kName[] = "\r\ncontent-length:";
  for (const char* at = Find(head, to, "\r\n"); at != to; at = Find(at + 2, to, "\r\n")) {
    if (StartsWithFolded(at, to, kName)) return std::strtol(at + sizeof(kName) - 1, nullptr, 10);
  }
  return -1;
}

}  // namespace

MinimalHttpClient::~MinimalHttpClient() { Close(); }

void MinimalHttpClient::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool MinimalHttpClient::Connect(const std::string& url, std::string& target) {
  if (url.compare(0, sizeof(kScheme) - 1, kScheme) != 0) return false;
  const size_t hostStart = sizeof(kScheme) - 1;
  const size_t slash = url.find('/', hostStart);
  const size_t colon = url.find(':', hostStart);
  if (slash == std::string::npos || colon == std::string::npos || colon > slash) return false;
  target = url.substr(slash);
  if (m_fd >= 0) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(url.c_str() + colon + 1)));
  const std::string host = url.substr(hostStart, colon - hostStart);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  const int on = 1;
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    Close();
    return false;
  }
  return true;
}

bool MinimalHttpClient::RoundTrip(const I2::Http::HttpRequest& request) {
  std::string target;
  if (!Connect(request.url, target)) return false;
  m_head.assign(request.method).append(" ").append(target).append(" HTTP/1.1\r\nHost: x\r\n");
  for (const auto& header : request.headers) {
    m_head.append(header.first).append(": ").append(header.second).append("\r\n");
  }
  m_head.append("Content-Length: ").append(std::to_string(request.body.size())).append("\r\n\r\n");
  if (!SendAll(m_fd, m_head, request.body) || !ReadAnswer()) {
    Close();
    return false;
  }
  static constexpr char kSuccess[] = "HTTP/1.1 2";
  return m_answer.size() >= sizeof(kSuccess) - 1 &&
         std::equal(kSuccess, kSuccess + sizeof(kSuccess) - 1, m_answer.begin());
}

bool MinimalHttpClient::ReadAnswer() {
  m_answer.clear();
  char buffer[16384];
  size_t headEnd = std::string::npos;
  long length = -1;
  for (;;) {
    if (headEnd == std::string::npos) {
      const char* answer = m_answer.data();
      const char* end = answer + m_answer.size();
      const char* blank = Find(answer, end, "\r\n\r\n");
      if (blank != end) {
        headEnd = static_cast<size_t>(blank - answer);
        length = ContentLength(answer, blank + 2);
        if (length < 0) return false;  // only answers with a length are read
      }
    }
    if (headEnd != std::string::npos &&
        m_answer.size() >= headEnd + 4 + static_cast<size_t>(length)) {
      return m_answer.size() == headEnd + 4 + static_cast<size_t>(length);
    }
    const ssize_t got = recv(m_fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    m_answer.append(buffer, static_cast<size_t>(got));
  }
}
