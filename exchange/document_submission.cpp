// One valid Exchange item becomes one Solr document: its mailbox and id,
// its route (core or collection and handler), the standalone core reported
// to the job's core bitmap, the atomic settings the handler asks for, the
// population steps in their fixed order, and the submit.
//
// An item whose own content makes no document (no mailbox GUID in its
// path, no object GUID, an id longer than the index takes) is refused: it
// is kept with the documents Solr refused, and the log goes on.
//
// A document that is not submitted (a step failed, the client refused it)
// is released at once: the client never sends it, and a half-built
// document cannot stay behind in the client.

#include <boost/algorithm/string/case_conv.hpp>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "platform/base/logged_text.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

// The longest document id the index takes.
constexpr size_t kMaxDocumentIdChars = 2047;
// How much of a refused item's id names it in the logs and the job end.
constexpr size_t kNamedIdChars = 100;
const char kAtomicQueryPrefix[] = "contentid:";

// A document of the client until it is submitted; released otherwise.
class PendingDocument {
 public:
  PendingDocument(SolrEngine* engine, SolrXmlDocument* doc) : m_engine(engine), m_doc(doc) {}
  ~PendingDocument() {
    if (m_doc != nullptr) m_engine->ReleaseDocument(m_doc);
  }
  PendingDocument(const PendingDocument&) = delete;
  PendingDocument& operator=(const PendingDocument&) = delete;

  SolrXmlDocument* get() const { return m_doc; }
  // Hands the document to the client. A document the client did not take
  // is released; one it took (its batch may have failed) is the client's.
  bool Submit() {
    const size_t unsubmitted = m_engine->UnsubmittedCount();
    const bool taken = m_engine->SubmitDocument(m_doc, false, true);
    if (taken || m_engine->UnsubmittedCount() < unsubmitted) m_doc = nullptr;
    return taken;
  }

 private:
  SolrEngine* m_engine;
  SolrXmlDocument* m_doc;
};

}  // namespace

CUrError IdxExchangeApp::pushToSolr(Indexing::IdxItem* item) {
  m_mailboxGUID.clear();
  std::string folder;
  CUrError err = getMailboxGUID(item, m_mailboxGUID, folder);
  if (err.IsError()) return refuseItem(ExchangeItem::Name(item), err);

  const std::string docId = getObjectGUID(item);
  if (!ExchangeItem::NamesSomething(itemPartOfId(docId))) {
    return refuseItem(ExchangeItem::Path(item),
                      FXERR(22, "Document id [%s] carries nothing of the item's own",
                            docId.c_str()));
  }
  if (docId.size() > kMaxDocumentIdChars) {
    // Cutting it short would make the id of another document.
    return refuseItem(docId, FXERR(22, "Document id of [%zu] characters is longer than [%zu]",
                                   docId.size(), kMaxDocumentIdChars));
  }
  SolrEngine* engine = GetSolrEngine(false);
  SolrXmlDocument* created =
      engine != nullptr ? engine->CreateDocument(docId.c_str(), SolrEngine::DOC_BY_ID, false)
                        : nullptr;
  if (created == nullptr) {
    EV_LOG(m_logger, -1, "Failed to to create the document object with id:[%s]", docId.c_str());
    return FXERR(1001, "Failed to to create the document object with id:[%s]", docId.c_str());
  }
  PendingDocument doc(engine, created);

  const bool forceAtomic = isStub(item) || isDataCopyJob();
  err = routeDocument(forceAtomic);
  if (err.IsError()) return err;
  prepareAtomicUpdate(doc.get(), docId);
  err = populateDocument(doc.get(), item);
  if (err.IsError()) return err;

  void* const address = doc.get();
  if (!doc.Submit()) {
    EV_LOG(m_logger, -1, "failed to submit the document : [%p]", address);
    return FXERR(1001, "failed to submit the document : [%p]", address);
  }
  return CUrError::Success();
}

CUrError IdxExchangeApp::refuseItem(const std::string& id, const CUrError& why) {
  std::string named = id.size() > kNamedIdChars
                          ? id.substr(0, kNamedIdChars) + "... (" + std::to_string(id.size()) +
                                " characters)"
                          : id;
  EV_LOG(m_logger, -1, "Refused the item [%s]: %s", named.c_str(), why.AsString().c_str());
  m_solrEngineInfo.keepRefused({std::move(named), FXErrorUtil::GetMessage(why)});
  return CUrError::Success();
}

size_t IdxExchangeApp::recordRefusedDocuments(BackupJobInfo* job, const std::string& log) {
  const SolrEngine::Refusals refused = m_solrEngineInfo.takeRefused();
  if (refused.count == 0) return 0;
  const std::vector<std::string> ids = refused.Ids(BackupJobInfo::kNamedRefusals);
  EV_LOG(m_logger, -1, "Refused [%zu] documents of log [%s]: %s", refused.count, log.c_str(),
         Utils::NamedItems(ids, refused.count, BackupJobInfo::kNamedRefusals).c_str());
  if (job != nullptr) job->AddRefusedItems(refused.count, ids);
  return refused.count;
}

CUrError IdxExchangeApp::routeDocument(bool forceAtomic) {
  const int coreIdBefore = m_solrEngineInfo.getCoreId();
  CUrError err = m_solrEngineInfo.setUpdateHandler(m_mailboxGUID, forceAtomic);
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "Failed to set URL and update handler with error:[%s]",
           err.AsString().c_str());
    return err;
  }
  // The job commit hard-commits the standalone cores the job wrote to.
  const int coreId = m_solrEngineInfo.getCoreId();
  IndexingJobInfo* job = GetJobInfoObject();
  if (!isUserMbx() || m_solrEngineInfo.getSolrType() != SOLR_STANDALONE ||
      coreId == coreIdBefore || job == nullptr) {
    return CUrError::Success();
  }
  err = IdxLuceneDbManager::Instance()->updateCoreIdBitMap(job->GetJobId(), coreId,
                                                          job->GetDbGroup(), job->GetDbName());
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "Failed to update coreId bit map with error:[%s]", err.AsString().c_str());
    return err;
  }
  return CUrError::Success();
}

void IdxExchangeApp::prepareAtomicUpdate(SolrXmlDocument* doc, const std::string& docId) {
  const int handler = m_solrEngineInfo.getUpdateHandlerType();
  if (handler != SolrEngineInfo::HANDLER_ATOMIC &&
      handler != SolrEngineInfo::HANDLER_UPDATE_ATOMIC_DOCS) {
    return;
  }
  doc->SetAtomicUpdate(true);
  if (handler != SolrEngineInfo::HANDLER_ATOMIC) return;
  const std::string route = m_solrEngineInfo.getSolrType() == SOLR_STANDALONE
                                ? std::string()
                                : boost::algorithm::to_lower_copy(m_mailboxGUID);
  doc->AddAtomicQuery((kAtomicQueryPrefix + docId).c_str(), route, false);
}

CUrError IdxExchangeApp::populateDocument(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  typedef CUrError (IdxExchangeApp::*Step)(KwDocumentInterface*, Indexing::IdxItem*);
  const bool stub = isStub(item);
  const struct {
    const char* name;
    Step step;
    bool runs;
  } steps[] = {
      {"PopulateBasicInfo()", &IdxExchangeApp::populateBasicInfo, true},
      {"populateArchiveInfo()", &IdxExchangeApp::populateArchiveInfo, !stub},
      {"populateMessageProps()", &IdxExchangeApp::populateMessageProps, true},
      {"populateRecipients()", &IdxExchangeApp::populateRecipients, true},
      {"populateStubInfo()", &IdxExchangeApp::populateStubInfo, stub},
      {"populateCIProps()", &IdxExchangeApp::populateCIProps, true},
  };
  for (const auto& s : steps) {
    if (!s.runs) continue;
    CUrError err = (this->*s.step)(doc, item);
    if (err.IsError()) {
      EV_LOG(m_logger, -1, "%s failed for DocId[%p] ErrorStr[%s]", s.name, static_cast<void*>(doc),
             err.AsString().c_str());
      return err;
    }
  }
  return CUrError::Success();
}

}  // namespace I2
