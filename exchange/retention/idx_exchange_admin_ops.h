// Administrative requests of the Exchange index.
//
// performAdminOperations is the pass that follows the pruning passes of a
// pruning request, on the same thread. For every virtual client of the
// index server it asks the web service to correct copied stubs, once per
// period (INDEXSERVER_EXCHANGE_WEEKLY_STATS_FREQUENCY_DAYS, days since
// INDEXSERVER_EXCHANGE_WEEKLY_STATS_SYNC_TIME, written back only when every
// statistics request of the pass succeeded and the subclients of every
// virtual client could be had) asks for the index statistics of every
// Exchange subclient, and starts a live-update backup job, through a task
// request, for every subclient whose transaction logs hold transactions
// not yet protected.
// Only a failed query for the virtual clients fails the pass.
//
// The two static requests are what an Exchange job commit sends: the
// duplicate-folder correction after a PST-ingestion job and the refresh of
// the index statistics of the job's subclient after a successful job that
// is not a reconstruction. Each makes a web-server client of its own for
// the call and returns the client's result.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"

namespace KwEntities {
class GenericEntity;
}  // namespace KwEntities

namespace I2 {

class IdxExchangeAdminOps {
 public:
  IdxExchangeAdminOps();
  ~IdxExchangeAdminOps();
  IdxExchangeAdminOps(const IdxExchangeAdminOps&) = delete;
  IdxExchangeAdminOps& operator=(const IdxExchangeAdminOps&) = delete;

  // The pass. Error 22 "Failed to fetch the virtual clients" when they
  // cannot be had (nothing sent); success otherwise, whatever the requests
  // of the single virtual clients returned.
  CUrError performAdminOperations(int indexServerClientId);

  // The steps of the pass, for one virtual client; `clientId` is its id.
  // Fills `subclients` with the virtual client's Exchange subclients (none
  // when the reply lists none); the query's error otherwise.
  CUrError getSubclientList(KwEntities::GenericEntity& virtualClient);
  // "ProcessExchangeIdxReparation" with operation 2 and all of
  // `subclients` (also none).
  CUrError submitCopiedStubsOpsReq(unsigned long clientId);
  // Statistics types 1 and then 2; type 2 is not sent after type 1 failed.
  CUrError submitWeeklyStatsReq(unsigned long clientId);
  // One "PopulateExchangeIdxStats" per subclient (type 1 skips those whose
  // 0xef429a is 1), each sent whatever the others returned. The result is
  // the first failure (each is logged): an answer carrying an error code of
  // 1 or more is error 1001.
  CUrError submitIdxStatsReq(unsigned long clientId, Indexing::ExchangeIdxStatsType type);
  // A live-update backup job for each subclient with transactions to
  // protect. Always success: failures are logged.
  CUrError submitLiveUpdateBkp(unsigned long clientId);
  // The task request that starts the live-update backup job of one
  // subclient; error 22 when it cannot be made, is refused or names no job.
  CUrError submitLiveUPdateBkpJobReq(unsigned long clientId, App::ExchSubclientInfo& subclient);

  // "ProcessExchangeIdxReparation" with operation 1, the job id and the one
  // subclient (its id taken as a signed 32-bit value), through a client of
  // set-up mode 0 for the client id. An answer that carries an error fails.
  static CUrError submitDuplicateFolderCorrectionReq(long long jobId, unsigned long clientId,
                                                     unsigned long subclientId);
  // "PopulateExchangeIdxStats" with the client id and the one subclient (no
  // statistics type), through a client of set-up mode 3 for the client id;
  // the job id is not sent and the generic answer is not read.
  static CUrError submitPopulateIdxStatsReq(long long jobId, int clientId, int subclientId);

 private:
  // Whether the weekly statistics are due at `now`, logged.
  bool WeeklyStatsDue(uint64_t recorded, int32_t periodDays, uint64_t now);
  // The three requests of one virtual client; false when its subclients
  // could not be had (logged; nothing sent) or its weekly statistics were
  // due and failed.
  bool ServeVirtualClient(const LxMessageBase& virtualClient, bool weeklyDue);

  int32_t indexServerClientId = -1;
  std::vector<App::ExchSubclientInfo> subclients;
  Utils::DbgLogger logger;
};

}  // namespace I2
