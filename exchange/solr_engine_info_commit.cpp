// Hard commits of the routing state and their targets.

#include <atomic>

#include "exchange/solr_engine_info.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

// commitTarget puts one of these texts into its error 1001; its log lines use their own wording.
const char kCoreCommitFailed[] = "Solr hardcommit request failed";
const char kCollectionCommitFailed[] = "Solr hard commit request failed";

}  // namespace

std::string SolrEngineInfo::getJournalCoreUpdateHandler(bool collectionForm) {
  static std::atomic<int> journalUpdateHandler(-1);
  int handler = journalUpdateHandler.load();
  // A negative configured value is stored as it is, so the next call reads the setting again; 0 or
  // above ends the reading for the process.
  if (handler < 0) {
    handler = 0;  // the default: an absent key leaves it
    Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_JOURNAL_CORE_UPDATE_HANDLER, "",
                                      handler);
    Utils::DbgLogger log;
    EV_LOG(log, 0, "journalUpdateHandler:[%s]", handler == 0 ? "FALSE" : "TRUE");
    journalUpdateHandler.store(handler);
  }
  // The numbering differs from UpdateHandlerType: here 0 selects "atomic" and any other value, 1
  // included, selects "update".
  const char* word = handler == 0 ? "atomic" : "update";
  return collectionForm ? collectionTarget(word) : std::string("solr/journalmbx/") + word;
}

std::string SolrEngineInfo::getUsermbxCoreUpdateHandler() {
  const int handler = getUserMbxAtomicUpdateType();
  if (m_solrType == SOLR_MULTI_NODE) return collectionTarget("update");
  const char* word = handler == HANDLER_ATOMIC ? "atomic" : "update";
  if (m_solrType == SOLR_CLOUD) return collectionTarget(word);
  // The core comes from m_coreId, so commitStandaloneCores sets that field before each call.
  return "solr/usermbx" + std::to_string(m_coreId) + "/" + word;
}

CUrError SolrEngineInfo::submitCommitRequest() {
  if (m_engine == nullptr) return FXERR(1001, "No Solr client to commit with");
  Utils::DbgLogger log;
  const CUrError result = commitJobTargets(log);
  // Done on failure as well, since commitTarget may already have moved the client's URL away from
  // the document target.
  forgetDocumentTarget();
  return result;
}

void SolrEngineInfo::forgetDocumentTarget() {
  m_coreId = -1;
  m_updateHandlerType = HANDLER_NONE;
  m_targetSet = false;
}

CUrError SolrEngineInfo::commitJobTargets(EvDebug& log) {
  if (isUserMailbox()) {
    if (m_solrType == SOLR_STANDALONE) return commitStandaloneCores(log);
    const bool byCollection = m_solrType == SOLR_CLOUD || m_solrType == SOLR_MULTI_NODE;
    // With the kind unknown the commit URL is built from the core, so the collection name is not
    // checked.
    CUrError err = byCollection ? checkCollectionName() : CUrError::Success();
    if (err.IsError()) return FXPUSH(err);
    return commitTarget(log, getUsermbxCoreUpdateHandler(), kCollectionCommitFailed);
  }
  // Journal and Troveway databases are committed by collection name once
  // the kind is known, standalone included: there the database's
  // collection is named after the journal core.
  const bool byCollection = m_solrType != SOLR_TYPE_UNKNOWN;
  CUrError err = byCollection ? checkCollectionName() : CUrError::Success();
  if (err.IsError()) return FXPUSH(err);
  return commitTarget(log, getJournalCoreUpdateHandler(byCollection), kCoreCommitFailed);
}

CUrError SolrEngineInfo::commitStandaloneCores(EvDebug& log) {
  EV_LOG(log, 5, "CoreId bit map[%d]", m_coreIdBitMap);
  // The mask keeps bits 0 to 7: a bitmap of 5 selects cores 0 and 2, and -1 becomes 255, all eight
  // cores. An empty bitmap commits nothing and returns success.
  const unsigned bits = static_cast<unsigned>(m_coreIdBitMap) & ((1u << kCoreCount) - 1);
  CUrError result = CUrError::Success();
  // The member itself is the loop counter because the URL is built from it. The loop ends once no
  // higher bit is left: with 5 it stops at core 3, as 5 >> 3 is 0. submitCommitRequest resets the
  // field afterwards.
  for (m_coreId = 0; m_coreId < kCoreCount && (bits >> m_coreId) != 0; ++m_coreId) {
    if (((bits >> m_coreId) & 1u) == 0) continue;
    CUrError err = commitTarget(log, getUsermbxCoreUpdateHandler(), kCoreCommitFailed);
    if (err.IsError()) result = err;  // the other cores are still committed
  }
  // A further commit without a new setCoreIdBitMap therefore covers every core.
  m_coreIdBitMap = -1;
  return result;
}

// Relies on submitCommitRequest having checked that a client exists. The URL has to be set before
// CommitChunk, and it stays in place whether the commit succeeds or fails.
CUrError SolrEngineInfo::commitTarget(EvDebug& log, const std::string& url, const char* failure) {
  m_engine->SetUrlExtension(url.c_str());
  if (m_engine->CommitChunk(false)) {
    EV_LOG(log, 0, "Solr hardcommit request is successful[url=%s]", m_engine->GetUrlExt());
    return CUrError::Success();
  }
  EV_LOG(log, -1, "Solr hardcommit request failed[url=%s]", m_engine->GetUrlExt());
  return FXERR(1001, "%s", failure);
}

}  // namespace I2
