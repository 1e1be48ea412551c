/*
 * Routes repair calls through one process-wide seam, whose default object refuses each of them
 * with an error.
 */
#include "exchange/repair/repair_stand_in.h"

namespace I2 {

namespace {

// Each method passes its own code location, so the error is raised with the refused call's place
// rather than this helper's.
CUrError NotAvailable(const FXCodeLocation& where) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Exchange repair operation not available");
}

class NotAvailableYet : public RepairStandIn {
 public:
  CUrError CorrectItem(Indexing::IdxItem*, unsigned long, const std::string&) override {
    return NotAvailable(FXCODELOC);
  }
  CUrError CorrectionDone(unsigned long) override { return NotAvailable(FXCODELOC); }
  CUrError PlayLiveUpdateItem(App::KWCentralIndexItem*, const std::string&, int, const AppInfo&,
                              bool, const std::list<KwEntities::GenericEntity>&) override {
    return NotAvailable(FXCODELOC);
  }
};

RepairStandIn& BuiltIn() {
  static NotAvailableYet builtIn;
  return builtIn;
}

Seam<RepairStandIn>& RepairSeam() {
  // Built on first use, so it does not depend on the order in which source files initialize their
  // statics.
  static Seam<RepairStandIn> seam(&BuiltIn);
  return seam;
}

}  // namespace

RepairStandIn& CurrentRepairStandIn() { return RepairSeam().Current(); }

ScopedRepairStandIn::ScopedRepairStandIn(RepairStandIn& standIn) : m_scope(RepairSeam(), standIn) {}

}  // namespace I2
