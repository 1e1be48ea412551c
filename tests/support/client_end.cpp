/*
 * Finds sockets of this process by looking at each entry of /proc/self/fd and comparing the
 * kernel's local and peer addresses. FindSocket does the scan and the public functions supply the
 * match, so no list of connections is kept and every call sees the current state.
 */
#include "support/client_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {

struct Address {
  sockaddr_storage storage{};
  // Goes in as the room available and comes back as the size of the address filled in, so an
  // Address serves one query.
  socklen_t length = sizeof(storage);
};

bool Same(const Address& a, const Address& b) {
  return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

bool LocalOf(int fd, Address& address) {
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) == 0;
}

bool PeerOf(int fd, Address& address) {
  return getpeername(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) == 0;
}

// The first open descriptor of this process whose local and peer addresses
// `matches` takes; -1 when none.
int FindSocket(const std::function<bool(const Address& local, const Address& peer)>& matches) {
  // A failed open or step of the iterator ends the scan with -1. Descriptors that are not
  // connected sockets drop out because getsockname or getpeername fails on them.
  std::error_code failed;
  for (std::filesystem::directory_iterator it("/proc/self/fd", failed), end;
       !failed && it != end; it.increment(failed)) {
    const int fd = std::atoi(it->path().filename().c_str());
    Address local;
    Address peer;
    if (LocalOf(fd, local) && PeerOf(fd, peer) && matches(local, peer)) return fd;
  }
  return -1;
}

}  // namespace

int ClientEndOf(int serverFd) {
  Address server;
  Address client;
  if (!LocalOf(serverFd, server) || !PeerOf(serverFd, client)) return -1;
  // The ends mirror each other: if the server has local port 8080 and peer port 40000, the client
  // has local 40000 and peer 8080. The server's own descriptor therefore does not match.
  return FindSocket([&](const Address& local, const Address& peer) {
    return Same(local, client) && Same(peer, server);
  });
}

bool ClientEndCorked(int serverFd) {
  const int client = ClientEndOf(serverFd);
  int corked = 0;
  socklen_t length = sizeof(corked);
  return client >= 0 && getsockopt(client, IPPROTO_TCP, TCP_CORK, &corked, &length) == 0 &&
         corked != 0;
}

int SocketConnectedTo(int port) {
  return FindSocket([port](const Address&, const Address& peer) {
    if (peer.storage.ss_family != AF_INET) return false;
    const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(peer.storage);
    return ntohs(in.sin_port) == port && ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK;
  });
}
