#include "platform/services/solr_batch_sender.h"

#include <utility>

namespace I2 {
namespace Solr {

BatchSender::BatchSender() : m_thread([this] { Run(); }) {}

BatchSender::~BatchSender() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void BatchSender::Post(SentBatch& batch) {
  batch.ok = batch.service->UpdateRendered(batch.target, batch.body, batch.rendered,
                                           batch.refused);
}

std::unique_ptr<SentBatch> BatchSender::PostUnstarted(std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<SentBatch> batch = std::move(m_waiting);
  if (batch == nullptr) return batch;
  // Posting it here costs no wake-up; the sender, once it runs, finds
  // nothing to do.
  lock.unlock();
  Post(*batch);
  lock.lock();
  return batch;
}

std::unique_ptr<SentBatch> BatchSender::Pass(std::unique_ptr<SentBatch> batch) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::unique_ptr<SentBatch> last = PostUnstarted(lock);
  if (last == nullptr && m_posting != nullptr) {
    // The sender starts this one as soon as the last is answered.
    m_waiting = std::move(batch);
    m_changed.wait(lock, [this] { return m_posted != nullptr; });
    last = std::move(m_posted);
    lock.unlock();
    // The sender may have posted this one already, and wait to give it back.
    m_changed.notify_all();
    return last;
  }
  if (last == nullptr) last = std::move(m_posted);
  m_waiting = std::move(batch);
  lock.unlock();
  m_changed.notify_all();
  return last;
}

std::unique_ptr<SentBatch> BatchSender::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::unique_ptr<SentBatch> batch = PostUnstarted(lock);
  if (batch != nullptr) return batch;
  m_changed.wait(lock, [this] { return m_posting == nullptr; });
  return std::move(m_posted);
}

void BatchSender::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // A batch handed over before the stop is still posted.
    m_changed.wait(lock, [this] { return m_waiting != nullptr || m_stop; });
    if (m_waiting == nullptr) return;
    m_posting = std::move(m_waiting);
    while (m_posting != nullptr) {
      SentBatch& batch = *m_posting;
      lock.unlock();
      Post(batch);
      lock.lock();
      // The batch before this one is taken back by the caller that handed
      // this one over, once it wakes.
      m_changed.wait(lock, [this] { return m_posted == nullptr; });
      m_posted = std::move(m_posting);
      m_posting = std::move(m_waiting);
      m_changed.notify_all();
    }
  }
}

}  // namespace Solr
}  // namespace I2
