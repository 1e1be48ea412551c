#include "fs/idx_lucene_fs_app.h"

#include "core/not_available.h"
#include "platform/runtime/job_records.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/files/ur_path.h"

namespace I2 {

IdxLuceneFSApp::IdxLuceneFSApp(unsigned long appType, KwWebSrvrClientInitMode mode)
    : IdxLuceneApp(appType, true), m_webClientMode(mode) {}

IdxLuceneFSApp::~IdxLuceneFSApp() = default;

CUrError IdxLuceneFSApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::GetAfileNumList(Indexing::AfileTobackupSetGUID*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ValidateReqwithDb(Utils::data_req&) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::AgeAfiles(Indexing::AfileTobackupSetGUID*) { return IDX_NOT_AVAILABLE(); }

CUrError IdxLuceneFSApp::OpenDb(const db_params_t&, DBMODE) { return IDX_NOT_AVAILABLE(); }

CUrError IdxLuceneFSApp::HandleSearchReqMsg(MsgHandlerParam*) { return IDX_NOT_AVAILABLE(); }

CUrError IdxLuceneFSApp::PlayCommand(databrowse::DatabaseInfo&, Indexing::IdxCommand*,
                                     unsigned long long&) {
  return IDX_NOT_AVAILABLE();
}

bool IdxLuceneFSApp::isJobCommitted(unsigned long, const std::string&, const std::string&) {
  return false;
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(IndexingJobInfo*) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::SubmitCommitChunk(std::string, IndexingJobInfo*) {
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(Indexing::PlayBackReq* request) {
  if (request == nullptr) return FXERR(22, "Chunk commit without a playback request");
  LxMessageBase& stream = request->GetMessage(Indexing::PlayBackReq::kStreamInfo);
  const db_params_t params(stream.GetString(Indexing::StreamInfo::kDbGroup),
                           stream.GetMessage(Indexing::StreamInfo::kDatabase)
                               .GetString(databrowse::DatabaseInfo::kDbName));
  return SubmitCommitChunk(params);
}

CUrError IdxLuceneFSApp::SubmitCommitChunk(const db_params_t&) { return CUrError::Success(); }

CUrError IdxLuceneFSApp::PlayActionLog(const std::string&, long long, unsigned int&, unsigned long,
                                       unsigned int, Indexing::StreamInfo*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::FlushDocuments(std::string) { return IDX_NOT_AVAILABLE(); }

CUrError IdxLuceneFSApp::ProcessBrowseReq(databrowse::BrowseRequest*, BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ProcessNoOpBrowseReq(databrowse::BrowseRequest*) {
  return IDX_NOT_AVAILABLE();
}

bool IdxLuceneFSApp::ShouldCleanupLogsAfterPlayback() { return false; }

std::string IdxLuceneFSApp::FormJobDbLogDirPath(const std::string& dir,
                                                Indexing::StreamInfo& stream) {
  return CUrPath::Append(dir, stream.GetString(Indexing::StreamInfo::kDbGroup));
}

}  // namespace I2
