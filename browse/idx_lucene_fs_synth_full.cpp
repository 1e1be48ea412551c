// Synthetic-full and reference-copy operations of the file-system
// application: each builds the job's restore vector from a search it
// prepares itself and sends the vector's header; the synthetic-full stream
// request is served from the vector already built.
#include <cstdint>
#include <string>

#include "browse/idx_sort_progress_callback.h"
#include "core/browse_request_fields.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/restore_record.h"
#include "platform/files/varlen_sort_cache.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "platform/services/retention_util.h"
#include "platform/services/synth_full_stream.h"
#include "search/kw_search_request_preparers_fs.h"

namespace I2 {

using databrowse::BrowseRequest;

namespace {

// Builds a job's restore vector for two operations and streams it for a third. All three find the
// vector directory from the client name and job id of the request, so the stream request reaches
// what an earlier build left there without any state held in memory. The two builds differ in the
// search they prepare and in how many versions of an item they keep. After that they share one
// path: set up the sorter, fill the vector, then send its header.
constexpr int kRstVecEngineType = 2;
// Must equal the number of key fields PopulateRestoreVector adds for each record: archive file,
// offset and deployment id.
constexpr uint32_t kKeyFields = 3;

// Keeps the low 32 bits of the time, and gives 0 for a request without a time range.
uint32_t RequestToTime(const BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  return range != nullptr
             ? static_cast<uint32_t>(range->GetInt64(databrowse::TimeRange::kToTime))
             : 0;
}

CUrError RestoreVectorDir(const BrowseRequest& request, std::string& directory) {
  const BrowseRequestFields fields(request);
  return IndexDirManager::Instance()->GetRstVecDir(fields.shClientName, kRstVecEngineType,
                                                   fields.jobId, directory);
}

// Sorts the export of search into the restore vector in directory, keeping
// at most maxVersions of an item, and sends the vector's header.
CUrError BuildAndSendVector(IdxLuceneFSApp& app, BrowseRequest& request,
                            DM2ContentIndexing::KWSearchReq& search, const std::string& directory,
                            BrowseResponseHandler* replies, uint32_t maxVersions) {
  TVarlenSortCache sorter;
  IdxSortProgressCallback progress;
  progress.setResponseHandler(replies);
  // The value size is that of a whole record, because PopulateRestoreVector stores the raw bytes
  // and copies the same number back.
  sorter.Initialize(kKeyFields, RestoreRecord::kSize, BrowseRequestFields(request).sessionId,
                    directory, true, true, &progress);
  CUrError err = app.PopulateRestoreVector(request, search, directory, replies, sorter, maxVersions);
  if (err.IsError()) return FXPUSH(err);
  // The header is read back from disk rather than passed on from the build, so a vector that was
  // already there is answered in the same way as a new one.
  return app.SendResultsFromRestVector(replies, directory);
}

}  // namespace

CUrError IdxLuceneFSApp::SyntheticFull(BrowseRequest& request, BrowseResponseHandler* replies) {
  std::string directory;
  CUrError err = RestoreVectorDir(request, directory);
  if (err.IsError()) return FXPUSH(err);
  SolrBrowseJobInfo* jobInfo = dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject());
  DM2ContentIndexing::KWSearchReq search;
  KwSearchRequestPreparerForFSSynthFull preparer(GetDelimiter(), GetIsCaseSensitive(), jobInfo);
  err = preparer.PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);

  FSRetentionRules rules;
  // The rules supply the version limit of the build. A limit of 3 keeps the first three exported
  // rows of an item and drops the rest.
  err = RetentionUtil::GetFSRetentionRules(request, RequestToTime(request), rules);
  if (err.IsError()) return FXPUSH(err);
  err = BuildAndSendVector(*this, request, search, directory, replies, rules.maxVersionsPerItem);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::ReferenceCopy(BrowseRequest& request, BrowseResponseHandler* replies) {
  std::string directory;
  CUrError err = RestoreVectorDir(request, directory);
  if (err.IsError()) return FXPUSH(err);
  SolrBrowseJobInfo* jobInfo = dynamic_cast<SolrBrowseJobInfo*>(GetJobInfoObject());
  DM2ContentIndexing::KWSearchReq search;
  KwSearchRequestPreparerForFSRefCopy preparer(GetDelimiter(), GetIsCaseSensitive(), jobInfo);
  // The qualified name switches off virtual dispatch: the Find preparation runs on this object,
  // even where the reference-copy class has its own.
  err = preparer.KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);

  // The limit of one version takes effect only while the request's reference-copy mode is 0; in
  // any other mode every exported version is kept.
  err = BuildAndSendVector(*this, request, search, directory, replies, 1);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::ProcessSynthFullStreamRequest(BrowseRequest& request,
                                                       BrowseResponseHandler* replies) {
  std::string directory;
  CUrError err = RestoreVectorDir(request, directory);
  if (err.IsError()) return FXPUSH(err);
  // The I2 qualifier is needed, since the plain name would find this member function and hide the
  // free function.
  return I2::ProcessSynthFullStreamRequest(&request, directory, replies);
}

}  // namespace I2
