// The file-system application family.
//
// IdxLuceneFSApp is the base of the Windows and Unix file-system classes and
// of every agent application (virtual machines, cloud databases, SharePoint,
// OneDrive, Teams, Dynamics 365, Azure AD). It does not write index
// documents itself: it hands whole action logs, item batches, job-commit
// markers, tag updates and retention data to the web server's index gateway
// through the one web-server client it owns (fs/central_index_requests.h).
// It is abstract: the path delimiter and the case rule of paths belong to
// the concrete classes.
//
// Browse requests are answered through the browse request processor
// (browse/idx_lucene_fs_browse_req_processor.h), with search requests made
// by the preparers of search/ (fs/fs_preparer_factory.cpp).
//
// Beside each index database's document collection the index server keeps
// its metainfo collection, whose AFILEID records tell, per backup set,
// application and job, which archive files a job wrote and whether the job
// is committed. The family questions it over HTTP (fs/metainfo_queries.cpp,
// fs/version_filters.cpp), afresh on every call; nothing is cached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/browse_req_optype.h"
#include "core/idx_lucene_app.h"
#include "platform/base/kw_json.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/kw_web_srvr_client_mode.h"

class SolrEngine;

namespace DM2ContentIndexing {
class GResultItem;
class KWSearchReq;
}  // namespace DM2ContentIndexing

namespace Indexing {
class FSItem;
class IdxItem;
}  // namespace Indexing

namespace I2 {

class GResultItem2BrowseDataConverter;
class KwSearchRequestPreparer;
struct browseViewTarget_t;
struct FSRetentionRules;
class RestoreResultProcessor;
class SolrPlaybackJobInfo;
class RestoreRecord;
class TVarlenSortCache;
namespace Utils {
class PlexaIdMapper;
}  // namespace Utils

// The decimal text of value, with a minus sign when negative.
std::string intToString(int value);

class IdxLuceneFSApp : public IdxLuceneApp {
 public:
  // The base part with (appType, deferred playback true), then the
  // web-server client with (mode, 50).
  IdxLuceneFSApp(unsigned long appType, KwWebSrvrClientInitMode mode);
  ~IdxLuceneFSApp() override;

  // ---- Overrides of the base table, in its order --------------------------

  // Drops a pruning request: the family has no pruning of its own. Deletes
  // the parameter (the handler owns it) and answers success; no reply.
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  // Appends one entry (flag 1, archive file id, deployment number) per
  // archive-file record of the request's backup set to the request's list,
  // narrowed to its application when the management server asks for that.
  // An empty reply adds nothing. Error 22 for a backup-set or application
  // GUID that is not GUID text (nothing is asked then), a failed fetch or a
  // reply that cannot be read (entries of documents read before stay).
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override;
  // Success: the family has nothing to validate against the database.
  CUrError ValidateReqwithDb(Utils::data_req& request) override;
  // Ages archive files through the web server (fs/fs_aging.cpp): one
  // retention request (type 7) with an item per entry of flag 0, sent even
  // when none is aged, for the application of the request's backup set.
  // The lookup's or the client's error, with this location; error 22 for
  // no request.
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;
  // CreateDbCollectionIfNotExists(params); the mode is not used and no
  // Solr client is set up.
  CUrError OpenDb(const db_params_t& params, DBMODE mode) override;
  // A ready-made search request (fs/fs_search_request.cpp): sent unchanged
  // through the web-server client, and the response sent back on the
  // request's session (20 seconds to go out). A failed search is answered
  // with the failure in the response's errors unless the web server put
  // errors there itself; a failed or timed-out send is only logged. The
  // result is that of releasing the session; error 22, nothing sent, when
  // the session cannot be acquired or the parameter holds no search
  // request. On success the parameter is deleted; on any error it stays
  // the caller's.
  CUrError HandleSearchReqMsg(MsgHandlerParam* param) override;
  // One command of an action log (fs/fs_item_commands.cpp); only commands
  // for the view "default" are played, the others answer success. 0 adds
  // the item, 2 deletes it, 3 records the archive file's offset as valid
  // in the job information when it is above 0, 4 records it whatever it
  // is; any other type is logged and answers success. The count is not
  // touched.
  CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand* command,
                       unsigned long long& itemCount) override;
  // Whether the metainfo collection holds a committed archive-file record
  // of the job (whole 64-bit job ids compared). False, without a query, for
  // a cloud-laptop backup set (or when the management server cannot say)
  // and a database group that is not GUID text; false on every failure.
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  // The three chunk commits succeed without work: the index gateway commits.
  CUrError SubmitCommitChunk(IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(std::string text, IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(Indexing::PlayBackReq* request) override;
  using IdxLuceneApp::PlayActionLog;
  // Plays one action log of the stream through the index gateway
  // (fs/fs_playback.cpp), under the job's SolrPlaybackJobInfo (kept as the
  // object's job information). The job's first log gives the job its
  // properties (error 22 "XML file read error for path [...]" when its first
  // message is not a log header with stream information). A log of a running
  // job is dropped until the job-commit file has arrived, unless it comes
  // from a reconstruction. Logs of the stream missing before this one are
  // played first, in order; a log of a view the application skips is only
  // recorded as played. Each other log is one collect request, polled until
  // processed (status 3; another status is error 1001 with the gateway's
  // response left in place), recorded as played, and its response deleted;
  // the job is ended (CommitJob) once all its logs are played. Every error
  // after the job information is found is stored in it and fails the job:
  // before the commit file the job holds it for the commit file's end; after
  // it the job ends failed at once (once for all its streams, its logs
  // kept). The counter is not used.
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  // A step an application takes before a log of the family is played:
  // given the stream, its error fails the log.
  typedef std::function<CUrError(Indexing::StreamInfo& stream)> LogStep;
  // PlayActionLog with `first` taken once the log has joined its job, before
  // anything else of the log: its failure is the log's like any other (the
  // log ends failed, and the job holds the failure for its commit file or
  // ends failed), so that the job's attempt, not each log, answers for it.
  // No `first` (empty) is PlayActionLog.
  CUrError PlayActionLogInJob(const LogStep& first, const std::string& path, long long serialId,
                              unsigned int& counter, unsigned long jobId,
                              unsigned int reconTaskId, Indexing::StreamInfo* stream);
  // The job end of the family (fs/fs_job_commit.cpp): tells the index
  // gateway the job's items are complete ("InsertNewItems"), then runs the
  // base job end with the same arguments. A job whose backup type has bit
  // 0x2000 goes straight to the base job end. An error before the base job
  // end (identity, gateway) is returned and the job stays uncommitted. The
  // object must hold the job's BackupJobInfo (error 22 otherwise).
  CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                     unsigned int reconTaskId, bool failed) override;
  // The family's part of the job end: the base's database-properties write,
  // then the job-committed marker of the job's archive-file records in the
  // metainfo collection ("UpdateMetadata"). Success without either for a
  // backup type with bit 0x2000.
  CUrError CommitJob() override;
  // The web-server client's Flush(); the reason is not used.
  CUrError FlushDocuments(std::string reason) override;
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override;
  // A live update (fs/tag_live_update.cpp): type 0 runs its embedded
  // browse request through ProcessBrowseReq without a reply sender (error
  // 22, nothing run, when it carries none); types 3, 4 and 5 go to
  // UpdateTags; any other type succeeds without work. Error 22 for no
  // request.
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;
  // The archive files a browse session of a cloud-laptop backup set may see
  // (fs/version_filters.cpp), appended to the job information's version
  // filters. Nothing for other backup sets and reference-copy requests.
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
  // A no-op browse request: for a cloud-laptop backup set, refreshes the
  // statistics of its application (fs/cloud_laptop_stats.h); success
  // without work for any other backup set. The request stays the caller's
  // and is not changed.
  CUrError ProcessNoOpBrowseReq(databrowse::BrowseRequest* request) override;
  // False: the family keeps its action logs after playback.
  bool ShouldCleanupLogsAfterPlayback() override;
  // dir joined with the stream's database group: the family keeps one
  // action-log folder per database group.
  std::string FormJobDbLogDirPath(const std::string& dir, Indexing::StreamInfo& stream) override;

  // ---- Operations the family adds, in table order --------------------------

  // The restore operation (browse/idx_lucene_fs_app_restore.cpp): the
  // search of the restore preparer is exported by the web server into
  // "exportresults.csv" in the restore-result cache directory, on the
  // database manager's download pool; the caller's thread waits, checking
  // every 10 seconds and sending a progress reply each time another 55
  // seconds have begun. The staged documents are then read back 1000 at a
  // time through ProcessRestoreResultItemList. A failed download, an
  // unreadable export file and a refused item are errors (never an empty
  // restore); the service's shutdown ends the wait, and a stop of the job
  // or the shutdown ends the read-back, with error 1003.
  virtual CUrError Restore(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                           RestoreResultProcessor& results);
  // The browse operation (browse/idx_lucene_fs_app_search.cpp): the search
  // of the browse preparer, replied item by item. With the setting
  // "SOLR_BROWSE_COMPUTE_FOLDER_SIZE" non-zero it first sizes the folders
  // below the first path (once per browse session) and, for a top/bottom
  // query, searches the size distribution.
  virtual CUrError Browse(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                          std::unique_ptr<GResultItem2BrowseDataConverter>& converter);
  // The operation number of a browse request: the file-system rule
  // (FsBrowseReqOpType, browse/browse_req_optype.h).
  virtual BROWSE_REQ_OPTYPE GetBrowseReqOpType(databrowse::BrowseRequest& request);
  virtual char GetDelimiter() = 0;
  virtual bool GetIsCaseSensitive() = 0;
  // The collect type of the family's collect requests: 2.
  virtual int GetCollectType();
  // The search request preparer factories (fs/fs_preparer_factory.cpp).
  // Each makes a new preparer with the application's delimiter, case rule
  // and job information. The operation's preparer is never null (numbers
  // outside the table give the find preparer); an override may answer null
  // for the folder-size and size-distribution ones, and the browse then
  // skips that search.
  virtual std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE opType);
  virtual std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseFolderSize();
  virtual std::unique_ptr<KwSearchRequestPreparer>
  GetKwSearchRequestPreparerForBrowseSizeDistribution();
  // Sets the core type option of the job-committed marker: 1, the
  // file-system collection.
  virtual void SetCoreTypeForAFileInfoCommand(App::KWCentralIndexItemReq& req);
  // Hands each item of a page to the restore-result processor, in order,
  // except versions backed up as extents ("IdxFlags" bit 28) and versions
  // whose object GUID equals previousKey (the key of the item handed on
  // last, kept across pages and updated here). The processor's first
  // refusal ends the list with its error.
  virtual CUrError ProcessRestoreResultItemList(std::vector<DM2ContentIndexing::GResultItem>* items,
                                                std::string& previousKey,
                                                RestoreResultProcessor& results);
  virtual bool ShouldIncludeRunningJobs(databrowse::BrowseRequest& request);  // true
  // Whether the action logs of the view are recorded as played without
  // being sent to the index gateway. False: every view is played.
  virtual bool ShouldSkipViewForPlayback(const std::string& dbGroup, const std::string& view);
  // "http://<host>:<port>/solr/fsindex_<name>"; the fourth text is not used.
  // The empty text (no URL) when the name is not a plain collection name
  // (Utils::IsUrlNameComponent).
  virtual std::string FormSolrSeverURL(const std::string& host, const unsigned long& port,
                                       const std::string& name, const std::string& other);
  // Asks the database manager for the database's cloud collection
  // information (its error, with this location, leaves the collection name
  // as it was), then the collection manager for the collection name of the
  // description (database group, name, backup-set id, application type)
  // into the object's collection name; the manager's result as it came.
  virtual CUrError CreateDbCollectionIfNotExists(const db_params_t& params);

  // ---- Browse operations (browse/idx_lucene_fs_app_search.cpp) -----------
  //
  // The browse request processor runs one of these per prepared request,
  // chosen by the operation number. They are virtual so that an agent
  // application can replace the ones it serves differently.

  // Find, filtered browse and find by GUID: the search of the operation's
  // preparer, replied item by item; error 22 when the factory gives none.
  virtual CUrError Find(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                        std::unique_ptr<GResultItem2BrowseDataConverter>& converter);
  virtual CUrError FilteredBrowse(databrowse::BrowseRequest& request,
                                  BrowseResponseHandler* replies,
                                  std::unique_ptr<GResultItem2BrowseDataConverter>& converter);
  virtual CUrError FindByTurboGuid(databrowse::BrowseRequest& request,
                                   BrowseResponseHandler* replies,
                                   std::unique_ptr<GResultItem2BrowseDataConverter>& converter);
  // All versions, list media and erase (browse/idx_lucene_fs_app_versions.cpp).
  //
  // ViewAllVersions: one search of the all-versions preparer; its items are
  // numbered 1, 2, ... in search order, and those whose numbers the
  // request's versions paths name (all of them when none does) go, with
  // their versionNumber, to results when the request is a restore, to the
  // media prediction of the data query when opType is 6, otherwise to the
  // data replies under the query id "0"; a count query is answered with the
  // search's total hits. The first refusal of a receiver ends it.
  virtual CUrError ViewAllVersions(databrowse::BrowseRequest& request,
                                   BrowseResponseHandler* replies,
                                   std::unique_ptr<GResultItem2BrowseDataConverter>& converter,
                                   RestoreResultProcessor& results);
  // ListMedia: the restore search, 1000 items a page, every item added to
  // one media prediction, sent once at the end when it holds an item.
  // Before each page a stop of the job ends it with error 1003.
  virtual CUrError ListMedia(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                             std::unique_ptr<GResultItem2BrowseDataConverter>& converter);
  // Erase: the erase search, submitted to the web server; replies nothing.
  // A request that names no path (which would erase everything the other
  // conditions admit) is error 22 and submits nothing.
  virtual CUrError Erase(databrowse::BrowseRequest& request, BrowseResponseHandler* replies);
  virtual CUrError SyntheticFull(databrowse::BrowseRequest& request,
                                 BrowseResponseHandler* replies);
  virtual CUrError ReferenceCopy(databrowse::BrowseRequest& request,
                                 BrowseResponseHandler* replies);
  // Replies with one pair (link path as indexed, folder target) per link
  // item the request's paths name in the "SmartContent" view
  // (browse/idx_lucene_fs_view_links.cpp); a where-clause link's pair has
  // no target. Nothing is sent when no link item is found. Sets the
  // request's view name and hidden option for the rest of its processing.
  // Error 1001 for link metadata that cannot be read (nothing sent); a
  // search failure other than the end of the results is returned as it
  // came.
  virtual CUrError TranslateBrowseViewPaths(databrowse::BrowseRequest& request,
                                            BrowseResponseHandler* replies);
  virtual CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest& request,
                                                 BrowseResponseHandler* replies);
  // Sends the header of the complete restore vector in directory
  // (browse/idx_lucene_fs_rest_vector.cpp). A header that cannot be opened
  // or read removes the directory, so that the vector is built again.
  virtual CUrError SendResultsFromRestVector(BrowseResponseHandler* replies,
                                             const std::string& directory);
  // Builds the restore vector in directory from the export of search: one
  // restore record per item version kept (at most maxVersions per object
  // GUID, every version with the request's reference-copy option), sorted
  // by the sorter (3 key fields, 128-byte values) into one record file with
  // a run per archive file and the header. While another build of the same
  // vector runs this one waits; it builds nothing when that one finished
  // the vector.
  virtual CUrError PopulateRestoreVector(databrowse::BrowseRequest& request,
                                         DM2ContentIndexing::KWSearchReq& search,
                                         std::string directory, BrowseResponseHandler* replies,
                                         TVarlenSortCache& sorter, uint32_t maxVersions);
  // Fills record from a result item; the GUIDs come from the index with
  // refCopy set, otherwise from the item's path.
  virtual CUrError PopulateRestoreRecord(RestoreRecord& record,
                                         DM2ContentIndexing::GResultItem& item,
                                         Utils::PlexaIdMapper& mapper, bool refCopy);
  // Resolves browse-view link keys (browse/idx_lucene_fs_view_links.cpp):
  // one search of the "SmartContent" view for all of them, with the
  // request's unset or zero data-query page sizes lifted to 1000000. Each
  // link item found is stored in targets under its normalised indexed
  // path: a folder link (its target path) over a where-clause link (its
  // where-clause text and the base names of the request's paths below the
  // key). Keys no item matches add nothing. Error 1001 for link metadata
  // that cannot be read; entries stored before it stay.
  virtual CUrError FetchBrowseViewLinkTargets(std::set<std::string>& linkKeys,
                                              databrowse::BrowseRequest request,
                                              std::map<std::string, browseViewTarget_t>& targets);
  // Completes the browse data of an item that is a browse-view link from
  // its folder target: the modification time of the target and, from a
  // second search, the total size below it (size and folder size). A link
  // without a folder target, or whose target the index does not hold,
  // keeps its data. Two searches per link item.
  virtual CUrError FetchPropertiesFromBrowseViewLinkTarget(databrowse::BrowseData& data,
                                                           databrowse::BrowseRequest* request);

  // ---- Non-virtual members -------------------------------------------------

  // The chunk commit of one database: success without work.
  CUrError SubmitCommitChunk(const db_params_t& params);

  // Metainfo queries (fs/metainfo_queries.cpp).
  //
  // The base URL of the database's collection of the core type, from the
  // database manager; on its error the URL is left as it was.
  CUrError GetSolrBaseUrl(const std::string& dbGroup, const std::string& dbName,
                          const std::string& coreType, std::string& baseUrl);
  // Whether another committed job of the application (a job id other than
  // jobId) has job type bit 2 or 8, so a synthetic full's playback may be
  // optimised. False on every failure and for an application GUID that is
  // not GUID text.
  bool CanOptimizeSynthfullPlayback(const std::string& dbGroup, const std::string& dbName,
                                    const std::string& appGuid, uint64_t jobId);
  // The application of a cloud-laptop backup set from its archive-file
  // records. Outputs the reply does not name keep what the caller passed.
  // Error 22 for a backup-set GUID that is not GUID text, a failed fetch,
  // an empty reply or one that cannot be read.
  CUrError GetSubclientInfoForCloudLaptopBackupset(const std::string& backupSetGuid,
                                                   const std::string& dbName,
                                                   std::string& appGuid, uint64_t& appId);
  // The id of the first application of the backup set's recorded jobs that
  // the identity cache resolves, from the database properties on disk.
  // Success with appId untouched when no job is recorded; the last
  // resolution's error when none resolves.
  CUrError GetAppIdFromBackupsetGuid(uint64_t& appId, const std::string& backupSetGuid);

  // Archive-file aging and retention settings (fs/fs_aging.cpp).
  //
  // Deletes the archive-file records of the request's entries of flag 0
  // from the metainfo collection of (backup-set GUID, application GUID):
  // delete-by-query texts of at most 201 clauses, posted one after the
  // other to "<base URL>/update". Error 1001 when the Solr client cannot be
  // set up or a text is refused (the texts sent before stay done, the rest
  // are not sent); the base URL's error with this location.
  CUrError DeleteAfilesInSolr(Indexing::AfileTobackupSetGUID* request);
  // Sends the retention settings of the application (versions kept from
  // the rules, the versions retention time handed in, the deleted-item
  // retention time of the rules) as a retention request without request
  // type; the client's result unchanged.
  CUrError ProcessRetentionRules(unsigned int appId, FSRetentionRules& rules,
                                 unsigned int versionsRetentionTime);

  // Tag live updates (fs/tag_live_update.cpp).
  //
  // Sends one "UpdateMetadata" request with an item per tag entry of the
  // request, in order, keyed by the GUID of the entry's content id followed
  // by the backup-set GUID, with one "tags" pair per tag; sent even without
  // entries. Type 4 (removal) is error 1001 and sends nothing. The
  // lookup's or the client's error, with this location.
  CUrError UpdateTags(Indexing::IdxLiveUpdateReq* request);

  // Cloud-laptop statistics (fs/cloud_laptop_stats.h).
  //
  // Works out the application size, the size of the latest backup day and
  // the last backup time of the request's first application with three
  // statistics searches and reports them to the management server. Error
  // 1001 when the management server refuses them.
  virtual CUrError FetchAndUpdateCloudLaptopStats(databrowse::BrowseRequest& request);
  // Refreshes the statistics when the schedule says they are due, then
  // records the time of the refresh in the database properties.
  CUrError CheckAndUpdateCloudLaptopStats(const std::string& dbGroup, const std::string& dbName,
                                          const std::string& appGuid, uint64_t appId);

  // Single item commands (fs/fs_item_commands.cpp). Each needs the
  // object's job information to be the job's BackupJobInfo (error 22
  // otherwise).
  //
  // Adds the item's file-system item to the index; success without
  // sending anything when the item (or its file-system item) is absent.
  CUrError AddItem(Indexing::IdxItem* item);
  // Deletes the item's file-system item, by its content id, from the
  // index. Error 1001 "FSItem not set in the item" when it has none.
  CUrError DeleteItem(Indexing::IdxItem* item);
  // Builds the central index item of the item's file-system item and hands
  // it to the web-server client, under the id of the job's application.
  CUrError AddFSItem(Indexing::IdxItem* item);
  // Sets the item's data type (1 file, 4 directory) and appends the
  // name/value pairs of the file-system item, in their fixed order (see
  // the source file). Numbers are decimal: 32-bit values signed, sizes and
  // offsets unsigned 64-bit.
  CUrError PopulateKwItemFromFsItem(unsigned long appId, App::KWCentralIndexItem& item,
                                    Indexing::FSItem* fsItem);

  // Carry-forward of content-indexed documents (fs/carry_forward.h).
  //
  // For the application and job J: every content-indexed document of the
  // application from another job swaps its archive location and job id
  // with J's document of the same item. On a multi-node server the server
  // does it (one GET); otherwise a streaming join of the two sets is read
  // as it arrives, each joined tuple applied as two atomic updates as soon
  // as it is complete, so a join of any length is held one tuple at a
  // time. Error 22, nothing sent, for an application GUID or collection
  // name that is not one.
  CUrError CarryForwardCIdocs(const std::string& dbName, const std::string& appGuid,
                              uint64_t jobId);
  // Applies the joined tuples up to the EOF tuple with the client, adding
  // one to `count` per tuple applied, then flushes the client. Error 1001
  // on the first tuple that is not an object, reports an exception or
  // fails the validity check, on a failed update, a missing EOF tuple (no
  // flush then) and a failed flush; updates submitted before stay.
  CUrError CarryForwardCIdocs(SolrEngine* client, const json_spirit::mArray& docs,
                              uint64_t jobId, uint64_t& count);
  // Checks one joined tuple against job J: both content ids, the content-
  // indexed side's archive file and job id, J's side's archive file are
  // set (a member of another kind counts as missing), J's side names J,
  // and the two offsets, which may be 0, are unsigned numbers when
  // present. The first failure is error 1001.
  CUrError CheckCarryForwardCIDocValidity(json_spirit::mArray::const_iterator tuple,
                                          uint64_t jobId);

  // The object's web-server client and the mode it was set up with.
  KwWebSrvrClient& webClient() { return m_webClient; }
  KwWebSrvrClientInitMode webClientMode() const { return m_webClient.GetClientInfo().mode; }

 protected:
  // The three statistics searches of a cloud-laptop refresh.
  enum class StatsSearch { kQuota, kBackupTime, kBackupStats };
  // The preparer of one statistics search, made with the application's
  // delimiter, case rule and the refresh's job information; none makes the
  // refresh fail with 1001.
  virtual std::unique_ptr<KwSearchRequestPreparer> MakeStatsPreparer(StatsSearch search,
                                                                     char delimiter,
                                                                     bool caseSensitive,
                                                                     SolrBrowseJobInfo* jobInfo);

  KwWebSrvrClient m_webClient;  // lives exactly as long as the object
};

}  // namespace I2
