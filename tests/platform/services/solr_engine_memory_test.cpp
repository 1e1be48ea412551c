// The memory the client keeps from batch to batch: what a long run of
// batches holds must not creep up past what its first batches held; and
// the room a client's first batch is written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/net/http/http_transport.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_service.h"
#include "support/heap_in_use.h"

namespace {

// Answers every update with success and every select with no documents,
// keeping nothing, so the heap holds only what the client keeps.
class EmptyIndexTransport : public I2::Http::HttpTransport {
 public:
  EmptyIndexTransport() : m_installer(*this) {}
  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
    I2::Http::HttpResponse response;
    response.status = 200;
    response.body = request.url.find("/select") != std::string::npos ? kNoDocuments : kOk;
    return response;
  }

 private:
  static constexpr const char* kOk =
      "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>";
  static constexpr const char* kNoDocuments =
      "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
      "<result name=\"response\" numFound=\"0\" start=\"0\"></result></response>";
  I2::Http::ScopedHttpTransport m_installer;
};

// Batches that mix atomic updates by query (their fields in buffers of
// their own) with documents by id (written straight into the batch's
// body), as the repair of imported mail sends them. A document reused for
// the other kind must not carry the buffer of its earlier use along, or
// every document of the pool ends up holding one.
TEST(SolrEngineMemory, MixedBatchesKeepNoMoreThanTheFirstHeld) {
  EmptyIndexTransport transport;
  SolrEngine engine(1);
  ASSERT_EQ(0, engine.Init("solr.test", 8983, 50, false, nullptr, 0, false));
  engine.SetUrlExtension("solr/usermbx0/atomic");
  constexpr int kBatches = 6;
  constexpr int kDocuments = 900;  // below the bound: each batch goes at its flush
  size_t first = 0;
  size_t largest = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < kDocuments; ++i) {
      const std::string n = std::to_string(i);
      const bool byQuery = i % 2 == 0;
      SolrXmlDocument* doc = engine.CreateDocument(
          byQuery ? nullptr : ("ID-" + n).c_str(),
          byQuery ? SolrEngine::DOC_BY_QUERY : SolrEngine::DOC_BY_ID, false);
      ASSERT_NE(nullptr, doc);
      if (byQuery) doc->AddAtomicQuery(("folder:F" + n).c_str(), "", false);
      doc->SetAtomicUpdate(true);
      ASSERT_TRUE(doc->AddTextField("parentguid", ("P-" + n).c_str()));
      ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
    }
    const size_t held = HeapInUseBytes();
    if (batch == 0) first = held;
    largest = std::max(largest, held);
    ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
  }
  ASSERT_NE(0u, first);
  // The first flush leaves the client's kept state (its spare documents'
  // list, the reply it read); idle buffers would add a kilobyte for each
  // document by id, and the bound is half of that.
  EXPECT_LT(largest - first, size_t{kDocuments / 2} * 1024 / 2) << "first batch held " << first;
}

// Takes rendered batches, as the service on the wire does, and notes the
// room of each batch's body as it is sent.
class BodyRoomService : public I2::Solr::Service {
 public:
  BodyRoomService() : m_installer(*this) {}
  bool Update(const I2::Solr::Target&, const std::vector<const I2::Solr::DocumentRecord*>&) override {
    return true;
  }
  bool TakesRenderedBatches() const override { return true; }
  bool UpdateRendered(const I2::Solr::Target&, std::string& body,
                      const std::vector<I2::Solr::RenderedDocument>&,
                      std::vector<I2::Solr::RefusedDocument>&) override {
    sizes.push_back(body.size());
    rooms.push_back(body.capacity());
    return true;
  }
  bool Commit(const I2::Solr::Target&) override { return true; }
  bool Post(const I2::Solr::Target&, const std::string&, std::string&) override { return true; }

  std::vector<size_t> sizes;
  std::vector<size_t> rooms;

 private:
  I2::Solr::ScopedService m_installer;
};

// Each log's application object has a client of its own, so every log's
// first batch has no batch before it to size its body from. Grown by
// doubling from empty, a body is copied again and again on its way to its
// size; written in room its first documents foretell for a whole batch
// (the bound of 1,000 documents, or of 4 MiB), it is copied at most once.
// Pages of that room never written cost no memory.
TEST(SolrEngineMemory, AClientsFirstBatchIsWrittenInTheRoomItsDocumentsForetell) {
  struct Case {
    const char* name;
    size_t valueBytes;
    int documents;
    size_t leastRoom;  // the body's room at the send, at least
    size_t mostRoom;   // and at most
  };
  const Case cases[] = {
      // 100 documents of some 1.2 KB: room for the 1,000 a batch takes.
      {"a log's worth of small documents", 1200, 100, 1000 * 1200, 2 * 1000 * 1300},
      // 14 documents of 256 KiB, a batch below its bound of 4 MiB: room
      // for the bound and a few more, not for 1,000 of them.
      {"large documents", 256 << 10, 14, 4 << 20, (4 << 20) + 4 * (260 << 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyRoomService service;
    SolrEngine engine(1);
    ASSERT_EQ(0, engine.Init("solr.test", 8983, 50, false, nullptr, 0, false));
    engine.SetUrlExtension("solr/usermbx0/update");
    const std::string value(c.valueBytes, 'v');
    for (int i = 0; i < c.documents; ++i) {
      SolrXmlDocument* doc =
          engine.CreateDocument(("ID-" + std::to_string(i)).c_str(), SolrEngine::DOC_BY_ID, false);
      ASSERT_NE(nullptr, doc);
      ASSERT_TRUE(doc->AddTextField("body", value.c_str()));
      ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
    }
    ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
    ASSERT_EQ(1u, service.rooms.size());
    EXPECT_GE(service.sizes[0], c.valueBytes * c.documents);
    EXPECT_GE(service.rooms[0], c.leastRoom);
    EXPECT_LE(service.rooms[0], c.mostRoom);
  }
}

}  // namespace
