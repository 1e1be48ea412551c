// The documents of the repair: atomic updates of documents already in the
// index, and the fake folder of a PST mailbox.
//
// Every text a query matches (mailbox GUID, folder name, object GUID) is
// quoted and escaped, so no value can widen the set of documents an update
// changes; the id query of a by-id document is never run.

#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_text.h"
#include "platform/base/ur_clock.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

// Each update made here writes this value to the import status field, whatever else it changes.
constexpr int kImportStatusCorrected = 1;
// Kept as text because ChildQuery appends it straight to the query. As a fixed value it needs
// neither quoting nor escaping.
constexpr char kMessageDataType[] = "2";

// For the object GUID A1 the CDATA section holds contentid:A1. The GUID goes in as it is, without
// the quoting AppendPhrase does for values that are matched.
std::string IdQuery(const std::string& objectGUID) {
  return "<![CDATA[contentid:" + objectGUID + "]]>";
}

// On SolrCloud this equals the prefix getDecoratedGUID puts before the exclamation mark of an id,
// and Solr picks the shard from that prefix, so both must lower-case the mailbox GUID alike. Other
// index types get an empty key.
std::string RoutingKey(SolrInfo& solr, const std::string& mailboxGUID) {
  return solr.getSolrType() == SOLR_CLOUD ? getMbxGUIDLowerCase(mailboxGUID) : std::string();
}

// Appends the value to the query as one quoted phrase.
CUrError AppendPhrase(SolrInfo& solr, std::string value, std::string& query) {
  // Works on the parameter's own copy, since the call overwrites its argument. The false asks for
  // the XML form, as these queries travel inside an update. A value holding a NUL comes back as an
  // error with nothing appended.
  CUrError err = decorateForStringMatch(solr, value, false);
  if (err.IsError()) return FXPUSH(err);
  query += value;
  return CUrError::Success();
}

std::string Name(SolrInfo& solr, IDX_EXCHANGE_FIELD field) {
  return solr.getSolrSchema()->getFieldName(field);
}

// The mailbox's documents: their owner as playback wrote it.
CUrError AppendOwnerClause(SolrInfo& solr, const std::string& mailboxGUID, std::string& query) {
  // If the phrase fails, the query is left ending in the bare field name, so callers must drop it
  // on an error, as both do.
  query += Name(solr, IDX_EX_OWNER) + ":";
  return AppendPhrase(solr, ownerAsStored(solr, mailboxGUID), query);
}

// Picks the messages of one folder by joining four clauses with AND: owner, folder name, data
// type, and either the job or the present parent. Mailbox M1, folder Inbox and job 42 match
// documents owned by M1, in Inbox, of the message type and from job 42. The query is usable only
// on success, because a failure returns before the CDATA section is closed.
CUrError ChildQuery(SolrInfo& solr, const std::string& mailboxGUID,
                    const ObjectParentReparationGUID& entry, ChildDocCorrection correction,
                    std::string& query) {
  std::string folder;
  entry.getFolderName(folder);
  query = "<![CDATA[";
  CUrError err = AppendOwnerClause(solr, mailboxGUID, query);
  if (err.IsError()) return FXPUSH(err);
  query += " AND " + Name(solr, IDX_EX_FOLDER_STRING) + ":";
  err = AppendPhrase(solr, folder, query);
  if (err.IsError()) return FXPUSH(err);
  query += " AND " + Name(solr, IDX_EX_DATATYPE) + ":" + kMessageDataType + " AND ";
  // By job, the children are found whatever parent GUID they carry now. Otherwise they are the
  // ones still pointing at the job's own GUID for the folder, which is about to be replaced by the
  // index's.
  if (correction == ChildDocsByJobId) {
    // A number holds no Solr operators apart from a possible sign, so it goes in without
    // AppendPhrase.
    query += Name(solr, IDX_EX_JOBID) + ":" + std::to_string(entry.mbxObject.jobId);
  } else {
    query += Name(solr, IDX_EX_PARENTGUID) + ":";
    err = AppendPhrase(solr, entry.objectGUID, query);
    if (err.IsError()) return FXPUSH(err);
  }
  query += "]]>";
  return CUrError::Success();
}

// Kept apart from TextThenImportStatus because submitAtomicUpdatesToResetImportStatus writes this
// field and no other.
CUrError ResetImportStatus(SolrInfo& solr, KwDocumentInterface* doc) {
  return solr.getSolrSchema()->AddIntegerElement(doc, IDX_EX_IMPORTSTATUS, kImportStatusCorrected);
}

// Writes one text field and then the import status.
CUrError TextThenImportStatus(SolrInfo& solr, KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                              const std::string& value) {
  CUrError err = solr.getSolrSchema()->AddStringElement(doc, field, value, false);
  if (err.IsError()) return FXPUSH(err);
  return ResetImportStatus(solr, doc);
}

}  // namespace

// A null id goes with a document addressed by query, which is why the messages name the entry's
// object GUID instead. A missing engine and an engine that gives no document end in the same error
// 150, with document set to null. On success the caller must either submit the document or release
// it.
CUrError IdxGUIDReparation::createDocument(SolrInfo& solr, const char* id, int type,
                                           const std::string& entryObjectGUID,
                                           SolrXmlDocument*& document) {
  SolrEngine* engine = solr.getSolrEngine();
  document = engine != nullptr
                 ? engine->CreateDocument(id, static_cast<SolrEngine::DocumentOpType>(type), false)
                 : nullptr;
  if (document != nullptr) return CUrError::Success();
  EV_LOG(m_log, -1, "Failed to to create the document object with id:[%s]",
         entryObjectGUID.c_str());
  return FXERR(150, "Failed to to create the document object with id:[%s]",
               entryObjectGUID.c_str());
}

// Settles the document in both cases, so the caller must not touch it afterwards: an accepted one
// stays with the client until flushDocuments, a refused one is released here. The false passed on
// means that submitting does not itself ask for a flush.
CUrError IdxGUIDReparation::submitFilled(SolrInfo& solr, SolrXmlDocument* document) {
  if (submitDocument(solr, document, false)) return CUrError::Success();
  solr.getSolrEngine()->ReleaseDocument(document);  // refused: never sent
  // Only the pointer's value is printed; the document is not read after its release.
  EV_LOG(m_log, -1, "failed to submit the document : [%p]", static_cast<void*>(document));
  return FXERR(1001, "failed to submit the document : [%p]", static_cast<void*>(document));
}

// The common path of the atomic updates below: create, address, fill, submit. A non-null id
// addresses one document, a null id those the query matches. writeFields runs before this returns
// and is not kept, so the callers' lambdas can capture their locals by reference.
template <typename WriteFields>
CUrError IdxGUIDReparation::submitAtomicUpdate(SolrInfo& solr, const std::string& mailboxGUID,
                                               const char* id, const std::string& entryObjectGUID,
                                               const std::string& query, WriteFields writeFields) {
  SolrXmlDocument* doc = nullptr;
  const int type = id != nullptr ? SolrEngine::DOC_BY_ID : SolrEngine::DOC_BY_QUERY;
  CUrError err = createDocument(solr, id, type, entryObjectGUID, doc);
  if (err.IsError()) return FXPUSH(err);
  doc->AddAtomicQuery(query.c_str(), RoutingKey(solr, mailboxGUID), false);
  doc->SetAtomicUpdate(true);
  err = writeFields(static_cast<KwDocumentInterface*>(doc));
  if (err.IsError()) {
    // Until submitFilled takes the document over, this method has to give it back itself.
    solr.getSolrEngine()->ReleaseDocument(doc);  // never sent half written
    return FXPUSH(err);
  }
  return submitFilled(solr, doc);
}

// Hides the job's duplicate of a folder the index already holds. The document stays in the index
// with its visible field set to false, and sendEntry calls this after the children have been moved
// away from it.
CUrError IdxGUIDReparation::submitAtomicUpdatesToMaskDoc(SolrInfo& solr,
                                                         const std::string& mailboxGUID,
                                                         const ObjectParentReparationGUID& entry) {
  return submitAtomicUpdate(solr, mailboxGUID, entry.objectGUID.c_str(), entry.objectGUID,
                            IdQuery(entry.objectGUID), [&](KwDocumentInterface* doc) {
                              return TextThenImportStatus(solr, doc, IDX_EX_VISIBLE, "false");
                            });
}

// Writes newParentGUID to the folder's own document, so decideParent must have replaced that GUID
// with the cached one first.
CUrError IdxGUIDReparation::submitAtomicUpdatesForDocs(SolrInfo& solr,
                                                       const std::string& mailboxGUID,
                                                       const ObjectParentReparationGUID& entry) {
  return submitAtomicUpdate(solr, mailboxGUID, entry.objectGUID.c_str(), entry.objectGUID,
                            IdQuery(entry.objectGUID), [&](KwDocumentInterface* doc) {
                              return TextThenImportStatus(solr, doc, IDX_EX_PARENTGUID,
                                                          entry.newParentGUID);
                            });
}

// Used for a pure ObjectGUIDCorrection, where no other update touches the folder's own document
// and its import status would otherwise stay as it was.
CUrError IdxGUIDReparation::submitAtomicUpdatesToResetImportStatus(
    SolrInfo& solr, const std::string& mailboxGUID, const ObjectParentReparationGUID& entry) {
  return submitAtomicUpdate(solr, mailboxGUID, entry.objectGUID.c_str(), entry.objectGUID,
                            IdQuery(entry.objectGUID), [&](KwDocumentInterface* doc) {
                              return ResetImportStatus(solr, doc);
                            });
}

// Gives the children of one folder their right parent through a single update by query. With
// objectGUID A and indexObjectGUID B, ChildDocsByParentGUID finds the children under A and writes
// B, while ChildDocsByJobId finds the job's messages in the folder and writes A.
CUrError IdxGUIDReparation::submitAtomicUpdatesForChildDocs(SolrInfo& solr,
                                                            const std::string& mailboxGUID,
                                                            const ObjectParentReparationGUID& entry,
                                                            ChildDocCorrection correction) {
  const std::string& parent =
      correction == ChildDocsByJobId ? entry.objectGUID : entry.indexObjectGUID;
  std::string query;
  CUrError err = ChildQuery(solr, mailboxGUID, entry, correction, query);
  if (err.IsError()) return FXPUSH(err);
  // The null id makes this an update by query; the object GUID beside it serves the error text
  // alone.
  return submitAtomicUpdate(solr, mailboxGUID, nullptr, entry.objectGUID, query,
                            [&](KwDocumentInterface* doc) {
                              return TextThenImportStatus(solr, doc, IDX_EX_PARENTGUID, parent);
                            });
}

// Fills in the display name on the mailbox's documents, using the name decideOwner stored in the
// entry.
CUrError IdxGUIDReparation::submitAtomicUpdatesForKwOwnerCorrection(
    SolrInfo& solr, const std::string& mailboxGUID, const ObjectParentReparationGUID& entry) {
  std::string query;
  CUrError err = AppendOwnerClause(solr, mailboxGUID, query);
  if (err.IsError()) return FXPUSH(err);
  // The negated wildcard leaves out documents that have some value in this field, so names already
  // present are not overwritten and a repeated run changes just what is still empty.
  query += " AND -" + Name(solr, IDX_EX_OWNERDISP) + ":*";
  return submitAtomicUpdate(solr, mailboxGUID, nullptr, entry.objectGUID, query,
                            [&](KwDocumentInterface* doc) {
                              return TextThenImportStatus(solr, doc, IDX_EX_OWNERDISP,
                                                          entry.ownerDisplayName);
                            });
}

// Adds a folder the index does not have, through the plain update handler. On a collection the
// switch first flushes the waiting atomic updates, which belong to the other handler, and the
// switch back sends the folder itself. On a standalone core both calls set the same atomic URL and
// flush nothing.
CUrError IdxGUIDReparation::submitAtomicUpdatesForFakeFolderInjection(
    SolrInfo& solr, const std::string& mailboxGUID, const ObjectParentReparationGUID& entry) {
  CUrError err = setUpdateHandler(solr, PLAIN_UPDATE_HANDLER);
  if (err.IsError()) return FXPUSH(err);
  SolrXmlDocument* doc = nullptr;
  err = createDocument(solr, entry.objectGUID.c_str(), SolrEngine::DOC_BY_ID, entry.objectGUID,
                       doc);
  if (err.IsError()) return FXPUSH(err);
  std::string decoratedId = entry.objectGUID;
  getDecoratedGUID(solr, decoratedId, mailboxGUID);
  if (solr.getSolrType() == SOLR_STANDALONE) {
    doc->AddAtomicQuery(IdQuery(decoratedId).c_str(), "", false);
  }
  doc->SetAtomicUpdate(true);
  err = writeFakeFolderFields(solr, doc, mailboxGUID, entry);
  if (err.IsError()) {
    solr.getSolrEngine()->ReleaseDocument(doc);
    return FXPUSH(err);
  }
  err = submitFilled(solr, doc);
  if (err.IsError()) return FXPUSH(err);
  // The first switch may have flushed and cleared this flag. Left down, the switch back would
  // change the URL without a flush, and the folder would later go out through the atomic handler.
  solr.pendingDocuments = true;
  // On a collection this flushes: the folder is sent and committed at once.
  err = setUpdateHandler(solr, ATOMIC_UPDATE_HANDLER);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Fills the folder from the job's facts about the mailbox. The three lambdas share err and do
// nothing once it holds a failure, so the calls can follow each other unchecked and the first
// error is the one returned. The caller then releases the half-filled document.
CUrError IdxGUIDReparation::writeFakeFolderFields(SolrInfo& solr, KwDocumentInterface* doc,
                                                  const std::string& mailboxGUID,
                                                  const ObjectParentReparationGUID& entry) {
  IdxExchangeFieldMapping* schema = solr.getSolrSchema();
  const MbxObject& facts = entry.mbxObject;
  // A copy, because getDecoratedGUID rewrites its argument and the entry is const.
  std::string parent = entry.newParentGUID;
  const int now = static_cast<int>(CurrentTimeSeconds());
  CUrError err = CUrError::Success();
  auto text = [&](IDX_EXCHANGE_FIELD field, const std::string& value) {
    if (!err.IsError()) err = schema->AddStringElement(doc, field, value, false);
  };
  auto integer = [&](IDX_EXCHANGE_FIELD field, int value) {
    if (!err.IsError()) err = schema->AddIntegerElement(doc, field, value);
  };
  auto dateTime = [&](IDX_EXCHANGE_FIELD field, int value) {
    if (!err.IsError()) err = schema->AddDateTimeElement(doc, field, value);
  };
  // On SolrCloud, mailbox M1 and parent AB give m1!ab, while a GUID that already has an
  // exclamation mark stays as it is. Other index types store the parent GUID unchanged.
  text(IDX_EX_PARENTGUID, getDecoratedGUID(solr, parent, mailboxGUID));
  integer(IDX_EX_IMPORTSTATUS, kImportStatusCorrected);
  integer(IDX_EX_MIGRATED, 1);
  integer(IDX_EX_ITEMSTATE, facts.itemState);
  text(IDX_EX_OWNER, ownerAsStored(solr, mailboxGUID));
  text(IDX_EX_LNKS, entry.lnks);
  integer(IDX_EX_APPTYPE, facts.appType);
  text(IDX_EX_VISIBLE, "true");
  // The index time is the moment of this repair, while the backup times further down come from the
  // job.
  dateTime(IDX_EX_INDEXTIME, now);
  integer(IDX_EX_DATATYPE, facts.documentType);
  dateTime(IDX_EX_BACKUPSTARTTIME, facts.backupStartTime);
  dateTime(IDX_EX_BACKUPENDTIME, facts.backupEndTime);
  // The job id is written by a call no lambda covers, so the check for an earlier failure is
  // repeated here.
  if (!err.IsError()) err = schema->AddInt64StringElement(doc, IDX_EX_JOBID, facts.jobId, SKIP_NEVER);
  integer(IDX_EX_APPID, facts.appId);
  text(IDX_EX_APPGUID, facts.appGUID);
  integer(IDX_EX_PLEXANUMBER, facts.plexaNumber);
  integer(IDX_EX_CLIENTID, facts.clientId);
  // Taken from the mailbox facts, as entry.ownerDisplayName is what decideOwner fills in for owner
  // corrections.
  text(IDX_EX_OWNERDISP, facts.ownerDisplayName);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
