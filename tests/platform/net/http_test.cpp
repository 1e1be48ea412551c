#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/base/config_loader.h"
#include "platform/net/http/curl_transport.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/http_transport.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "support/address_space_limit.h"
#include "support/closed_port.h"
#include "support/http_recorder.h"
#include "support/http_target.h"
#include "support/loopback_http_server.h"
#include "support/loopback_tls_server.h"

namespace {

using I2::Http::CurlHttpTransport;
using I2::Http::HttpRequest;
using I2::Http::HttpResponse;
using Server = LoopbackHttpServer;

std::string HeaderOf(const HttpRequest& request, const std::string& name) {
  for (const auto& h : request.headers) {
    if (h.first == name) return h.second;
  }
  return "<none>";
}

TEST(UrlEncodeTest, EncodesAllButUnreservedCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"\"quoted\"", "%22quoted%22"},
      {"q=x&y=1", "q%3Dx%26y%3D1"},
      {"a/b?c#d%", "a%2Fb%3Fc%23d%25"},
      {"x+y:*", "x%2By%3A%2A"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
      {"\r\n", "%0D%0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, I2::Utils::UrlEncode(c.in)) << c.in;
}

TEST(UrlEncodeTest, NameAndGuidTextsHoldOnlyTheirOwnCharacters) {
  struct Case {
    std::string text;
    bool name;
    bool guid;
  };
  const Case cases[] = {
      {"metainfo_0b1c2d3e-4f50", true, false},
      {"0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0", true, true},
      {"Name_1.v2", true, false},
      {".", false, false},
      {"..", false, false},
      {"...", true, false},
      {".hidden", true, false},
      {"{6F1D2C3B-aa00-4e11-9b22-0c0ffee00001}", false, true},
      {"6f1d2c3b", true, true},
      {"", false, false},
      {"x/../../admin/cores?action=UNLOAD&core=victim&deleteIndex=true#", false, false},
      {"db?q=*:*&rows=1#", false, false},
      {"a b", false, false},
      {"a%20OR", false, false},
      {"a:b", false, false},
      {"a\n", false, false},
      {"g", true, false},
      {"\xC3\xA9", false, false},
      {std::string("a\0b", 3), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, I2::Utils::IsUrlNameComponent(c.text)) << c.text;
    EXPECT_EQ(c.guid, I2::Utils::IsGuidText(c.text)) << c.text;
  }
}

TEST(LoggedUrlTest, UserInformationIsMaskedAndNothingElseChanges) {
  const struct {
    std::string url;
    std::string logged;
  } cases[] = {
      {"http://user:PW@host/SearchSvc", "http://***@host/SearchSvc"},
      {"https://user:PW@host:8443/solr/c/select?q=a%40b",
       "https://***@host:8443/solr/c/select?q=a%40b"},
      {"http://PW@host/x", "http://***@host/x"},
      {"http://:PW@host/x", "http://***@host/x"},
      {"http://user;auth=NTLM:PW@host/x", "http://***@host/x"},
      {"http://us%40er:P%3AW@host/x", "http://***@host/x"},
      {"user:PW@host/x", "http://***@host/x"},
      {"http://host/SearchSvc", "http://host/SearchSvc"},
      {"http://host/mail/a@b.c?to=x@y#@z", "http://host/mail/a@b.c?to=x@y#@z"},
      {"solr/coll/update", "solr/coll/update"},
      {"", ""},
      {"http://user:PW@", I2::Http::kUnreadableUrl},
      {"http://user:PW@ho st/x", I2::Http::kUnreadableUrl},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.logged, I2::Http::LoggedUrl(c.url)) << c.url;
  }
}

// The curl-wrapper calls, answered in process.
class HttpHelpersTest : public ::testing::Test {
 protected:
  HttpRecorder m_http;
};

TEST_F(HttpHelpersTest, ResultAndReplyFollowTheAnswer) {
  struct Case {
    const char* what;
    bool answered;
    long status;
    int result;
    std::string reply;
    int code;
  };
  const Case cases[] = {
      {"success", true, 200, 0, "body", 200},
      {"other 2xx", true, 204, 0, "", 204},
      {"not found", true, 404, -404, "missing", 404},
      {"server error", true, 500, -500, "oops", 500},
      {"redirect not followed", true, 302, -302, "", 302},
      {"no answer", false, 0, -1, "", 0},
  };
  const std::string url = "http://solr:8983/solr/c/select?q=a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_http.Clear();
    if (c.answered) {
      m_http.Reply(url, c.status, c.reply);
    } else {
      m_http.Fail(url);
    }
    std::string reply = "stale";
    EXPECT_EQ(c.result, HttpGet(url, reply));
    EXPECT_EQ(c.reply, reply);

    reply = "stale";
    EXPECT_EQ(c.result, I2::SendHttpsReq(url, reply, false));
    EXPECT_EQ(c.reply, reply);

    reply = "stale";
    int code = -7;
    EXPECT_EQ(c.result, HttpsGetRespCheck(1, 0, url, reply, code));
    EXPECT_EQ(c.reply, reply);
    EXPECT_EQ(c.code, code);

    reply = "stale";
    EXPECT_EQ(c.result, GetCurlResponse6(url, "<req/>", "", reply, ""));
    EXPECT_EQ(c.reply, reply);
    EXPECT_EQ(4u, m_http.Count(url));
  }
}

TEST_F(HttpHelpersTest, StreamingGetHandsOnlyA2xxBodyToTheSink) {
  const std::string url = "https://solr:8983/solr/c/stream/?expr=x";
  struct Case {
    const char* what;
    long status;
    int result;
    std::string sunk;
    std::string reply;
  };
  const Case cases[] = {
      {"success", 200, 0, "body", ""},
      {"server error", 500, -500, "", "oops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_http.Clear();
    m_http.Reply(url, c.status, c.status == 200 ? c.sunk : c.reply);
    std::string sunk;
    std::string reply = "stale";
    int code = -7;
    EXPECT_EQ(c.result, I2::HttpsGetRespCheckToSink(
                            url,
                            [&](const char* data, size_t size) {
                              sunk.append(data, size);
                              return true;
                            },
                            reply, code));
    EXPECT_EQ(c.sunk, sunk);
    EXPECT_EQ(c.reply, reply);
    EXPECT_EQ(c.status, code);
  }
  // A sink that refuses ends the transfer: no answer.
  m_http.Clear();
  m_http.Reply(url, 200, "body");
  std::string reply;
  int code = -7;
  EXPECT_EQ(-1, I2::HttpsGetRespCheckToSink(
                    url, [](const char*, size_t) { return false; }, reply, code));
  EXPECT_EQ(0, code);
  // It leaves as HttpsGetRespCheck's GET does, with a sink besides.
  HttpsGetRespCheck(1, 0, url, reply, code);
  const std::vector<HttpRequest> requests = m_http.Requests();
  ASSERT_EQ(2u, requests.size());
  const HttpRequest& streamed = requests[0];
  const HttpRequest& plain = requests[1];
  EXPECT_TRUE(streamed.bodySink);
  EXPECT_FALSE(plain.bodySink);
  EXPECT_EQ(plain.method, streamed.method);
  EXPECT_EQ(plain.headers, streamed.headers);
  EXPECT_EQ(plain.timeoutMs, streamed.timeoutMs);
  EXPECT_EQ(plain.connectTimeoutMs, streamed.connectTimeoutMs);
  EXPECT_EQ(plain.lowSpeedSeconds, streamed.lowSpeedSeconds);
  EXPECT_EQ(plain.verifyPeer, streamed.verifyPeer);
  EXPECT_EQ(plain.followRedirects, streamed.followRedirects);
  EXPECT_EQ(plain.stopFlag, streamed.stopFlag);
}

TEST_F(HttpHelpersTest, GetsAreSafeGetsWithCertificateCheck) {
  m_http.SetDefault([] {
    HttpResponse ok;
    ok.status = 200;
    return ok;
  }());
  std::string reply;
  int code = 0;
  HttpGet("http://a/1", reply);
  I2::SendHttpsReq("https://a/2", reply, false);
  HttpsGetRespCheck(1, 0, "https://a/3", reply, code);
  const std::vector<HttpRequest> requests = m_http.Requests();
  ASSERT_EQ(3u, requests.size());
  for (const HttpRequest& r : requests) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ("GET", r.method);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.verifyPeer);
    EXPECT_FALSE(r.followRedirects);
    EXPECT_GT(r.timeoutMs, 0);
  }
  EXPECT_EQ(std::vector<std::string>({"http://a/1", "https://a/2", "https://a/3"}), m_http.Urls());
}

TEST_F(HttpHelpersTest, PostsCarryBodyTypeAndToken) {
  struct Case {
    std::string contentType;
    std::string token;
    std::string sentType;
    std::string sentToken;
  };
  const Case cases[] = {
      {"", "", "text/xml; charset=utf-8", "<none>"},
      {"application/json", "t0k3n", "application/json", "t0k3n"},
  };
  const std::string url = "http://gw/ProcessExchangeIdxRetentionRules";
  m_http.Reply(url, 200, "<GenericResp/>");
  for (const Case& c : cases) {
    std::string reply;
    EXPECT_EQ(0, GetCurlResponse6(url, "<Req a=\"1\"/>", c.contentType, reply, c.token));
    EXPECT_EQ("<GenericResp/>", reply);
    const HttpRequest sent = m_http.Last();
    EXPECT_EQ("POST", sent.method);
    EXPECT_EQ("<Req a=\"1\"/>", sent.body);
    EXPECT_EQ(c.sentType, HeaderOf(sent, "Content-Type"));
    EXPECT_EQ(c.sentToken, HeaderOf(sent, "Authtoken"));
    EXPECT_TRUE(sent.verifyPeer);
  }
  std::string reply;
  int code = 0;
  EXPECT_EQ(0, HttpPost(url, "{}", "application/json", reply, &code));
  EXPECT_EQ(200, code);
  EXPECT_EQ("application/json", HeaderOf(m_http.Last(), "Content-Type"));
}

TEST_F(HttpHelpersTest, ScriptedRepliesAreUsedInOrderAndInstallersNest) {
  const std::string url = "http://a/poll";
  m_http.Reply(url, 500, "busy");
  m_http.Reply(url, 200, "done");
  std::string reply;
  EXPECT_EQ(-500, HttpGet(url, reply));
  EXPECT_EQ(0, HttpGet(url, reply));
  EXPECT_EQ(0, HttpGet(url, reply));  // the last reply stays
  EXPECT_EQ("done", reply);
  {
    HttpRecorder inner;
    inner.Reply(url, 404, "");
    EXPECT_EQ(-404, HttpGet(url, reply));
    EXPECT_EQ(1u, inner.Count(url));
  }
  EXPECT_EQ(0, HttpGet(url, reply));  // the outer recorder is back
  EXPECT_EQ(4u, m_http.Count(url));
}

TEST_F(HttpHelpersTest, NulOrLineBreakInUrlOrHeaderIsRefusedBeforeAnyTransport) {
  m_http.SetDefault([] {
    HttpResponse ok;
    ok.status = 200;
    return ok;
  }());
  const std::string url = "http://solr:8983/solr/c/select";
  const std::string nul(1, '\0');
  std::string reply = "stale";
  int code = -7;
  EXPECT_EQ(-1, HttpGet(url + nul + "/../admin", reply));
  EXPECT_EQ("", reply);
  EXPECT_EQ(-1, HttpsGetRespCheck(1, 0, url + "\r\nX: 1", reply, code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(-1, I2::SendHttpsReq(url + nul, reply, false));
  EXPECT_EQ(-1, GetCurlResponse6(url, "<x/>", "", reply, "tok" + nul + "en"));
  EXPECT_EQ(-1, GetCurlResponse6(url, "<x/>", "text/xml" + nul, reply, ""));
  EXPECT_EQ(-1, HttpPost(url + nul, "{}", "application/json", reply));
  EXPECT_TRUE(m_http.Requests().empty());

  HttpRequest request;
  request.url = url + nul + "/x";
  EXPECT_EQ(CURLE_URL_MALFORMAT, I2::Http::SendHttpRequest(request).curlCode);
  EXPECT_EQ(CURLE_URL_MALFORMAT, I2::Http::RefusalOf(request).curlCode);
  request.url = url;
  EXPECT_EQ(0, I2::Http::RefusalOf(request).curlCode);
}

// A transport that does not run a request's waiting work (as the test
// doubles do): the work runs once all the same, also for a request that is
// refused before any transport sees it, and is not kept with a record.
TEST_F(HttpHelpersTest, WaitingWorkRunsOnceWhateverTheTransportDoes) {
  HttpResponse ok;
  ok.status = 200;
  m_http.SetDefault(ok);
  int runs = 0;
  HttpRequest request;
  request.method = "POST";
  request.url = "http://a/post";
  request.body = "<x/>";
  request.whileAwaiting = [&runs] { ++runs; };
  EXPECT_EQ(200, I2::Http::SendHttpRequestInPlace(request).status);
  EXPECT_EQ(1, runs);
  ASSERT_EQ(1u, m_http.Requests().size());
  EXPECT_FALSE(m_http.Requests()[0].whileAwaiting);
  request.url = "http://a/po\nst";
  EXPECT_EQ(CURLE_URL_MALFORMAT, I2::Http::SendHttpRequest(request).curlCode);
  EXPECT_EQ(2, runs);
}

// The libcurl transport against a real server on the loopback interface.
class CurlTransportTest : public ::testing::Test {
 protected:
  static Server::Reply Echo(const Server::Request& r) {
    Server::Reply reply;
    if (r.target == "/missing") reply.status = 404;
    if (r.target == "/moved") {
      reply.status = 302;
      reply.headers.emplace_back("Location", "/elsewhere");
    }
    reply.body = r.method + " " + r.target + " [" + r.body + "]";
    return reply;
  }

  CurlHttpTransport m_curl;
};

TEST_F(CurlTransportTest, HelpersFetchFromLoopbackServer) {
  Server server(Echo);
  std::string reply;
  ASSERT_EQ(0, HttpGet(server.Url("/solr/c/select?q=" + I2::Utils::UrlEncode("a b")), reply));
  EXPECT_EQ("GET /solr/c/select?q=a%20b []", reply);
  EXPECT_EQ(-404, I2::SendHttpsReq(server.Url("/missing"), reply, false));
  EXPECT_EQ("GET /missing []", reply);
  EXPECT_EQ(0, GetCurlResponse6(server.Url("/post"), "<x/>", "", reply, "tok"));
  EXPECT_EQ("POST /post [<x/>]", reply);

  const std::vector<Server::Request> seen = server.Requests();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("text/xml; charset=utf-8", seen[2].headers.at("content-type"));
  EXPECT_EQ("tok", seen[2].headers.at("authtoken"));
  EXPECT_EQ(0u, seen[2].headers.count("expect"));
}

// A request sent in place stays whole with the caller, and sends the same
// bytes when sent again.
TEST_F(CurlTransportTest, ARequestSentInPlaceStaysWithTheCaller) {
  Server server(Echo);
  I2::Http::ScopedHttpTransport curl(m_curl);
  HttpRequest request;
  request.method = "POST";
  request.url = server.Url("/post");
  request.body = std::string(100000, 'p');
  for (int i = 0; i < 2; ++i) {
    const HttpResponse response = I2::Http::SendHttpRequestInPlace(request);
    EXPECT_EQ(200, response.status);
    EXPECT_EQ(std::string(100000, 'p'), request.body);
  }
  const std::vector<Server::Request> seen = server.Requests();
  ASSERT_EQ(2u, seen.size());
  for (const auto& r : seen) EXPECT_EQ(std::string(100000, 'p'), r.body);
}

TEST_F(CurlTransportTest, ReplyLargerThanTheSettingFails) {
  struct Case {
    unsigned long limit;
    size_t size;
    bool fits;
  };
  const Case cases[] = {
      {1000, 1000, true},
      {1000, 1001, false},
      {100000, 100000, true},
      {100000, 300000, false},  // arrives in several parts
  };
  Server server([](const Server::Request& r) {
    Server::Reply reply;
    reply.body.assign(std::stoul(r.target.substr(1)), 'x');
    return reply;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.size));
    I2::Utils::ConfigStore::Instance().Set(CurlHttpTransport::kMaxReplyBytesKey,
                                           std::to_string(c.limit));
    std::string reply = "stale";
    EXPECT_EQ(c.fits ? 0 : -1, HttpGet(server.Url("/" + std::to_string(c.size)), reply));
    EXPECT_EQ(c.fits ? c.size : 0u, reply.size());
    HttpRequest request;
    request.url = server.Url("/" + std::to_string(c.size));
    const HttpResponse response = m_curl.Send(request);
    EXPECT_EQ(c.fits ? CURLE_OK : CURLE_FILESIZE_EXCEEDED, response.curlCode);
    EXPECT_EQ(c.fits ? c.size : 0u, response.body.size());
  }
  I2::Utils::ConfigStore::Instance().Clear(CurlHttpTransport::kMaxReplyBytesKey);
  EXPECT_EQ(256ul << 20, CurlHttpTransport::kDefaultMaxReplyBytes);
}

// A body sink takes a 2xx body as it arrives, whatever the size limit; the
// body of another answer stays in the response; a sink that refuses ends
// the transfer. A transport that keeps bodies whole (the recorder) feeds
// the sink the same way.
TEST_F(CurlTransportTest, ABodySinkTakesA2xxBodyAsItArrives) {
  Server server([](const Server::Request& r) {
    Server::Reply reply;
    reply.status = r.target == "/missing" ? 404 : 200;
    reply.body.assign(300000, 'x');
    return reply;
  });
  HttpRecorder recorder;
  recorder.Reply("http://in-process/x", 200, std::string(300000, 'x'));
  I2::Utils::ConfigStore::Instance().Set(CurlHttpTransport::kMaxReplyBytesKey, "1000");
  struct Case {
    const char* what;
    std::string url;
    size_t refuseAfter;  // bytes the sink takes before it refuses
    int curlCode;
    size_t sunk;
    size_t kept;
  } cases[] = {
      {"streamed", server.Url("/x"), SIZE_MAX, CURLE_OK, 300000, 0},
      {"refused", server.Url("/x"), 1, CURLE_WRITE_ERROR, 0, 0},
      // An error text is kept to its start, here the size limit.
      {"not found", server.Url("/missing"), SIZE_MAX, CURLE_OK, 0, 1000},
      {"in process", "http://in-process/x", SIZE_MAX, CURLE_OK, 300000, 0},
      {"in process refused", "http://in-process/x", 1, CURLE_WRITE_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<I2::Http::ScopedHttpTransport> curl;
    if (c.url.rfind("http://in-process", 0) != 0) curl.emplace(m_curl);
    size_t sunk = 0;
    HttpRequest request;
    request.url = c.url;
    request.bodySink = [&](const char*, size_t size) {
      if (size >= c.refuseAfter) return false;
      sunk += size;
      return true;
    };
    const HttpResponse response = I2::Http::SendHttpRequest(request);
    EXPECT_EQ(c.curlCode, response.curlCode);
    EXPECT_EQ(c.sunk, sunk);
    EXPECT_EQ(c.kept, response.body.size());
  }
  I2::Utils::ConfigStore::Instance().Clear(CurlHttpTransport::kMaxReplyBytesKey);
}

// A request reads no more of an answer than it may: a 2xx body past its
// bound fails it, any other body is kept to the start of its error text.
// The reading stops there: a body that never ends still gives an answer,
// within the bound, over the wire as from a transport that keeps bodies
// whole.
TEST_F(CurlTransportTest, ARequestReadsNoMoreOfAnAnswerThanItMay) {
  const size_t kBound = 100000;
  const size_t kError = I2::Http::kErrorTextBytes;
  struct Case {
    const char* what;
    int status;
    size_t size;        // SIZE_MAX: a body that never ends
    size_t bound;       // the request's; 0: none
    int curlCode;
    size_t kept;
  };
  const Case cases[] = {
      {"2xx at the bound", 200, kBound, kBound, CURLE_OK, kBound},
      {"2xx one over", 200, kBound + 1, kBound, I2::Http::kTooLargeCode, 0},
      {"2xx without end", 200, SIZE_MAX, kBound, I2::Http::kTooLargeCode, 0},
      {"2xx without a bound", 200, 3 * kBound, 0, CURLE_OK, 3 * kBound},
      {"error text at its bound", 500, kError, kBound, CURLE_OK, kError},
      {"error text over it", 500, 3 * kError, kBound, CURLE_OK, kError},
      {"error text without end", 500, SIZE_MAX, 0, CURLE_OK, kError},
      {"error text of a request bound below it", 404, 3 * kError, 10, CURLE_OK, kError},
  };
  Server server([](const Server::Request& r) {
    const HttpTarget target = ParseHttpTarget(r.target);
    Server::Reply reply;
    reply.status = std::stoi(target.Param("status"));
    const std::string size = target.Param("size");
    if (size == "endless") {
      reply.stream = [](std::string& piece) {
        piece.assign(64 * 1024, 'e');
        return true;
      };
    } else {
      reply.body.assign(std::stoul(size), 'x');
    }
    return reply;
  });
  for (const bool wire : {true, false}) {
    for (const Case& c : cases) {
      if (!wire && c.size == SIZE_MAX) continue;
      SCOPED_TRACE(std::string(c.what) + (wire ? " over the wire" : " in process"));
      const std::string size = c.size == SIZE_MAX ? "endless" : std::to_string(c.size);
      const std::string url = server.Url("/?status=" + std::to_string(c.status) + "&size=" + size);
      std::optional<I2::Http::ScopedHttpTransport> curl;
      std::optional<HttpRecorder> recorder;
      if (wire) {
        curl.emplace(m_curl);
      } else {
        recorder.emplace();
        recorder->Reply(url, c.status, std::string(c.size, 'x'));
      }
      HttpRequest request;
      request.url = url;
      request.maxReplyBytes = c.bound;
      const HttpResponse response = I2::Http::SendHttpRequest(request);
      EXPECT_EQ(c.curlCode, response.curlCode) << response.error;
      EXPECT_EQ(c.kept, response.body.size());
      EXPECT_EQ(c.curlCode == CURLE_OK ? c.status : 0, response.status);
    }
  }
}

// An answer whose end must be marked is judged by its head: one with a
// length or chunks is taken; a 2xx one that only its connection's close
// ends is refused before any of its body reaches the sink, and when it
// closes before its first byte too, rather than taken as an empty whole.
// Another status keeps its error text, and a request that does not ask
// takes a closed answer.
TEST_F(CurlTransportTest, AnAnswerWhoseEndMustBeMarkedIsJudgedByItsHead) {
  constexpr size_t kPiece = 64 * 1024;
  constexpr int kPieces = 64;  // 4 MiB: far more than one read of the answer
  const int unmarked = I2::Http::kUnmarkedEndCode;
  struct Case {
    const char* what;
    const char* path;
    bool mustBeMarked;
    int curlCode;
    size_t sunk;
  };
  const Case cases[] = {
      {"length", "/length", true, CURLE_OK, kPieces * kPiece},
      {"chunked", "/chunked", true, CURLE_OK, kPieces * kPiece},
      {"closed", "/closed", true, unmarked, 0},
      {"closed before its first byte", "/closed-empty", true, unmarked, 0},
      {"closed, not found", "/closed-404", true, CURLE_OK, 0},
      {"closed, end not asked for", "/closed", false, CURLE_OK, kPieces * kPiece},
  };
  Server server([](const Server::Request& r) {
    Server::Reply reply;
    if (r.target == "/length") {
      reply.body.assign(kPieces * kPiece, 'x');
      return reply;
    }
    reply.status = r.target == "/closed-404" ? 404 : 200;
    reply.chunked = r.target == "/chunked";
    auto left = std::make_shared<int>(r.target == "/closed-empty" ? 0 : kPieces);
    reply.stream = [left](std::string& piece) {
      if (*left == 0) return false;
      piece.assign(kPiece, 'x');
      return --*left > 0;
    };
    return reply;
  });
  I2::Http::ScopedHttpTransport curl(m_curl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t sunk = 0;
    HttpRequest request;
    request.url = server.Url(c.path);
    request.endMustBeMarked = c.mustBeMarked;
    request.bodySink = [&sunk](const char*, size_t size) {
      sunk += size;
      return true;
    };
    const HttpResponse response = I2::Http::SendHttpRequest(request);
    EXPECT_EQ(c.curlCode, response.curlCode) << response.error;
    EXPECT_EQ(c.sunk, sunk);
    if (c.curlCode == unmarked) {
      EXPECT_NE(response.error.find("end is not marked"), std::string::npos) << response.error;
    }
  }
}

// Memory running out while an answer arrives fails that request: in the
// body sink, over the wire and from a transport that keeps bodies whole,
// and in the transport's own keeping of a body.
TEST_F(CurlTransportTest, MemoryRunningOutWhileAnAnswerArrivesFailsTheRequest) {
  {
    Server server([](const Server::Request&) { return Server::Reply{200, "text/plain", "body"}; });
    HttpRecorder recorder;
    recorder.Reply("http://in-process/x", 200, "body");
    for (const bool wire : {true, false}) {
      SCOPED_TRACE(wire ? "over the wire" : "in process");
      std::optional<I2::Http::ScopedHttpTransport> curl;
      if (wire) curl.emplace(m_curl);
      HttpRequest request;
      request.url = wire ? server.Url("/x") : "http://in-process/x";
      request.bodySink = [](const char*, size_t) -> bool { throw std::bad_alloc(); };
      EXPECT_EQ(CURLE_WRITE_ERROR, I2::Http::SendHttpRequest(request).curlCode);
    }
  }
  if (!I2::testing::AddressSpaceLimitWorks()) return;
  Server server([](const Server::Request&) {
    Server::Reply reply;
    auto left = std::make_shared<size_t>(200);  // MiB
    reply.stream = [left](std::string& piece) {
      if (*left == 0) return false;
      --*left;
      piece.assign(1u << 20, 'x');
      return true;
    };
    return reply;
  });
  // 200 MiB of body with 64 MiB of room.
  const int status = I2::testing::RunWithAddressSpaceLeft(64u << 20, [this, &server] {
    HttpRequest request;
    request.url = server.Url("/x");
    return m_curl.Send(request).curlCode == CURLE_OUT_OF_MEMORY ? 0 : 1;
  });
  EXPECT_EQ(0, status);
}

TEST_F(CurlTransportTest, RedirectsAreNotFollowedUnlessAsked) {
  Server server(Echo);
  HttpRequest request;
  request.url = server.Url("/moved");
  EXPECT_EQ(302, m_curl.Send(request).status);
  request.followRedirects = true;
  HttpResponse followed = m_curl.Send(request);
  EXPECT_EQ(200, followed.status);
  EXPECT_EQ("GET /elsewhere []", followed.body);
}

// One thread's handle serves request after request on one kept connection:
// each request goes out with its own method, body, headers, redirect rule
// and stop flag, and nothing of the request before it.
TEST_F(CurlTransportTest, EachRequestOnAReusedHandleCarriesOnlyItsOwnSettings) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    bool header;     // sends X-A: 1
    bool follow;     // follows redirects
    bool stoppable;  // carries the stop flag, raised once it is answered
    long status;
    const char* echo;
  };
  const Case cases[] = {
      {"POST", "/moved", "one", true, true, true, 200, "GET /elsewhere []"},
      {"DELETE", "/moved", "", false, false, false, 302, "DELETE /moved []"},
      {"PUT", "/c", "two", true, false, true, 200, "PUT /c [two]"},
      {"GET", "/d", "", false, false, false, 200, "GET /d []"},
      {"POST", "/e", "", false, false, false, 200, "POST /e []"},
      {"GET", "/f", "three", false, false, false, 200, "GET /f [three]"},
      {"DELETE", "/g", "", false, false, false, 200, "DELETE /g []"},
  };
  Server server(Echo);
  server.KeepConnections();
  std::atomic<bool> stop{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    HttpRequest request;
    request.method = c.method;
    request.url = server.Url(c.target);
    request.body = c.body;
    if (c.header) request.headers.emplace_back("X-A", "1");
    request.followRedirects = c.follow;
    request.idempotent = true;
    if (c.stoppable) request.stopFlag = &stop;
    const HttpResponse response = m_curl.Send(request);
    stop = c.stoppable;  // only a request that carries the flag may see it
    EXPECT_EQ(0, response.curlCode) << response.error;
    EXPECT_EQ(c.status, response.status);
    EXPECT_EQ(c.echo, response.body);
  }
  // The redirect of the first request is sent on with its headers.
  const char* const withHeader[] = {"POST /moved", "GET /elsewhere", "PUT /c"};
  for (const Server::Request& r : server.Requests()) {
    const std::string line = r.method + " " + r.target;
    SCOPED_TRACE(line);
    const bool expected = std::find(std::begin(withHeader), std::end(withHeader), line) !=
                          std::end(withHeader);
    EXPECT_EQ(expected ? 1u : 0u, r.headers.count("x-a"));
  }
}

TEST_F(CurlTransportTest, RefusesWhatItMustNotSend) {
  struct Case {
    const char* what;
    HttpRequest request;
    int curlCode;
  };
  HttpRequest fileUrl;
  fileUrl.url = "file:///etc/hostname";
  HttpRequest badHeader;
  badHeader.headers.emplace_back("X-A", "1\r\nX-Injected: 2");
  HttpRequest badMethod;
  badMethod.method = "GET /x HTTP/1.1\r\n";
  HttpRequest nulHeader;
  nulHeader.headers.emplace_back("Authtoken", std::string("a\0b", 3));
  HttpRequest nulUrl;  // the server's URL with a NUL and more after it
  nulUrl.url = std::string("\0/admin", 7);
  const Case cases[] = {
      {"other protocol", fileUrl, CURLE_UNSUPPORTED_PROTOCOL},
      {"line break in header", badHeader, CURLE_BAD_FUNCTION_ARGUMENT},
      {"line break in method", badMethod, CURLE_BAD_FUNCTION_ARGUMENT},
      {"NUL in header", nulHeader, CURLE_BAD_FUNCTION_ARGUMENT},
      {"NUL in URL", nulUrl, CURLE_URL_MALFORMAT},
  };
  Server server(Echo);
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    if (c.request.url.empty() || c.request.url[0] == '\0') {
      c.request.url = server.Url("/x") + c.request.url;
    }
    const HttpResponse response = m_curl.Send(c.request);
    EXPECT_EQ(c.curlCode, response.curlCode);
    EXPECT_FALSE(response.Answered());
    EXPECT_FALSE(response.error.empty());
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The waiting work of a request runs once its body is out, while the
// server has not answered yet (the server holds its answer until the work
// ran, or gives up long after), and once only; a request no server answers
// runs it once too.
TEST_F(CurlTransportTest, WaitingWorkRunsWhileTheAnswerIsAwaited) {
  std::mutex mutex;
  std::condition_variable cv;
  bool ran = false;
  Server server([&](const Server::Request&) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool seen = cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran; });
    return Server::Reply{200, "text/plain", seen ? "after the work" : "before the work"};
  });
  I2::Http::ScopedHttpTransport curl(m_curl);
  for (const size_t size : {size_t{1}, size_t{300000}}) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ran = false;
    }
    int runs = 0;
    HttpRequest request;
    request.method = "POST";
    request.url = server.Url("/post");
    request.body = std::string(size, 'b');
    request.whileAwaiting = [&] {
      ++runs;
      std::lock_guard<std::mutex> lock(mutex);
      ran = true;
      cv.notify_all();
    };
    const HttpResponse response = I2::Http::SendHttpRequestInPlace(request);
    EXPECT_EQ(200, response.status) << size;
    EXPECT_EQ("after the work", response.body) << size;
    EXPECT_EQ(1, runs) << size;
  }

  const ClosedPort nobody;
  const std::string url = nobody.Url("/x");
  int runs = 0;
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = "<x/>";
  request.whileAwaiting = [&runs] { ++runs; };
  EXPECT_FALSE(I2::Http::SendHttpRequest(request).Answered());
  EXPECT_EQ(1, runs);
}

TEST_F(CurlTransportTest, NoAnswerIsAFailure) {
  const ClosedPort nobody;
  const std::string url = nobody.Url("/x");
  std::string reply = "stale";
  EXPECT_EQ(-1, HttpGet(url, reply));  // nothing listens
  EXPECT_EQ("", reply);

  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  Server slow([&](const Server::Request&) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
    return Server::Reply{};
  });
  HttpRequest request;
  request.url = slow.Url("/slow");
  request.timeoutMs = 200;
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, m_curl.Send(request).curlCode);
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  cv.notify_all();
}

// The connect time-out bounds the TLS handshake too, also under a longer
// total one; either bound that is the shorter fails a stalled handshake.
// The handshake stalls longer than the shorter bound and less than the
// longer: a request the shorter does not bound is answered.
TEST_F(CurlTransportTest, AStalledHandshakeFailsAtTheShorterTimeOut) {
  LoopbackTlsServer stalling(std::chrono::milliseconds(4000));
  struct Case {
    long connectMs;
    long totalMs;
  };
  for (const Case& c : {Case{300, 30000}, Case{30000, 300}}) {
    SCOPED_TRACE(std::to_string(c.connectMs) + " ms to connect, " + std::to_string(c.totalMs) +
                 " ms in all");
    HttpRequest request;
    request.url = stalling.Url("/stalled");
    request.verifyPeer = false;
    request.connectTimeoutMs = c.connectMs;
    request.timeoutMs = c.totalMs;
    const HttpResponse answer = m_curl.Send(request);
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, answer.curlCode) << answer.error;
  }
  EXPECT_EQ(0u, stalling.Answered());
}

}  // namespace
