/*
 * Three searches against the index are turned into numbers and sent as one report for a single
 * application. Two paths lead there: one starts after a played log and is gated by a schedule, the
 * other starts from a browse request and is not. Both narrow a BrowseRequest to one application
 * and then call FetchAndUpdateCloudLaptopStats, which shares one SolrBrowseJobInfo among the
 * searches. The scheduled path stores its refresh time last, so a failure on the way leaves the
 * old time in place and the refresh stays due.
 */
#include "fs/cloud_laptop_stats.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/browse_request_fields.h"
#include "core/not_available.h"
#include "fs/browse_request_access.h"
#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/app.h"
#include "platform/messages/common.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer.h"
#include "search/kw_search_request_preparers_fs.h"

namespace I2 {

namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchResp;

// Age limits in seconds. CloudLaptopStatsDue tests them from shortest to longest, so they must
// stay in ascending order.
constexpr uint32_t kOneDay = 86400;
constexpr uint32_t kTwoDays = 172800;
constexpr uint32_t kOneWeek = 604800;

const char kJobIdentifierPrefix[] = "clapstats_";
// This and the next name are compared exactly with the field name of each statistics entry; an
// entry under another name is skipped.
const char kQuotaStat[] = "SIZEINKB";
const char kBackupTimeStat[] = "GLOBAL_TICKS";
// The variant of the application-GUID question the system asks.
constexpr int kAppGuidFilterKind = 1;

// The statistics entries of a search reply; none when it has no list.
size_t StatsCount(const KWSearchResp& resp) {
  // A reply without facet results has no such sub-message, so the pointer is checked and the count
  // is 0, which keeps the loops below from starting.
  const LxMessageBase* facets = resp.FindMessage(KWSearchResp::kFacetResults);
  return facets != nullptr ? facets->ListSize(databrowse::FacetResults::kStats) : 0;
}

// Requires i to be below StatsCount(resp): the facet results are dereferenced unchecked, and that
// count is what shows they exist.
const LxMessageBase& StatsAt(const KWSearchResp& resp, size_t i) {
  return resp.FindMessage(KWSearchResp::kFacetResults)->ListAt(databrowse::FacetResults::kStats, i);
}

// A value of the statistics value object of an entry; 0 when it has none.
double StatsValue(const LxMessageBase& holder, uint32_t id) {
  const LxMessageBase* value = holder.FindMessage(databrowse::StatsInfo::kStatsValue);
  return value != nullptr ? value->GetDouble(id) : 0.0;
}

// The application size: the sum of the last "SIZEINKB" entry.
uint64_t ApplicationSize(const KWSearchResp& resp) {
  uint64_t size = 0;
  // The loop runs on after a match, so a later entry replaces an earlier one: sums of 100 and 250
  // give 250, not 350. Without a match the size stays 0.
  for (size_t i = 0; i < StatsCount(resp); ++i) {
    const LxMessageBase& entry = StatsAt(resp, i);
    if (entry.GetString(databrowse::StatsInfo::kStatsField) != kQuotaStat) continue;
    size = StatsFigureUInt64(StatsValue(entry, databrowse::StatsValue::kSum));
  }
  return size;
}

// The last backup time: the maximum of the last "GLOBAL_TICKS" entry.
uint32_t LastBackupTime(const KWSearchResp& resp) {
  uint32_t time = 0;
  for (size_t i = 0; i < StatsCount(resp); ++i) {
    const LxMessageBase& entry = StatsAt(resp, i);
    if (entry.GetString(databrowse::StatsInfo::kStatsField) != kBackupTimeStat) continue;
    // The double becomes a signed 64-bit number first, which brings it into a defined range, and
    // is then cut to its low 32 bits.
    time = static_cast<uint32_t>(StatsFigureInt64(StatsValue(entry, databrowse::StatsValue::kMax)));
  }
  return time;
}

// The backup size: the sum of the one item of the one group of the first
// entry that has exactly that (the latest backup day).
uint64_t BackupSize(const KWSearchResp& resp) {
  for (size_t i = 0; i < StatsCount(resp); ++i) {
    const LxMessageBase& entry = StatsAt(resp, i);
    // Entries are picked by shape here, not by field name. One with no groups, or with several, is
    // passed over, and the first with one group holding one item ends the search; if its sum is
    // 5120.0 the result is 5120.
    if (entry.ListSize(databrowse::StatsInfo::kGroups) != 1) continue;
    const LxMessageBase& group = entry.ListAt(databrowse::StatsInfo::kGroups, 0);
    if (group.ListSize(databrowse::StatsGroup::kGroupItems) != 1) continue;
    const LxMessageBase& item = group.ListAt(databrowse::StatsGroup::kGroupItems, 0);
    return StatsFigureUInt64(StatsValue(item, databrowse::StatsValue::kSum));
  }
  return 0;
}

// Prepares and runs one statistics search with a fresh search request.
CUrError RunStatsSearch(const FXCodeLocation& where,
                        std::unique_ptr<KwSearchRequestPreparer> preparer, KwWebSrvrClient& client,
                        BrowseRequest& request, KWSearchResp& resp) {
  // A null preparer means no search exists for the requested kind; it ends as an error before
  // anything is sent.
  if (!preparer) return OperationNotAvailable(where);
  DM2ContentIndexing::KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  // Errors are pushed with the caller's location, which is why FetchAndUpdateCloudLaptopStats
  // returns them without pushing again.
  if (err.IsError()) return err.Push(where);
  err = client.SendKwSearchReq(search, resp);
  if (err.IsError()) return err.Push(where);
  return CUrError::Success();
}

}  // namespace

// Each test is reached only when the younger age bands did not match. With now 1700000000, a
// reference time of 1699950000 is above 1699913600, so the first band applies: an update time of
// 1699999000 is due, while 1699999100 is not, because the comparison is strict.
bool CloudLaptopStatsDue(uint32_t referenceTime, uint32_t updateTime, uint32_t now) {
  const uint32_t r = referenceTime;
  const uint32_t u = updateTime;
  const uint32_t n = now;
  if (r == 0 || r > n - kOneDay) return u < n - 900;
  if (r > n - kTwoDays) return u < n - 1800;
  if (r > n - kOneWeek) return u < n - 3600;
  return false;
}

uint64_t StatsFigureUInt64(double value) {
  // NaN needs its own test because every ordered comparison with it is false; it would otherwise
  // reach the cast, which is undefined for NaN and for values out of range.
  if (std::isnan(value) || value <= 0.0) return 0;
  // 2^64: the first value beyond the range.
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

int64_t StatsFigureInt64(double value) {
  if (std::isnan(value)) return 0;
  // -2^63 is in range, 2^63 the first value beyond it.
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  // The bound is 2^63 because the largest int64_t, 2^63 - 1, has no exact double; anything below
  // the bound can be cast.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}

// The caller owns the preparer, but jobInfo is passed as a plain pointer and must outlive it.
std::unique_ptr<KwSearchRequestPreparer> IdxLuceneFSApp::MakeStatsPreparer(
    StatsSearch search, char delimiter, bool caseSensitive, SolrBrowseJobInfo* jobInfo) {
  switch (search) {
    case StatsSearch::kQuota:
      return std::make_unique<KwSearchRequestPreparerForFSQuota>(delimiter, caseSensitive, jobInfo);
    case StatsSearch::kBackupTime:
      return std::make_unique<KwSearchRequestPreparerForFSBackupTimeStats>(delimiter, caseSensitive,
                                                                           jobInfo);
    case StatsSearch::kBackupStats:
      return std::make_unique<KwSearchRequestPreparerForFSBackupStats>(delimiter, caseSensitive,
                                                                       jobInfo);
  }
  // Reached only for a value outside the three kinds; RunStatsSearch turns the null into an error.
  return nullptr;
}

// The request must already be narrowed to one application, since the GUID reported is the first
// one found in it. Each step returns on error, so a failed search means no report is sent, not a
// partial one.
CUrError IdxLuceneFSApp::FetchAndUpdateCloudLaptopStats(databrowse::BrowseRequest& request) {
  const BrowseRequestFields fields(request);
  const std::string appGuid = BrowseAccess::FirstSubclientGuid(request);
  SolrBrowseJobInfo jobInfo(kJobIdentifierPrefix + fields.sessionId, fields.dbGroup, appGuid);
  // Runs before the searches because it works on the same request and jobInfo that all three
  // preparers are given.
  CUrError err = FillVersionFilters(request, &jobInfo);
  if (err.IsError()) return FXPUSH(err);

  const char delimiter = GetDelimiter();
  const bool caseSensitive = GetIsCaseSensitive();
  KWSearchResp quota;
  err = RunStatsSearch(FXCODELOC,
                       MakeStatsPreparer(StatsSearch::kQuota, delimiter, caseSensitive, &jobInfo),
                       m_webClient, request, quota);
  if (err.IsError()) return err;
  KWSearchResp times;
  err = RunStatsSearch(
      FXCODELOC, MakeStatsPreparer(StatsSearch::kBackupTime, delimiter, caseSensitive, &jobInfo),
      m_webClient, request, times);
  if (err.IsError()) return err;
  KWSearchResp backups;
  err = RunStatsSearch(
      FXCODELOC, MakeStatsPreparer(StatsSearch::kBackupStats, delimiter, caseSensitive, &jobInfo),
      m_webClient, request, backups);
  if (err.IsError()) return err;

  // Figures are read only once all three replies are in. A reply without a matching entry yields
  // 0, which is reported like any other value.
  const uint64_t appSize = ApplicationSize(quota);
  const uint32_t lastBackupTime = LastBackupTime(times);
  const uint64_t backupSize = BackupSize(backups);
  EV_LOG(m_logger, 3, "CloudLaptop - application size [%llu]  for [%s]",
         static_cast<unsigned long long>(appSize), appGuid.c_str());
  EV_LOG(m_logger, 3, "CloudLaptop - backup size [%llu]  for [%s]",
         static_cast<unsigned long long>(backupSize), appGuid.c_str());
  EV_LOG(m_logger, 3, "CloudLaptop - last backup time [%lu]  for [%s]",
         static_cast<unsigned long>(lastBackupTime), appGuid.c_str());

  Indexing::UpdateCloudLaptopStatsReq update;
  update.SetString(Indexing::UpdateCloudLaptopStatsReq::kAppGuid, appGuid);
  update.SetInt64(Indexing::UpdateCloudLaptopStatsReq::kAppSize, static_cast<int64_t>(appSize));
  update.SetInt64(Indexing::UpdateCloudLaptopStatsReq::kBackupSize,
                  static_cast<int64_t>(backupSize));
  update.SetInt64(Indexing::UpdateCloudLaptopStatsReq::kLastBackupTime, lastBackupTime);
  Common::Ack ack;
  err = Utils::ZentraCallHelper::Instance(false)->UpdateCloudLaptopStats(update, ack);
  if (err.IsError()) return FXPUSH(err);

  // The call itself can succeed while the acknowledgement carries a refusal, so the error code is
  // checked separately from err.
  const uint32_t errorCode = static_cast<uint32_t>(ack.GetInt64(Common::Ack::kErrorCode));
  if (errorCode != 0) {
    return FXERR(1001,
                 "CloudLaptop Failed to update stats for appGuid [%s] errcode [%u]  err [%s] ",
                 appGuid.c_str(), errorCode, ack.GetString(Common::Ack::kErrorMessage).c_str());
  }
  EV_LOG(m_logger, 3, "Cloud laptop stats was successfully updated into Zentra database for [%s]",
         appGuid.c_str());
  return CUrError::Success();
}

// Reads the stored times, decides whether a refresh is due, commits, searches and reports, then
// stores the new time. When nothing is due it returns success without sending anything.
CUrError IdxLuceneFSApp::CheckAndUpdateCloudLaptopStats(const std::string& dbGroup,
                                                        const std::string& dbName,
                                                        const std::string& appGuid,
                                                        uint64_t appId) {
  Indexing::DbProps props;
  CUrError err = IdxLuceneDbManager::Instance()->ReadDbPropsFromSolr(dbGroup, dbName, "", props);
  if (err.IsError()) return FXPUSH(err);
  const uint32_t referenceTime =
      static_cast<uint32_t>(props.GetInt64(Indexing::DbProps::kReferenceTime));
  const uint32_t updateTime =
      static_cast<uint32_t>(props.GetInt64(Indexing::DbProps::kStatsUpdateTime));
  // Taken once and used for the schedule test, the upper end of the time range and the stored
  // refresh time, so the three agree.
  const uint32_t now = static_cast<uint32_t>(CurrentTimeSeconds());
  if (!CloudLaptopStatsDue(referenceTime, updateTime, now)) return CUrError::Success();

  // The application-only job-committed request goes to the index gateway
  // before the searches count the application's items.
  App::KWCentralIndexItemReq committed;
  CentralIndex::BuildJobCommitted(static_cast<unsigned long>(appId), committed);
  err = m_webClient.SubmitWebServerRequest(committed, CentralIndex::kInsertNewItems);
  if (err.IsError()) return FXPUSH(err);

  BrowseRequest stats;
  // There is no browse session here, so the application GUID stands in as session id; the job
  // identifier becomes "clapstats_" followed by that GUID.
  stats.GetMessage(BrowseRequest::kSession)
      .SetString(databrowse::BrowseSessionRef::kSessionId, appGuid);
  LxMessageBase& indexDb = BrowseAccess::IndexDb(stats);
  indexDb.SetString(databrowse::IndexDBInfo::kDbGroup, dbGroup);
  indexDb.GetMessage(databrowse::IndexDBInfo::kDbName)
      .SetString(databrowse::IndexDBName::kName, dbName);
  stats.GetMessage(BrowseRequest::kTimeRange)
      .SetInt64(databrowse::TimeRange::kToTime, static_cast<int32_t>(now));
  BrowseAccess::SetOnlyApplication(stats, appGuid, appId);
  err = FetchAndUpdateCloudLaptopStats(stats);
  if (err.IsError()) return FXPUSH(err);

  // Stores the time taken before the searches. If 1700000000 is stored and the first age band
  // applies, the next refresh is due from 1700000901.
  return IdxLuceneDbManager::Instance()->UpdateDbPropsCloudLaptopStatsUpdateTime(
      db_params_t(dbGroup, dbName), now);
}

// Finds the application behind the request's backup set and database, then refreshes its figures.
// It neither sends the job-committed request nor stores a refresh time, so the schedule of
// CheckAndUpdateCloudLaptopStats is unaffected.
CUrError IdxLuceneFSApp::ProcessNoOpBrowseReq(databrowse::BrowseRequest* request) {
  if (request == nullptr) return FXERR(22, "No browse request");
  const BrowseRequestFields fields(*request);
  const std::string& backupSetGuid = fields.dbGroup;

  bool cloudLaptop = false;
  CUrError err =
      Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(backupSetGuid, cloudLaptop);
  if (err.IsError()) {
    // Without an answer the backup set is taken as not a cloud laptop.
    EV_LOG(m_logger, 3, "No cloud-laptop answer for backupset [%s], err [%s]",
           backupSetGuid.c_str(), err.AsString().c_str());
  }
  if (!cloudLaptop) return CUrError::Success();
  EV_LOG(m_logger, 3, "CloudLaptop - stats update for backupset [%s] dbName [%s]",
         backupSetGuid.c_str(), fields.dbName.c_str());

  // Narrowing to one application and filling the version filters work on a modifiable request, so
  // a copy keeps the caller's request as it was.
  BrowseRequest copy(*request);
  bool appIsDatabase = false;
  err = Utils::ZentraCallHelper::Instance(false)->IsAppGuidFilterNeeded(
      backupSetGuid, appIsDatabase, kAppGuidFilterKind);
  // Unlike the cloud-laptop question above, a failure here is returned, because the answer decides
  // how the application is looked up.
  if (err.IsError()) return FXPUSH(err);
  std::string appGuid;
  uint64_t appId = 0;
  if (appIsDatabase) {
    // Each application has a database of its own, named by its GUID.
    appGuid = fields.dbName;
    unsigned long id = 0;
    err = GetAppIdForAppGuid(appGuid, id);
    if (err.IsError()) return FXPUSH(err);
    appId = id;
  } else {
    // The database name does not give the GUID in this case, so the lookup supplies both the GUID
    // and the id.
    err = GetSubclientInfoForCloudLaptopBackupset(backupSetGuid, fields.dbName, appGuid, appId);
    if (err.IsError()) return FXPUSH(err);
  }
  BrowseAccess::SetOnlyApplication(copy, appGuid, appId);
  return FetchAndUpdateCloudLaptopStats(copy);
}

}  // namespace I2
