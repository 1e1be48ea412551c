// The version filters of a browse session of a cloud-laptop backup set: the
// archive files the session may see, each with its valid end offset.
//
// They come from one select of the metainfo collection over the
// archive-file records of the request's applications, newest archive file
// first, narrowed by the archive files the archive manager lists for a copy
// precedence, and by job: the jobs of a synthetic full's job list, or else
// the job of the request's job filter. Every search of the session then
// turns the list into archive-file conditions; for any other backup set the
// list stays empty and searches carry none.

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/browse_request_fields.h"
#include "fs/browse_request_access.h"
#include "fs/idx_lucene_fs_app.h"
#include "fs/metainfo_reply.h"
#include "platform/base/decimal_text.h"
#include "platform/base/logged_text.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "platform/services/archive_manager.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

using BrowseAccess::Find;
using databrowse::BrowseRequest;

// The pieces below are joined in order into one select URL and are already percent-encoded, so
// they are appended as they stand. For two applications A and B the query becomes
// (ApplicationGUID:A%20OR%20ApplicationGUID:B)%20AND%20IdxInfoType:AFILEID; the parenthesis opened
// here is closed by kAfileRecords.
const char kSelectOpen[] = "/select?q=(";
const char kOr[] = "%20OR%20";
const char kAppGuidTerm[] = "ApplicationGUID:";
const char kAfileRecords[] = ")%20AND%20IdxInfoType:AFILEID";
const char kCommittedOnly[] = "%20AND%20IdxIsJobCommitted:true";
// AfileRecordReader appends records in reply order, so this descending sort is what puts the
// newest archive file first in the list. The field names must match the ones the reader compares,
// including the spelling AchiveFileId: a name changed on one side only is silently ignored there.
const char kSortAndFields[] =
    "&sort=IdxArchiveFileCreationTime%20desc"
    "&fl=AchiveFileId,ArchiveFileOffset,ApplicationGUID,IdxArchiveFileCreationTime,JobId"
    "&wt=xml&rows=10000000";
const char kRoute[] = "&_route_=";
const char kRouteEnd[] = "!";
const Metainfo::FetchLines kFilterLines = {"Fetching afile info", "Fetched read runtime info"};

// Archive-manager query: an archive-file list, of data archive files only.
constexpr uint32_t kAfileListKind = 1;
constexpr uint32_t kDataAfilesOnly = 0x1;

// An absent message reads as 0, so a request without the options, config or time range leaves the
// flags false and the numbers at 0.
int64_t IntOf(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetInt64(id) : 0;
}

// What the version filters read of the request.
struct FilterRequest {
  explicit FilterRequest(const BrowseRequest& request);

  bool refCopyMode = false;
  bool synthFull = false;
  std::string dbGroup;
  std::string dbName;
  // Points into the request rather than owning a copy, so the request must outlive this object.
  // Null when the request names no index database.
  const LxMessageBase* indexDb = nullptr;
  // 0 means no copy was asked for: the archive manager is then not called and no record is dropped
  // for its copy.
  int64_t copyPrecedence = 0;
  int64_t fromTime = 0;
  int64_t toTime = 0;
  int64_t entityId = 0;
  int64_t entitySubclientId = 0;
  // Counts only when positive, and only while the synthetic full's job list is empty.
  int64_t filterJobId = 0;
  std::string sessionId;
};

FilterRequest::FilterRequest(const BrowseRequest& request) {
  using namespace databrowse;
  const LxMessageBase* options = Find(&request, BrowseRequest::kAdvOptions);
  refCopyMode = IntOf(options, BrowseAdvOptions::kRefCopyMode) != 0;
  synthFull = IntOf(options, BrowseAdvOptions::kSynthFull) != 0;
  indexDb = BrowseAccess::FindIndexDb(request);
  if (indexDb != nullptr) {
    dbGroup = indexDb->GetString(IndexDBInfo::kDbGroup);
    const LxMessageBase* name = Find(indexDb, IndexDBInfo::kDbName);
    if (name != nullptr) dbName = name->GetString(IndexDBName::kName);
  }
  const LxMessageBase* config = Find(&request, BrowseRequest::kAdvConfig);
  copyPrecedence = IntOf(config, BrowseAdvConfig::kCopyPrecedence);
  const LxMessageBase* range = Find(&request, BrowseRequest::kTimeRange);
  fromTime = IntOf(range, TimeRange::kFromTime);
  toTime = IntOf(range, TimeRange::kToTime);
  const LxMessageBase* entity = Find(&request, BrowseRequest::kEntity);
  entityId = IntOf(entity, KwEntities::GenericEntity::kEntityId);
  entitySubclientId = IntOf(entity, KwEntities::GenericEntity::kSubclientId);
  const LxMessageBase* filterSet = Find(config, BrowseAdvConfig::kFilterSet);
  filterJobId = IntOf(Find(filterSet, BrowseFilterSet::kJobFilter), JobFilter::kJobId);
  const LxMessageBase* session = Find(&request, BrowseRequest::kSession);
  if (session != nullptr) sessionId = session->GetString(BrowseSessionRef::kSessionId);
}

// Gives 0 without an index database, which keeps the loops below from reaching SubclientAt with a
// null indexDb.
size_t SubclientCount(const FilterRequest& req) {
  return req.indexDb != nullptr ? req.indexDb->ListSize(databrowse::IndexDBInfo::kSubclients) : 0;
}

// Dereferences indexDb unchecked: call it only with i below SubclientCount.
const LxMessageBase& SubclientAt(const FilterRequest& req, size_t i) {
  return req.indexDb->ListAt(databrowse::IndexDBInfo::kSubclients, i);
}

// The archive files the archive manager lists for the request's copy
// precedence and time window.
CUrError ListCopyAfiles(const FXCodeLocation& where, const FilterRequest& req,
                        std::vector<ArchiveFileId_t>& afiles) {
  GetAfileListArgs_t args;
  args.entityId = static_cast<uint32_t>(req.entityId);
  args.subclientId = static_cast<uint32_t>(req.entitySubclientId);
  args.listKind = kAfileListKind;
  args.toTime = static_cast<uint32_t>(req.toTime);
  args.fromTime = static_cast<uint32_t>(req.fromTime);
  args.flags |= kDataAfilesOnly;
  args.copyPrecedence = static_cast<uint32_t>(req.copyPrecedence);
  GetAfileListRet_t ret;
  ArchiveManagerDS archiveManager;
  const int result = archiveManager.getAfileList(&args, &ret);
  // The error texts print with %d, so the unsigned 32-bit arguments are turned into signed ints
  // first.
  const int copyPrecedence = static_cast<int32_t>(args.copyPrecedence);
  const int fromTime = static_cast<int32_t>(args.fromTime);
  const int toTime = static_cast<int32_t>(args.toTime);
  // Result 1, nothing listed, is an error of its own and not an empty success: InCopy takes an
  // empty list as no restriction, so the session would otherwise see the archive files of every
  // copy.
  if (result == 1) {
    return FXErrorUtil::ErrorErrNo(
        where, 61, "No Data Archive files present for copy precedence [%d] from [%d] to [%d]",
        copyPrecedence, fromTime, toTime);
  }
  if (result != 0) {
    return FXErrorUtil::ErrorErrNo(
        where, 22, "Failed to get Archive files for copy precedence [%d] from [%d] to [%d]",
        copyPrecedence, fromTime, toTime);
  }
  // The output is assigned only on success; on either error the caller's vector stays as it was.
  afiles = std::move(ret.afiles);
  return CUrError::Success();
}

// The jobs of the synthetic full's job-list flags, every list adding its
// jobs to one list (the browse handler reads the same flags so). Error 22
// for a list that cannot be read: an empty list would widen what the
// session may see.
CUrError ReadJobList(const FXCodeLocation& where, const FilterRequest& req,
                     const BrowseRequest& request, databrowse::JobInfoList& jobs) {
  // Leaves jobs empty for an ordinary browse, which makes OfWantedJob fall back to the request's
  // job filter.
  if (!req.synthFull) return CUrError::Success();
  for (const std::string& value : AdditionalFlagValues(request, kJobListFlagKey)) {
    if (AppendJobList(value, jobs).IsError()) {
      return FXErrorUtil::ErrorErrNo(where, 22, "Failed to read the job list [%s]", value.c_str());
    }
  }
  return CUrError::Success();
}

// Reads the archive-file records of the reply and keeps those the
// session may see.
class AfileRecordReader : public Metainfo::DocReader {
 public:
  // The copy list, the job list and the kept list are held by reference, so all three must outlive
  // the reader. Records are judged one at a time in EndDoc, once their fields are in.
  AfileRecordReader(const std::vector<ArchiveFileId_t>& copyAfiles,
                    const databrowse::JobInfoList& jobs, int64_t filterJobId,
                    std::list<AfileInfo>& kept)
      : m_copyAfiles(copyAfiles), m_jobs(jobs), m_filterJobId(filterJobId), m_kept(kept) {}

  void BeginDoc() override {
    // Starts each document afresh, so a field missing from one record cannot take its value from
    // the record before.
    m_record = AfileInfo();
    m_record.offset = AfileInfo::kNoOffset;
    m_hasOffset = false;
  }
  // Returns false only for a number that does not read. Fields of other names or types are passed
  // over with true, so a JobId that came as an "int" would leave the record's job id at its
  // initial value.
  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    if (type == "str") {
      if (name == "ApplicationGUID") m_record.appGuid = text;
    } else if (type == "long") {
      if (name == "AchiveFileId") {
        // Kept as the unsigned 32-bit value the archive manager lists.
        int32_t afileId = 0;
        if (!Metainfo::ReadArchiveFileId(text, afileId)) return false;
        // The cast wraps a negative id into the unsigned range: -1 becomes 4294967295. InCopy
        // compares ids in this form.
        m_record.afileId = static_cast<uint32_t>(afileId);
        return true;
      }
      if (name == "ArchiveFileOffset") {
        m_hasOffset = true;
        return Utils::ReadUInt64(text, m_record.offset);
      }
      if (name == "JobId") return Utils::ReadUInt64(text, m_record.jobId);
    } else if (type == "int") {
      if (name == "IdxArchiveFileCreationTime") {
        return Utils::ReadUInt32(text, m_record.creationTime);
      }
    }
    return true;
  }
  bool EndDoc() override {
    // A record without an offset field has no known valid end and is left out. Leaving one out is
    // no failure, hence the unconditional true.
    if (m_hasOffset && InCopy() && OfWantedJob()) m_kept.push_back(m_record);
    return true;
  }

 private:
  bool InCopy() const {
    if (m_copyAfiles.empty()) return true;
    return std::any_of(m_copyAfiles.begin(), m_copyAfiles.end(),
                       [&](const ArchiveFileId_t& a) { return a.afileId == m_record.afileId; });
  }
  // The job list takes precedence over the filter. With jobs {5, 7} and filter job 9, a record of
  // job 7 is kept and one of job 9 dropped; with no list, only job 9 is kept; with neither, every
  // job passes.
  bool OfWantedJob() const {
    const size_t jobs = m_jobs.ListSize(databrowse::JobInfoList::kJobs);
    if (jobs > 0) {
      for (size_t i = 0; i < jobs; ++i) {
        const uint64_t jobId =
            m_jobs.ListAt(databrowse::JobInfoList::kJobs, i).GetUInt64(databrowse::JobInfo::kJobId);
        if (jobId == m_record.jobId) return true;
      }
      return false;
    }
    // The sign is tested before the cast, since a negative filter id would otherwise turn into a
    // huge unsigned job id that drops the records.
    if (m_filterJobId > 0) return static_cast<uint64_t>(m_filterJobId) == m_record.jobId;
    return true;
  }

  const std::vector<ArchiveFileId_t>& m_copyAfiles;
  const databrowse::JobInfoList& m_jobs;
  const int64_t m_filterJobId;
  std::list<AfileInfo>& m_kept;
  AfileInfo m_record;
  // Tells whether the offset field was present at all, whatever number it held.
  bool m_hasOffset = false;
};

// For the log line only: files 12 and 13 ending at 4096 and 0 give "{12,4096} {13,0} ".
std::string DescribeAfiles(const std::list<AfileInfo>& afiles) {
  std::string text;
  for (const AfileInfo& afile : afiles) {
    text += "{" + std::to_string(afile.afileId) + "," + std::to_string(afile.offset) + "} ";
  }
  return text;
}

}  // namespace

// Appends to the job's filters without clearing them, so a second call on the same jobInfo would
// list the files again. Success can also mean that nothing was added: for a reference copy,
// another kind of backup set or an empty reply.
CUrError IdxLuceneFSApp::FillVersionFilters(databrowse::BrowseRequest& request,
                                            SolrBrowseJobInfo* jobInfo) {
  const FilterRequest req(request);
  if (req.refCopyMode) return CUrError::Success();

  bool cloudLaptop = false;
  CUrError err = Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(req.dbGroup, cloudLaptop);
  // A failed lookup ends the fill; taking it as "not a cloud laptop" would leave the session
  // without filters.
  if (err.IsError()) return FXPUSH(err);
  if (!cloudLaptop) return CUrError::Success();
  // Tested only here, so a caller with a reference copy or another kind of backup set may pass
  // null.
  if (jobInfo == nullptr) {
    return FXERR(22, "No browse job information for the version filters of [%s]",
                 req.sessionId.c_str());
  }

  // The GUIDs go into the query unescaped, where a space or parenthesis would change its meaning,
  // so each is checked before the URL is built.
  for (size_t i = 0; i < SubclientCount(req); ++i) {
    const std::string appGuid = SubclientAt(req, i).GetString(databrowse::SubclientInfo::kAppGuid);
    if (!Utils::IsGuidText(appGuid)) {
      return FXERR(22, "Invalid application GUID [%s]: not a GUID", appGuid.c_str());
    }
  }
  std::vector<ArchiveFileId_t> copyAfiles;
  if (req.copyPrecedence != 0) {
    err = ListCopyAfiles(FXCODELOC, req, copyAfiles);
    if (err.IsError()) return err;
  }

  std::string baseUrl;
  err = GetSolrBaseUrl(req.dbGroup, req.dbName, Metainfo::kCoreType, baseUrl);
  if (err.IsError()) return FXPUSH(err);
  std::string url = baseUrl + kSelectOpen;
  for (size_t i = 0; i < SubclientCount(req); ++i) {
    if (i > 0) url += kOr;
    url += kAppGuidTerm + SubclientAt(req, i).GetString(databrowse::SubclientInfo::kAppGuid);
  }
  url += kAfileRecords;
  // Records of uncommitted jobs are left in only when the request is to include running jobs.
  if (!ShouldIncludeRunningJobs(request)) url += kCommittedOnly;
  url += kSortAndFields;
  // For subclient id 42 this appends &_route_=42!. Several applications can route to different
  // shards, so their select carries no route.
  if (SubclientCount(req) == 1) {
    // One application: its records live on the shard its id routes to.
    url += kRoute +
           std::to_string(SubclientAt(req, 0).GetInt64(databrowse::SubclientInfo::kSubclientId)) +
           kRouteEnd;
  }

  std::string reply;
  const int fetched =
      Metainfo::Fetch(FXCODELOC, m_logger, kFilterLines, url, reply, Metainfo::kAllRows);
  if (fetched < 0) return FXERR(22, "Failed to fech from url [%s], ret [%d]",
                                Http::LoggedUrl(url).c_str(), fetched);
  if (reply.empty()) return CUrError::Success();

  databrowse::JobInfoList jobs;
  err = ReadJobList(FXCODELOC, req, request, jobs);
  if (err.IsError()) return err;

  std::list<AfileInfo> kept;
  AfileRecordReader reader(copyAfiles, jobs, req.filterJobId, kept);
  // The result is tested only after the splice: records kept before a failure still join the
  // filters, and the error is returned afterwards.
  const bool read = Metainfo::ReadDocs(reply, {"str", "long", "int"}, reader);
  {
    // Fetching and parsing are done before the lock is taken, so it covers only the splice and the
    // log line. The splice relinks the list nodes without copying them and leaves kept empty.
    const auto lock = jobInfo->LockFilters();
    std::list<AfileInfo>& filters = jobInfo->GetVersionFilters();
    filters.splice(filters.end(), kept);
    // Describes the whole list, including entries that were there before this call.
    if (read) {
      EV_LOG(m_logger, 0, "Valid afile offsets for browse request [%s] session [%s]",
             DescribeAfiles(filters).c_str(), req.sessionId.c_str());
    }
  }
  if (!read) {
    EV_LOG(m_logger, -1, "Failed to parse response from url [%s]", Http::LoggedUrl(url).c_str());
    return FXERR(22, "Failed to parse response from url [%s], response [%s]",
                 Http::LoggedUrl(url).c_str(), Utils::LoggedPeerText(reply).c_str());
  }
  return CUrError::Success();
}

}  // namespace I2
