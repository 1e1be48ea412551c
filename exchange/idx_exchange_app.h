// The Exchange mailbox application (application type 137).
//
// It plays Exchange action logs item by item into user-mailbox cores, the
// journal core or collections, and commits, ages, prunes and live-updates
// Exchange indexes. An object carries the state of one work item: the
// identity of the backup set being played, the mailbox GUID of the item
// being written, the field-name table of the deployment kind, the Solr
// routing state (with the Solr client) and the live-update batch.
//
// Browse requests are dropped unanswered. Destroying an object sends
// nothing: documents the routing state still holds are lost, so every
// playback flushes them explicitly.
//
// What the object answers about the work item (each in its own file):
//   job_op_type.cpp         the job's operation type, asked of the job
//                           manager once per job and process
//   app_identity.cpp        the backup set's identity, resolved once per
//                           backup-set GUID and process
//   solr_setup.cpp          the Solr client and the deployment kind
//   app_field_writers.cpp   field writes by IDX_EXCHANGE_FIELD value
//   item_record.cpp         the kind of an item and its path pieces
//   document_guids.cpp      GUIDs in document form ("!" routing prefixes)
//   mailbox_owners.cpp      the owner of an item's mailbox, once per mailbox
//   directory_lookup.cpp    addresses resolved through the directory
//   basic_fields.cpp        identity, job, archive, mailbox and folder fields
//   import_fields.cpp       import-job filing and PST-ingestion fields
//   message_fields.cpp      owner, message, kind and migration fields
//   xheader_fields.cpp      x-header fields of messages
//   ci_state_fields.cpp     stub fields and the content-indexing state
//   live_update_requests.cpp  live updates and roll-overs, answered at once
//   data_aging.cpp          data aging and subclient deletion (web server)
//   recipient_fields.cpp    sender, To, Cc, Bcc and compliance Bcc fields
//   journal_header.cpp      the journal header of journal documents
//   document_submission.cpp one item made into one routed Solr document
//   commands.cpp            the commands of an action log, item validation,
//                           the Exchange Online correction switch and the
//                           job's valid archive offsets
//   log_playback.cpp        the action logs of a stream, and the flush
//   job_commit.cpp          hard commits, the job end and its follow-up
//                           requests, the committed-job bookkeeping
//   retention/idx_retention.cpp   the pruning request, its passes and the
//                           retention configuration queries
//   retention/retention_worker.cpp, retention/preview_worker.cpp
//                           the workers of the two passes
//
// The operations not offered yet answer "not available" (error 1001) and
// the yes/no questions answer false.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "core/idx_lucene_app.h"
#include "exchange/backupset_type.h"
#include "exchange/idx_exchange_field.h"
#include "exchange/kept_field_run.h"
#include "exchange/playback_job_state.h"
#include "exchange/retention/idx_retention.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "exchange/repair/repair_records.h"
#include "exchange/solr_engine_info.h"
#include "exchange/solr_type.h"
#include "exchange/triplet.h"
#include "platform/messages/idx_cmd_type.h"
#include "platform/services/kw_job_query.h"
#include "platform/services/solr_document.h"

class LxMessageBase;
class SolrEngine;

namespace Api {
class GetExchangeIdxRetentionInfoReq;
class GetExchangeIdxRetentionInfoResp;
}  // namespace Api

namespace App {
class KWCentralIndexItem;
}  // namespace App

namespace Indexing {
class IdxAfileInfo;
class IdxItem;
}  // namespace Indexing

namespace KwEntities {
class GenericEntity;
}  // namespace KwEntities

namespace I2 {

class BackupJobInfo;
class IdxExchangeFieldMapping;

// Whether recipients and journal headers resolve addresses through the
// directory (INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS). The key is read
// again at every call while its value is negative (never read, absent or
// configured so), and such a value counts as on; 0 or more is kept for the
// life of the process.
bool isPopulateGUIDs();

class IdxExchangeApp : public IdxLuceneApp {
 public:
  // The base part with (appType, deferred playback true), an empty
  // identity, no mailbox GUID, no field-name table. Cannot fail.
  explicit IdxExchangeApp(unsigned long appType);
  // Sends nothing (see above).
  ~IdxExchangeApp() override;

  // Overrides of the base table, in its order.
  // Drops a browse request unanswered, deleting the parameter; Success for
  // none. A parameter without a browse request is refused with 22 and left
  // to the caller.
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;
  // Serves an Indexing::IdxPruningReq on the caller's thread: the users per
  // batch from the registry, the retention pass for the client id the
  // request names and, when it succeeds, the preview pass (whose failure
  // is only logged) and the administrative operations, whose result is
  // returned. Nothing is answered; the parameter stays with the caller. A
  // parameter without a pruning request is refused with 22, nothing
  // queried.
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  // Writes the request's commands as one transaction log of its backup set
  // and stream and answers 1 (written) or 0 on the session, within 60
  // seconds; returns the result of answering. A parameter without a live
  // update request is refused with 22, nothing answered. The parameter
  // stays with the caller.
  CUrError HandleLiveUpdateReq(MsgHandlerParam* param) override;
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override;  // Success
  CUrError ValidateReqwithDb(Utils::data_req& request) override;               // Success
  // Sends the archive files to age (keep flag 0) to the web server as one
  // retention request (type 7) of the backup set's application, even with
  // none left; the web server's result unchanged. Nothing is sent for a
  // backup set without jobs; jobs of which no application resolves are the
  // lookup's error.
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;
  // The web server's result of dropping the subclient's items.
  CUrError ProcessIdxSubclientDeleteReq(DM2ContentIndexing::SubClientIdxServerInfo& info) override;
  // Starts a new transaction-log folder of the backup set the request names
  // and answers the protected job time and the folder's time stamp, as for
  // HandleLiveUpdateReq. Unreadable database properties: that error,
  // nothing answered.
  CUrError HandleRollOverTLogReq(MsgHandlerParam* param) override;
  // Plays one command of an action log (commands.cpp): the backup set's
  // identity, for adds and deletes the Exchange Online correction (user
  // mailboxes, when switched on; a document it skips ends the command with
  // success) and the routing set-up, the job's valid archive offsets, then
  // by type: 0 AddItem, 2 DeleteItem, 3 and 4 counted as skipped and
  // HandleAFileInfo, 5 the live-update batch; any other type is logged and
  // succeeds. `itemCount` counts the commands skipped. Needs the job's
  // BackupJobInfo (error 22 without it or without a command).
  CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand* command,
                       unsigned long long& itemCount) override;
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  CUrError InitializeSolrEngine(const db_params_t& params, bool) override;
  CUrError SubmitCommitChunk(IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(std::string text, IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(Indexing::PlayBackReq* request) override;
  // The command loop of one opened log, with the facts of the job kept for
  // the log (playback_job_state.h).
  CUrError PlayActionLog(Indexing::StreamInfo& stream, LxMessageBaseFileHandler& reader,
                         unsigned long& itemCount, unsigned long long& skippedCount) override;
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  using IdxLuceneApp::CommitJob;
  CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                     unsigned int reconTaskId, bool failed) override;
  // Sends what the log's commands left waiting: the documents of add
  // commands held by the Solr client and the live-update batch, whatever
  // kind of job took them. Both are tried; the first failure is returned.
  CUrError FlushDocuments(std::string reason) override;
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override;
  // Success; nothing is sent.
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override;
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;  // Success
  bool ShouldCleanupLogsAfterPlayback() override;  // true

  // Commands that need nothing of this application: Success. The two
  // texts are the view and the part of the command's database.
  CUrError HandleAFileInfo(Indexing::IdxAfileInfo* info, Indexing::IdxCmdType type);
  CUrError DeleteItem(const std::string& view, const std::string& part, Indexing::IdxItem* item);
  CUrError EraseItem(const std::string& view, const std::string& part,
                     Indexing::IdxCommand* command);

  std::string getBackupsetGUID() const { return m_appInfo.backupSet.guid; }
  AppInfo getAppInfo() const { return m_appInfo; }

  // ---- Job commit ----------------------------------------------------------
  //
  // The overrides CommitJob, the three virtual SubmitCommitChunk forms,
  // isJobCommitted and CleanupLogs above belong here too:
  //  - CommitJob hard-commits what the job wrote (a reconstruction only for
  //    PST ingestion), then runs the follow-up of its operation type: an
  //    import job reports its PST mailboxes and runs its GUID reparation, a
  //    PST-ingestion job asks for the duplicate-folder correction. Any
  //    failure is stored in the job and returned before the job end is
  //    reported, except the hard commit of a failed job: that job ends
  //    failed all the same, releasing its job information, so a replay of
  //    its logs starts afresh. After a job end that did not fail the online correction is
  //    told and, unless a reconstruction, the index statistics requested;
  //    neither changes the result. An object without identity first fills
  //    it from the stream (database group, application GUID).
  //  - SubmitCommitChunk(job information) commits the job's database with
  //    the identity's backup-set type; the backup-set GUID form first fills
  //    the identity of that key; the playback-request form commits the
  //    stream's database and, once the commit succeeded, reports the
  //    database's recovery point (if any) as done, that report's result
  //    then being the result. A null argument is error 22.
  //  - isJobCommitted answers from the committed-jobs cache by database
  //    group; CleanupLogs records the job there before the base clean-up.

  // The hard commit of one database: the cores of the job's core bitmap
  // (standalone user mailboxes) or the collection or journal core, then
  // the bitmap reset. A failed commit keeps the bitmap.
  CUrError SubmitCommitChunk(int backupSetType, unsigned long jobId, const std::string& dbGroup,
                             const std::string& dbName);
  // Fills the identity (the database name as backup-set GUID), then the
  // commit above with its backup-set type.
  CUrError SubmitCommitChunk(std::string appGuid, unsigned long jobId, const db_params_t& params);
  using IdxLuceneApp::onPlayBackSuccess;
  // Requests the index statistics of the job's subclient, unless a
  // reconstruction. An application GUID that does not resolve sends
  // nothing and is returned.
  CUrError onPlayBackSuccess(bool reconstruction, std::string appGuid, long long jobId);
  // Reports the attached job's PST mailboxes to the management server;
  // nothing without one. An application GUID that does not resolve is
  // returned, nothing sent.
  CUrError populatePSTMbxInfo();
  // The core of the item's mailbox, as routing computes it.
  CUrError getCoreId(Indexing::IdxItem* item, int& coreId);

  // ---- Retention pruning (retention/) ---------------------------------------

  // One pass: the virtual clients of the index server (error 22 "Failed to
  // fetch the virtual clients req"), a pool "IdxExchangeApp_Pruning" of
  // INDEXSERVER_LUCENE_RETENTION_THREADPOOL_SIZE threads (default 1; error
  // 22 when it does not start), the walk, then the wait for every worker.
  // After a failed walk the pass returns its error at once: items not
  // started are destroyed, running ones finish first.
  CUrError ProcessRetentionTye(int indexServerClientId, RetentionType type);

  // One retention configuration query of the application manager; fills
  // `resp`. 1001 when the request cannot be written, the call fails or the
  // reply cannot be read; 22 for a reply carrying an error code. Logs
  // through a logger of its own (any thread), the reply's credential
  // masked.
  static CUrError queryAppMgrForConfiguration(Api::GetExchangeIdxRetentionInfoReq& req,
                                              Api::GetExchangeIdxRetentionInfoResp& resp);
  // The query with its kind set: 0 virtual clients, 1 retention policies,
  // 2 cores, 3 one batch of users, 4 the web server's base URL, 5 Exchange
  // subclients, 6 archiving and journal policies.
  static CUrError getListOfVirtualClients(Api::GetExchangeIdxRetentionInfoReq& req,
                                          Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getListOfRetentionPolicies(Api::GetExchangeIdxRetentionInfoReq& req,
                                             Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getListOfCores(Api::GetExchangeIdxRetentionInfoReq& req,
                                 Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getUserMbxInfo(Api::GetExchangeIdxRetentionInfoReq& req,
                                 Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getWebServerURL(Api::GetExchangeIdxRetentionInfoReq& req,
                                  Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getListOfSubclients(Api::GetExchangeIdxRetentionInfoReq& req,
                                      Api::GetExchangeIdxRetentionInfoResp& resp);
  static CUrError getListOfArchivingJournalPolicies(Api::GetExchangeIdxRetentionInfoReq& req,
                                                    Api::GetExchangeIdxRetentionInfoResp& resp);
  // The local index gateway's URL when one is installed, else the web
  // server's base URL of the application manager; empty when it cannot be
  // had.
  static std::string getWebServerURL(int indexServerClientId);

  // The worker bodies: `item` is an IdxPruningRetentionInfo, which they
  // destroy. 0 after a normal end, 1 after a failure.
  static void* IdxPruningWorkerThread(void* item);
  static void* IdxPruningPreviewWorkerThread(void* item);

  // ---- Job operation type ------------------------------------------------
  //
  // The operation type of the attached job, asked of the job manager on the
  // management host the first time any object asks for that job, and kept
  // for the life of the process. A call that finds no answer kept by this
  // object for the job holds one process-wide critical section, the query
  // included. 0 without job information or when the job manager cannot
  // answer (nothing is kept then: the next call asks again). Each predicate
  // asks again.
  KWOpType getJobOpType();
  // "Archive" (4), "Exchange Import" (114), "Data Copy" (133), "Pst
  // Ingestion" (136), "Live Update" (148); "UnKnown JobType" otherwise.
  static std::string getOpTypeName(KWOpType opType);
  bool isDataCopyJob();
  bool isImportJob();
  bool isPSTIngestionJob();
  bool isLiveUpdateJob();

  // ---- Application identity ----------------------------------------------
  //
  // Fills the identity from the process-wide cache keyed by backup-set
  // GUID; on a miss resolves it from the application GUID through the
  // configuration and caches it under the key. The first identity cached
  // under a key serves every later call with that key, whatever its
  // application GUID. Error 1003 "Failed to fetch the subclientId from the
  // appGUID" (identity unchanged) or "Failed to fetch the backupsetGUID from
  // appGUID" (the subclient pair written); nothing is cached then.
  CUrError populateAppInfo(std::string backupSetGuid, std::string appGuid);
  // From the cache only, and only while the backup-set type is 0: error
  // 1001 "AppId info not found for backupsetGUID[<key>]" on a miss.
  CUrError populateAppInfo(std::string backupSetGuid);
  App::ExchangeMonosweepBackupsetType getMailboxType() const;
  bool isUserMbx() const;      // type 1
  bool isJournalMbx() const;   // type 2
  bool isTrovewayMbx() const;  // type 3
  bool isJournalType() const;  // type 2 or 3
  // A data-copy job whose backup set uses the case manager's shared
  // collection.
  bool isCaseManagerWithSharedCollection();

  // ---- Solr client and deployment kind -----------------------------------

  // The Solr client of the routing state; with `init`, set up first for
  // the attached job's database (creation allowed; the result is dropped).
  // Null when no client was ever made.
  SolrEngine* GetSolrEngine(bool init);
  // The deployment kind of a database: 2 when the database manager reports
  // cloud mode, else 3 for multi-node, else 1 (also when it cannot be
  // asked).
  SolrType isSolrCloudOrMultiNode(const db_params_t& params);
  // The kind of the attached job's database, asked anew on every call; 1
  // without job information.
  SolrType getSolrType();
  // The same, asked once per played log: while a log of the attached job
  // plays, the first answer serves the rest of the log. The questions
  // below ask through it.
  SolrType getJobSolrType();
  bool isSolrCloud();
  bool isMultiNode();
  bool isSolrCloudOrMultiNode();

  // ---- Field writers -----------------------------------------------------
  //
  // Writes through the object's field-name table (see
  // idx_exchange_field_mapping.h); error 1001 "Field-name table is not set."
  // before one is chosen.
  CUrError AddIntegerElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field, int value);
  CUrError AddIntegerElement(SolrXmlDocument* doc, IDX_EXCHANGE_FIELD field, int value,
                             SKIPCONDITION skip);
  CUrError AddInt64StringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                 unsigned long long value, SKIPCONDITION skip);
  CUrError AddSignedInt64Element(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                 int64_t value, SKIPCONDITION skip);
  CUrError AddDateTimeElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field, int value);
  CUrError AddStringElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                            std::string value, bool trim);
  // The same for a text the caller keeps (read in place from the item, or
  // its own): copied only when the clean-up changes it.
  CUrError AddTextElement(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                          std::string_view value, bool trim);
  // One value per entry, in order; the attachment field keeps at most 100
  // values of at most 5120 bytes each. The first failing entry stops the
  // writes (earlier ones stay in the document).
  CUrError AddStringElementMultiValued(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                       std::list<std::string> values, bool trim);
  // The value split at every byte of `separators`, then the list form.
  CUrError AddStringElementMultiValued(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                                       std::string value, std::string separators, bool trim);
  // The attachment names, separated by byte 0x12: one value per name on
  // SolrCloud and multi-node, the whole text as one value on standalone.
  CUrError AddAttachmentName(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field,
                             std::string value, bool trim);
  // A ';'-separated recipient list: one value per non-empty entry on
  // SolrCloud and multi-node (the sender fields excepted); otherwise one
  // value, the entries joined with " ; " and always trimmed.
  CUrError AddRecipient(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD field, std::string value,
                        bool trim);
  // The entries of a ';'-separated text, trimmed and joined with " ; "
  // (empty entries before the first non-empty one vanish); also stored in
  // the argument.
  std::string addRecipientTokenizer(std::string& text);
  // Appends the trimmed entries of a ';'-separated text, the empty ones
  // only with keepEmpty. Always success.
  CUrError getRecipientList(std::string& text, std::list<std::string>& entries, bool keepEmpty);

  // ---- Item record -------------------------------------------------------
  //
  // Items reach these with their file-system item (getFolderName and
  // getMailboxGUID check for it: error 1001 "FSItem in the metadata is not
  // set."). The item path reads \<piece>\<piece>\{<mailbox GUID>}\<rest>.

  // 5 mailbox (parent GUID 00000000000000000000000000000001), 4 folder
  // (object flag 0x4000), else 2 message.
  int getObjectType(Indexing::IdxItem* item);
  bool isMessage(Indexing::IdxItem* item);
  bool isFolder(Indexing::IdxItem* item);
  bool isMailbox(Indexing::IdxItem* item);
  // Stub flag 0x200.
  bool isStub(Indexing::IdxItem* item);
  // A stub whose object GUID equals its data GUID, byte for byte.
  bool isStubFromSameLocation(Indexing::IdxItem* item);
  // Folders, mailboxes and contacts.
  bool skipObjectFromCI(Indexing::IdxItem* item);
  std::string getMsgClass(Indexing::IdxItem* item);
  bool isContact(Indexing::IdxItem* item);  // class exactly "IPM.Contact"
  // The rest's parent folder path and, for an item that is not a message,
  // its own name.
  CUrError getFolderName(Indexing::IdxItem* item, std::string& folderPath, std::string& ownName);
  // The mailbox GUID (the third piece without its braces) and the rest's
  // first folder. Error 1001 "Mailbox GUID cannot be determined from path
  // [<path>]", both outputs empty, when no GUID remains.
  CUrError getMailboxGUID(Indexing::IdxItem* item, std::string& mailboxGUID, std::string& folder);

  // ---- Document GUIDs ----------------------------------------------------
  //
  // On SolrCloud and multi-node, ids carry routing prefixes and are
  // lower-cased; on standalone every GUID stays as it is.

  // The GUID in document form (routing prefixes by job and backup set).
  std::string getDecoratedGUID(std::string guid);
  // Both lower-cased; the prefix put in front unless the GUID begins with it.
  std::string getDecoratedGUID(std::string prefix, std::string guid);
  std::string getObjectGUID(Indexing::IdxItem* item);  // the document id
  // What of a document id made here comes from the item itself: the id
  // without the routing prefixes of this job and the current mailbox.
  std::string_view itemPartOfId(std::string_view id);
  std::string getDataGUID(Indexing::IdxItem* item);
  // The mailbox GUID and "!" in front for the items of a user mailbox other
  // than the mailbox itself.
  std::string getParentGUID(Indexing::IdxItem* item);
  // The current mailbox GUID, as stored.
  std::string getMailboxGUID() const { return m_mailboxGUID; }
  std::string getLowerCaseGUID(std::string guid);

  // ---- Mailbox owners ----------------------------------------------------
  //
  // The owner map (mailbox GUID to owner) is process-wide and only grows:
  // the first owner stored for a mailbox stays for the life of the process.

  // Stores the owner unless the mailbox has one already. Always success.
  CUrError addToTripletMap(std::string& mailboxGUID, Triplet& triplet);
  // The stored owner; error 1011 "Triplet info is missing for
  // mxbGUID[<guid>]" (triplet untouched) when there is none.
  static CUrError getTripletInfoFromMap(std::string& mailboxGUID, Triplet& triplet);
  // "<display name> (<SMTP address>)"; empty without a display name.
  static std::string getKwOwnerDispName(Triplet& triplet);
  // Resolves an address ("@"), legacy DN ("/CN=" or "/cn=") or display
  // name through the process's one directory client, made on first use
  // (a failed initialisation is returned and tried again next time).
  // Members the directory does not fill keep their values; a GUID already
  // set is kept. Error 1001 "Unable to find the GUID/SmtpAddress[<key>] in
  // the GUIDTable" when the directory knows nothing: an address key is
  // then the SMTP address, and a legacy DN's last common name ("CN=...")
  // stands in for it.
  CUrError lookupFromGUIDTable(std::string& key, Triplet& triplet, bool isGUID);
  // The owner step of an item: fills the mailbox GUID and folder path from
  // the item path and the owner from, in turn, the owner map (an owner the
  // item names is stored first, unless the map has one) and the
  // application manager. Error 1011 "Mailbox GUID[<guid>] triplet info. not
  // found" (triplet's GUID set, nothing stored) when neither knows it.
  CUrError populateAndFetchTriplet(Indexing::IdxItem* item, std::string& mailboxGUID,
                                   Triplet& triplet, std::string& folderPath);
  // The same, the owner left where it was found: `owner` points at the
  // stored owner last found, or at `triplet`; null on an error. The
  // documents' owner step, which only reads the owner, needs no copy.
  CUrError fetchOwner(Indexing::IdxItem* item, std::string& mailboxGUID, Triplet& triplet,
                      std::string& folderPath, Triplet*& owner);
  // Asks the application manager for the owner of a mailbox of this
  // backup set; fills the display name, SMTP address and domain alias.
  CUrError getTripletInfoFromAppMgr(const std::string& mailboxGUID, Triplet& triplet);

  // ---- Document population -----------------------------------------------
  //
  // Each step writes its fields in a fixed order through the field writers
  // and returns the first failure with its code location; fields written
  // before a failure stay in the document.

  // Parent GUID, deployment, client, subclient, application GUID and type,
  // job id, start and end time, "true" visible, the time of indexing; the
  // item's mailbox property type and source application GUID where it has
  // them; CMStatus 2 last in data-copy jobs.
  CUrError populateBasicInfo(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Archive file id and offset (not for stubs).
  CUrError populateArchiveInfo(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // A mailbox item: the import-job filing only.
  CUrError populateMbxProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // A folder item: its own name as subject and its parent path as folder,
  // then the import-job filing.
  CUrError populateFolderProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  CUrError populateMsgModifiedTime(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // In import jobs files the item, and for PST mailboxes (property type 8)
  // the mailbox's identity and a fake folder, with the job's GUID repair.
  // Writes no field. Error 1011 when a PST mailbox's owner is not in the
  // owner map (the item's own record is filed by then).
  CUrError populateImportJobDocs(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // PST name and GUID, in PST-ingestion jobs.
  CUrError populatePSTIngestionProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Owner, size, folder chain, message properties, retention tags, kind
  // and location, migration, item state, received time, PST fields. An
  // unknown owner is forgiven in import jobs (an owner-display repair is
  // filed) and data-copy jobs; elsewhere it is error 1011, nothing written.
  CUrError populateMessageProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  CUrError populateMigratedProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // The x-header text and the six values of its header-value object.
  CUrError populatexHeaderProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Stub marker, stub archive location, data GUID, stub backup time.
  CUrError populateStubInfo(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Content-indexing status and CAState: 3 for folders, mailboxes and
  // contacts, 0 otherwise; nothing in data-copy jobs, for stubs left at
  // their location outside import jobs, or while the skip switch holds.
  CUrError populateCIProps(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Whether the skip switch (INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION with
  // its last job id) holds for the attached job.
  bool isIndexReconstructionToPeformCorrectionSkipCIStatus();

  // ---- Recipient fields --------------------------------------------------
  //
  // Display-name and address fields take the forms of AddRecipient; GUID
  // fields hold the directory GUIDs of the resolved recipients, joined with
  // " ; " on standalone (and always for the sender), one value each on
  // SolrCloud and multi-node. Without recipient GUIDs (isPopulateGUIDs) no
  // GUID field and no compliance Bcc name is written. An address the
  // directory cannot resolve is no error: it stays a recipient with its
  // address as name and no GUID.

  // Sender, To, Cc, then Bcc (user mailboxes) or compliance Bcc (others),
  // then the journal header of journal and Troveway mailboxes. Nothing
  // without the item's Exchange properties.
  CUrError populateRecipients(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // The sender of an import job: the whole display-name text looked up as
  // one key; its SMTP address and GUID written as they come. Nothing when
  // the directory does not know it.
  CUrError populateFromRecipientForImportJob(KwDocumentInterface* doc,
                                             std::string senderDisplayNames);
  // The GUIDs of the addresses into `guidField`; with the compliance Bcc
  // GUID field also the recipients' names into the compliance Bcc names.
  CUrError populateRecipientGUIDs(KwDocumentInterface* doc, IDX_EXCHANGE_FIELD guidField,
                                  std::string addresses, std::string displayNames);
  // Appends one directory identity per non-empty address (none while
  // recipient GUIDs are off). With display names, each address takes the
  // name at its position among the non-empty addresses, else itself.
  // Always success.
  CUrError expandRecipients(std::string& addresses, std::list<Triplet>& recipients,
                            std::string displayNames);
  // The name at `position` when there is a non-empty one, else `fallback`.
  CUrError getDisplayName(const std::vector<std::string>& names, const std::string& fallback,
                          int32_t position, std::string& displayName);
  // The journal header's recipients: the address list, or with recipient
  // GUIDs each recipient's name, address and GUID ("name | address | GUID"
  // joined with " ; " on standalone, one value each on SolrCloud and
  // multi-node). Nothing for an empty header.
  CUrError populateJournalHeader(KwDocumentInterface* doc, Indexing::IdxItem* item);

  // ---- Document submission -----------------------------------------------

  // Makes the item's document (id: getObjectGUID; the current mailbox GUID
  // set from the item), routes it, reports a new standalone user-mailbox
  // core to the job's core bitmap, makes it atomic where the handler asks
  // (the atomic handler also gets the query "contentid:<id>" and, off
  // standalone, the lower-cased mailbox GUID as route), runs the
  // population steps (basic, archive unless a stub, message, recipient,
  // stub for a stub, content-indexing) and hands it to the client. Stubs
  // and data-copy documents are forced atomic. An item whose own content
  // makes no document (a path without a mailbox GUID, a document id that
  // carries nothing of the item once its prefixes are taken off: empty,
  // braces, hyphens, blanks or separators only; a document id longer than
  // 2047 characters) is refused (refuseItem) and the call succeeds: two
  // such items would otherwise be one document. An item whose object GUID
  // names nothing is named by its path. Otherwise the first failure is
  // returned and the document released unsent; a document the client does
  // not make or take is 1001. The Solr client must be set up and the routing state prepared
  // for the item.
  CUrError pushToSolr(Indexing::IdxItem* item);
  // Refuses an item for its own content, as Solr refuses a document: it
  // is skipped, its refusal logged and kept with the documents Solr
  // refused (recordRefusedDocuments names and counts them together), so
  // the rest of its log and stream is indexed and its job ends failed.
  // Names the item by `id`, cut to its first 100 characters. Success.
  CUrError refuseItem(const std::string& id, const CUrError& why);
  // The documents refused one by one since the last call, by Solr (the
  // others of their batches went in) or by refuseItem, each with its
  // reason already logged, are the failures of their items alone: they
  // are named in a line for the log that sent them and counted against its
  // job, which ends failed. Returns how many there were.
  size_t recordRefusedDocuments(BackupJobInfo* job, const std::string& log);

  // ---- Commands and items ------------------------------------------------

  // An item without its file-system item is left alone (success). Others
  // pass the validation chain against the job's recovery point: a valid
  // item is submitted (pushToSolr), another counted in `itemCount`; a
  // skipped mailbox item still records its owner (the first owner of a
  // mailbox stays); one whose path names no mailbox is refused
  // (refuseItem).
  CUrError AddItem(Indexing::IdxItem* item, unsigned long long& itemCount);
  // Points the routing state and the field-name table at the job's
  // deployment kind, mailbox kind and collection. Always success.
  CUrError initializeSolrEngine(Indexing::IdxItem* item);
  // INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS (see commands.cpp).
  bool isAutoCorrectDocsEnabled();
  // The Exchange Online correction of an item, when switched on; 8001:
  // the document is to be skipped.
  CUrError validateAndPerformAutoCorrectDocs(Indexing::IdxItem* item);
  // Ends the correction's state of a committed job, when switched on.
  // Always success.
  CUrError performAutoCorrectDocsNotify(unsigned long jobId);
  // Loads the job's valid archive offsets (the end of every chunk the job
  // wrote) once per job, under the job lock. Error 1001 "getChunkListByJob
  // failed with error[<code>]" when the archive manager cannot answer;
  // the next command of the job asks again.
  CUrError fetchAndPopulateAFOF(unsigned long jobId);
  // Whether the item's archive offset is valid for the job, or the check
  // is skipped (skipAFOFValidation).
  bool isAFOFsetValid(Indexing::IdxItem* item, unsigned long& validOffset);
  // INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION, with no preset: an absent key
  // counts as on and is read again at the next call.
  bool skipAFOFValidation();

 protected:
  // Files a record with the job's GUID repair (the process-wide
  // reparation wrapper); its result is not looked at.
  virtual void fileForGUIDRepair(uint64_t jobId, DocumentInfo& record);

  AppInfo m_appInfo;                 // identity of the backup set being played
  std::string m_mailboxGUID;         // mailbox of the item being written
  IdxExchangeFieldMapping* m_fieldMapping = nullptr;  // process-wide, not owned
  SolrEngineInfo m_solrEngineInfo;   // routing state, owns the Solr client
  // The database whose server record the last set-up of the client read,
  // while no log has been played since: the next log of that database
  // sends by the record as it was just read instead of reading it again.
  std::string m_serverReadForGroup;
  std::string m_serverReadForName;
  bool m_serverReadForNextLog = false;
  PlaybackJobState m_jobState;       // facts of the job kept while it plays
  std::string m_lastOwnerMailbox;    // the mailbox whose stored owner was last found
  Triplet m_lastOwner;               // and that owner (stored owners never change)
  IdxExLiveUpdatePlayBackHandler m_liveUpdateBatch;

 private:
  // Notes that the server record of `params`' database was just read.
  void KeepServerReadFor(const db_params_t& params);
  // Whether the server record of the database was read with no log played
  // since; from then on it counts as not read.
  bool TakeServerReadFor(const std::string& dbGroup, const std::string& dbName);
  // The job-end work before the base commit (hard commit and follow-up).
  CUrError commitJobData(const std::string& jobIdentifier, unsigned int reconTaskId, bool failed);
  CUrError runImportJobFollowUp(const std::string& jobIdentifier, unsigned int reconTaskId);
  CUrError runPSTIngestionFollowUp();
  // Fills an empty identity from the stream's database group and
  // application GUID.
  CUrError fillIdentityForCommit(const std::string& backupSetGuid, const std::string& appGuid);
  // Creates the database's collection when allowed, then sets up again
  // without creation.
  CUrError createMissingCollection(const db_params_t& params, bool create,
                                   int32_t recoveryPointId);
  // The database now names `next` and `collection`: sends what the client
  // holds to its old target (its failure is returned).
  CUrError leaveSolrServer(const SolrEngineInfo::Server& next, const std::string& collection);
  // Error 1001 while no field-name table is chosen.
  CUrError requireFieldTable() const;
  // The attached job's id, start and end time; 0 without job information.
  uint64_t currentJobId() const;
  uint32_t currentJobStartTime() const;
  uint32_t currentJobEndTime() const;
  // populateBasicInfo's fields from the deployment number to the time of
  // indexing, of the values given: alike in every document of a job
  // within a second.
  struct JobFieldValues {
    const IdxExchangeFieldMapping* table = nullptr;
    uint64_t plexaNumber = 0;
    uint64_t clientId = 0;
    uint64_t subclientId = 0;
    std::string appGuid;
    uint64_t appType = 0;
    uint64_t jobId = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    int64_t indexTime = 0;
    bool lowerCaseGuids = false;
  };
  CUrError writeJobFields(KwDocumentInterface* doc, const JobFieldValues& values);
  // Writes them into a Solr document from a run written once for the
  // values (m_jobFieldsRun), made again when they change; into any other
  // document one by one.
  CUrError addJobFields(KwDocumentInterface* doc);
  KeptFieldRun m_jobFieldsRun;
  JobFieldValues m_jobFieldsOf;  // what m_jobFieldsRun was written of
  // populateMessageProps's owner fields: the mailbox GUID (none when
  // empty) and the owner's display text (none without an owner or a
  // display name), written alike for every item of a mailbox.
  struct OwnerFieldValues {
    const IdxExchangeFieldMapping* table = nullptr;
    bool lowerCaseGuids = false;
    std::string mailboxGUID;
    bool hasOwner = false;
    std::string displayName;
    std::string smtpAddress;
  };
  CUrError writeOwnerFields(KwDocumentInterface* doc, const OwnerFieldValues& values);
  // The same, from a run kept for the mailbox and owner (m_ownerFieldsRun).
  CUrError addOwnerFields(KwDocumentInterface* doc, const std::string& mailboxGUID,
                          const Triplet* owner);
  KeptFieldRun m_ownerFieldsRun;
  OwnerFieldValues m_ownerFieldsOf;
  // Files the fake folder above a PST mailbox's item (import jobs).
  CUrError fileFakeFolder(Indexing::IdxItem* item, const std::string& itemPath);
  // The steps of populateMessageProps that need the Exchange properties.
  CUrError populateExchangeMessageFields(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // Attachment flags; for messages that are not stubs also the data GUID
  // (import jobs), the stub marker 0 and the x-header fields.
  CUrError populateMessageOnlyFields(KwDocumentInterface* doc, Indexing::IdxItem* item);
  CUrError populateKindAndLocation(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // An owner that cannot be found, forgiven by job kind.
  CUrError forgiveMissingOwner(const CUrError& err, const std::string& mailboxGUID);
  // The steps of populateRecipients for one recipient object.
  CUrError populateSender(KwDocumentInterface* doc, const LxMessageBase& sender);
  CUrError populateRecipientKind(KwDocumentInterface* doc, const LxMessageBase& recipients,
                                 IDX_EXCHANGE_FIELD namesField, IDX_EXCHANGE_FIELD addressesField,
                                 IDX_EXCHANGE_FIELD guidsField);
  CUrError populateComplianceBcc(KwDocumentInterface* doc, const LxMessageBase& bcc);
  // The job information of the playback; null outside one.
  BackupJobInfo* backupJobInfo() const;
  // PlayCommand's steps after the preparation.
  CUrError dispatchCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand& command,
                           unsigned long long& itemCount);
  CUrError playLiveUpdateCommand(App::KWCentralIndexItem* item);
  // The recovery point and its entities of the job's database; 0 and none
  // without job information. Asked once per log (per call outside one);
  // good until the next call.
  const RecoveryPoint& recoveryPointOfJob();
  CUrError recordSkippedMailboxOwner(Indexing::IdxItem* item);
  // pushToSolr's routing with the core report, atomic settings and steps.
  CUrError routeDocument(bool forceAtomic);
  void prepareAtomicUpdate(SolrXmlDocument* doc, const std::string& docId);
  CUrError populateDocument(KwDocumentInterface* doc, Indexing::IdxItem* item);
  // The directory identity of a journal recipient; empty name and GUID
  // when the directory cannot resolve it.
  Triplet lookupJournalRecipient(const std::string& address);
};

}  // namespace I2
