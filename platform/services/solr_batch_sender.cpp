#include "platform/services/solr_batch_sender.h"

#include <chrono>

#include "platform/runtime/spin_watch.h"

namespace I2 {
namespace Solr {

namespace {

// How long each side watches for the other before it sleeps: a few
// hand-overs' worth, far below a batch's build or post.
constexpr std::chrono::microseconds kWatchTime(200);

}  // namespace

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
    m_inFlight.store(true, std::memory_order_release);
  }
  m_changed.notify_all();
}

std::unique_ptr<SentBatch> BatchSender::Wait() {
  WatchFor(kWatchTime, [this] { return !m_inFlight.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_inFlight.load(std::memory_order_relaxed); });
  return std::move(m_batch);
}

void BatchSender::Run() {
  for (;;) {
    WatchFor(kWatchTime, [this] { return m_inFlight.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // A batch handed over before the stop is still posted.
    m_changed.wait(lock,
                   [this] { return m_inFlight.load(std::memory_order_relaxed) || m_stop; });
    if (!m_inFlight.load(std::memory_order_relaxed)) return;
    SentBatch& batch = *m_batch;
    lock.unlock();
    batch.ok = batch.service->UpdateRendered(batch.target, batch.body, batch.rendered,
                                             batch.refused);
    lock.lock();
    m_inFlight.store(false, std::memory_order_release);
    lock.unlock();
    m_changed.notify_all();
  }
}

}  // namespace Solr
}  // namespace I2
