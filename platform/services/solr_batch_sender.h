// The thread a SolrEngine posts its full batches on, so that the caller
// builds the next batch while one is on the wire.
//
//   BatchSender sender;
//   sender.Send(std::move(batch));   // returns at once
//   ...                              // the caller builds the next batch
//   std::unique_ptr<SentBatch> done = sender.Wait();  // blocks until posted
//
// One batch is in flight at most: Send is called only when Wait has taken
// the last one back. The thread is the same for every batch, so what the
// transport keeps per thread (a kept connection) serves them all. The
// destructor waits for a batch still in flight and ends the thread; a
// batch never waited for is posted all the same and then dropped.
//
// Each side watches for the other for a short while before it sleeps: when
// posting takes longer than building, the caller waits at every batch, and
// a sleep and a wake-up on both sides would cost each batch about as much
// as the overlap saves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/solr_document.h"
#include "platform/services/solr_service.h"

namespace I2 {
namespace Solr {

// A batch handed over whole: it owns its target, body and documents, so
// that the engine may change its URL and write the next body meanwhile.
struct SentBatch {
  Service* service = nullptr;  // the one in use when sent; not owned
  Target target;
  std::string body;
  std::vector<std::unique_ptr<SolrXmlDocument>> documents;
  std::vector<RenderedDocument> rendered;  // into documents and body
  // Filled on the sender's thread.
  bool ok = false;
  std::vector<RefusedDocument> refused;
};

class BatchSender {
 public:
  BatchSender();
  ~BatchSender();
  BatchSender(const BatchSender&) = delete;
  BatchSender& operator=(const BatchSender&) = delete;

  // Posts `batch` (service->UpdateRendered) on the sender's thread.
  void Send(std::unique_ptr<SentBatch> batch);
  // The batch last sent, once posted; null when none is in flight.
  std::unique_ptr<SentBatch> Wait();

 private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::unique_ptr<SentBatch> m_batch;  // guarded by m_mutex
  // m_batch is handed over and not yet posted. Changed under m_mutex only;
  // read without it while watching.
  std::atomic<bool> m_inFlight{false};
  bool m_stop = false;                 // guarded
  std::thread m_thread;                // last: starts once the rest is set
};

}  // namespace Solr
}  // namespace I2
