// The thread a SolrEngine posts its full batches on, so that the caller
// builds the next batch while one is on the wire.
//
//   BatchSender sender;
//   sender.Pass(std::move(first));          // null: nothing was in flight
//   ...                                     // the caller builds the next batch
//   std::unique_ptr<SentBatch> done = sender.Pass(std::move(second));
//   ...                                     // `done` is `first`, posted
//   done = sender.Wait();                   // `second`, once posted
//
// Batches are posted one at a time, in the order they were passed. Pass
// hands a batch over and gives back the one passed before, once posted, so
// one batch is in flight at most whenever the caller is building. The
// sender's thread is the same for every batch, so what the transport keeps
// per thread (a kept connection) serves them all. The destructor waits for
// a batch still in flight and ends the thread; a batch never taken back is
// posted all the same and then dropped.
//
// Each side sleeps on a condition until the other hands over: the index
// server runs many pools at once, so a busy machine is its usual state, and
// a thread that watched for the other would take the CPU the other needs.
// Two things keep the wake-ups off the way of the batches:
//  - A batch passed while the one before is on the wire waits beside it:
//    the sender starts it the moment the one before is answered, without
//    waking, while the caller wakes to take that one back. Posting then
//    goes on back to back whenever a post takes longer than a build.
//  - On a busy machine the sender's thread may not get a core before the
//    caller has built the next batch: Pass (or Wait) then posts the batch
//    not yet started itself, on the caller's thread (over the connection
//    the transport keeps for that thread), rather than wait for the sender
//    to be scheduled.
// What no hand-over can save is the caller's own wake-up when it waits for
// the batch before: where every core is taken, that wake-up now and then
// waits a whole time slice of another thread.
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

  // Hands `batch` over to be posted (service->UpdateRendered) after the
  // one passed before, and gives that one back once posted; null when none
  // was in flight.
  std::unique_ptr<SentBatch> Pass(std::unique_ptr<SentBatch> batch);
  // The batch last passed, once posted; null when none is in flight.
  std::unique_ptr<SentBatch> Wait();

 private:
  void Run();
  static void Post(SentBatch& batch);
  // Takes the batch handed over and not started, posted here; null when
  // the sender has started it or none is.
  std::unique_ptr<SentBatch> PostUnstarted(std::unique_lock<std::mutex>& lock);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Each batch goes from one to the next, all guarded by m_mutex: the
  // sender takes `m_waiting` to `m_posting` and that, once answered, to
  // `m_posted`, where the caller takes it back.
  std::unique_ptr<SentBatch> m_waiting;  // handed over, not started
  std::unique_ptr<SentBatch> m_posting;  // with the sender, unlocked
  std::unique_ptr<SentBatch> m_posted;   // answered, not taken back
  bool m_stop = false;
  std::thread m_thread;  // last: starts once the rest is set
};

}  // namespace Solr
}  // namespace I2
