// The Exchange repair work for tests: records every call in order and
// answers from a script, success when nothing is scripted. While it exists
// it serves the whole process.
//
//   I2::RecordingRepair repair;
//   repair.Script(I2::RecordingRepair::kCorrectItem, FXERR(8001, "skip"));
//   ... code under test ...
//   repair.Calls();
#pragma once

#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/repair/repair_stand_in.h"

namespace I2 {

class RecordingRepair : public RepairStandIn {
 public:
  enum Kind { kCorrectItem, kCorrectionDone, kPlayLiveUpdateItem };

  struct Call {
    explicit Call(Kind k) : kind(k) {}
    Kind kind;
    unsigned long jobId = 0;     // correction
    std::string streamId;        // correction, live update
    int recoveryPointId = 0;     // live update
    bool cloudOrMultiNode = false;
  };

  RecordingRepair() : m_installed(*this) {}

  // The next call of the kind answers `result` (queued per kind).
  void Script(Kind kind, const CUrError& result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script[kind].push_back(result);
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

  CUrError CorrectItem(Indexing::IdxItem*, unsigned long jobId, const std::string& streamId) override {
    Call call(kCorrectItem);
    call.jobId = jobId;
    call.streamId = streamId;
    return Record(call);
  }
  CUrError CorrectionDone(unsigned long jobId) override {
    Call call(kCorrectionDone);
    call.jobId = jobId;
    return Record(call);
  }
  CUrError PlayLiveUpdateItem(App::KWCentralIndexItem*, const std::string& streamId,
                              int recoveryPointId, const AppInfo&, bool cloudOrMultiNode,
                              const std::list<KwEntities::GenericEntity>&) override {
    Call call(kPlayLiveUpdateItem);
    call.streamId = streamId;
    call.recoveryPointId = recoveryPointId;
    call.cloudOrMultiNode = cloudOrMultiNode;
    return Record(call);
  }

 private:
  CUrError Record(const Call& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    std::deque<CUrError>& queued = m_script[call.kind];
    if (queued.empty()) return CUrError::Success();
    CUrError result = queued.front();
    queued.pop_front();
    return result;
  }

  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::map<Kind, std::deque<CUrError>> m_script;
  ScopedRepairStandIn m_installed;
};

}  // namespace I2
