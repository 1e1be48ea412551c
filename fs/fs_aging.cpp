// Archive-file aging of the file-system family, the retention settings and
// the family's answer to pruning requests.
//
// An aging request lists archive files of a backup set; only the entries
// whose flag is 0 are aged, the others (such as the listing the metainfo
// query adds, flag 1) are passed over. The archive file id and the
// deployment number are taken as signed 32-bit numbers wherever they are
// written: 4294967295 goes out as -1 (in a delete query as \-1).
//
// Two ways:
//   generic family member     one retention request (type 7) to the web
//                             server, one item per aged archive file
//   Windows and Unix          delete-by-query texts to the backup set's
//                             metainfo collection, in batches

#include <memory>
#include <string>

#include "core/log_site.h"
#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "fs/idx_lucene_fs_variants.h"
#include "fs/metainfo_reply.h"
#include "platform/base/logged_text.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/job_records.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

using Indexing::AfileTobackupSetGUID;
using Indexing::AgedAfile;

// A delete text is sent as soon as it holds more clauses than this.
constexpr unsigned int kMaxClausesBeforeSend = 200;
// What the Solr client is set up with for the deletes.
constexpr unsigned int kSolrClientKind = 1;
constexpr int kSolrTimeoutHint = 10;

// One entry of an aging request as the aging reads it.
struct AgedEntry {
  int32_t afileId;
  int32_t deploymentNumber;
  bool aged;  // flag 0
};

AgedEntry ReadEntry(const LxMessageBase& entry) {
  return AgedEntry{static_cast<int32_t>(entry.GetInt64(AgedAfile::kAfileId)),
                   static_cast<int32_t>(entry.GetInt64(AgedAfile::kDeploymentNumber)),
                   static_cast<int32_t>(entry.GetInt64(AgedAfile::kKeepFlag)) == 0};
}

// A number as a query term. Solr's query parser reads a "-" in front of a
// term as the NOT operator and refuses "AchiveFileId:-5" outright, so the
// sign of a negative number is escaped; the field still compares -5.
std::string QueryNumber(int32_t value) {
  return value < 0 ? "\\" + std::to_string(value) : std::to_string(value);
}

// The delete-by-query text of one batch of archive-file records:
// "<delete><query>(" clause (" OR " clause)* ")</query></delete>", each
// clause "(AchiveFileId:<id> AND PlexaNumber:<number>)".
class AfileDeleteText {
 public:
  AfileDeleteText() { Restart(); }

  void Add(const AgedEntry& entry) {
    if (m_clauses != 0) m_text += " OR ";
    m_text += "(AchiveFileId:" + QueryNumber(entry.afileId) +
              " AND PlexaNumber:" + QueryNumber(entry.deploymentNumber) + ")";
    ++m_clauses;
  }
  bool Full() const { return m_clauses > kMaxClausesBeforeSend; }
  bool Empty() const { return m_clauses == 0; }
  // The finished text; the next clause starts a new one.
  std::string Take() {
    std::string text = m_text + ")</query></delete>";
    Restart();
    return text;
  }

 private:
  void Restart() {
    m_text = "<delete><query>(";
    m_clauses = 0;
  }

  std::string m_text;
  unsigned int m_clauses = 0;
};

// Posts one delete text, logging as the operation at `where`. Error 1001
// when Solr refuses it.
CUrError SendDeleteText(const FXCodeLocation& where, EvDebug& logger, SolrEngine& solr,
                        const std::string& backupSetGuid, const std::string& text) {
  IDX_LOG_AT(where, logger, 0, "Deleting  Afiles using query [%s]", text.c_str());
  char* answer = nullptr;
  const bool sent = solr.SendReqToSolr(text.c_str(), &answer, "");
  const std::unique_ptr<char[]> response(answer);
  const char* responseText = response ? response.get() : "";
  if (!sent) {
    IDX_LOG_AT(where, logger, -1,
               "Failed to delete archive files of backupset [%s] q:[%s] resp:[%s]",
               backupSetGuid.c_str(), text.c_str(), Utils::LoggedPeerText(responseText).c_str());
    return IDX_ERR_AT(where, 1001, "Failed to delete archive files of backupset [%s]",
                      backupSetGuid.c_str());
  }
  IDX_LOG_AT(where, logger, -1,
             "Successfully deleted archive files of backupset [%s]. q:[%s] resp:[%s]",
             backupSetGuid.c_str(), text.c_str(), Utils::LoggedPeerText(responseText).c_str());
  return CUrError::Success();
}

}  // namespace

CUrError IdxLuceneFSApp::AgeAfiles(AfileTobackupSetGUID* request) {
  if (request == nullptr) return FXERR(22, "No data aging request");
  const std::string backupSetGuid = request->GetString(AfileTobackupSetGUID::kBackupSetGuid);
  uint64_t appId = 0;
  CUrError err = GetAppIdFromBackupsetGuid(appId, backupSetGuid);
  if (err.IsError()) return FXPUSH(err);

  App::KWCentralIndexItemReq retention;
  CentralIndex::BuildAgingRequest(static_cast<unsigned long>(appId), retention);
  const size_t count = request->ListSize(AfileTobackupSetGUID::kAgedAfiles);
  for (size_t i = 0; i < count; ++i) {
    const AgedEntry entry = ReadEntry(request->ListAt(AfileTobackupSetGUID::kAgedAfiles, i));
    if (!entry.aged) continue;
    CentralIndex::AppendAgedAfile(retention, entry.afileId, entry.deploymentNumber);
    EV_LOG(m_logger, 0, "Aging afile [%d] plexa number [%d]", entry.afileId,
           entry.deploymentNumber);
  }
  // Sent also when nothing aged: the web server learns the pass is done.
  err = m_webClient.SubmitProcessRetentionRules(retention);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::DeleteAfilesInSolr(AfileTobackupSetGUID* request) {
  if (request == nullptr) return FXERR(22, "No data aging request");
  const std::string backupSetGuid = request->GetString(AfileTobackupSetGUID::kBackupSetGuid);
  const std::string appGuid = request->GetString(AfileTobackupSetGUID::kAppGuid);
  std::string url;
  CUrError err = GetSolrBaseUrl(backupSetGuid, appGuid, Metainfo::kCoreType, url);
  if (err.IsError()) return FXPUSH(err);
  url += "/update";

  SolrEngine solr(kSolrClientKind);
  if (solr.InitForUrl(url, kSolrTimeoutHint, false, nullptr, 0, false) != 0) {
    EV_LOG(m_logger, 0, " Failed to initialize SolrEngine for url [%s]",
           Http::LoggedUrl(url).c_str());
    return FXERR(1001, "Failed to delete archive files of backupset [%s]", backupSetGuid.c_str());
  }
  EV_LOG(m_logger, 2, "SolrEngine initialized for url [%s]", Http::LoggedUrl(url).c_str());

  AfileDeleteText text;
  const size_t count = request->ListSize(AfileTobackupSetGUID::kAgedAfiles);
  for (size_t i = 0; i < count; ++i) {
    const AgedEntry entry = ReadEntry(request->ListAt(AfileTobackupSetGUID::kAgedAfiles, i));
    if (!entry.aged) continue;
    EV_LOG(m_logger, 0, "Deleting afile [%d] plexa number [%d]", entry.afileId,
           entry.deploymentNumber);
    text.Add(entry);
    if (text.Full()) {
      err = SendDeleteText(FXCODELOC, m_logger, solr, backupSetGuid, text.Take());
      if (err.IsError()) return err;
    }
  }
  if (!text.Empty()) {
    err = SendDeleteText(FXCODELOC, m_logger, solr, backupSetGuid, text.Take());
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::ProcessRetentionRules(unsigned int appId, FSRetentionRules& rules,
                                               unsigned int versionsRetentionTime) {
  App::KWCentralIndexItemReq retention;
  CentralIndex::BuildRetentionSettings(appId, rules.maxVersionsPerItem, versionsRetentionTime,
                                       rules.deletedItemRetentionTime, retention);
  return m_webClient.SubmitProcessRetentionRules(retention);
}

CUrError IdxLuceneFSApp::ProcessIdxPruningRequestMsg(MsgHandlerParam* param) {
  delete param;
  return CUrError::Success();
}

CUrError IdxLuceneWinFSApp::AgeAfiles(AfileTobackupSetGUID* request) {
  return DeleteAfilesInSolr(request);
}

CUrError IdxLuceneUnixFSApp::AgeAfiles(AfileTobackupSetGUID* request) {
  return DeleteAfilesInSolr(request);
}

}  // namespace I2
