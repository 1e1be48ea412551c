// The GUID repair of one import job: the documents the job filed, kept
// until its commit, and the run that then corrects the index.
//
// The run has two phases. updateReparationCache decides, under the
// reparation cache's write lock, what every entry needs: from the folder
// documents the index already holds (IdxExchangeGUIDCache), the job's own
// object GUID cache and the mailbox-owner triplets. playDocsToIndex then
// sends the corrections, under the read lock, user-mailbox core by core
// (0 to 7), flushing and committing each core:
//
//   kind 2 / 32   the entry's document gets its new parent GUID
//   kind 4 / 32   the folder's messages of this job get the entry's object
//                 GUID as parent; kind 4 then resets its import status
//   kind 8        owner display names of the mailbox's documents without one
//   kind 16       a fake folder document above the items of a PST mailbox
//   in the index  under another object GUID: the folder's messages move to
//                 the index's folder and the entry's document is hidden
//
// A failing document ends the run at once. A failing flush or commit does
// not stop the later cores, but is the run's result.
#pragma once

#include <list>
#include <string>

#include "exchange/repair/guid_reparation_caches.h"
#include "exchange/repair/repair_records.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

class KwDocumentInterface;
class SolrXmlDocument;

namespace I2 {

class IdxGUIDReparation {
 public:
  // Files a document by its migration kind:
  //   128               object GUID cache
  //   2, 4, 32          object GUID cache, then reparation cache
  //   8                 reparation cache
  //   16                object GUID cache unless it holds the lnks already,
  //                     then reparation cache
  //   any other         object GUID cache when the document is the mailbox
  //                     itself (parent GUID kMailboxParentGUID), else nowhere
  CUrError addToCache(const DocumentInfo& document);

  IdxObjectGUIDCache& objectGUIDCache() { return m_objectGUIDCache; }
  IdxGUIDReparationCache& reparationCache() { return m_reparationCache; }

  // ---- The run ----------------------------------------------------------

  // Both phases, logging the caches before and after the decisions.
  CUrError reparation(SolrInfo& solr);
  CUrError updateReparationCache(SolrInfo& solr);
  CUrError playDocsToIndex(SolrInfo& solr);
  // The folder record of a lnks: from the index's folder documents (marked
  // as such) or else from the job's object GUID cache, whose 150 is
  // returned when it lacks the lnks too.
  CUrError getGUIDInCache(const std::string& mailboxGUID, const std::string& lnks,
                          ObjectParentGUID& record);
  CUrError getPSTMbxInfo(std::list<MailboxInfo>& mailboxes);

  // ---- Documents (one each; handed to the client, sent at the flush) ------

  // Hides the entry's own document.
  CUrError submitAtomicUpdatesToMaskDoc(SolrInfo& solr, const std::string& mailboxGUID,
                                        const ObjectParentReparationGUID& entry);
  // Gives the entry's document its new parent GUID.
  CUrError submitAtomicUpdatesForDocs(SolrInfo& solr, const std::string& mailboxGUID,
                                      const ObjectParentReparationGUID& entry);
  CUrError submitAtomicUpdatesToResetImportStatus(SolrInfo& solr, const std::string& mailboxGUID,
                                                  const ObjectParentReparationGUID& entry);
  // Re-parents the messages of the entry's folder (see ChildDocCorrection).
  CUrError submitAtomicUpdatesForChildDocs(SolrInfo& solr, const std::string& mailboxGUID,
                                           const ObjectParentReparationGUID& entry,
                                           ChildDocCorrection correction);
  // Fills the owner display name of the mailbox's documents without one.
  CUrError submitAtomicUpdatesForKwOwnerCorrection(SolrInfo& solr, const std::string& mailboxGUID,
                                                   const ObjectParentReparationGUID& entry);
  // Writes a whole fake folder document, through the plain update handler.
  CUrError submitAtomicUpdatesForFakeFolderInjection(SolrInfo& solr,
                                                     const std::string& mailboxGUID,
                                                     const ObjectParentReparationGUID& entry);

  // ---- Routing ----------------------------------------------------------

  // Points the client at the handler for the next documents: standalone
  // "solr/usermbx<core>/atomic" whatever the type, never flushing; SolrCloud
  // and multi-node "solr/<collection>/atomic" (type 1) or ".../update",
  // flushing first, only when the type changes. A failed flush is returned
  // (the switch is still made); 22 for a collection that is no plain name,
  // 1001 without a client.
  CUrError setUpdateHandler(SolrInfo& solr, const ATOMIC_UPDATE_TYPE& type);
  // Hands the client a document (or, null with `flush`, sends what it
  // holds); false when refused.
  bool submitDocument(SolrInfo& solr, KwDocumentInterface* document, bool flush);
  // Sends and commits what the client holds when documents are pending:
  // 1001 for a failed flush (the flag stays set), a refused commit (the
  // flag is cleared) or corrections Solr refused (committed with the rest,
  // the flag cleared). A failure is kept as the run's first failed flush.
  CUrError flushDocuments(SolrInfo& solr);
  CUrError sendAndCommit(SolrInfo& solr);
  // On SolrCloud a GUID without "!" becomes, in place and returned, the
  // lower-case "<mailbox GUID>!<GUID>"; otherwise it is returned as it is.
  std::string getDecoratedGUID(SolrInfo& solr, std::string& guid, const std::string& mailboxGUID);

  // The user-mailbox core of a mailbox: its GUID's byte sum modulo 8.
  static CUrError getCoreId(const std::string& mailboxGUID, int& coreId);
  // The lnks before its last backslash; empty when that is the first
  // character; the whole lnks without a backslash.
  static std::string getParentLnks(const std::string& lnks);
  // The lnks of the fake folder above an item of a PST mailbox: "\" and the
  // second, third and fourth '\'-separated parts of the item path, joined
  // by '\', when the path holds more than three backslashes; else empty.
  // Always success.
  static CUrError getFakeFolderLnks(const std::string& path, std::string& lnks);
  // The object GUID of a fake folder: the lower-case hexadecimal SHA-256 of
  // the text.
  static std::string GetExMbObjectGUID(const std::string& text);

 private:
  // Decides one entry from the caches (not kind 8).
  CUrError decideFromCaches(const std::string& mailboxGUID, ObjectParentReparationGUID& entry);
  void decideParent(const std::string& mailboxGUID, ObjectParentReparationGUID& entry);
  void decideOwner(const std::string& mailboxGUID, ObjectParentReparationGUID& entry);
  // The documents of one entry in status Reparated.
  CUrError sendEntry(SolrInfo& solr, const std::string& mailboxGUID,
                     const ObjectParentReparationGUID& entry);
  // Sends the entries of the mailboxes of one core; the first document
  // error is returned, a failed flush is kept in `solr.failedFlush`.
  CUrError playCore(SolrInfo& solr, int core, const std::list<std::string>& mailboxes);

  // An atomic update of the documents `query` selects (by id when `id` is
  // given), written by `writeFields`.
  template <typename WriteFields>
  CUrError submitAtomicUpdate(SolrInfo& solr, const std::string& mailboxGUID, const char* id,
                              const std::string& entryObjectGUID, const std::string& query,
                              WriteFields writeFields);
  // A new document of the client, or 150.
  CUrError createDocument(SolrInfo& solr, const char* id, int type,
                          const std::string& entryObjectGUID, SolrXmlDocument*& document);
  // Hands over a filled document, or 1001.
  CUrError submitFilled(SolrInfo& solr, SolrXmlDocument* document);
  CUrError writeFakeFolderFields(SolrInfo& solr, KwDocumentInterface* document,
                                 const std::string& mailboxGUID,
                                 const ObjectParentReparationGUID& entry);

  IdxObjectGUIDCache m_objectGUIDCache;
  IdxGUIDReparationCache m_reparationCache;
  Utils::DbgLogger m_log;
};

}  // namespace I2
