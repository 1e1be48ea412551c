// The Solr part of the database manager: database properties on disk, Solr
// servers and collections, and the per-job core bitmap.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/runtime/db_manager.h"
#include "platform/files/index_dir_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"

namespace I2 {

namespace {

constexpr const char* kLiveTxnFileName = "livetxn";

std::string BitMapKey(uint64_t jobId, const std::string& dbGroup, const std::string& dbName) {
  return std::to_string(jobId) + "|" + std::to_string(dbGroup.size()) + ":" + dbGroup + "|" +
         dbName;
}

// The URL of the collection <first>_<second> on the server. Both parts
// come from requests, so each must be a plain name: a '/', '?' or '#' would
// send the request to another handler or with other parameters. Error 22,
// and no URL, otherwise.
CUrError CollectionUrl(const DbConfig& config, const std::string& first,
                       const std::string& second, std::string& url) {
  for (const std::string* part : {&first, &second}) {
    if (!Utils::IsUrlNameComponent(*part)) {
      return FXERR(22, "Invalid collection name part [%s]: only letters, digits, '_', '-' and "
                   "'.' may stand in a collection URL", part->c_str());
    }
  }
  url = config.solrBaseUrl + "/solr/" + first + "_" + second;
  return CUrError::Success();
}

// Splits a relative directory text into its components, each checked.
CUrError AppendRelative(std::string& dir, const std::string& relative) {
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    CUrError err = Utils::CheckPathComponent(part, "database directory");
    if (err.IsError()) return FXPUSH(err);
    dir = CUrPath::Append(dir, part);
  }
  return CUrError::Success();
}

// Opens one of the database's own files to read it. Its files are always
// written as regular files of their own, so a link in the place of one was
// put there by someone else: it is refused (ELOOP), and the database never
// takes an outside file for its properties or its transaction. Error 22,
// as for any file that cannot be read.
CUrError OpenOwnFile(const std::string& path, CUrFile& file) {
  CUrError err = file.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (FXErrorUtil::GetErrNo(err) == ELOOP) {
    return FXERR(22, "Refusing to read [%s]: a link has its name", path.c_str());
  }
  if (err.IsError()) {
    return FXERR(22, "Cannot open [%s]: %s", path.c_str(), FXErrorUtil::GetMessage(err).c_str());
  }
  return err;
}

}  // namespace

IdxLuceneDbManager* IdxLuceneDbManager::Instance() {
  // Never destroyed: pool workers and late callers may reach it while the
  // process ends. A creation that throws leaves it unmade, for the next
  // call to try again.
  static IdxLuceneDbManager* instance = new IdxLuceneDbManager();
  return instance;
}

void IdxLuceneDbManager::Reset() {
  IdxDbManager::Reset();
  std::lock_guard<std::mutex> lock(m_solrMutex);
  m_coreBitMaps.clear();
  m_serverRecords.clear();
}

// --- Database properties -------------------------------------------------------

CUrError IdxLuceneDbManager::DbPropsPath(const std::string& dbGroup, const std::string& dbName,
                                         const std::string& dbDir, std::string& path) {
  std::string dir;
  if (!dbDir.empty() && dbDir[0] == '/') {
    // An absolute directory must lie inside the data root.
    std::string root;
    CUrError err = IndexDirManager::Instance()->GetDataRoot(root);
    if (err.IsError()) return FXPUSH(err);
    if (dbDir.compare(0, root.size() + 1, root + "/") != 0) {
      return FXERR(22, "Database directory [%s] lies outside the data root", dbDir.c_str());
    }
    dir = root;
    err = AppendRelative(dir, dbDir.substr(root.size() + 1));
    if (err.IsError()) return FXPUSH(err);
    // Its area (the data root's directory it lies in) may be a link the
    // operator made; a link below the area must not lead outside it.
    const std::string below = dir.size() > root.size() ? dir.substr(root.size() + 1) : "";
    const size_t slash = below.find('/');
    const std::string area =
        slash == std::string::npos ? root : CUrPath::Append(root, below.substr(0, slash));
    err = Utils::CheckInsideArea(dir, area, "database area");
    if (err.IsError()) return FXPUSH(err);
  } else {
    CUrError err = IndexDirManager::Instance()->GetIndexDir(GetIndexServerClientName(),
                                                            GetDbEngineType(), dir);
    if (err.IsError()) return FXPUSH(err);
    const std::string indexDir = dir;
    if (dbDir.empty()) {
      err = Utils::CheckPathComponent(dbGroup, "database group");
      if (err.IsError()) return FXPUSH(err);
      err = Utils::CheckPathComponent(dbName, "database name");
      if (err.IsError()) return FXPUSH(err);
      dir = CUrPath::Append(CUrPath::Append(dir, dbGroup), dbName);
    } else {
      err = AppendRelative(dir, dbDir);
      if (err.IsError()) return FXPUSH(err);
    }
    // The index area's own links were checked; one planted at the
    // database's directories must not take its files elsewhere either.
    err = Utils::CheckInsideArea(dir, indexDir, "index area");
    if (err.IsError()) return FXPUSH(err);
  }
  path = CUrPath::Append(dir, kDbPropsFileName);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::ReadPropsFile(const std::string& path, Indexing::DbProps& props) {
  CUrFile file;
  CUrError err = OpenOwnFile(path, file);
  if (err.IsError()) return FXPUSH(err);
  Indexing::DbProps read;
  err = read.ReadXmlFile(file);
  if (err.IsError()) return FXPUSH(err);
  props = read;
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::WritePropsFile(const std::string& path,
                                            const Indexing::DbProps& props) {
  CUrError err = CUrDirectory::Create(CUrPath::GetParent(path), true);
  if (err.IsError()) return FXPUSH(err);
  // Written beside and renamed, so a reader never sees half a file; a link
  // at either name is replaced, not followed.
  err = CUrFile::ReplaceWhole(path, props.ToXml());
  if (err.IsError()) {
    return FXERR(22, "Cannot store database properties [%s]: %s", path.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  return CUrError::Success();
}

template <typename Change>
CUrError IdxLuceneDbManager::ChangeDbProps(const std::string& dbGroup, const std::string& dbName,
                                           Change change) {
  std::string path;
  CUrError err = DbPropsPath(dbGroup, dbName, "", path);
  if (err.IsError()) return FXPUSH(err);
  std::lock_guard<std::mutex> lock(m_propsMutex);
  Indexing::DbProps props;
  if (CUrPath::Exists(path)) {
    err = ReadPropsFile(path, props);
    if (err.IsError()) return FXPUSH(err);
  }
  change(props);
  err = WritePropsFile(path, props);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

int IdxLuceneDbManager::Create(const db_params_t& params, Indexing::DbProps& props) {
  CUrError err = InjectedFailure("Create", FXCODELOC);
  if (err.IsError()) return FXErrorUtil::GetErrNo(err);
  std::string path;
  err = DbPropsPath(params.dbGroup, params.dbName, "", path);
  if (err.IsError()) return FXErrorUtil::GetErrNo(err);
  std::lock_guard<std::mutex> lock(m_propsMutex);
  if (CUrPath::Exists(path)) return 0;  // made before: the first properties stay
  err = WritePropsFile(path, props);
  return err.IsError() ? FXErrorUtil::GetErrNo(err) : 0;
}

CUrError IdxLuceneDbManager::ReadDbPropsFromDisk(const std::string& dbGroup,
                                                 const std::string& dbName,
                                                 const std::string& dbDir,
                                                 Indexing::DbProps& props) {
  CUrError err = InjectedFailure("ReadDbPropsFromDisk", FXCODELOC);
  if (err.IsError()) return err;
  std::string path;
  err = DbPropsPath(dbGroup, dbName, dbDir, path);
  if (err.IsError()) return FXPUSH(err);
  std::lock_guard<std::mutex> lock(m_propsMutex);
  err = ReadPropsFile(path, props);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::ReadDbPropsFromSolr(const std::string& dbGroup,
                                                 const std::string& dbName,
                                                 const std::string& /*collection*/,
                                                 Indexing::DbProps& props) {
  CUrError err = InjectedFailure("ReadDbPropsFromSolr", FXCODELOC);
  if (err.IsError()) return err;
  std::string path;
  err = DbPropsPath(dbGroup, dbName, "", path);
  if (err.IsError()) return FXPUSH(err);
  std::lock_guard<std::mutex> lock(m_propsMutex);
  err = ReadPropsFile(path, props);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::ReadDbProps(const db_params_t& params, Indexing::DbProps& props) {
  CUrError err = ReadDbPropsFromDisk(params.dbGroup, params.dbName, "", props);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::UpdateDbPropsJobInfo(IndexingJobInfo* jobInfo) {
  CUrError err = InjectedFailure("UpdateDbPropsJobInfo", FXCODELOC);
  if (err.IsError()) return err;
  BackupJobInfo* job = dynamic_cast<BackupJobInfo*>(jobInfo);
  if (job == nullptr) return FXERR(22, "No backup job information to record");
  const std::string appGuid = job->GetAppGUID();
  // The job list keeps one entry per application, the latest job first:
  // readers take the first entry's time as the point up to which the data is
  // protected. The job's start time is that point (its end time when no
  // start is known), so nothing written during the job counts as protected.
  const int64_t jobTime = job->GetStartTime() != 0 ? job->GetStartTime() : job->GetEndTime();
  err = ChangeDbProps(job->GetDbGroup(), job->GetDbName(), [&](Indexing::DbProps& props) {
    Indexing::DbProps updated = props;
    updated.Clear(Indexing::DbProps::kJobs);
    LxMessageBase& latest = updated.AddToList(Indexing::DbProps::kJobs);
    latest.SetString(Indexing::DbJobInfo::kAppGuid, appGuid);
    latest.SetInt64(Indexing::DbJobInfo::kJobTime, jobTime);
    const size_t count = props.ListSize(Indexing::DbProps::kJobs);
    for (size_t i = 0; i < count; ++i) {
      const LxMessageBase& entry = props.ListAt(Indexing::DbProps::kJobs, i);
      if (entry.GetString(Indexing::DbJobInfo::kAppGuid) != appGuid) {
        updated.AddToList(Indexing::DbProps::kJobs, entry);
      }
    }
    props = updated;
  });
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::UpdateDbPropsLiveTransaction(Indexing::IdxLiveUpdateReq* request) {
  CUrError err = InjectedFailure("UpdateDbPropsLiveTransaction", FXCODELOC);
  if (err.IsError()) return err;
  if (request == nullptr) return FXERR(22, "NULL live update request");
  const std::string dbGroup = request->GetString(Indexing::IdxLiveUpdateReq::kDbGroup);
  const LxMessageBase* database = request->FindMessage(Indexing::IdxLiveUpdateReq::kDatabase);
  const std::string dbName =
      database ? database->GetString(databrowse::DatabaseInfo::kDbName) : std::string();
  const int64_t txnId = request->GetInt64(Indexing::IdxLiveUpdateReq::kTxnId);
  std::string path;
  err = DbPropsPath(dbGroup, dbName, "", path);
  if (err.IsError()) return FXPUSH(err);
  const std::string txnPath = CUrPath::Append(CUrPath::GetParent(path), kLiveTxnFileName);
  std::lock_guard<std::mutex> lock(m_propsMutex);
  err = CUrDirectory::Create(CUrPath::GetParent(txnPath), true);
  if (err.IsError()) return FXPUSH(err);
  err = CUrFile::ReplaceWhole(txnPath, std::to_string(txnId) + "\n");
  if (err.IsError()) {
    return FXERR(22, "Cannot store live transaction [%s]: %s", txnPath.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  return CUrError::Success();
}

int64_t IdxLuceneDbManager::GetLastLiveTransaction(const std::string& dbGroup,
                                                   const std::string& dbName) {
  std::string path;
  if (DbPropsPath(dbGroup, dbName, "", path).IsError()) return -1;
  std::lock_guard<std::mutex> lock(m_propsMutex);
  CUrFile file;
  std::string text;
  if (OpenOwnFile(CUrPath::Append(CUrPath::GetParent(path), kLiveTxnFileName), file).IsError() ||
      file.ReadAll(text).IsError()) {
    return -1;
  }
  std::istringstream in(text);
  int64_t txnId = -1;
  if (!(in >> txnId)) return -1;
  return txnId;
}

CUrError IdxLuceneDbManager::UpdateDbPropsCloudLaptopStatsUpdateTime(const db_params_t& params,
                                                                     uint64_t time) {
  CUrError err = InjectedFailure("UpdateDbPropsCloudLaptopStatsUpdateTime", FXCODELOC);
  if (err.IsError()) return err;
  err = ChangeDbProps(params.dbGroup, params.dbName, [&](Indexing::DbProps& props) {
    props.SetInt64(Indexing::DbProps::kStatsUpdateTime, static_cast<int64_t>(time));
  });
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// --- Solr servers and collections ------------------------------------------------

CUrError IdxLuceneDbManager::GetSolrSrvr(const std::string& dbGroup, const std::string& dbName,
                                         const std::string& coreType,
                                         DM2ContentIndexing::CIServer& server) {
  CUrError err = InjectedFailure("GetSolrSrvr", FXCODELOC);
  if (err.IsError()) return err;
  // Asked once per select: only the fields of the answer are read, not a
  // copy of the whole record.
  err = ReadDbConfig(dbGroup, dbName, [&](const DbConfig& config) {
    std::string url;
    auto configured = config.collectionUrls.find(coreType);
    if (configured != config.collectionUrls.end()) {
      url = configured->second;
    } else {
      CUrError failed = CollectionUrl(config, coreType, dbName, url);
      if (failed.IsError()) return failed;
    }
    server.SetString(DM2ContentIndexing::CIServer::kBaseUrl, url);
    server.SetInt64(DM2ContentIndexing::CIServer::kMultiNode, config.multiNode ? 1 : 0);
    server.SetString(DM2ContentIndexing::CIServer::kHost, config.solrHost);
    server.SetUInt32(DM2ContentIndexing::CIServer::kPort, config.solrPort);
    server.SetInt64(DM2ContentIndexing::CIServer::kServerKind, config.serverKind);
    return CUrError::Success();
  });
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError IdxLuceneDbManager::GetCloudInfo(const std::string& dbGroup, const std::string& dbName,
                                          DM2ContentIndexing::CIServer& server) {
  CUrError err = InjectedFailure("GetCloudInfo", FXCODELOC);
  if (err.IsError()) return err;
  const DbConfig config = GetDbConfig(dbGroup, dbName);
  std::string url;
  err = CollectionUrl(config, dbGroup, dbName, url);
  if (err.IsError()) return FXPUSH(err);
  server.SetString(DM2ContentIndexing::CIServer::kHost, config.solrHost);
  server.SetUInt32(DM2ContentIndexing::CIServer::kPort, config.solrPort);
  server.SetInt64(DM2ContentIndexing::CIServer::kServerKind, config.serverKind);
  server.SetInt64(DM2ContentIndexing::CIServer::kMultiNode, config.multiNode ? 1 : 0);
  server.SetString(DM2ContentIndexing::CIServer::kBaseUrl, url);
  std::lock_guard<std::mutex> lock(m_solrMutex);
  m_serverRecords[url] = std::make_pair(dbGroup, dbName);
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::GetCollectionName(const DM2ContentIndexing::CIServer& server,
                                               std::string& name) {
  CUrError err = InjectedFailure("GetCollectionName", FXCODELOC);
  if (err.IsError()) return err;
  const std::string url = server.GetString(DM2ContentIndexing::CIServer::kBaseUrl);
  std::pair<std::string, std::string> db;
  {
    std::lock_guard<std::mutex> lock(m_solrMutex);
    auto found = m_serverRecords.find(url);
    if (found == m_serverRecords.end()) {
      return FXERR(22, "Solr server record [%s] names no known database",
                   Http::LoggedUrl(url).c_str());
    }
    db = found->second;
  }
  name = GetDbConfig(db.first, db.second).collectionName;
  return CUrError::Success();
}

namespace {

constexpr int32_t kExchangeAppType = 137;

// A standalone Exchange server has fixed cores, and the journal commits of
// its databases go by collection name: the name must be that of the core
// their documents go to. Everywhere else a database has a collection of
// its own.
std::string DefaultCollectionName(const CollectionInfo& info, const DbConfig& config) {
  if (info.appType == kExchangeAppType && !config.cloudMode && !config.multiNode) {
    return "journalmbx";
  }
  return info.dbGroup + "_" + info.dbName;
}

}  // namespace

CUrError IdxLuceneDbManager::CreateCollection(CollectionInfo info, std::string& name) {
  CUrError err = InjectedFailure("CreateCollection", FXCODELOC);
  if (err.IsError()) return err;
  if (info.dbGroup.empty() || info.dbName.empty()) {
    return FXERR(22, "Collection description without database group or name");
  }
  std::lock_guard<std::mutex> lock(m_solrMutex);  // one creation at a time
  DbConfig config = GetDbConfig(info.dbGroup, info.dbName);
  if (config.collectionCreationPending) return CUrError::Success();
  if (config.collectionName.empty()) {
    config.collectionName = !info.collectionName.empty() ? info.collectionName
                                                          : DefaultCollectionName(info, config);
    if (info.backupsetId != -1) config.backupsetId = static_cast<uint32_t>(info.backupsetId);
    SetDbConfig(info.dbGroup, info.dbName, config);
  }
  name = config.collectionName;
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::GetCloudCollectionInfo(const std::string& dbGroup,
                                                    const std::string& dbName,
                                                    const std::string& /*collection*/,
                                                    std::shared_ptr<CloudCollectionInfo>& info) {
  CUrError err = InjectedFailure("GetCloudCollectionInfo", FXCODELOC);
  if (err.IsError()) return err;
  ReadDbConfig(dbGroup, dbName, [&](const DbConfig& config) {
    info = std::make_shared<CloudCollectionInfo>(config.backupsetId, config.collectionName);
  });
  return CUrError::Success();
}

CUrError IdxLuceneDbManager::IsCloudModeOrMultiNode(const std::string& dbGroup,
                                                    const std::string& dbName, bool& cloudMode,
                                                    bool& multiNode) {
  CUrError err = InjectedFailure("IsCloudModeOrMultiNode", FXCODELOC);
  if (err.IsError()) return err;
  ReadDbConfig(dbGroup, dbName, [&](const DbConfig& config) {
    cloudMode = config.cloudMode;
    multiNode = config.multiNode;
  });
  return CUrError::Success();
}

// --- Per-job core bitmap -------------------------------------------------------------

CUrError IdxLuceneDbManager::updateCoreIdBitMap(uint64_t jobId, int32_t coreId,
                                                const std::string& dbGroup,
                                                const std::string& dbName) {
  CUrError err = InjectedFailure("updateCoreIdBitMap", FXCODELOC);
  if (err.IsError()) return err;
  if (coreId < 0 || coreId > 31) return FXERR(22, "Core id [%d] out of range", coreId);
  std::lock_guard<std::mutex> lock(m_solrMutex);
  m_coreBitMaps[BitMapKey(jobId, dbGroup, dbName)] |= uint32_t{1} << coreId;
  return CUrError::Success();
}

int32_t IdxLuceneDbManager::getCoreIdBitMap(uint64_t jobId, const std::string& dbGroup,
                                            const std::string& dbName) {
  std::lock_guard<std::mutex> lock(m_solrMutex);
  auto found = m_coreBitMaps.find(BitMapKey(jobId, dbGroup, dbName));
  return found == m_coreBitMaps.end() ? 0 : static_cast<int32_t>(found->second);
}

CUrError IdxLuceneDbManager::resetCoreIdBitMap(uint64_t jobId, const std::string& dbGroup,
                                               const std::string& dbName) {
  CUrError err = InjectedFailure("resetCoreIdBitMap", FXCODELOC);
  if (err.IsError()) return err;
  std::lock_guard<std::mutex> lock(m_solrMutex);
  m_coreBitMaps.erase(BitMapKey(jobId, dbGroup, dbName));
  return CUrError::Success();
}

}  // namespace I2
