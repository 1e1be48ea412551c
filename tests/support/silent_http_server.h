// A server on 127.0.0.1 that takes connections and requests and answers
// none of them until it is released: the server that never replies, for
// tests of time-outs and shutdown. Once released (at the latest when it is
// destroyed) it answers every request 200 with an empty body, so a call
// that is still waiting comes back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback_http_server.h"

class SilentHttpServer {
 public:
  // With `everyConnection`, each connection is served on a thread of its
  // own, so that the requests of every client are read (and counted) while
  // earlier ones are held; otherwise one connection at a time.
  explicit SilentHttpServer(bool everyConnection = false)
      : m_server([this](const LoopbackHttpServer::Request&) {
          std::unique_lock<std::mutex> lock(m_mutex);
          m_released.wait(lock, [this] { return m_isReleased; });
          return LoopbackHttpServer::Reply{};
        }) {
    if (everyConnection) m_server.KeepConnections();
  }
  ~SilentHttpServer() { Release(); }
  SilentHttpServer(const SilentHttpServer&) = delete;
  SilentHttpServer& operator=(const SilentHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const { return m_server.Url(""); }
  // The requests read so far (each held until the release).
  size_t Received() const { return m_server.Requests().size(); }
  // Waits until `count` requests have been read; false when they were not
  // within `limit`.
  bool AwaitReceived(size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Received() < count) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_isReleased = true;
    }
    m_released.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_isReleased = false;
  LoopbackHttpServer m_server;  // last: its thread stops before the rest goes
};
