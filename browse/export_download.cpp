/*
 * Gets exported search results in two stages that share one client. DownloadExport queues the
 * transfer on a pool and polls a shared record until the worker is done; ReadExportPages then
 * fetches the documents and passes them to a callback. The download wait gives up only on service
 * shutdown, while the reading stage also heeds the job's request to quit.
 */
#include "browse/export_download.h"

#include "platform/base/ur_clock.h"
#include "platform/files/restore_dir_names.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/http/logged_url.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/services/idx_kw_search_req_client.h"

namespace I2 {

const char kExportStreamPath[] = "/stream/ExportSearchResults?writer=1";
const char* const kExportStagingFileName = RestoreDirNames::kExport;

namespace {

// The wait notices completion or shutdown only between sleeps, so up to about 10 s late. A
// progress reply due at 55 s goes out at the poll near 60 s.
constexpr unsigned kPollMs = 10000;

}  // namespace

// The result says that a new period has begun; a null sender or a failed send does not change it.
bool ExportProgress::Tick(Utils::DbgLogger& log) {
  if (!m_periods.NewPeriodBegun()) return false;
  EV_LOG(log, m_logLevel, "Sending Progress message");
  // A requester that cannot hear progress still gets the results.
  if (m_replies != nullptr) m_replies->SendProgressResponse();
  return true;
}

bool ExportServiceShuttingDown() {
  return IdxLuceneDbManager::Instance()->IsShutDownInitiated();
}

bool ExportShouldStop(const IndexingJobInfo* job) {
  return (job != nullptr && job->ShouldQuitJob()) || ExportServiceShuttingDown();
}

CUrError DownloadExport(const std::shared_ptr<IdxKwSearchReqClient>& client,
                        ExportProgress& progress, Utils::DbgLogger& log) {
  auto record = std::make_shared<IdxKwSearchDownloadResultsParam_t>(client);
  EV_LOG(log, 3, "Submitting work to download results, FilePath [%s] Url [%s]",
         client->getStagingFile().c_str(), Http::LoggedUrl(client->getWebServerURL()).c_str());
  // Once doWork returns 0 the item is left to the pool; only a refused item is deleted here.
  void* item = Downloads::NewDownloadItem(record);
  if (IdxLuceneDbManager::Instance()->GetDownloadThreadPool()->doWork(
          &IdxKwSearchReqClient::DownloadResultsStatic, item) != 0) {
    Downloads::DeleteDownloadItem(item);
    // A refusal during shutdown is reported as 1003, so that callers see a stop rather than a pool
    // failure.
    if (ExportServiceShuttingDown()) return FXERR(1003, "Service shutdown or quit recived");
    return FXERR(22, "The download pool refused the export download to [%s]",
                 client->getStagingFile().c_str());
  }
  progress.Start();
  // Completion is tested first, so a finished download returns its own result even if shutdown has
  // begun since the last poll.
  while (!record->IsDone()) {
    progress.Tick(log);
    if (ExportServiceShuttingDown()) return FXERR(1003, "Service shutdown or quit recived");
    URSLEEP_InTeRnAl(kPollMs);
  }
  EV_LOG(log, 3, "Download work completed");
  CUrError result = record->GetResult();
  if (result.IsError()) return FXPUSH(result);
  return CUrError::Success();
}

CUrError ReadExportPages(
    IdxKwSearchReqClient& client, const IndexingJobInfo* job,
    const std::function<CUrError(DM2ContentIndexing::KWSearchResp& page)>& onPage) {
  // Starts true so that at least one fetch is made. The fetch updates it, and it is tested only
  // after onPage has run, so the last page is handed on too.
  bool more = true;
  while (more) {
    if (ExportShouldStop(job)) return FXERR(1003, "Service shutdown or quit recived");
    // Each round uses a new page that ends with the round, so onPage must copy or move out
    // whatever it keeps.
    DM2ContentIndexing::KWSearchResp page;
    uint64_t pageCount = 0;
    uint64_t totalCount = 0;
    CUrError err = client.fetchDocuments(kExportPageSize, page, more, pageCount, totalCount);
    if (err.IsError()) return FXPUSH(err);
    err = onPage(page);
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

}  // namespace I2
