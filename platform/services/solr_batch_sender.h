// The thread a SolrEngine posts its full batches on, so that the caller
// builds the next batch while one is on the wire.
//
//   BatchSender sender;
//   sender.Send(std::move(batch));   // returns at once
//   ...                              // the caller builds the next batch
//   std::unique_ptr<SentBatch> done = sender.Wait();  // blocks until posted
//
// One batch is in flight at most: Send is called only when Wait has taken
// the last one back. The sender's thread is the same for every batch, so
// what the transport keeps per thread (a kept connection) serves them all.
// The destructor waits for a batch still in flight and ends the thread; a
// batch never waited for is posted all the same and then dropped.
//
// Each side sleeps on a condition until the other hands over: the index
// server runs many pools at once, so a busy machine is its usual state, and
// a thread that watched for the other would take the CPU the other needs.
// On such a machine the sender's thread may not get a core before the
// caller has built the next batch: Wait then posts the batch itself, on the
// caller's thread (over the connection the transport keeps for that
// thread), rather than wait for the sender to be scheduled, so that sending
// this way is never slower than posting each batch in turn.
#pragma once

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
  enum class State { kNone, kHandedOver, kPosting, kPosted };

  void Run();
  static void Post(SentBatch& batch);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::unique_ptr<SentBatch> m_batch;  // guarded by m_mutex
  State m_state = State::kNone;        // guarded: where m_batch is
  bool m_stop = false;                 // guarded
  std::thread m_thread;                // last: starts once the rest is set
};

}  // namespace Solr
}  // namespace I2
