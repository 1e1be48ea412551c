#include "platform/services/solr_batch_sender.h"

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

void BatchSender::Send(std::unique_ptr<SentBatch> batch) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batch = std::move(batch);
    m_posted = false;
  }
  m_changed.notify_all();
}

std::unique_ptr<SentBatch> BatchSender::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_batch == nullptr || m_posted; });
  return std::move(m_batch);
}

void BatchSender::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // A batch handed over before the stop is still posted.
    m_changed.wait(lock, [this] { return (m_batch != nullptr && !m_posted) || m_stop; });
    if (m_batch == nullptr || m_posted) return;
    SentBatch& batch = *m_batch;
    lock.unlock();
    batch.ok = batch.service->UpdateRendered(batch.target, batch.body, batch.rendered,
                                             batch.refused);
    lock.lock();
    m_posted = true;
    m_changed.notify_all();
  }
}

}  // namespace Solr
}  // namespace I2
