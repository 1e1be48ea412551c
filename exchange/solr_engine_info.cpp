/*
 * Routes documents through one Solr client by comparing what the next document needs (core,
 * handler type, deployment) with what the client's current URL was built from. setUpdateHandler
 * drives this: it works out the new target, lets flushDocuments send held documents through the
 * old URL, and then repoints the client. Documents refused in a flush gather with those from
 * keepRefused until takeRefused empties the list. The remembered core, handler and target flag
 * describe the client's URL, so replacing the client clears them. A client has to exist before the
 * first document is routed.
 */
#include "exchange/solr_engine_info.h"

#include <atomic>
#include <utility>

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/log_writer.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_engine.h"

namespace I2 {

SolrEngineInfo::SolrEngineInfo() = default;

SolrEngineInfo::~SolrEngineInfo() = default;

SolrEngine* SolrEngineInfo::getSolrEngine(bool create) {
  return create ? newSolrEngine(Server()) : m_engine.get();
}

// The server is stored with the client so that a later set-up can compare it with the database's
// record. Refused documents, the core bitmap, the Solr kind and the collection name carry over to
// the new client.
SolrEngine* SolrEngineInfo::newSolrEngine(const Server& server) {
  m_engine = std::make_unique<SolrEngine>(1);
  m_server = server;
  m_initialized = true;
  // A target of the old client names its server only through that client.
  forgetDocumentTarget();
  return m_engine.get();
}

CUrError SolrEngineInfo::getCoreId(const std::string& mailboxGUID, int& coreId) {
  unsigned sum = 0;
  // Bytes are taken as unsigned so that values above 127 add up the same on every platform. For
  // example, "AB" gives 65 + 66 = 131, and 131 % 8 is core 3.
  for (unsigned char c : mailboxGUID) sum += c;
  coreId = static_cast<int>(sum % kCoreCount);
  return CUrError::Success();
}

int SolrEngineInfo::getUserMbxAtomicUpdateType() {
  // Read once per process, whether the keys are set or not: an absent key
  // leaves its handler at -1, and asking (and logging) again would cost
  // every document a settings read and a log line.
  static std::atomic<bool> settingsRead(false);
  static std::atomic<int> userMbxUpdateHandler(-1);
  static std::atomic<int> solrCloudUserMbxUpdateHandler(-1);
  static std::atomic<int> kwCloudUserMbxUpdateHandler(-1);
  // The acquire load pairs with the release store below, so a thread that skips this block sees
  // the stored handlers. Threads that arrive together before the flag is set may each read and log
  // the settings.
  if (!settingsRead.load(std::memory_order_acquire)) {
    kwCloudUserMbxUpdateHandler.store(HANDLER_UPDATE_ATOMIC_DOCS);
    // The current values are the defaults; an absent key leaves them.
    int userMbx = userMbxUpdateHandler.load();
    int solrCloud = solrCloudUserMbxUpdateHandler.load();
    Utils::ConfigLoader config;
    config.TryGetProperty(CONFIGID_INDEXSERVER_LUCENE_USERMBX_CORE_UPDATE_HANDLER, userMbx);
    config.TryGetProperty(CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER,
                          solrCloud);
    // Both values before the flag: whoever sees the flag sees both.
    solrCloudUserMbxUpdateHandler.store(solrCloud);
    userMbxUpdateHandler.store(userMbx);
    settingsRead.store(true, std::memory_order_release);
    Utils::DbgLogger log;
    EV_LOG(log, 0,
           "userMbxUpdateHandler:[%d], solrCloudUserMbxUpdateHandler[%d], "
           "kwCloudUserMbxUpdateHandler[%d]",
           userMbx, solrCloud, kwCloudUserMbxUpdateHandler.load());
  }
  switch (m_solrType) {
    case SOLR_CLOUD:
      return solrCloudUserMbxUpdateHandler.load();
    case SOLR_MULTI_NODE:
      return kwCloudUserMbxUpdateHandler.load();
    // Standalone and a kind not known yet share the standalone setting.
    default:
      return userMbxUpdateHandler.load();
  }
}

CUrError SolrEngineInfo::setUpdateHandler(const std::string& mailboxGUID, bool forceAtomic) {
  const bool userMailbox = isUserMailbox();
  int handler = userMailbox ? getUserMbxAtomicUpdateType() : HANDLER_UPDATE;
  // Only 2 is raised to 3; a setting of 1 already routes to the atomic handler and stays.
  if (forceAtomic && handler == HANDLER_UPDATE) handler = HANDLER_UPDATE_ATOMIC_DOCS;
  // Starting from the current core means that coreChange can become true only for a standalone
  // user mailbox, the one case where the GUID picks a core.
  int coreId = m_coreId;
  if (userMailbox && m_solrType == SOLR_STANDALONE) getCoreId(mailboxGUID, coreId);
  const bool handlerChange = handler != m_updateHandlerType;
  const bool coreChange = coreId != m_coreId;
  const Deployment now = deployment();
  const bool deploymentChange = m_targetSet && !(now == m_targetDeployment);
  if (m_targetSet && !coreChange && !handlerChange && !deploymentChange) {
    EV_LOG(*g_ptrLogWriter, 7, "%s",
           userMailbox ? "No change in the handler type or coreId." : "No change in the handler type.");
    return CUrError::Success();
  }
  if (m_engine == nullptr) return FXERR(1001, "No Solr client to route documents with");
  // The new target is made before anything is sent, so a target that
  // cannot be made stops the document with the client untouched.
  std::string url;
  CUrError err = documentTarget(handler, coreId, url);
  if (err.IsError()) return FXPUSH(err);

  // These fields can change before the flush because flushDocuments sends through the URL still
  // set in the client, not through them.
  m_coreId = coreId;
  m_updateHandlerType = handler;
  CUrError flushed = CUrError::Success();
  if (deploymentChange) {
    // What the client holds belongs to the old target, still in force.
    flushed = flushDocuments("Deployment change.");
  } else if (userMailbox && (coreChange || handlerChange)) {
    flushed = flushDocuments(handlerChange ? "Handler type change." : "CoreId change");
  }
  EV_LOG(*g_ptrLogWriter, 5, "URL[%s], MbxGUID[%s], forceAtomic[%s]", url.c_str(),
         mailboxGUID.c_str(), forceAtomic ? "true" : "false");
  // Repointing comes after the flush, otherwise held documents would go to the new target. A flush
  // error is kept in flushed and returned only once URL, flag and deployment agree again.
  m_engine->SetUrlExtension(url.c_str());
  m_targetSet = true;
  m_targetDeployment = now;
  if (flushed.IsError()) return FXPUSH(flushed);
  return CUrError::Success();
}

CUrError SolrEngineInfo::flushDocuments(const std::string& reason) {
  if (m_engine == nullptr) return CUrError::Success();
  EV_LOG(*g_ptrLogWriter, 5, "FlushDocuments() called for [%s].", reason.c_str());
  SolrEngine::FlushAnswer answer = m_engine->Flush();
  // Refusals are merged before the result is checked, so those reported by a failed flush are kept
  // too.
  m_refused.Merge(std::move(answer.refused));
  if (answer.sent) return CUrError::Success();
  EV_LOG(*g_ptrLogWriter, -1, "failed to flushdocuments. url[%s]", m_engine->GetUrlExt());
  return FXERR(1001, "failed to flushdocuments. url[%s]", m_engine->GetUrlExt());
}

void SolrEngineInfo::keepRefused(Solr::RefusedDocument document) {
  m_refused.Add(std::move(document));
}

SolrEngine::Refusals SolrEngineInfo::takeRefused() {
  // The exchange leaves an empty list behind, so each refusal is handed out once.
  return std::exchange(m_refused, SolrEngine::Refusals());
}

CUrError SolrEngineInfo::documentTarget(int handlerType, int coreId, std::string& url) const {
  // Every value but 1 gives "update", including the -1 of an absent setting.
  const char* handler = handlerType == HANDLER_ATOMIC ? "atomic" : "update";
  // A kind not known yet also takes this branch, so it needs a plain collection name as the cloud
  // kinds do.
  if (m_solrType != SOLR_STANDALONE) {
    CUrError err = checkCollectionName();
    if (err.IsError()) return FXPUSH(err);
    url = collectionTarget(handler);
  } else if (isUserMailbox()) {
    url = "solr/usermbx" + std::to_string(coreId) + "/" + handler;
  } else {
    url = std::string("solr/journalmbx/") + handler;
  }
  return CUrError::Success();
}

CUrError SolrEngineInfo::checkCollectionName() const {
  if (Utils::IsUrlNameComponent(m_collectionName)) return CUrError::Success();
  return FXERR(22, "Collection name [%s] is no plain name and cannot be sent to",
               m_collectionName.c_str());
}

std::string SolrEngineInfo::collectionTarget(const char* handler) const {
  return "solr/" + m_collectionName + "/" + handler;
}

}  // namespace I2
