// A test fixture that holds the database pool, so that queued items stay
// queued and can be taken out and looked at, and that captures the log at
// debug level 3. The pool and the database manager are reset around each
// test.
#pragma once

#include <gtest/gtest.h>

#include <list>

#include "platform/base/ev_debug.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"

namespace I2 {
namespace testing {

class HeldDbPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_pool = IdxLuceneDbManager::Instance()->GetDbPool();
    m_pool->Hold();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(3);
  }
  void TearDown() override {
    EvDebug::SetDebugLevel(m_savedLevel);
    m_pool->Release();
    m_pool->waitForAllWork();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // The queued items of the serial id, taken out of the pool; the caller
  // deletes them.
  std::list<KwQueuedWork> Take(TP_SerialID serialId) {
    std::list<KwQueuedWork> items;
    m_pool->forceDiscardQueuedWorkers(serialId, items);
    return items;
  }

  KwThreadPool* m_pool = nullptr;
  EvDebugCapture m_log;

 private:
  int m_savedLevel = 1;
};

}  // namespace testing
}  // namespace I2
