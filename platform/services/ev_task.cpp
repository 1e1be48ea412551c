/*
 * Forwards each task request to the service a process-wide seam currently selects, by default one
 * that refuses with result -1, and unpacks the answer into the caller's outputs.
 */
#include "platform/services/ev_task.h"

namespace I2 {
namespace TaskManager {

namespace {

// No task manager can be reached without an installed service.
class UnreachableService : public Service {
 public:
  Answer Submit(const Request&) override {
    // The code stays 0 here, so only the result and the text tell of the refusal.
    Answer answer;
    answer.result = -1;
    answer.errorText = "Task manager not available";
    return answer;
  }
};

Service& DefaultService() {
  static UnreachableService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

}  // namespace

Service& CurrentService() { return g_seam.Current(); }

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace TaskManager
}  // namespace I2

EvTask::EvTask(int, int, void*, bool) {}

int EvTask::TaskRequest(const std::string& xml, std::list<int64_t>& jobIds, int32_t& code,
                        int32_t number, std::string& errorText, uint32_t messageClass, int, int,
                        bool, bool) {
  I2::TaskManager::Request request;
  request.xml = xml;
  request.number = number;
  request.messageClass = messageClass;
  I2::TaskManager::Answer answer = I2::TaskManager::CurrentService().Submit(request);
  // Splicing moves the new ids behind those already in the list, whereas code and errorText are
  // overwritten by every request, accepted or not.
  jobIds.splice(jobIds.end(), answer.jobIds);
  code = answer.code;
  errorText = answer.errorText;
  return answer.result;
}
