// The export download that restores and restore vectors start from: the
// search request's results exported by the web server into a staging file
// of the restore's directory, downloaded on the database manager's download
// pool while the requester gets a progress reply every 55 s, then read back
// page by page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "browse/progress_periods.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/dm2_content_indexing.h"

class IdxKwSearchReqClient;

namespace I2 {

class BrowseResponseHandler;
class IndexingJobInfo;

// Where the export goes on the web server, and its staging file's name.
extern const char kExportStreamPath[];
extern const char* const kExportStagingFileName;
// Documents read back at a time.
constexpr unsigned kExportPageSize = 1000;

// Progress replies of a long wait, in ProgressPeriods counted from Start. A
// null reply sender sends nothing; the line is logged at logLevel either
// way.
class ExportProgress {
 public:
  ExportProgress(BrowseResponseHandler* replies, int logLevel)
      : m_replies(replies), m_logLevel(logLevel) {}

  void Start() { m_periods.Start(); }
  // True when a progress reply went out.
  bool Tick(Utils::DbgLogger& log);

 private:
  BrowseResponseHandler* m_replies;
  int m_logLevel;
  ProgressPeriods m_periods;
};

// Whether the service is shutting down.
bool ExportServiceShuttingDown();

// Whether work on the export should stop: the job (none: no job to ask) was
// told to quit, or the service is shutting down.
bool ExportShouldStop(const IndexingJobInfo* job);

// Queues the client's export into its staging file on the download pool and
// waits for it, starting progress. 1003 when the service shuts down, 22
// when the pool refuses the download, else the download's own result. The
// download's record outlives an early return: the queued item shares it.
CUrError DownloadExport(const std::shared_ptr<IdxKwSearchReqClient>& client,
                        ExportProgress& progress, Utils::DbgLogger& log);

// Reads the downloaded export back kExportPageSize documents at a time,
// handing each page to onPage, until the last page has been handed on or
// the first error. Before each page, ExportShouldStop ends the read with
// error 1003.
CUrError ReadExportPages(
    IdxKwSearchReqClient& client, const IndexingJobInfo* job,
    const std::function<CUrError(DM2ContentIndexing::KWSearchResp& page)>& onPage);

}  // namespace I2
