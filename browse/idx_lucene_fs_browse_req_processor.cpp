/*
 * Takes one browse request from its copy to its last reply. Construction fixes the operation
 * number and picks the result converter for the application; Process then builds the list of
 * prepared requests and hands them one by one to the matching operation of the application.
 * Synthetic fulls, reference copies and restores first look for results already on disk, which can
 * answer the request without any search. All prepared requests share one converter and one
 * restore-result processor, and a restore is finalized only after the last of them has succeeded.
 */
#include "browse/idx_lucene_fs_browse_req_processor.h"

#include <cerrno>

#include "browse/idx_gresult_item2_cloud_paas_browse_data_converter.h"
#include "browse/idx_gresult_item2_onedrive_browse_data_converter.h"
#include "browse/idx_gresult_item2_vsa_browse_data_converter.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/directory_lock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/files/rst_vector_check.h"
#include "platform/files/ur_path.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/job_info.h"

namespace I2 {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowsePath;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::TimeRange;

namespace {

// The database engine type of the restore-vector directories.
constexpr int kRstVecEngineType = 2;
// The restore-vector directories' area below the data root.
constexpr char kRstVecArea[] = "RestoreVectors";

// The application types with a converter of their own; GetResultConverter gives any other type the
// base converter.
constexpr unsigned long kOneDriveAppType = 200118;
constexpr unsigned long kVirtualServerAppType = 106;
constexpr unsigned long kCloudPaaSAppType = 200115;

// Null when either the header or its request info is absent, so callers must test the result
// before reading a field.
const LxMessageBase* RequestInfo(const BrowseRequest& request) {
  const LxMessageBase* header = request.FindMessage(BrowseRequest::kHeader);
  return header != nullptr ? header->FindMessage(BrowseHeader::kReqInfo) : nullptr;
}

// An absent option group reads the same as an option set to 0, that is, switched off.
int64_t OptionOf(const BrowseRequest& request, uint32_t field) {
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  return options != nullptr ? options->GetInt64(field) : 0;
}

// Success when directory, with its links resolved, lies strictly inside
// the restore-vector area of the data root: a directory named from request
// fields is written to or removed only there, even where a link inside the
// area points elsewhere.
CUrError CheckInsideRestoreVectorArea(const std::string& directory) {
  std::string dataRoot;
  CUrError err = IndexDirManager::Instance()->GetDataRoot(dataRoot);
  if (err.IsError()) return FXPUSH(err);
  // The area is built from the configured data root and not from the request, so request fields
  // cannot move the boundary they are checked against.
  err = Utils::CheckInsideArea(directory, CUrPath::Append(dataRoot, kRstVecArea),
                               "restore-vector area");
  if (err.IsError()) return FXPUSH(err);
  return err;
}

// A named restore's directory is its cache alone and goes whole. A restore
// without a name keeps its cache in the job's own directory, beside the
// job's restore vector and the directories of the named restores, which
// are not its own: only its results go. Either waits for a restore of the
// directory that runs (the named restores run under locks of their own).
CUrError DiscardRestoreResults(const std::string& directory, bool jobsDirectory) {
  // The lock is taken before anything is removed, so a restore still writing to this directory
  // does not lose its files midway.
  DirectoryLock lock;
  CUrError err = lock.Acquire(directory, false);
  // Tested ahead of the general error check: the directory may vanish between the caller's
  // existence test and this lock, and then there is nothing left to discard.
  if (FXErrorUtil::GetErrNo(err) == ENOENT) return CUrError::Success();  // already gone
  if (err.IsError()) return FXPUSH(err);
  err = jobsDirectory ? RestoreResultProcessor::DiscardResults(directory)
                      : Utils::safeRmDir(directory, true, false);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

}  // namespace

// A null application counts as type 0 and so gets the base converter. The caller owns the result,
// while the job, request and application are passed on as plain pointers.
std::unique_ptr<GResultItem2BrowseDataConverter> BrowseRequestProcessor::GetResultConverter(
    IndexingJobInfo* jobInfo, BrowseRequest* request, IdxLuceneFSApp* app) {
  switch (app != nullptr ? app->getAppType() : 0) {
    case kOneDriveAppType:
      return std::make_unique<GResultItem2OneDriveBrowseDataConverter>(jobInfo, request, app);
    case kVirtualServerAppType:
      return std::make_unique<GResultItem2VSABrowseDataConverter>(jobInfo, request, app);
    case kCloudPaaSAppType:
      return std::make_unique<GResultItem2CloudPaaSBrowseDataConverter>(jobInfo, request, app);
    default:
      return std::make_unique<GResultItem2BrowseDataConverter>(jobInfo, request, app);
  }
}

// Both request and app must be non-null, as they are dereferenced here. The request is copied
// first because the steps below read the copy: the operation number is derived from it, and the
// converter is given this object rather than the caller's request.
BrowseRequestProcessor::BrowseRequestProcessor(BrowseRequest* request,
                                               BrowseResponseHandler* handler,
                                               IndexingJobInfo* jobInfo, IdxLuceneFSApp* app)
    : BrowseRequest(*request), m_app(app), m_handler(handler), m_jobInfo(jobInfo) {
  m_opType = m_app->GetBrowseReqOpType(*this);
  m_converter = GetResultConverter(m_jobInfo, this, m_app);
  const LxMessageBase* range = FindMessage(BrowseRequest::kTimeRange);
  // A request without a time range sets the end time to 0.
  m_converter->setToTime(
      static_cast<unsigned int>(range != nullptr ? range->GetInt64(TimeRange::kToTime) : 0));
}

BrowseRequestProcessor::~BrowseRequestProcessor() = default;

// Empty when the request names no client; together with the job id it selects the restore-vector
// directory.
std::string BrowseRequestProcessor::ClientName() const {
  const LxMessageBase* client = FindMessage(BrowseRequest::kShClient);
  return client != nullptr ? client->GetString(KwEntities::ClientEntity::kClientName) : "";
}

// 0 when the request carries no request info.
uint64_t BrowseRequestProcessor::JobId() const {
  const LxMessageBase* info = RequestInfo(*this);
  return info != nullptr ? info->GetUInt64(BrowseReqInfo::kJobId) : 0;
}

// Preparation has to come first, because ProcessReq runs only what it finds in the prepared list.
CUrError BrowseRequestProcessor::Process() {
  CUrError err = Prepare();
  if (err.IsError()) return FXPUSH(err);
  err = ProcessReq();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError BrowseRequestProcessor::Prepare() {
  EV_LOG(m_logger, 3, "preparing browse request [%s]", ToString().c_str());
  CUrError err = PrepareForBrowseViewLinks();
  if (err.IsError()) return FXPUSH(err);
  err = PrepareForSystemStateRestore();
  if (err.IsError()) return FXPUSH(err);
  // When neither step above has added a request, the request itself becomes the only entry, so the
  // loop in ProcessReq has at least one to run.
  if (m_prepared.empty()) m_prepared.emplace_back(static_cast<const BrowseRequest&>(*this));
  EV_LOG(m_logger, 3, "Prepared Browse requests [%d]", static_cast<int>(m_prepared.size()));
  return CUrError::Success();
}

CUrError BrowseRequestProcessor::PrepareForSystemStateRestore() { return CUrError::Success(); }

// Tries to answer the request from the vector this client and job already have. On return, done
// tells ProcessReq whether that worked; while it is false, the operation itself is dispatched.
CUrError BrowseRequestProcessor::PrepareRestoreVector(bool& done) {
  std::string directory;
  CUrError err = IndexDirManager::Instance()->GetRstVecDir(ClientName(), kRstVecEngineType, JobId(),
                                                           directory);
  if (err.IsError()) throw FXPUSH(err);
  bool valid = false;
  std::string text;
  err = Utils::IsRstVectorValid(directory, valid, text);
  if (err.IsError()) throw FXPUSH(err);
  // No usable vector is the normal first run and not an error: done stays false.
  if (!valid) return CUrError::Success();
  EV_LOG(m_logger, 0, "Restore vector is already created for this synthetic full job");
  err = m_app->SendResultsFromRestVector(m_handler, directory);
  // When the existing vector cannot be sent, it is built again.
  done = !err.IsError();
  return CUrError::Success();
}

// Finds the directory of the restore, clears it if a recreate is asked for, and opens the result
// processor on it. If complete results are already cached there, their information is sent and
// done ends the request without a search.
CUrError BrowseRequestProcessor::PrepareRestoreResults(bool& done) {
  const LxMessageBase* info = RequestInfo(*this);
  const std::string name = info != nullptr ? info->GetString(BrowseReqInfo::kRstVecName) : "";
  std::string directory;
  // An empty name selects the job's own directory, a given name the directory of that named
  // restore.
  CUrError err = IndexDirManager::Instance()->GetRstVecDir(ClientName(), kRstVecEngineType, JobId(),
                                                           name, directory);
  if (err.IsError()) return FXPUSH(err);
  // A link already lying in the area must not take the results (or a
  // recreate's removal) elsewhere.
  err = CheckInsideRestoreVectorArea(directory);
  if (err.IsError()) return FXPUSH(err);
  // The existence test skips the lock and the removal on a first run, when there is nothing to
  // recreate.
  if (OptionOf(*this, BrowseAdvOptions::kRecreateRestoreVector) != 0 &&
      CUrPath::Exists(directory)) {
    EV_LOG(m_logger, 0, "Recreate restore vector option is set, Removing [%s]", directory.c_str());
    // An empty name means the directory belongs to the job, so only the results in it may go.
    err = DiscardRestoreResults(directory, name.empty());
    if (err.IsError()) return FXPUSH(err);
  }
  bool cached = false;
  // Has to follow the discard: otherwise the old results would be found as cached and the recreate
  // option would have no effect.
  err = m_results.Initialize(*this, m_handler, m_jobInfo, directory, cached);
  if (err.IsError()) return FXPUSH(err);
  if (!cached) return CUrError::Success();
  // Set before the send, so ProcessReq stops here whether the send succeeds or fails and returns
  // its result.
  done = true;
  return m_results.SendRestoreResultCacheInfo(m_handler);
}

// First tries the results on disk for the operations that keep some, then runs every prepared
// request in order. The first error ends the loop, leaving later requests unrun and the results
// unfinalized.
CUrError BrowseRequestProcessor::ProcessReq() {
  bool done = false;
  CUrError err = CUrError::Success();
  if (m_opType == BROWSE_OP_SYNTHETIC_FULL || m_opType == BROWSE_OP_REFERENCE_COPY) {
    err = PrepareRestoreVector(done);
  } else if (m_opType == BROWSE_OP_RESTORE || m_opType == BROWSE_OP_ALL_VERSIONS_RESTORE) {
    err = PrepareRestoreResults(done);
  }
  // An answer from disk leaves here with success, bypassing both the dispatch and ProcessResults.
  if (done || err.IsError()) return err;

  for (const PreparedBrowseRequest& prepared : m_prepared) {
    // The operations take the request by non-const reference, so each gets a copy and the prepared
    // list stays as it was built.
    PreparedBrowseRequest working(prepared);
    // The converter and the result processor are shared by all prepared requests, so both need the
    // link key of the current one before its dispatch; otherwise they would still hold the key of
    // the request before.
    m_converter->SetQBrowseViewLink(working.GetLinkKey());
    m_results.SetQBrowseViewLink(working.GetLinkKey());
    EV_LOG(m_logger, 3, "Processing prepared browse request [%s]", working.ToString().c_str());
    err = Dispatch(working, done);
    if (err.IsError()) return FXPUSH(err);
    // Ends the whole request: remaining prepared requests and ProcessResults are skipped.
    if (done) return CUrError::Success();
  }
  return ProcessResults();
}

// Maps the operation number to the application's method. Only the statistics update and the no-op
// set done; for the others it stays false, so the loop goes on to the next prepared request.
CUrError BrowseRequestProcessor::Dispatch(PreparedBrowseRequest& request, bool& done) {
  BrowseResponseHandler* const replies = m_handler;
  switch (m_opType) {
    case BROWSE_OP_BROWSE:
      return m_app->Browse(request, replies, m_converter);
    case BROWSE_OP_FIND:
      return m_app->Find(request, replies, m_converter);
    case BROWSE_OP_FILTERED_BROWSE:
      return m_app->FilteredBrowse(request, replies, m_converter);
    case BROWSE_OP_RESTORE:
      return m_app->Restore(request, replies, m_results);
    // The three share one method, which reads from the request itself whether versions go to the
    // restore results, the prediction or the data replies.
    case BROWSE_OP_ALL_VERSIONS:
    case BROWSE_OP_ALL_VERSIONS_RESTORE:
    case BROWSE_OP_ALL_VERSIONS_MEDIA:
      return m_app->ViewAllVersions(request, replies, m_converter, m_results);
    case BROWSE_OP_SYNTHETIC_FULL:
      return m_app->SyntheticFull(request, replies);
    case BROWSE_OP_LIST_MEDIA:
      return m_app->ListMedia(request, replies, m_converter);
    case BROWSE_OP_REFERENCE_COPY:
      return m_app->ReferenceCopy(request, replies);
    case BROWSE_OP_TRANSLATE_VIEW_LINKS:
      return m_app->TranslateBrowseViewPaths(request, replies);
    case BROWSE_OP_ERASE:
      return m_app->Erase(request, replies);
    case BROWSE_OP_FIND_BY_GUID:
      return m_app->FindByTurboGuid(request, replies, m_converter);
    case BROWSE_OP_SYNTH_FULL_STREAM:
      return m_app->ProcessSynthFullStreamRequest(request, replies);
    // One update serves the whole request, so success sets done and the other prepared requests
    // are not run. On failure done stays false, but the returned error ends the loop anyway.
    case BROWSE_OP_CLOUD_LAPTOP_STATS: {
      CUrError err = m_app->FetchAndUpdateCloudLaptopStats(request);
      done = !err.IsError();
      return err;
    }
    case BROWSE_OP_NOOP:
      done = true;
      return CUrError::Success();
    // Counts as success with done left false, so the loop passes over every prepared request and
    // nothing is sent from here.
    default:  // numbers without an operation
      return CUrError::Success();
  }
}

// Reached only when every prepared request succeeded and none set done. Finalize therefore runs
// once, over the results of all of them, and not for a restore answered from its cache.
CUrError BrowseRequestProcessor::ProcessResults() {
  if (m_opType == BROWSE_OP_RESTORE || m_opType == BROWSE_OP_ALL_VERSIONS_RESTORE) {
    return m_results.Finalize();
  }
  return CUrError::Success();
}

}  // namespace I2
