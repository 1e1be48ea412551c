// The task client: task requests to the task manager, which starts jobs.
//
//   EvTask task(0, 0, nullptr, false);
//   std::list<int64_t> jobIds;
//   int32_t code = 0;
//   std::string errorText;
//   int r = task.TaskRequest(xml, jobIds, code, number, errorText, 0xce5b41d, 0, 0,
//                            false, false);
//
// Every request goes to the task-manager service in use. This platform has
// no transport to a task manager of its own, so by default every request is
// refused; the host or a test installs a service with
// I2::TaskManager::ScopedService (RecordingTaskManager in
// recording_task_manager.h records every request and answers from a
// script).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "platform/base/seam.h"

#pragma GCC visibility push(default)

class EvTask {
 public:
  // The four values are options of the calling convention with no effect.
  EvTask(int reserved1, int reserved2, void* reserved3, bool reserved4);
  EvTask(const EvTask&) = delete;
  EvTask& operator=(const EvTask&) = delete;

  // Sends the task request `xml` (a message of class `messageClass`) with
  // `number` beside it. 0 when the task manager accepted it: the ids of the
  // jobs it started are appended to `jobIds`. Otherwise non-zero, with the
  // task manager's code and text in `code` and `errorText`. The trailing
  // values are options of the calling convention with no effect.
  int TaskRequest(const std::string& xml, std::list<int64_t>& jobIds, int32_t& code,
                  int32_t number, std::string& errorText, uint32_t messageClass, int reserved1,
                  int reserved2, bool reserved3, bool reserved4);
};

namespace I2 {
namespace TaskManager {

// One task request as the task manager receives it.
struct Request {
  std::string xml;
  int32_t number = 0;
  uint32_t messageClass = 0;
};

// The task manager's answer to one request.
struct Answer {
  int result = 0;                // 0: accepted
  std::list<int64_t> jobIds;     // the jobs started
  int32_t code = 0;
  std::string errorText;
};

// The seam behind EvTask.
class Service {
 public:
  virtual ~Service() = default;
  virtual Answer Submit(const Request& request) = 0;
};

Service& CurrentService();

// While it exists, `service` answers every task request of the process.
class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace TaskManager
}  // namespace I2

#pragma GCC visibility pop
