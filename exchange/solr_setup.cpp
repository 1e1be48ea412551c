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
// after a failed initialisation a later set-up of the same object answers
// success at once, and the object's writes then fail at the client.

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
    Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE, "", value);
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

}  // namespace

CUrError IdxExchangeApp::InitializeSolrEngine(const db_params_t& params, bool create) {
  const int retries = RetriesOnFailure(m_logger);
  const std::string& alternateHost = AlternateIndexServer(m_logger);
  if (m_solrEngineInfo.isInitialized()) return CUrError::Success();

  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  DM2ContentIndexing::CIServer server;
  const int32_t recoveryPointId = db->getRecoveryPointId(params.dbGroup, params.dbName);
  CUrError err = db->GetCloudInfo(params.dbGroup, params.dbName, server);
  if (err.IsError()) return FXPUSH(err);
  err = db->GetCollectionName(server, m_collectionName);
  if (err.IsError()) return FXPUSH(err);
  const uint32_t serverKind =
      static_cast<uint32_t>(server.GetInt64(DM2ContentIndexing::CIServer::kServerKind));
  const bool cloud = serverKind == kCloudServerKindA || serverKind == kCloudServerKindB;
  if (m_collectionName.empty()) return createMissingCollection(params, create, recoveryPointId);

  SolrEngine* engine = m_solrEngineInfo.getSolrEngine(true);
  const std::string host = !alternateHost.empty()
                               ? alternateHost
                               : server.GetString(DM2ContentIndexing::CIServer::kHost);
  const auto port = static_cast<uint32_t>(server.GetInt64(DM2ContentIndexing::CIServer::kPort));
  if (engine->Init(host.c_str(), port, kSolrTimeoutHint, false, nullptr, retries, cloud) == -1) {
    EV_LOG(m_logger, 1, "failed to initialize SolrEngine client.");
    return FXERR(1001, "failed to initialize SolrEngine client.");
  }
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
