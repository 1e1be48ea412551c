// The libcurl transport keeps its connections open across requests, and
// sends a request again after a broken kept connection only when that is
// safe.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>
#include <thread>

#include "platform/net/http/curl_transport.h"
#include "platform/net/http/http_transport.h"
#include "support/loopback_http_server.h"

namespace {

using I2::Http::CurlHttpTransport;
using I2::Http::HttpRequest;
using I2::Http::HttpResponse;
using Server = LoopbackHttpServer;

HttpRequest Get(const Server& server, const std::string& path) {
  HttpRequest request;
  request.url = server.Url(path);
  return request;
}

HttpRequest Post(const Server& server, const std::string& path, const std::string& body) {
  HttpRequest request = Get(server, path);
  request.method = "POST";
  request.body = body;
  return request;
}

Server::Reply Echo(const Server::Request& request) {
  Server::Reply reply;
  reply.body = request.method + " " + request.target + " [" + request.body + "]";
  return reply;
}

TEST(KeptConnectionTest, OneThreadSendsItsRepeatableRequestsOverOneConnection) {
  Server server(Echo);
  server.KeepConnections();
  CurlHttpTransport curl;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    HttpRequest request = i % 2 == 0 ? Get(server, "/g" + n) : Post(server, "/p", n);
    request.idempotent = request.method == "POST";
    HttpResponse answer = curl.Send(request);
    ASSERT_TRUE(answer.Succeeded()) << i << ": " << answer.error;
    EXPECT_EQ(i % 2 == 0 ? "GET /g" + n + " []" : "POST /p [" + n + "]", answer.body);
  }
  EXPECT_EQ(1u, server.Connections());
  EXPECT_EQ(50u, server.Requests().size());

  // A request not safe to repeat goes on the kept connection too, with a
  // body or without; one that follows redirects opens a connection of its
  // own, which the next request may use.
  EXPECT_EQ("POST /once [x]", curl.Send(Post(server, "/once", "x")).body);
  EXPECT_EQ("POST /empty []", curl.Send(Post(server, "/empty", "")).body);
  EXPECT_EQ(1u, server.Connections());
  HttpRequest redirectable = Post(server, "/r", "y");
  redirectable.followRedirects = true;
  EXPECT_EQ("POST /r [y]", curl.Send(redirectable).body);
  ASSERT_TRUE(curl.Send(Get(server, "/g")).Succeeded());
  EXPECT_EQ(2u, server.Connections());

  // Another thread has a connection of its own.
  std::thread other([&] { EXPECT_TRUE(curl.Send(Get(server, "/other")).Succeeded()); });
  other.join();
  EXPECT_EQ(3u, server.Connections());
}

TEST(KeptConnectionTest, RequestsNotSafeToRepeatShareOneConnection) {
  Server server(Echo);
  server.KeepConnections();
  CurlHttpTransport curl;
  for (int i = 0; i < 20; ++i) {
    const std::string n = i % 5 == 0 ? "" : std::to_string(i);
    HttpResponse answer = curl.Send(Post(server, "/p", n));
    ASSERT_TRUE(answer.Succeeded()) << i << ": " << answer.error;
    EXPECT_EQ("POST /p [" + n + "]", answer.body);
  }
  EXPECT_EQ(1u, server.Connections());
  EXPECT_EQ(20u, server.Requests().size());
}

// A kept connection the server closed while it was idle is seen to be
// closed before anything goes out on it: a request not safe to repeat then
// takes a fresh connection instead of failing, and is sent once.
TEST(KeptConnectionTest, AConnectionClosedWhileIdleCostsNoRequestNotSafeToRepeat) {
  Server server(Echo);
  server.KeepConnections(1);
  CurlHttpTransport curl;
  for (size_t i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    HttpResponse answer = curl.Send(Post(server, "/p", n));
    ASSERT_TRUE(answer.Succeeded()) << i << ": " << answer.error;
    EXPECT_EQ("POST /p [" + n + "]", answer.body);
    while (server.ClosedConnections() < i) std::this_thread::yield();
  }
  EXPECT_EQ(3u, server.Requests().size());
  EXPECT_EQ(3u, server.Connections());
}

TEST(KeptConnectionTest, AServerDroppingIdleConnectionsCostsNoRequest) {
  Server server(Echo);
  server.KeepConnections(3);  // closes each connection after three answers
  CurlHttpTransport curl;
  for (int i = 0; i < 10; ++i) {
    HttpRequest request = i % 2 == 0 ? Get(server, "/g") : Post(server, "/p", "x");
    request.idempotent = true;
    HttpResponse answer = curl.Send(request);
    ASSERT_TRUE(answer.Succeeded()) << i << ": " << answer.error;
  }
  EXPECT_EQ(10u, server.Requests().size());  // each sent once
  EXPECT_EQ(4u, server.Connections());
}

// The server takes the request on a kept connection and closes it without
// an answer: a GET, or a request marked idempotent, goes again on a fresh
// connection; a plain POST, sent on that kept connection as well, gets the
// failure, so it is never done twice (neither by the transport nor by
// libcurl, which would send it again on its own). An empty body changes
// nothing.
TEST(KeptConnectionTest, ABrokenKeptConnectionIsRetriedOnlyWhenSafe) {
  struct Case {
    std::string method;
    std::string body;
    bool idempotent;
    bool succeeds;
    size_t received;  // by the server, the first request included
  };
  const Case cases[] = {
      {"GET", "", false, true, 3},
      {"POST", "body", true, true, 3},
      {"POST", "body", false, false, 2},
      {"POST", "", false, false, 2},
  };
  for (const Case& c : cases) {
    Server server(Server::ClosingWithoutAnswerAt(2, Echo));
    server.KeepConnections();
    CurlHttpTransport curl;
    ASSERT_TRUE(curl.Send(Get(server, "/first")).Succeeded());
    HttpRequest request = c.method == "GET" ? Get(server, "/x") : Post(server, "/x", c.body);
    request.idempotent = c.idempotent;
    const HttpResponse answer = curl.Send(request);
    const std::string what = c.method + " [" + c.body + "] " + std::to_string(c.idempotent);
    EXPECT_EQ(c.succeeds, answer.Succeeded()) << what;
    EXPECT_EQ(c.received, server.Requests().size()) << what;
    if (!c.succeeds) {
      // Nothing came back: the close reached libcurl either before it had
      // sent the request (a send error) or after (nothing got).
      EXPECT_TRUE(answer.curlCode == CURLE_GOT_NOTHING || answer.curlCode == CURLE_SEND_ERROR)
          << what << ": " << answer.curlCode;
    }
  }
}

TEST(KeptConnectionTest, AReplyCutMidBodyIsAnErrorAndNotSentAgain) {
  Server server([](const Server::Request& request) {
    Server::Reply reply = Echo(request);
    reply.body.append(1000, 'x');
    if (request.target == "/cut") reply.fault = Server::Reply::Fault::kCutBody;
    return reply;
  });
  server.KeepConnections();
  CurlHttpTransport curl;
  ASSERT_TRUE(curl.Send(Get(server, "/first")).Succeeded());
  for (bool idempotent : {false, true}) {
    HttpRequest request = Post(server, "/cut", "body");
    request.idempotent = idempotent;
    const size_t before = server.Requests().size();
    const HttpResponse answer = curl.Send(request);
    EXPECT_FALSE(answer.Succeeded());
    EXPECT_NE(0, answer.curlCode);
    EXPECT_EQ(before + 1, server.Requests().size()) << idempotent;
  }
  EXPECT_TRUE(curl.Send(Get(server, "/after")).Succeeded());
}

}  // namespace
