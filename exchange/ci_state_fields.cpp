// The last two population steps: the stub fields of a stub, and the
// content-indexing state, which tells content indexing which documents it
// still has to read (0) and which it skips (3: folders, mailboxes,
// contacts).

#include "exchange/ci_status_switch.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"

namespace I2 {

namespace {

constexpr int kStubMarker = 1;
constexpr int kCIStateToIndex = 0;
constexpr int kCIStateSkipped = 3;

CIStatusSwitch skipCIStatusSwitch;  // process-wide, read on first use

}  // namespace

CUrError IdxExchangeApp::populateStubInfo(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  const LxMessageBase* fsItem = ExchangeItem::FsItem(item);
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_STUB, kStubMarker));
  IDX_RETURN_ON_ERROR(AddIntegerElement(
      doc, IDX_EX_STUBAFILEID,
      static_cast<int32_t>(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileId))));
  IDX_RETURN_ON_ERROR(AddSignedInt64Element(
      doc, IDX_EX_STUBAFILEOFFSET, ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileOffset),
      SKIP_NEVER));
  IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_DATAGUID, getDataGUID(item), true));
  IDX_RETURN_ON_ERROR(AddDateTimeElement(doc, IDX_EX_STUBBACKUPTIME,
                                         static_cast<int>(currentJobStartTime())));
  return CUrError::Success();
}

CUrError IdxExchangeApp::populateCIProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  if (isIndexReconstructionToPeformCorrectionSkipCIStatus()) return CUrError::Success();
  if (isDataCopyJob()) return CUrError::Success();
  int state = skipObjectFromCI(item) ? kCIStateSkipped : kCIStateToIndex;
  if (isImportJob()) {
    if (isStub(item)) state = kCIStateToIndex;
  } else if (isStubFromSameLocation(item)) {
    return CUrError::Success();
  }
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_CISTATUS, state));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_CASTATE, state));
  return CUrError::Success();
}

bool IdxExchangeApp::isIndexReconstructionToPeformCorrectionSkipCIStatus() {
  // Asked once per played log: the documents of one log share the answer.
  bool holds = false;
  if (m_jobState.KnownSkipCIStatus(m_jobInfo, holds)) return holds;
  holds = skipCIStatusSwitch.HoldsFor(currentJobId(), m_logger);
  m_jobState.KeepSkipCIStatus(m_jobInfo, holds);
  return holds;
}

}  // namespace I2
