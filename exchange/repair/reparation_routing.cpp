// Where the repair's documents go: the handler of the core or collection,
// and the flush and commit that end each core.

#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_text.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

// Refused corrections named in the repair's error; the rest are counted.
constexpr size_t kNamedRefusals = 10;

CUrError NoClient(const FXCodeLocation& where) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "No Solr client to send the repair to");
}

}  // namespace

CUrError IdxGUIDReparation::setUpdateHandler(SolrInfo& solr, const ATOMIC_UPDATE_TYPE& type) {
  SolrEngine* engine = solr.getSolrEngine();
  if (engine == nullptr) return NoClient(FXCODELOC);
  if (solr.getSolrType() == SOLR_STANDALONE) {
    engine->SetUrlExtension(("solr/" + getCoreName(solr.coreId) + "/atomic").c_str());
    return CUrError::Success();
  }
  if (solr.updateHandlerType == type) return CUrError::Success();
  const std::string collection = solr.getCollectionName();
  if (!Utils::IsUrlNameComponent(collection)) {
    return FXERR(22, "Collection name [%s] is no plain name and cannot be sent to",
                 collection.c_str());
  }
  // What the client holds belongs to the handler still in force. A failed
  // flush is the run's result (flushDocuments keeps it); the run goes on.
  flushDocuments(solr);
  const bool atomic = type == ATOMIC_UPDATE_HANDLER;
  const std::string extension = "solr/" + collection + (atomic ? "/atomic" : "/update");
  EV_LOG(m_log, 1, atomic ? "Using atomic update handler[%s]" : "Using update handler[%s]",
         extension.c_str());
  solr.updateHandlerType = type;
  engine->SetUrlExtension(extension.c_str());
  return CUrError::Success();
}

bool IdxGUIDReparation::submitDocument(SolrInfo& solr, KwDocumentInterface* document, bool flush) {
  SolrEngine* engine = solr.getSolrEngine();
  return engine != nullptr && engine->SubmitDocument(document, flush, true);
}

CUrError IdxGUIDReparation::flushDocuments(SolrInfo& solr) {
  CUrError err = sendAndCommit(solr);
  if (err.IsError() && !solr.failedFlush.IsError()) solr.failedFlush = err;
  return err;
}

CUrError IdxGUIDReparation::sendAndCommit(SolrInfo& solr) {
  if (!solr.pendingDocuments) return CUrError::Success();
  SolrEngine* engine = solr.getSolrEngine();
  if (engine == nullptr) return NoClient(FXCODELOC);
  EV_LOG(m_log, 1, "Calling flush documents and soft commit");
  const SolrEngine::FlushAnswer answer = engine->Flush();
  if (!answer.sent) {
    EV_LOG(m_log, -1, "failed to flushdocuments. url[%s]", engine->GetUrlExt());
    return FXERR(1001, "failed to flushdocuments. url[%s]", engine->GetUrlExt());
  }
  solr.pendingDocuments = false;
  // The corrections Solr took are made visible even when it refused some.
  if (!engine->CommitChunk(false)) {
    EV_LOG(m_log, -1, "failed to CommitChunk request. url[%s]", engine->GetUrlExt());
    return FXERR(1001, "failed to CommitChunk request. url[%s]", engine->GetUrlExt());
  }
  if (answer.refused.count != 0) {
    const std::string named = Utils::NamedItems(answer.refused.Ids(kNamedRefusals),
                                                answer.refused.count, kNamedRefusals);
    EV_LOG(m_log, -1, "failed to flushdocuments: Solr refused [%zu] corrections: %s. url[%s]",
           answer.refused.count, named.c_str(), engine->GetUrlExt());
    return FXERR(1001, "failed to flushdocuments: Solr refused [%zu] corrections: %s. url[%s]",
                 answer.refused.count, named.c_str(), engine->GetUrlExt());
  }
  return CUrError::Success();
}

std::string IdxGUIDReparation::getDecoratedGUID(SolrInfo& solr, std::string& guid,
                                                const std::string& mailboxGUID) {
  if (solr.getSolrType() != SOLR_CLOUD || guid.find('!') != std::string::npos) return guid;
  guid = getMbxGUIDLowerCase(mailboxGUID + "!" + guid);
  return guid;
}

}  // namespace I2
