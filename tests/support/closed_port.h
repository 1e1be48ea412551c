// A port on 127.0.0.1 that refuses every connection for as long as this
// object lives: a socket bound to it that never listens. A port taken from
// a server that has gone can be taken again at once by any server, also
// one of a test running beside this one in another process, which would
// then answer what was meant to find nobody; a port held bound cannot.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class ClosedPort {
 public:
  // Throws std::runtime_error when no port can be held.
  ClosedPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (m_fd >= 0) close(m_fd);
      throw std::runtime_error("closed port: cannot hold a port on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
  }
  ~ClosedPort() { close(m_fd); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  int m_fd;
  int m_port = 0;
};
