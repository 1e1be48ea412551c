// The Solr client of one Exchange application object, and the deployment
// kind of its database.
//
// Settings, shared by every object of the process:
//   INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE    extra attempts of a Solr
//       exchange that got no answer; read again on every set-up while it is
//       negative (it starts at -1)
//   INDEXSERVER_LUCENE_ALTERANTE_INDEX_SERVER host that replaces the Solr
//       server's own; read once per process
//
// The client counts as set up once it is made, before it is initialised:
// a later set-up of the same object reads the database's server record
// again and answers success at once while it names the same server (host,
// port, cloud mode) and collection; after a failed initialisation the
// object's writes then fail at the client. A record that names another
// server or collection, as when the database moved between two logs of a
// job, gets a new client there: what the old one holds is sent to its
// own target first, and the routing starts afresh, so no document goes to
// a server the database no longer names. A record that cannot be read
// then is the set-up's error.

#include <atomic>
#include <mutex>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

// Fixed arguments of SolrEngine::Init.
constexpr int kSolrTimeoutHint = 50;
// Server kinds whose client works in cloud mode.
constexpr uint32_t kCloudServerKindA = 4;
constexpr uint32_t kCloudServerKindB = 5;

int RetriesOnFailure(EvDebug& log) {
  static std::atomic<int> numOfRetriesOnFailure(-1);
  if (numOfRetriesOnFailure.load() < 0) {
    int value = numOfRetriesOnFailure.load();
    // Absent, as it mostly is, it is asked again at every set-up: asked
    // without building the error that no reader here looks at.
    Utils::ConfigLoader().TryGetProperty(CONFIGID_INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE, value);
    numOfRetriesOnFailure.store(value);
    EV_LOG(log, 2, "Number of retries on Solr submit failure:[%d]", value);
  }
  return numOfRetriesOnFailure.load();
}

// The alternate host, empty for none. Read once: two first readers never
// write the one string.
const std::string& AlternateIndexServer(EvDebug& log) {
  static std::string alternateIndexServer;
  static std::atomic<int> dwAlternateIndexServer(-1);
  static std::once_flag read;
  std::call_once(read, [&log] {
    Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_ALTERANTE_INDEX_SERVER, "",
                                      alternateIndexServer);
    EV_LOG(log, 2, "Alternate Index Server:[%s]", alternateIndexServer.c_str());
    dwAlternateIndexServer.store(alternateIndexServer.empty() ? 0 : 1);
  });
  static const std::string none;
  return dwAlternateIndexServer.load() != 0 ? alternateIndexServer : none;
}

// The server a client of the database's record sends to.
SolrEngineInfo::Server ServerOf(const DM2ContentIndexing::CIServer& record,
                                const std::string& alternateHost) {
  SolrEngineInfo::Server server;
  server.host = !alternateHost.empty() ? alternateHost
                                       : record.GetString(DM2ContentIndexing::CIServer::kHost);
  server.port = static_cast<uint32_t>(record.GetInt64(DM2ContentIndexing::CIServer::kPort));
  const auto kind =
      static_cast<uint32_t>(record.GetInt64(DM2ContentIndexing::CIServer::kServerKind));
  server.cloud = kind == kCloudServerKindA || kind == kCloudServerKindB;
  return server;
}

}  // namespace

CUrError IdxExchangeApp::InitializeSolrEngine(const db_params_t& params, bool create) {
  const int retries = RetriesOnFailure(m_logger);
  const std::string& alternateHost = AlternateIndexServer(m_logger);
  const bool again = m_solrEngineInfo.isInitialized();

  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  DM2ContentIndexing::CIServer record;
  const int32_t recoveryPointId =
      again ? 0 : db->getRecoveryPointId(params.dbGroup, params.dbName);
  CUrError err = db->GetCloudInfo(params.dbGroup, params.dbName, record);
  if (err.IsError()) return FXPUSH(err);
  std::string collection;
  err = db->GetCollectionName(record, collection);
  if (err.IsError()) return FXPUSH(err);
  const SolrEngineInfo::Server server = ServerOf(record, alternateHost);
  if (again) {
    if (server == m_solrEngineInfo.getServer() && collection == m_collectionName) {
      KeepServerReadFor(params);
      return CUrError::Success();
    }
    err = leaveSolrServer(server, collection);
    if (err.IsError()) return FXPUSH(err);
  }
  m_collectionName = collection;
  if (m_collectionName.empty()) {
    return createMissingCollection(
        params, create, again ? db->getRecoveryPointId(params.dbGroup, params.dbName)
                              : recoveryPointId);
  }

  SolrEngine* engine = m_solrEngineInfo.newSolrEngine(server);
  if (engine->Init(server.host.c_str(), server.port, kSolrTimeoutHint, false, nullptr, retries,
                   server.cloud) == -1) {
    EV_LOG(m_logger, 1, "failed to initialize SolrEngine client.");
    return FXERR(1001, "failed to initialize SolrEngine client.");
  }
  KeepServerReadFor(params);
  return CUrError::Success();
}

void IdxExchangeApp::KeepServerReadFor(const db_params_t& params) {
  m_serverReadForGroup = params.dbGroup;
  m_serverReadForName = params.dbName;
  m_serverReadForNextLog = true;
}

bool IdxExchangeApp::TakeServerReadFor(const std::string& dbGroup, const std::string& dbName) {
  const bool read = m_serverReadForNextLog && dbGroup == m_serverReadForGroup &&
                    dbName == m_serverReadForName;
  m_serverReadForNextLog = false;
  return read;
}

CUrError IdxExchangeApp::leaveSolrServer(const SolrEngineInfo::Server& next,
                                         const std::string& collection) {
  const SolrEngineInfo::Server& now = m_solrEngineInfo.getServer();
  EV_LOG(m_logger, 0,
         "The Solr server of the database changed from [%s:%u%s, %s] to [%s:%u%s, %s]",
         now.host.c_str(), now.port, now.cloud ? " cloud" : "", m_collectionName.c_str(),
         next.host.c_str(), next.port, next.cloud ? " cloud" : "", collection.c_str());
  // What the client holds was routed for the server it was made for.
  CUrError err = m_solrEngineInfo.flushDocuments("Solr server change.");
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExchangeApp::createMissingCollection(const db_params_t& params, bool create,
                                                 int32_t recoveryPointId) {
  if (!create) {
    EV_LOG(m_logger, 1, "failed to get collection details.");
    return FXERR(1001, "failed to get collection details.");
  }
  EV_LOG(m_logger, 0, "Collection doesn't exist. Submitting collection creation request.");
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  CollectionInfo info;
  info.dbGroup = params.dbGroup;
  info.dbName = params.dbName;
  info.collectionKey = params.dbName;
  info.indexServerClientId = db->getIndexServerClientId(params.dbGroup, params.dbName);
  info.isNewCollection = false;
  info.appType = static_cast<int32_t>(getAppType());
  info.clientId = static_cast<int32_t>(m_appInfo.client.id);
  info.recoveryPointId = recoveryPointId;
  CUrError err = db->CreateCollection(info, m_collectionName);
  if (err.IsError()) return FXPUSH(err);
  return InitializeSolrEngine(params, false);
}

SolrEngine* IdxExchangeApp::GetSolrEngine(bool init) {
  IndexingJobInfo* job = GetJobInfoObject();
  if (init && job != nullptr) {
    InitializeSolrEngine(db_params_t(job->GetDbGroup(), job->GetDbName()), true);
  }
  return m_solrEngineInfo.getSolrEngine(false);
}

SolrType IdxExchangeApp::isSolrCloudOrMultiNode(const db_params_t& params) {
  bool cloudMode = false;
  bool multiNode = false;
  CUrError err = IdxLuceneDbManager::Instance()->IsCloudModeOrMultiNode(
      params.dbGroup, params.dbName, cloudMode, multiNode);
  if (err.IsError()) EV_LOG(m_logger, -1, "Failed to fetch the cloudMode property");
  if (cloudMode) return SOLR_CLOUD;
  return multiNode ? SOLR_MULTI_NODE : SOLR_STANDALONE;
}

SolrType IdxExchangeApp::getSolrType() {
  IndexingJobInfo* job = GetJobInfoObject();
  if (job == nullptr) {
    EV_LOG(m_logger, -1, "No job information: taking a standalone Solr");
    return SOLR_STANDALONE;
  }
  return isSolrCloudOrMultiNode(db_params_t(job->GetDbGroup(), job->GetDbName()));
}

SolrType IdxExchangeApp::getJobSolrType() {
  SolrType type = SOLR_TYPE_UNKNOWN;
  if (m_jobState.KnownSolrType(m_jobInfo, type)) return type;
  type = getSolrType();
  m_jobState.KeepSolrType(m_jobInfo, type);
  return type;
}

bool IdxExchangeApp::isSolrCloud() { return getJobSolrType() == SOLR_CLOUD; }

bool IdxExchangeApp::isMultiNode() { return getJobSolrType() == SOLR_MULTI_NODE; }

bool IdxExchangeApp::isSolrCloudOrMultiNode() {
  const SolrType type = getJobSolrType();
  return type == SOLR_CLOUD || type == SOLR_MULTI_NODE;
}

}  // namespace I2
