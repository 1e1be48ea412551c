// The restore operation of the file-system application: the web server
// exports the whole restore search into the restore-result cache, and the
// staged documents are read back a page at a time into the restore-result
// processor, one version per item.
//
// The export runs on the database manager's download pool, not on the
// browse pool whose worker waits for it: however many restores wait at
// once, their downloads still get threads. The wait ends when the download
// has ended or when the service shuts down; a stop of the job is seen at
// the first page.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "browse/export_download.h"
#include "core/browse_request_fields.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ur_clock.h"
#include "platform/base/ur_utils.h"
#include "platform/files/ur_path.h"
#include "platform/messages/search_results.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "platform/services/restore_result_processor.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ForEachCustomField;
using DM2ContentIndexing::ResultSet;

namespace {

constexpr uint32_t kExtentsBit = 28;

// A decimal 32-bit unsigned number; anything else is 0.
uint32_t ParseFlags(const std::string& text) {
  if (text.empty() || text.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// The item's "IdxFlags"; the last such field wins.
uint32_t ItemFlags(const GResultItem& item) {
  uint32_t flags = 0;
  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    if (name == "IdxFlags") flags = ParseFlags(value);
    return true;
  });
  return flags;
}

}  // namespace

CUrError IdxLuceneFSApp::Restore(databrowse::BrowseRequest& request,
                                 BrowseResponseHandler* replies,
                                 RestoreResultProcessor& results) {
  std::unique_ptr<KwSearchRequestPreparer> preparer = GetKwSearchRequestPreparer(BROWSE_OP_RESTORE);
  if (preparer == nullptr) return FXERR(22, "No search request preparer for the restore");
  DM2ContentIndexing::KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);

  ExportProgress progress(replies, 3);
  const std::string cacheDir = results.GetRstResultCacheDir();
  // Without its cache the export would land wherever the process runs.
  if (cacheDir.empty()) return FXERR(22, "No restore-result cache directory for the export");
  auto client = std::make_shared<IdxKwSearchReqClient>(search, BrowseRequestFields(request).jobId);
  client->setWebServerURL(m_webClient.getWebServerURL() + kExportStreamPath);
  client->setStagingFile(CUrPath::Append(cacheDir, kExportStagingFileName));
  err = DownloadExport(client, progress, m_logger);
  if (err.IsError()) return FXPUSH(err);

  std::string previousKey;
  err = ReadExportPages(*client, GetJobInfoObject(), [&](KWSearchResp& page) -> CUrError {
    LxMessageBase& set = page.GetMessage(KWSearchResp::kResultSet);
    std::vector<GResultItem> items;
    items.reserve(set.ListSize(ResultSet::kItems));
    for (size_t i = 0; i < set.ListSize(ResultSet::kItems); ++i) {
      items.emplace_back();
      static_cast<LxMessageBase&>(items.back()) = set.ListAt(ResultSet::kItems, i);
    }
    CUrError processed = ProcessRestoreResultItemList(&items, previousKey, results);
    if (processed.IsError()) return FXPUSH(processed);
    progress.Tick(m_logger);
    return CUrError::Success();
  });
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::ProcessRestoreResultItemList(std::vector<GResultItem>* items,
                                                      std::string& previousKey,
                                                      RestoreResultProcessor& results) {
  if (items == nullptr) return CUrError::Success();
  for (GResultItem& item : *items) {
    const std::string key = item.GetString(GResultItem::kObjectGuid);
    if (Utils::TestBit(ItemFlags(item), kExtentsBit)) {
      EV_LOG(m_logger, 7, "Skipping version [%s] of item [%s] as it is backed up as extents",
             item.GetString(GResultItem::kVersionGuid).c_str(), key.c_str());
      continue;
    }
    if (!previousKey.empty() && previousKey == key) {
      EV_LOG(m_logger, 7, "Skipping older version [%s] of item [%s]",
             item.GetString(GResultItem::kVersionGuid).c_str(), key.c_str());
      continue;
    }
    CUrError err = results.ProcessResultItem(item, GetDelimiter());
    if (err.IsError()) return FXPUSH(err);
    previousKey = key;
  }
  return CUrError::Success();
}

}  // namespace I2
