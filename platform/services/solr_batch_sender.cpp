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

void BatchSender::Post(SentBatch& batch) {
  batch.ok = batch.service->UpdateRendered(batch.target, batch.body, batch.rendered,
                                           batch.refused);
}

void BatchSender::Send(std::unique_ptr<SentBatch> batch) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batch = std::move(batch);
    m_state = State::kHandedOver;
  }
  m_changed.notify_all();
}

std::unique_ptr<SentBatch> BatchSender::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_state == State::kHandedOver) {
    // The sender has not started it: posting it here costs no wake-up.
    std::unique_ptr<SentBatch> batch = std::move(m_batch);
    m_state = State::kNone;
    lock.unlock();
    Post(*batch);
    return batch;
  }
  m_changed.wait(lock, [this] { return m_state != State::kPosting; });
  m_state = State::kNone;
  return std::move(m_batch);
}

void BatchSender::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // A batch handed over before the stop is still posted.
    m_changed.wait(lock, [this] { return m_state == State::kHandedOver || m_stop; });
    if (m_state != State::kHandedOver) return;
    m_state = State::kPosting;
    SentBatch& batch = *m_batch;
    lock.unlock();
    Post(batch);
    lock.lock();
    m_state = State::kPosted;
    m_changed.notify_all();
  }
}

}  // namespace Solr
}  // namespace I2
