// The repair work the Exchange application asks for that this library does
// not do yet: the Exchange Online correction of items and the playing of
// live-update items into the batch. Each goes through this one seam; the
// built-in answers error 1001 "Exchange repair operation not available"
// and changes nothing. A test installs its own for a scope:
//
//   MyRepairWork work;
//   I2::ScopedRepairStandIn installed(work);
#pragma once

#include <list>
#include <string>

#include "core/app_info.h"
#include "platform/base/seam.h"
#include "platform/base/ur_error.h"

namespace App {
class KWCentralIndexItem;
}  // namespace App

namespace Indexing {
class IdxItem;
}  // namespace Indexing

namespace KwEntities {
class GenericEntity;
}  // namespace KwEntities

namespace I2 {

class RepairStandIn {
 public:
  virtual ~RepairStandIn() = default;

  // Repairs one item before it is validated; 8001: skip the item.
  virtual CUrError CorrectItem(Indexing::IdxItem* item, unsigned long jobId,
                               const std::string& streamId) = 0;
  // The job's playback is done: its correction state goes.
  virtual CUrError CorrectionDone(unsigned long jobId) = 0;
  // Plays one live-update item into the batch.
  virtual CUrError PlayLiveUpdateItem(App::KWCentralIndexItem* item, const std::string& streamId,
                                      int recoveryPointId, const AppInfo& app,
                                      bool cloudOrMultiNode,
                                      const std::list<KwEntities::GenericEntity>& entities) = 0;
};

RepairStandIn& CurrentRepairStandIn();

class ScopedRepairStandIn {
 public:
  explicit ScopedRepairStandIn(RepairStandIn& standIn);
  ScopedRepairStandIn(const ScopedRepairStandIn&) = delete;
  ScopedRepairStandIn& operator=(const ScopedRepairStandIn&) = delete;

 private:
  Seam<RepairStandIn>::Scoped m_scope;
};

}  // namespace I2
