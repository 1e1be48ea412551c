// The metainfo questions of the file-system family: which archive files a
// backup set has, whether a job is committed, whether a synthetic full may
// be played the optimised way, which application a cloud-laptop backup set
// holds. Each is one select of the collection's AFILEID records; the query
// texts are fixed, with spaces already written as "%20".

#include <cinttypes>
#include <string>

#include "core/log_site.h"
#include "fs/idx_lucene_fs_app.h"
#include "fs/metainfo_reply.h"
#include "platform/base/decimal_text.h"
#include "platform/base/logged_text.h"
#include "platform/files/ur_path.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

// The pieces are joined by plain concatenation, so each carries its own separators. For job 42 the
// commit question is the base URL, this piece, the GUID, "%20AND%20JobId:42", the committed filter
// and then the field list.
const char kSelectBackupSet[] = "/select?q=BackupSetGUID:";
const char kAndAppGuid[] = "%20AND%20ApplicationGUID:";
const char kAndJobId[] = "%20AND%20JobId:";
const char kAndNotJobId[] = "%20AND%20NOT%20JobId:";
const char kSelectAppGuid[] = "/select?q=ApplicationGUID:";
// Still part of the q parameter, so it has to come before a piece that starts with "&".
const char kCommittedAfiles[] = "%20AND%20IdxInfoType:AFILEID%20AND%20IdxIsJobCommitted:true";
// Does not filter on IdxIsJobCommitted, so records of uncommitted jobs are selected as well.
const char kAfileListTail[] =
    "%20AND%20IdxInfoType:AFILEID&fl=AchiveFileId,PlexaNumber&wt=xml&rows=10000000";
// The row count is the text form of Metainfo::kAllRows, which also bounds the reply's size and
// document count; change them together.
const char kJobIdFields[] = "&fl=JobId&wt=xml&rows=10000000";
const char kJobTypeFields[] = "&fl=JobId,IdxJobType&wt=xml&rows=10000000";
const char kSubclientTail[] =
    "%20AND%20IdxInfoType:AFILEID&fl=ApplicationId,ApplicationGUID&wt=xml&rows=1";

// Job type bits of jobs whose committed records let a synthetic full be
// played the optimised way.
constexpr uint32_t kOptimisableJobTypeBits = 0x2 | 0x8;
// The variant of the application-GUID question the archive-file list asks.
constexpr int kAppGuidFilterKind = 1;

// Takes the caller's location, so that the error names the operation that received the bad text
// and not this helper.
CUrError NotGuid(const FXCodeLocation& where, const char* what, const std::string& text) {
  return IDX_ERR_AT(where, 22, "Invalid %s [%s]: not a GUID", what, text.c_str());
}

// Archive files of a backup set: one entry per document.
class AfileListReader : public Metainfo::DocReader {
 public:
  // Entries go straight into the request, which must outlive the reader. Those added before a
  // reply turns out unreadable stay in the list.
  explicit AfileListReader(Indexing::AfileTobackupSetGUID& request) : m_request(request) {}

  // Without this reset, a document lacking a field would inherit the value of the document before
  // it.
  void BeginDoc() override {
    m_afileId = 0;
    m_plexa = 0;
    m_hasAfileId = false;
    m_hasPlexa = false;
  }
  // Type and name must both match. Other fields are accepted and ignored, whereas a wanted field
  // with unreadable text returns false and so fails the whole reply.
  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    if (type == "long" && name == "AchiveFileId") {
      m_hasAfileId = true;
      return Metainfo::ReadArchiveFileId(text, m_afileId);
    }
    if (type == "int" && name == "PlexaNumber") {
      m_hasPlexa = true;
      return Utils::ReadInt32(text, m_plexa);
    }
    return true;
  }
  // Adds an entry even when the document had neither field; the entry then holds the keep flag
  // alone. An absent field is left unset, which keeps it distinct from a real value of 0.
  bool EndDoc() override {
    LxMessageBase& entry = m_request.AddToList(Indexing::AfileTobackupSetGUID::kAgedAfiles);
    entry.SetInt64(Indexing::AgedAfile::kKeepFlag, 1);
    // The id travels as a signed 32-bit value widened with its sign.
    if (m_hasAfileId) entry.SetInt64(Indexing::AgedAfile::kAfileId, m_afileId);
    if (m_hasPlexa) entry.SetInt64(Indexing::AgedAfile::kDeploymentNumber, m_plexa);
    return true;
  }

 private:
  Indexing::AfileTobackupSetGUID& m_request;
  int32_t m_afileId = 0;
  int32_t m_plexa = 0;
  bool m_hasAfileId = false;
  bool m_hasPlexa = false;
};

// Whether a document names the job.
class CommittedJobReader : public Metainfo::DocReader {
 public:
  explicit CommittedJobReader(uint64_t jobId) : m_jobId(jobId) {}

  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    // Once the job is found, further values are passed over, so a second JobId in the same
    // document cannot turn the answer back to false.
    if (type != "long" || name != "JobId" || m_found) return true;
    uint64_t jobId = 0;
    if (!Utils::ReadUInt64(text, jobId)) return false;
    // The query already selects by job, but the answer rests on the id the document itself
    // carries.
    m_found = jobId == m_jobId;
    return true;
  }
  // Stops the walk at the first document that names the job.
  bool EndDoc() override { return !m_found; }
  bool found() const { return m_found; }

 private:
  const uint64_t m_jobId;
  bool m_found = false;
};

// The first document whose job type has an optimisable bit.
class OptimisableJobReader : public Metainfo::DocReader {
 public:
  // m_found needs no reset here: EndDoc sets it anew for each document, and the walk ends as soon
  // as it is true.
  void BeginDoc() override {
    m_jobId = 0;
    m_jobType = 0;
  }
  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    if (type == "int" && name == "IdxJobType") return Utils::ReadUInt32(text, m_jobType);
    if (type == "long" && name == "JobId") return Utils::ReadUInt64(text, m_jobId);
    return true;
  }
  // The two fields may come in either order, so the test waits until the document is complete. Job
  // type 10 (0x2 and 0x8) qualifies and 4 does not; a document without a type counts as 0 and is
  // passed over. Stopping here leaves m_jobId and m_jobType at the matching document for the
  // caller's log line.
  bool EndDoc() override {
    m_found = (m_jobType & kOptimisableJobTypeBits) != 0;
    return !m_found;
  }
  bool found() const { return m_found; }
  uint64_t jobId() const { return m_jobId; }
  uint32_t jobType() const { return m_jobType; }

 private:
  uint64_t m_jobId = 0;
  uint32_t m_jobType = 0;
  bool m_found = false;
};

// The application named by the documents; later values win.
class SubclientReader : public Metainfo::DocReader {
 public:
  // Writes directly into the caller's variables, so the caller passes copies if a failed reply
  // must leave its own values alone.
  SubclientReader(std::string& appGuid, uint64_t& appId) : m_appGuid(appGuid), m_appId(appId) {}

  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    if (type == "int" && name == "ApplicationId") {
      // Read as a 32-bit number and then widened, since the output is 64 bits wide.
      uint32_t id = 0;
      if (!Utils::ReadUInt32(text, id)) return false;
      m_appId = id;
    } else if (type == "str" && name == "ApplicationGUID") {
      m_appGuid = text;
    }
    return true;
  }

 private:
  std::string& m_appGuid;
  uint64_t& m_appId;
};

}  // namespace

// baseUrl is assigned only after a successful lookup, so an error leaves it as it was.
CUrError IdxLuceneFSApp::GetSolrBaseUrl(const std::string& dbGroup, const std::string& dbName,
                                        const std::string& coreType, std::string& baseUrl) {
  DM2ContentIndexing::CIServer server;
  CUrError err = IdxLuceneDbManager::Instance()->GetSolrSrvr(dbGroup, dbName, coreType, server);
  if (err.IsError()) return FXPUSH(err);
  baseUrl = server.GetString(DM2ContentIndexing::CIServer::kBaseUrl);
  return CUrError::Success();
}

// Appends one entry to the request's own list for each document found. The backup-set GUID is
// checked first because it goes into the query text as it stands; the application GUID also serves
// as the database name when the server is looked up.
CUrError IdxLuceneFSApp::GetAfileNumList(Indexing::AfileTobackupSetGUID* request) {
  if (request == nullptr) return FXERR(22, "No archive-file request");
  const std::string backupSetGuid =
      request->GetString(Indexing::AfileTobackupSetGUID::kBackupSetGuid);
  const std::string appGuid = request->GetString(Indexing::AfileTobackupSetGUID::kAppGuid);

  if (!Utils::IsGuidText(backupSetGuid)) {
    return NotGuid(FXCODELOC, "backup-set GUID", backupSetGuid);
  }
  std::string baseUrl;
  CUrError err = GetSolrBaseUrl(backupSetGuid, appGuid, Metainfo::kCoreType, baseUrl);
  if (err.IsError()) return FXPUSH(err);
  std::string url = baseUrl + kSelectBackupSet + backupSetGuid;
  bool filterByApp = false;
  err = Utils::ZentraCallHelper::Instance(false)->IsAppGuidFilterNeeded(backupSetGuid, filterByApp,
                                                                        kAppGuidFilterKind);
  if (err.IsError()) return FXPUSH(err);
  // The application GUID is checked only on this branch, because only here does it enter the
  // query. When no filter is needed, the list covers the whole backup set.
  if (filterByApp) {
    if (!Utils::IsGuidText(appGuid)) return NotGuid(FXCODELOC, "application GUID", appGuid);
    url += kAndAppGuid + appGuid;
  }
  url += kAfileListTail;

  std::string reply;
  const int fetched = Metainfo::Fetch(FXCODELOC, m_logger, Metainfo::kAfileLines, url, reply,
                                      Metainfo::kAllRows);
  if (fetched < 0) return FXERR(22, "Failed to fech from url [%s], ret [%d]",
                                Http::LoggedUrl(url).c_str(), fetched);
  // No reply text counts as no archive files: success, with nothing added.
  if (reply.empty()) return CUrError::Success();

  AfileListReader reader(*request);
  // The types listed here must cover those the reader compares with; one left out would never
  // reach Value, and its field would stay unset without an error.
  if (!Metainfo::ReadDocs(reply, {"long", "int"}, reader)) {
    EV_LOG(m_logger, -1, "Failed to parse response from url [%s]", Http::LoggedUrl(url).c_str());
    return FXERR(22, "Failed to parse response from url [%s], response [%s]",
                 Http::LoggedUrl(url).c_str(), Utils::LoggedPeerText(reply).c_str());
  }
  return CUrError::Success();
}

// False covers both "not committed" and "could not be found out": lookup, fetch and parse failures
// end the same way, so a caller must not read it as proof that the job is uncommitted.
bool IdxLuceneFSApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                    const std::string& dbName) {
  // Jobs of cloud-laptop backup sets are never reported committed from the
  // collection; without an answer the job counts as not committed either.
  bool cloudLaptop = false;
  CUrError err = Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(dbGroup, cloudLaptop);
  if (err.IsError() || cloudLaptop) return false;

  if (!Utils::IsGuidText(dbGroup)) {
    EV_LOG(m_logger, -1, "Invalid database group [%s]: not a GUID", dbGroup.c_str());
    return false;
  }
  std::string baseUrl;
  err = GetSolrBaseUrl(dbGroup, dbName, Metainfo::kCoreType, baseUrl);
  // An empty base URL is treated like a failed lookup, since there is no server to ask.
  if (err.IsError() || baseUrl.empty()) return false;
  // unsigned long has 32 bits on some platforms and 64 on others; one fixed 64-bit value serves
  // both the URL text and the comparison in the reader.
  const uint64_t wholeJobId = jobId;
  const std::string url = baseUrl + kSelectBackupSet + dbGroup + kAndJobId +
                          std::to_string(wholeJobId) + kCommittedAfiles + kJobIdFields;
  std::string reply;
  if (Metainfo::Fetch(FXCODELOC, m_logger, Metainfo::kAfileLines, url, reply,
                      Metainfo::kAllRows) < 0) {
    return false;
  }
  if (reply.empty()) return false;

  CommittedJobReader reader(wholeJobId);
  if (!Metainfo::ReadDocs(reply, {"long"}, reader)) return false;
  return reader.found();
}

// Looks for another committed job of the same application whose type has bit 0x2 or 0x8. The job
// asked about is excluded in the query, as its own records could otherwise supply the answer. Any
// failure gives false, so the optimised way is taken only on a positive find. The application GUID
// is checked because it enters the URL; dbGroup and dbName serve the server lookup alone.
bool IdxLuceneFSApp::CanOptimizeSynthfullPlayback(const std::string& dbGroup,
                                                  const std::string& dbName,
                                                  const std::string& appGuid, uint64_t jobId) {
  if (!Utils::IsGuidText(appGuid)) {
    EV_LOG(m_logger, -1, "Invalid application GUID [%s]: not a GUID", appGuid.c_str());
    return false;
  }
  std::string baseUrl;
  CUrError err = GetSolrBaseUrl(dbGroup, dbName, Metainfo::kCoreType, baseUrl);
  if (err.IsError() || baseUrl.empty()) return false;
  const std::string url = baseUrl + kSelectAppGuid + appGuid + kAndNotJobId +
                          std::to_string(jobId) + kCommittedAfiles + kJobTypeFields;
  std::string reply;
  if (Metainfo::Fetch(FXCODELOC, m_logger, Metainfo::kAfileLines, url, reply,
                      Metainfo::kAllRows) < 0) {
    return false;
  }
  if (reply.empty()) return false;

  OptimisableJobReader reader;
  if (!Metainfo::ReadDocs(reply, {"long", "int"}, reader)) return false;
  if (!reader.found()) return false;
  EV_LOG(m_logger, 0, "JobId [%" PRIu64 "] jobType [%u] exists in index", reader.jobId(),
         reader.jobType());
  return true;
}

// The outputs change only after the whole reply has been read.
CUrError IdxLuceneFSApp::GetSubclientInfoForCloudLaptopBackupset(const std::string& backupSetGuid,
                                                                 const std::string& dbName,
                                                                 std::string& appGuid,
                                                                 uint64_t& appId) {
  if (!Utils::IsGuidText(backupSetGuid)) {
    return NotGuid(FXCODELOC, "backup-set GUID", backupSetGuid);
  }
  std::string baseUrl;
  CUrError err = GetSolrBaseUrl(backupSetGuid, dbName, Metainfo::kCoreType, baseUrl);
  if (err.IsError()) return FXPUSH(err);
  const std::string url = baseUrl + kSelectBackupSet + backupSetGuid + kSubclientTail;
  std::string reply;
  // The select asks for one row.
  const int fetched =
      Metainfo::Fetch(FXCODELOC, m_logger, Metainfo::kSubclientLines, url, reply, 1);
  if (fetched < 0) return FXERR(22, "Failed to fech from url [%s], ret [%d]",
                                Http::LoggedUrl(url).c_str(), fetched);
  // Unlike in GetAfileNumList, an empty reply is an error here, because the caller needs an
  // application.
  if (reply.empty()) return FXERR(22, "Failed to fech from url [%s], empty response",
                                  Http::LoggedUrl(url).c_str());

  // Read into copies so that a reply that fails half-way changes nothing.
  std::string foundGuid = appGuid;
  uint64_t foundId = appId;
  // The copies start from the caller's values, so a field the reply lacks keeps what the caller
  // passed in.
  SubclientReader reader(foundGuid, foundId);
  if (!Metainfo::ReadDocs(reply, {"int", "str"}, reader)) {
    EV_LOG(m_logger, -1, "Failed to parse response from url [%s]", Http::LoggedUrl(url).c_str());
    return FXERR(22, "Failed to parse response from url [%s], response [%s]",
                 Http::LoggedUrl(url).c_str(), Utils::LoggedPeerText(reply).c_str());
  }
  appGuid = foundGuid;
  appId = foundId;
  return CUrError::Success();
}

// Tries the application GUIDs of the set's recorded jobs in list order and takes the first that
// resolves. If the first job fails and the second gives 17, appId becomes 17 and later jobs are
// not asked.
CUrError IdxLuceneFSApp::GetAppIdFromBackupsetGuid(uint64_t& appId,
                                                   const std::string& backupSetGuid) {
  // The backup set's properties live in the database named like the set.
  const std::string dbDir = CUrPath::Append(CUrPath::Append("", backupSetGuid), backupSetGuid);
  Indexing::DbProps props;
  CUrError err = IdxLuceneDbManager::Instance()->ReadDbPropsFromDisk(backupSetGuid, backupSetGuid,
                                                                     dbDir, props);
  if (err.IsError()) return FXPUSH(err);

  CUrError last = CUrError::Success();
  const size_t jobs = props.ListSize(Indexing::DbProps::kJobs);
  for (size_t i = 0; i < jobs; ++i) {
    const std::string appGuid =
        props.ListAt(Indexing::DbProps::kJobs, i).GetString(Indexing::DbJobInfo::kAppGuid);
    // A local of the type the lookup fills; appId is written only on success.
    unsigned long id = 0;
    last = GetAppIdForAppGuid(appGuid, id);
    if (!last.IsError()) {
      appId = id;
      return CUrError::Success();
    }
    // Records this failure and goes on, since a later job may still resolve.
    FXPUSH(last);
  }
  // When no job resolved, this is the error of the last one tried.
  return last;
}

}  // namespace I2
