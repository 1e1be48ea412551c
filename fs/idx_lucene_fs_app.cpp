/*
 * Supplies the file-system family's fixed answers and default settings, and does real work in two
 * places: forming a collection's Solr URL and resolving a database's collection name. Opening a
 * database is just that resolution, which leaves its result in m_collectionName for later use by
 * the object. Chunk commits do not touch the index, whereas a flush goes to m_webClient, which the
 * constructor sets up with the batch size below.
 */
#include "fs/idx_lucene_fs_app.h"

#include <memory>

#include "fs/central_index_requests.h"
#include "platform/files/ur_path.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

namespace {

// The number of items the client gathers before it sends them.
constexpr unsigned int kWebClientBatch = 50;
// Numbered separately from the core type below: this value goes into collect requests, the other
// into the options of a central index request.
constexpr int kFileSystemCollectType = 2;
constexpr int64_t kFileSystemCoreType = 1;

}  // namespace

std::string intToString(int value) { return std::to_string(value); }

IdxLuceneFSApp::IdxLuceneFSApp(unsigned long appType, KwWebSrvrClientInitMode mode)
    : IdxLuceneApp(appType, true), m_webClient(mode, kWebClientBatch) {}

IdxLuceneFSApp::~IdxLuceneFSApp() = default;

CUrError IdxLuceneFSApp::ValidateReqwithDb(Utils::data_req&) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::OpenDb(const db_params_t& params, DBMODE) {
  // Each open resolves the name afresh; a name already held is not reused.
  return CreateDbCollectionIfNotExists(params);
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(IndexingJobInfo*) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::SubmitCommitChunk(std::string, IndexingJobInfo*) {
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(Indexing::PlayBackReq* request) {
  if (request == nullptr) return FXERR(22, "Chunk commit without a playback request");
  LxMessageBase& stream = request->GetMessage(Indexing::PlayBackReq::kStreamInfo);
  // The group is a field of the stream information itself, while the name sits one level deeper,
  // in its database message.
  const db_params_t params(stream.GetString(Indexing::StreamInfo::kDbGroup),
                           stream.GetMessage(Indexing::StreamInfo::kDatabase)
                               .GetString(databrowse::DatabaseInfo::kDbName));
  // The db_params_t argument selects the non-virtual overload, so this does not call itself.
  return SubmitCommitChunk(params);
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(const db_params_t&) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::FlushDocuments(std::string) { return m_webClient.Flush(); }

bool IdxLuceneFSApp::ShouldCleanupLogsAfterPlayback() { return false; }

std::string IdxLuceneFSApp::FormJobDbLogDirPath(const std::string& dir,
                                                Indexing::StreamInfo& stream) {
  // The database name is not part of the path, so streams of two databases in one group share a
  // folder.
  return CUrPath::Append(dir, stream.GetString(Indexing::StreamInfo::kDbGroup));
}

// ---- Operations the family adds ------------------------------------------------

int IdxLuceneFSApp::GetCollectType() { return kFileSystemCollectType; }

void IdxLuceneFSApp::SetCoreTypeForAFileInfoCommand(App::KWCentralIndexItemReq& req) {
  CentralIndex::Options(req).SetInt64(App::KWCentralIndexOptions::kCoreType, kFileSystemCoreType);
}

bool IdxLuceneFSApp::ShouldIncludeRunningJobs(databrowse::BrowseRequest&) { return true; }

bool IdxLuceneFSApp::ShouldSkipViewForPlayback(const std::string&, const std::string&) {
  return false;
}

std::string IdxLuceneFSApp::FormSolrSeverURL(const std::string& host, const unsigned long& port,
                                             const std::string& name, const std::string&) {
  // The name is joined into the URL path without escaping, so it must pass this check first.
  // Callers have to test for the empty text, because the refusal is otherwise only logged.
  if (!Utils::IsUrlNameComponent(name)) {
    EV_LOG(m_logger, -1, "Invalid collection name [%s]: no Solr URL formed", name.c_str());
    return std::string();
  }
  return "http://" + host + ":" + std::to_string(port) + "/solr/fsindex_" + name;
}

CUrError IdxLuceneFSApp::CreateDbCollectionIfNotExists(const db_params_t& params) {
  std::shared_ptr<CloudCollectionInfo> cloud;
  CUrError err = IdxLuceneDbManager::Instance()->GetCloudCollectionInfo(params.dbGroup,
                                                                        params.dbName, "", cloud);
  if (err.IsError()) return FXPUSH(err);
  // Success alone does not prove that cloud was filled, and the backup-set id is read through it
  // below. Returning here also leaves the previous m_collectionName in place.
  if (!cloud) {
    return FXERR(22, "No cloud collection information for [%s/%s]", params.dbGroup.c_str(),
                 params.dbName.c_str());
  }
  CollectionInfo description;
  description.dbGroup = params.dbGroup;
  description.dbName = params.dbName;
  // Databases of one group carry the same key; dbName tells them apart in the description.
  description.collectionKey = params.dbGroup;
  description.backupsetId = static_cast<int32_t>(cloud->GetBackupsetId());
  description.appType = static_cast<int32_t>(getAppType());
  return IdxSolrCollectionMgr::Instance()->getCollectionName(description, m_collectionName);
}

}  // namespace I2
