// The memory the client keeps from batch to batch: what a long run of
// batches holds must not creep up past what its first batches held.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/net/http/http_transport.h"
#include "platform/services/solr_engine.h"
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

}  // namespace
