// The Exchange Online correction: repairs the metadata of an Exchange
// Online item before it is validated and indexed. Made per call; its state
// lives in the process-wide folder GUID cache.
#pragma once

#include <string>

#include "platform/base/ur_error.h"

namespace Indexing {
class IdxItem;
}  // namespace Indexing

namespace I2 {

class IdxExchangeOnlineCorrection {
 public:
  // Repairs one item of the job's stream in place. 8001: the item is to be
  // skipped.
  CUrError autoCorrectDocumentForExchangeOnline(Indexing::IdxItem* item, unsigned long jobId,
                                                std::string& streamId);
  // The job's playback is done: its correction state goes.
  CUrError autoCorrectDocumentNotifyDone(unsigned long jobId);
};

}  // namespace I2
