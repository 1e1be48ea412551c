// Administrative requests of the Exchange index to the web service.
//
// The two static requests are what an Exchange job commit sends: the
// duplicate-folder correction after a PST-ingestion job and the refresh of
// the index statistics of the job's subclient after a successful job that
// is not a reconstruction. Each makes a web-server client of its own for
// the call and returns the client's result.
#pragma once

#include "platform/base/ur_error.h"

namespace I2 {

class IdxExchangeAdminOps {
 public:
  // "ProcessExchangeIdxReparation" with operation 1, the job id and the one
  // subclient (its id taken as a signed 32-bit value), through a client of
  // set-up mode 0 for the client id. An answer that carries an error fails.
  static CUrError submitDuplicateFolderCorrectionReq(long long jobId, unsigned long clientId,
                                                     unsigned long subclientId);
  // "PopulateExchangeIdxStats" with the client id and the one subclient (no
  // statistics type), through a client of set-up mode 3 for the client id;
  // the job id is not sent and the generic answer is not read.
  static CUrError submitPopulateIdxStatsReq(long long jobId, int clientId, int subclientId);
};

}  // namespace I2
