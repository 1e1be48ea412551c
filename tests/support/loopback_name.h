// A name of this machine that its resolver gives as 127.0.0.1, for libcurl
// to resolve as it would a server's (libcurl answers "localhost" itself,
// at once, without the resolver); "localhost" where the machine's own name
// is not on loopback.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>

inline std::string LoopbackName() {
  char name[256] = {0};
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return "localhost";
  const bool loopback =
      ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) == 0x7f000001;
  freeaddrinfo(found);
  return loopback ? name : "localhost";
}
