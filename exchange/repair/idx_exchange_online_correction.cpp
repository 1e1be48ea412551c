#include "exchange/repair/idx_exchange_online_correction.h"

#include "exchange/repair/repair_stand_in.h"

namespace I2 {

CUrError IdxExchangeOnlineCorrection::autoCorrectDocumentForExchangeOnline(Indexing::IdxItem* item,
                                                                           unsigned long jobId,
                                                                           std::string& streamId) {
  CUrError err = CurrentRepairStandIn().CorrectItem(item, jobId, streamId);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExchangeOnlineCorrection::autoCorrectDocumentNotifyDone(unsigned long jobId) {
  CUrError err = CurrentRepairStandIn().CorrectionDone(jobId);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
