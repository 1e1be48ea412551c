// A request started without waiting goes out from the caller's thread (a
// large body's rest from a thread of the request's own) and is answered
// when awaited, over connections kept between such requests, with the
// rules every request has: whole bodies, a stop flag, a second try only
// when safe. Nothing of it waits on the connection's cork.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http/curl_transport.h"
#include "platform/net/http/http_transport.h"
#include "support/client_end.h"
#include "support/loopback_http_server.h"
#include "support/loopback_name.h"
#include "support/loopback_tls_server.h"
#include "support/silent_http_server.h"

namespace {

using I2::Http::CurlHttpTransport;
using I2::Http::HttpRequest;
using I2::Http::HttpResponse;
using I2::Http::StartedRequest;
using Server = LoopbackHttpServer;

HttpRequest Post(const std::string& url, const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  request.idempotent = true;
  return request;
}

Server::Reply Echo(const Server::Request& request) {
  Server::Reply reply;
  reply.body = request.target + " " + std::to_string(request.body.size()) + " " +
               request.body.substr(0, 8);
  return reply;
}

std::string Echoed(const std::string& path, const std::string& body) {
  return path + " " + std::to_string(body.size()) + " " + body.substr(0, 8);
}

typedef std::chrono::duration<double, std::milli> Millis;

// Starts `request`, moves it on once (after `beforeAdvance`, when given)
// and awaits it; fails the test when it is not answered with `expected`.
void Answered(CurlHttpTransport& curl, const HttpRequest& request, const std::string& expected,
              const std::function<void()>& beforeAdvance = {}) {
  std::unique_ptr<StartedRequest> started = curl.Start(request);
  if (beforeAdvance) beforeAdvance();
  started->Advance();
  const HttpResponse answer = started->Await();
  EXPECT_TRUE(answer.Succeeded()) << answer.error;
  EXPECT_EQ(expected, answer.body);
}

// A thread's clocks at one moment: the wall's, and what the kernel counts
// of the thread's time on a CPU and waiting in a CPU's queue.
struct ThreadClocks {
  std::chrono::steady_clock::time_point wall;
  Millis ran{0};
  Millis queued{0};
  bool read = false;
};

ThreadClocks ThisThreadsClocks() {
  ThreadClocks clocks;
  std::ifstream stat("/proc/thread-self/schedstat");
  unsigned long long ranNs = 0, queuedNs = 0;
  clocks.read = static_cast<bool>(stat >> ranNs >> queuedNs);
  clocks.wall = std::chrono::steady_clock::now();
  clocks.ran = std::chrono::nanoseconds(ranNs);
  clocks.queued = std::chrono::nanoseconds(queuedNs);
  return clocks;
}

// How long this thread slept since `since`: the wall's time less the time
// it ran or waited for a CPU, which is all a busy machine adds to it.
Millis SleptSince(const ThreadClocks& since) {
  const ThreadClocks now = ThisThreadsClocks();
  return Millis(now.wall - since.wall) - (now.ran - since.ran) - (now.queued - since.queued);
}

// Polls `done` until it holds; false when it still does not after 30 s,
// a bound only a hang reaches.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits until the socket connected to 127.0.0.1:`port` has something to
// read (a server's answer to the client's first flight); false when no
// such socket came to have any within 30 s.
bool ReadableFrom(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = SocketConnectedTo(port);
    pollfd readable{fd, POLLIN, 0};
    if (fd >= 0 && poll(&readable, 1, 100) > 0 && (readable.revents & POLLIN) != 0) return true;
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Requests started one after another, or two at once from one thread, small
// or larger than a socket takes at once, each get their own answer; one
// after another they share one connection.
TEST(StartedRequestTest, EachIsAnsweredWhenAwaitedOverAKeptConnection) {
  Server server(Echo);
  server.KeepConnections();
  CurlHttpTransport curl;
  const std::string large(3 << 20, 'L');
  for (int i = 0; i < 20; ++i) {
    const std::string path = "/p" + std::to_string(i);
    HttpRequest request = Post(server.Url(path), i % 5 == 4 ? large : "body" + std::to_string(i));
    std::unique_ptr<StartedRequest> started = curl.Start(request);
    started->Advance();
    const HttpResponse answer = started->Await();
    ASSERT_TRUE(answer.Succeeded()) << i << ": " << answer.error;
    EXPECT_EQ(Echoed(path, request.body), answer.body);
  }
  EXPECT_EQ(1u, server.Connections());

  HttpRequest first = Post(server.Url("/a"), large);
  HttpRequest second = Post(server.Url("/b"), "second");
  std::unique_ptr<StartedRequest> a = curl.Start(first);
  std::unique_ptr<StartedRequest> b = curl.Start(second);
  EXPECT_EQ(Echoed("/b", "second"), b->Await().body);
  EXPECT_EQ(Echoed("/a", large), a->Await().body);
  EXPECT_EQ(2u, server.Connections());
  EXPECT_EQ(22u, server.Requests().size());
}

// A large body's rest is pushed by a thread of the request's own; the
// caller goes on moving the request on meanwhile, as a writer of the next
// batch does, and that touches nothing the pushing thread uses.
TEST(StartedRequestTest, ALargeBodyIsMovedOnByItsCallerWhileItsOwnThreadPushesIt) {
  Server server(Echo);
  server.KeepConnections();
  CurlHttpTransport curl;
  for (const size_t size : {size_t{256} << 10, size_t{4} << 20}) {
    SCOPED_TRACE(size);
    HttpRequest request = Post(server.Url("/pushed"), std::string(size, 'P'));
    std::unique_ptr<StartedRequest> started = curl.Start(request);
    for (int i = 0; i < 200; ++i) {
      started->Advance();
      std::this_thread::yield();
    }
    const HttpResponse answer = started->Await();
    ASSERT_TRUE(answer.Succeeded()) << answer.error;
    EXPECT_EQ(Echoed("/pushed", request.body), answer.body);
  }
}

// Requests started at once each take a channel of their own; given back,
// only so many idle channels are kept (64), and the rest close their
// connections rather than hold them open.
TEST(StartedRequestTest, IdleChannelsAreKeptOnlyUpToABound) {
  constexpr size_t kRequests = 100;
  constexpr size_t kMostIdle = 64;
  Server server(Echo);
  server.KeepConnections();
  CurlHttpTransport curl;
  std::vector<HttpRequest> requests;
  for (size_t i = 0; i < kRequests; ++i) requests.push_back(Post(server.Url("/many"), "m"));
  std::vector<std::unique_ptr<StartedRequest>> started;
  for (const HttpRequest& request : requests) started.push_back(curl.Start(request));
  for (auto& one : started) ASSERT_TRUE(one->Await().Succeeded());
  Eventually([&] { return server.ClientClosedConnections() >= kRequests - kMostIdle; });
  EXPECT_EQ(kRequests, server.Connections());
  EXPECT_EQ(kRequests - kMostIdle, server.ClientClosedConnections()) << server.ClosedConnections();
}

TEST(StartedRequestTest, OneNeverAwaitedIsCarriedOutWhenDropped) {
  Server server(Echo);
  HttpRequest request = Post(server.Url("/dropped"), "x");
  {
    CurlHttpTransport curl;
    curl.Start(request);
  }
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_EQ("/dropped", server.Requests()[0].target);
}

// Where the connection is not ready as Start returns (a name to resolve, a
// TLS handshake, a fresh connection in place of one the server dropped),
// the head and body leave later, from Advance, Await or the thread that
// pushes a large body: they must not wait there for the kernel to give up
// on a cork (200 ms). The servers see it: a request's last byte that came
// while the client's socket was still corked was held back by the cork.
TEST(StartedRequestTest, ASmallOneIsNotHeldByACorkWhenItsConnectionIsReadyLate) {
  Server server(Echo);
  server.WatchClientCorks();
  LoopbackTlsServer tls(std::chrono::milliseconds(30));
  const std::string host = LoopbackName();
  struct Case {
    const char* what;
    std::function<void()> attempt;
  };
  const Case cases[] = {
      {"a host name to resolve",
       [&] {
         CurlHttpTransport curl;  // a new channel: the name is resolved again
         const std::string url =
             "http://" + host + ":" + std::to_string(server.Port()) + "/named";
         Answered(curl, Post(url, "small"), Echoed("/named", "small"));
       }},
      {"TLS, a handshake for each request",
       [&] {
         CurlHttpTransport curl;
         HttpRequest request = Post(tls.Url("/tls"), "small");
         request.verifyPeer = false;  // the certificate is the test's own
         Answered(curl, request, LoopbackTlsServer::kAnswer);
       }},
      {"TLS, the head sent by Advance",
       [&] {
         CurlHttpTransport curl;
         HttpRequest request = Post(tls.Url("/tls"), "small");
         request.verifyPeer = false;
         // The server's part of the handshake is in: Advance ends it and
         // sends the head.
         Answered(curl, request, LoopbackTlsServer::kAnswer,
                  [&] { EXPECT_TRUE(ReadableFrom(tls.Port())); });
       }},
      {"TLS, a large body's head sent by the thread that pushes it",
       [&] {
         CurlHttpTransport curl;
         HttpRequest request = Post(tls.Url("/tls"), std::string((512 << 10) + 7, 'L'));
         request.verifyPeer = false;
         Answered(curl, request, LoopbackTlsServer::kAnswer);
       }},
      {"a fresh connection, over TLS, after the server dropped the idle kept one",
       [&] {
         CurlHttpTransport curl;
         HttpRequest request = Post(tls.Url("/tls"), "small");
         request.verifyPeer = false;
         const size_t closed = tls.Closed();
         Answered(curl, request, LoopbackTlsServer::kAnswer);
         ASSERT_TRUE(Eventually([&] { return tls.Closed() != closed; }));
         Answered(curl, request, LoopbackTlsServer::kAnswer);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t corked = server.CorkedArrivals() + tls.CorkedArrivals();
    c.attempt();
    EXPECT_EQ(corked, server.CorkedArrivals() + tls.CorkedArrivals())
        << "the request's last byte came while the client's socket was still corked";
  }
  // The TLS server counts an answer once its write returns, which may be
  // after the client has read it and gone on.
  Eventually([&] { return server.Requests().size() + tls.Answered() >= 6; });
  EXPECT_EQ(6u, server.Requests().size() + tls.Answered());
}

// Raises a stop flag once `after` has passed, or at the latest when it
// goes: a request that would wait without end is stopped, and tells so.
class StopLater {
 public:
  explicit StopLater(std::chrono::milliseconds after)
      : m_raiser([this, after] {
          const auto until = std::chrono::steady_clock::now() + after;
          while (!m_flag && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          m_flag = true;
        }) {}
  ~StopLater() {
    m_flag = true;
    m_raiser.join();
  }
  StopLater(const StopLater&) = delete;
  StopLater& operator=(const StopLater&) = delete;
  std::atomic<bool>* flag() { return &m_flag; }

 private:
  std::atomic<bool> m_flag{false};
  std::thread m_raiser;
};

// The time-outs bound how long the server keeps the request waiting, not
// how long the caller takes to collect the answer: an answer (or a
// connection) that came while the caller did other work is taken, and a
// server that keeps a waiting caller waiting still fails the request. The
// connect time-out ends with the connection, however long the answer then
// takes within the total, and bounds a stalled handshake below the total;
// a total below it bounds a stalled handshake too; a time-out shorter than
// the second between libcurl's runs fires on time; and a rate floor's
// window counts the server's time as the time-outs do.
//
// What happened tells a fault from a slow machine: a time-out counted from
// Start fails an answered case; a time-out that does not bound a stalled
// handshake lets the handshake end (its server pauses longer than the
// shorter bound and less than the longer) and the request be answered; one
// that never fires is stopped by a flag raised long after it. A failure
// never comes before its time-out since Start; and a time-out left to
// libcurl's second between runs has the caller asleep for that second,
// which the load of the machine cannot add to.
TEST(StartedRequestTest, TimeOutsCountTheWaitForTheServerNotTheCallersOwnWork) {
  using std::chrono::milliseconds;
  Server server(Echo);
  Server slow([](const Server::Request& request) {
    std::this_thread::sleep_for(milliseconds(800));
    return Echo(request);
  });
  Server later([](const Server::Request& request) {
    std::this_thread::sleep_for(milliseconds(2500));
    return Echo(request);
  });
  SilentHttpServer silent;
  LoopbackTlsServer tls(milliseconds(30));
  LoopbackTlsServer stalling(milliseconds(4000));
  struct Case {
    const char* what;
    std::string url;
    size_t body;
    milliseconds busy;  // the caller's own work between Start and Await
    long timeoutMs;
    long connectTimeoutMs;  // 0: the total one
    long stallSeconds;  // a rate floor of 1 byte a second over windows of this
    bool answered;
    long lateFromMs;  // a failure after this long asleep since Start is late (0: none is)
    // What the server did while the caller was busy, awaited before the
    // caller's busy spell may end.
    std::function<bool()> cameWhileBusy = {};
  };
  // Each busy spell outlasts its time-out, which only the server's own time
  // may reach, however loaded the machine.
  const Case cases[] = {
      {"an answer that came while the caller was busy", server.Url("/late"), 5,
       milliseconds(3500), 3000, 0, 0, true, 0, [&] { return ReadableFrom(server.Port()); }},
      {"a large body's answer, taken by its own thread", server.Url("/large"), 1 << 20,
       milliseconds(3500), 3000, 0, 0, true, 0, [&] {
         const std::vector<Server::Request> got = server.Requests();
         return std::any_of(got.begin(), got.end(),
                            [](const Server::Request& r) { return r.target == "/large"; });
       }},
      {"a TLS connection made while the caller was busy", tls.Url("/late"), 5,
       milliseconds(3500), 3000, 0, 0, true, 0, [&] { return ReadableFrom(tls.Port()); }},
      {"an answer that came while the caller was busy, under a rate floor",
       server.Url("/checked"), 5, milliseconds(1500), 0, 0, 1, true, 0},
      {"a first byte later than the rate floor's window, the caller busy for most of it",
       later.Url("/later"), 5, milliseconds(2000), 0, 0, 2, true, 0},
      {"an answer later than the connect time-out, within the total", slow.Url("/slow"), 5,
       milliseconds(0), 3000, 300, 0, true, 0},
      {"a server that never answers", silent.Base() + "/silent", 5, milliseconds(0), 500, 0, 0,
       false, 0},
      {"a server that never ends the handshake", stalling.Url("/stalled"), 5, milliseconds(0),
       500, 0, 0, false, 0},
      {"a stalled handshake, the total below the connect time-out", stalling.Url("/stalled"), 5,
       milliseconds(0), 500, 30000, 0, false, 0},
      {"a stalled handshake, the connect time-out below the total", stalling.Url("/stalled"), 5,
       milliseconds(0), 30000, 300, 0, false, 0},
      {"a total shorter than a second between libcurl's runs", silent.Base() + "/silent", 5,
       milliseconds(0), 300, 0, 0, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurlHttpTransport curl;
    StopLater watchdog(std::chrono::seconds(60));
    HttpRequest request = Post(c.url, std::string(c.body, 'b'));
    request.timeoutMs = c.timeoutMs;
    request.connectTimeoutMs = c.connectTimeoutMs > 0 ? c.connectTimeoutMs : c.timeoutMs;
    request.lowSpeedBytes = c.stallSeconds > 0 ? 1 : 0;
    request.lowSpeedSeconds = c.stallSeconds;
    request.verifyPeer = false;
    if (!c.answered) request.stopFlag = watchdog.flag();
    const ThreadClocks begin = ThisThreadsClocks();
    std::unique_ptr<StartedRequest> started = curl.Start(request);
    if (c.cameWhileBusy) {
      EXPECT_TRUE(Eventually(c.cameWhileBusy));
    }
    std::this_thread::sleep_until(begin.wall + c.busy);
    const HttpResponse answer = started->Await();
    const Millis took = std::chrono::steady_clock::now() - begin.wall;
    EXPECT_EQ(c.answered, answer.Succeeded()) << answer.curlCode << " " << answer.error;
    if (!c.answered) {
      EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, answer.curlCode) << answer.error;
      // The connect time-out where it is the shorter and the connection
      // never came.
      const long bound = c.connectTimeoutMs > 0 ? std::min(c.timeoutMs, c.connectTimeoutMs)
                                                : c.timeoutMs;
      EXPECT_GE(took.count(), bound);
      if (c.lateFromMs > 0) {
        ASSERT_TRUE(begin.read) << "no scheduler counts for this thread";
        EXPECT_LT(SleptSince(begin).count(), c.lateFromMs);
      }
    }
  }
  EXPECT_EQ(0u, stalling.Answered());
}

// A server that answers and then keeps sending without ever finishing the
// answer keeps the waiting thread reading rather than polling: that is
// waiting on the server all the same, and the time-out ends it, never
// before it has passed since Start. A stop flag raised ten times the
// time-out later tells a wait that the time-out does not end (uncounted,
// the reading lets it fire only after half a minute).
TEST(StartedRequestTest, AnAnswerThatNeverEndsTimesOut) {
  Server endless([](const Server::Request&) {
    Server::Reply reply;
    reply.headers = {{"Transfer-Encoding", "chunked"}};
    // One byte of data a chunk, behind a long chunk extension.
    const std::string chunk = "1;" + std::string(4000, 'e') + "\r\nx\r\n";
    reply.stream = [chunk](std::string& piece) {
      piece = chunk;
      return true;
    };
    return reply;
  });
  for (const size_t size : {size_t{5}, size_t{4} << 20}) {
    SCOPED_TRACE(size);
    CurlHttpTransport curl;
    StopLater watchdog(std::chrono::seconds(5));
    HttpRequest request = Post(endless.Url("/endless"), std::string(size, 'x'));
    request.timeoutMs = 500;
    request.connectTimeoutMs = 500;
    request.stopFlag = watchdog.flag();
    const auto begin = std::chrono::steady_clock::now();
    const HttpResponse answer = curl.Start(request)->Await();
    const Millis took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, answer.curlCode) << answer.error;
    EXPECT_GE(took.count(), 500.0);
  }
}

// A small body waits for its answer on the caller's thread, a large one on
// a thread of its own: the flag ends either, long before a time-out that
// would end the wait otherwise.
TEST(StartedRequestTest, AStopFlagEndsTheWaitLongBeforeItsTimeOut) {
  for (const size_t size : {size_t{1}, size_t{3} << 20}) {
    SilentHttpServer server;
    CurlHttpTransport curl;
    StopLater raiser(std::chrono::milliseconds(200));
    HttpRequest request = Post(server.Base() + "/silent", std::string(size, 'x'));
    request.stopFlag = raiser.flag();
    request.timeoutMs = 10000;
    std::unique_ptr<StartedRequest> started = curl.Start(request);
    const HttpResponse answer = started->Await();
    EXPECT_TRUE(answer.Stopped()) << size << ": " << answer.curlCode << " " << answer.error;
  }
}

// As for a request sent and waited for: the server takes the request on a
// kept connection and closes it without an answer.
TEST(StartedRequestTest, ABrokenKeptConnectionIsTriedAgainOnlyWhenSafe) {
  for (const bool idempotent : {true, false}) {
    Server server(Server::ClosingWithoutAnswerAt(2, Echo));
    server.KeepConnections();
    CurlHttpTransport curl;
    HttpRequest first = Post(server.Url("/first"), "1");
    ASSERT_TRUE(curl.Start(first)->Await().Succeeded());
    HttpRequest request = Post(server.Url("/x"), "2");
    request.idempotent = idempotent;
    const HttpResponse answer = curl.Start(request)->Await();
    EXPECT_EQ(idempotent, answer.Succeeded()) << idempotent << ": " << answer.error;
    EXPECT_EQ(idempotent ? 3u : 2u, server.Requests().size()) << idempotent;
  }
}

// Started through the seam, a request gets SendHttpRequest's refusals, and
// its waiting work runs once, sent or not.
TEST(StartedRequestTest, TheSeamRefusesAsForASentRequest) {
  Server server(Echo);
  int waited = 0;
  HttpRequest bad = Post(server.Url("/x") + "\r\nX-Injected: 1", "x");
  bad.whileAwaiting = [&] { ++waited; };
  EXPECT_EQ(CURLE_URL_MALFORMAT, I2::Http::StartHttpRequest(bad)->Await().curlCode);
  HttpRequest good = Post(server.Url("/y"), "y");
  good.whileAwaiting = [&] { ++waited; };
  std::unique_ptr<StartedRequest> started = I2::Http::StartHttpRequest(good);
  EXPECT_EQ(Echoed("/y", "y"), started->Await().body);
  EXPECT_EQ(2, waited);
  EXPECT_EQ(1u, server.Requests().size());
}

}  // namespace
