// A full batch is started from the caller's thread and left on the wire
// while the caller takes the next documents; what it brings back (failure,
// refusals) and the order of the requests stay as if it had been sent and
// waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/net/http/curl_transport.h"
#include "platform/net/http/http_transport.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "support/loopback_http_server.h"

namespace {

const char kOk[] =
    "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>";

// Records every request, sent or started, and answers it from a queue of
// answers (then with success) when it is sent or awaited. While held, the
// answer of a started request is not given: its Await waits until
// released.
class GatedTransport : public I2::Http::HttpTransport {
 public:
  struct Sent {
    std::string url;
    std::string body;
    bool started;  // by Start, answered when awaited
  };

  GatedTransport() : m_installer(*this) {}

  void Answer(const I2::Http::HttpResponse& response) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(response);
  }
  void Answer(long status, const std::string& body) {
    I2::Http::HttpResponse response;
    response.status = status;
    response.body = body;
    Answer(response);
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }
  std::vector<Sent> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
  }
  size_t Answered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answered;
  }
  // The Awaits held now.
  size_t Waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
  }
  // The calls to move a started request on.
  size_t Advanced() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_advanced;
  }

  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back({request.url, request.body, false});
    return NextAnswer();
  }

  std::unique_ptr<I2::Http::StartedRequest> Start(const I2::Http::HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back({request.url, request.body, true});
    return std::make_unique<Gated>(*this);
  }

 private:
  class Gated : public I2::Http::StartedRequest {
   public:
    explicit Gated(GatedTransport& owner) : m_owner(owner) {}
    void Advance() override {
      std::lock_guard<std::mutex> lock(m_owner.m_mutex);
      ++m_owner.m_advanced;
    }
    I2::Http::HttpResponse Await() override {
      std::unique_lock<std::mutex> lock(m_owner.m_mutex);
      ++m_owner.m_waiting;
      m_owner.m_changed.wait(lock, [this] { return !m_owner.m_held; });
      --m_owner.m_waiting;
      return m_owner.NextAnswer();
    }

   private:
    GatedTransport& m_owner;
  };

  // Under m_mutex.
  I2::Http::HttpResponse NextAnswer() {
    I2::Http::HttpResponse response;
    response.status = 200;
    response.body = kOk;
    if (!m_answers.empty()) {
      response = m_answers.front();
      m_answers.pop_front();
    }
    ++m_answered;
    return response;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<I2::Http::HttpResponse> m_answers;
  std::vector<Sent> m_sent;
  bool m_held = false;
  size_t m_answered = 0;
  size_t m_waiting = 0;
  size_t m_advanced = 0;
  I2::Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

class SolrEngineInFlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "2");
    ASSERT_EQ(0, engine->Init("solr.test", 8983, 50, false, nullptr, 0, true));
    engine->SetUrlExtension("solr/coll1/update");
  }
  void TearDown() override {
    I2::Utils::ConfigStore::Instance().Clear(SolrEngine::kMaxPendingDocsKey);
  }

  // Takes a document of one field; the submit's answer.
  bool Take(const std::string& id) {
    SolrXmlDocument* doc = engine->CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
    return doc != nullptr && doc->AddIntegerField("n", 1) &&
           engine->SubmitDocument(doc, false, true);
  }

  // The ids of an <add> body, or "commit".
  static std::string Ids(const std::string& body) {
    if (body == "<commit/>") return "commit";
    std::string ids;
    const std::string open = "<field name=\"contentid\"><![CDATA[";
    for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
      at += open.size();
      ids += (ids.empty() ? "" : ",") + body.substr(at, body.find(']', at) - at);
    }
    return ids;
  }

  // Each request as "<extension> <ids>".
  std::vector<std::string> Sequence() const {
    std::vector<std::string> sequence;
    for (const auto& sent : http.Requests()) {
      const std::string path = sent.url.substr(0, sent.url.find('?'));
      sequence.push_back(path.substr(path.find("/solr/") + 6) + " " + Ids(sent.body));
    }
    return sequence;
  }

  GatedTransport http;
  std::unique_ptr<SolrEngine> engine = std::make_unique<SolrEngine>(1);
};

TEST_F(SolrEngineInFlightTest, AFullBatchIsStartedAndAnsweredWhenTheNextIsSent) {
  http.Hold();
  ASSERT_TRUE(Take("a"));
  ASSERT_TRUE(Take("b"));  // full: started, its answer not waited for
  ASSERT_EQ(1u, http.Requests().size());
  EXPECT_TRUE(http.Requests()[0].started);
  EXPECT_EQ(0u, http.Answered());
  EXPECT_TRUE(Take("c"));  // taken while the batch before is on the wire
  EXPECT_EQ(1u, engine->PendingCount());
  http.Release();
  EXPECT_TRUE(engine->SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<std::string>{"coll1/update a,b", "coll1/update c"}), Sequence());
  EXPECT_EQ(2u, http.Answered());
}

// A started batch that got no answer is sent again as often as the
// engine's retries allow, as a flushed one is.
TEST_F(SolrEngineInFlightTest, AStartedBatchWithoutAnswerIsSentAgain) {
  for (const int retries : {0, 1}) {
    SCOPED_TRACE(retries);
    engine = std::make_unique<SolrEngine>(1);
    ASSERT_EQ(0, engine->Init("solr.test", 8983, 50, false, nullptr, retries, true));
    engine->SetUrlExtension("solr/coll1/update");
    const size_t before = http.Requests().size();
    I2::Http::HttpResponse none;
    none.curlCode = 7;  // could not connect
    none.error = "no answer";
    http.Answer(none);
    ASSERT_TRUE(Take("a"));
    ASSERT_TRUE(Take("b"));
    EXPECT_EQ(retries == 1, engine->SubmitDocument(nullptr, true, true));
    const std::vector<GatedTransport::Sent> sent = http.Requests();
    ASSERT_EQ(before + 1 + retries, sent.size());
    EXPECT_TRUE(sent[before].started);
    EXPECT_EQ(sent[before].body, sent.back().body);
  }
}

// Whatever takes the result of a batch in flight, a failure of it fails
// the next submit that sends a batch, or the next flush, once.
TEST_F(SolrEngineInFlightTest, AFailedBatchInFlightFailsTheNextSubmitThatSendsOrFlushes) {
  enum class Taker { kNextBatch, kFlush, kCommitThenFlush, kAnsweredFlush };
  for (Taker taker : {Taker::kNextBatch, Taker::kFlush, Taker::kCommitThenFlush,
                      Taker::kAnsweredFlush}) {
    SCOPED_TRACE(static_cast<int>(taker));
    engine = std::make_unique<SolrEngine>(1);
    SetUp();
    http.Answer(500, "<response/>");
    ASSERT_TRUE(Take("a"));
    EXPECT_TRUE(Take("b"));  // in flight: its failure is not known yet
    switch (taker) {
      case Taker::kNextBatch:
        EXPECT_TRUE(Take("c"));
        EXPECT_FALSE(Take("d"));  // sends c, d and answers for a, b
        EXPECT_EQ(0u, engine->PendingCount());
        break;
      case Taker::kFlush:
        EXPECT_FALSE(engine->SubmitDocument(nullptr, true, true));
        break;
      case Taker::kCommitThenFlush:
        EXPECT_TRUE(engine->CommitChunk(false));  // the commit itself succeeds
        EXPECT_FALSE(engine->SubmitDocument(nullptr, true, true));
        break;
      case Taker::kAnsweredFlush: {
        const SolrEngine::FlushAnswer answer = engine->Flush();
        EXPECT_FALSE(answer.sent);
        EXPECT_EQ(0u, answer.refused.count);
        break;
      }
    }
    EXPECT_TRUE(engine->SubmitDocument(nullptr, true, true));  // said once
  }
}

TEST_F(SolrEngineInFlightTest, RequestsKeepTheirOrderAcrossFullBatchesAndCommits) {
  for (const char* id : {"1", "2", "3", "4"}) ASSERT_TRUE(Take(id));
  ASSERT_TRUE(engine->CommitChunk(false));  // after what went before
  engine->SetUrlExtension("solr/coll2/atomic");
  for (const char* id : {"5", "6"}) ASSERT_TRUE(Take(id));
  char* answer = nullptr;
  ASSERT_TRUE(engine->SendReqToSolr("<commit/>", &answer, ""));
  delete[] answer;
  ASSERT_TRUE(Take("7"));
  ASSERT_TRUE(engine->SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<std::string>{"coll1/update 1,2", "coll1/update 3,4",
                                      "coll1/update commit", "coll2/atomic 5,6",
                                      "coll2/atomic commit", "coll2/atomic 7"}),
            Sequence());
  // Only a full batch is started and left on the wire; commits and
  // flushes are waited for.
  const auto sent = http.Requests();
  ASSERT_EQ(6u, sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(i == 0 || i == 1 || i == 3, sent[i].started) << i;
}

TEST_F(SolrEngineInFlightTest, DestroyingTheEngineWaitsForTheBatchInFlight) {
  http.Hold();
  ASSERT_TRUE(Take("a"));
  ASSERT_TRUE(Take("b"));
  ASSERT_TRUE(http.Requests().at(0).started);
  size_t answeredWhenGone = 0;
  std::atomic<bool> gone{false};
  std::thread destroyer([&] {
    engine.reset();
    answeredWhenGone = http.Answered();
    gone = true;
  });
  // The answer is released only once the destroyer waits for it, or has
  // gone without it; 30 s is a bound only a hang reaches.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (http.Waiting() == 0 && !gone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(gone) << "the engine went without waiting for its batch in flight";
  EXPECT_EQ(1u, http.Waiting());
  http.Release();
  destroyer.join();
  EXPECT_EQ(1u, answeredWhenGone);
  EXPECT_EQ((std::vector<std::string>{"coll1/update a,b"}), Sequence());
}

TEST_F(SolrEngineInFlightTest, DocumentsRefusedInFlightAreTheNextFlushsAnswer) {
  http.Answer(200,
              "<response><lst name=\"responseHeader\"><arr name=\"errors\"><lst>"
              "<str name=\"type\">ADD</str><str name=\"id\">b</str>"
              "<str name=\"message\">immense term</str></lst></arr>"
              "<int name=\"status\">0</int></lst></response>");
  ASSERT_TRUE(Take("a"));
  ASSERT_TRUE(Take("b"));
  ASSERT_TRUE(http.Requests().at(0).started);
  const SolrEngine::FlushAnswer answer = engine->Flush();
  EXPECT_TRUE(answer.sent);
  EXPECT_EQ(1u, answer.refused.count);
  EXPECT_EQ((std::vector<I2::Solr::RefusedDocument>{{"b", "immense term"}}), answer.refused.first);
  EXPECT_TRUE(engine->SubmitDocument(nullptr, true, true));  // answered once
}

// While the next batch is written, the batch in flight is moved on now and
// then (its body's rest out, its answer in), not only when it is collected.
TEST_F(SolrEngineInFlightTest, TheBatchInFlightIsMovedOnWhileTheNextIsWritten) {
  http.Hold();
  ASSERT_TRUE(Take("a"));
  ASSERT_TRUE(Take("b"));  // in flight
  ASSERT_EQ(0u, http.Advanced());
  const std::string text(40 << 10, 't');
  SolrXmlDocument* doc = engine->CreateDocument("c", SolrEngine::DOC_BY_ID, false);
  ASSERT_TRUE(doc != nullptr && doc->AddTextField("body", text.c_str()) &&
              doc->AddTextField("more", text.c_str()));
  ASSERT_TRUE(engine->SubmitDocument(doc, false, true));  // 80 KiB of the next body
  EXPECT_EQ(1u, engine->PendingCount());
  EXPECT_GE(http.Advanced(), 1u);
  http.Release();
  EXPECT_TRUE(engine->SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<std::string>{"coll1/update a,b", "coll1/update c"}), Sequence());
}

// Against a server that answers at once, a batch in flight is taken
// however long the next batch takes to fill, longer than the time-out
// included: the flush succeeds and no document is posted twice, whether
// or not the engine may try a batch again.
TEST_F(SolrEngineInFlightTest, ABatchAnsweredInTimeIsTakenHoweverLateItIsCollected) {
  I2::Http::CurlHttpTransport curl;  // the wire, in place of the gated transport
  const I2::Http::ScopedHttpTransport onTheWire(curl);
  struct ShortTimeOut {
    ShortTimeOut() {
      I2::Utils::ConfigStore::Instance().Set(I2::Services::kTotalTimeoutKey, "1000");
    }
    ~ShortTimeOut() { I2::Utils::ConfigStore::Instance().Clear(I2::Services::kTotalTimeoutKey); }
  } shortTimeOut;
  for (const int retries : {0, 1}) {
    SCOPED_TRACE(retries);
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Reply{200, "application/xml", kOk};
    });
    server.KeepConnections();
    SolrEngine engine(1);
    ASSERT_EQ(0, engine.Init("127.0.0.1", static_cast<unsigned>(server.Port()), 50, false,
                             nullptr, retries, true));
    engine.SetUrlExtension("solr/coll1/update");
    for (const char* id : {"a", "b", "c"}) {
      SolrXmlDocument* doc = engine.CreateDocument(id, SolrEngine::DOC_BY_ID, false);
      ASSERT_TRUE(doc != nullptr && doc->AddIntegerField("n", 1));
      ASSERT_TRUE(engine.SubmitDocument(doc, false, true)) << id;
      // The next document is long in coming: a, b are answered meanwhile.
      if (std::string(id) == "b") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    EXPECT_TRUE(engine.SubmitDocument(nullptr, true, true));
    const std::vector<LoopbackHttpServer::Request> posted = server.Requests();
    ASSERT_EQ(2u, posted.size());
    EXPECT_NE(std::string::npos, posted[0].body.find("[a]"));
    EXPECT_NE(std::string::npos, posted[0].body.find("[b]"));
    EXPECT_NE(std::string::npos, posted[1].body.find("[c]"));
  }
}

}  // namespace
