/*
 * Supplies the defaults that application classes inherit: most operations answer Success without
 * touching their arguments, so a derived class overrides just the ones it needs. Opening and
 * closing a database are thin wrappers over two virtual hooks, InitializeSolrEngine and
 * FlushDocuments, which do nothing here. The real work is in CreateDb, which goes to the database
 * manager, and FormJobDbLogDirPath, which builds a path.
 */
#include "core/idx_lucene_app.h"

#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/files/ur_path.h"

namespace I2 {

IdxLuceneApp::IdxLuceneApp(unsigned long appType, bool deferredPlayback)
    : m_appType(appType), m_deferredPlayback(deferredPlayback) {}

// A derived class with documents to flush must do so earlier, in its own destructor or by a
// CloseDb call while the object is whole. The result is dropped here, as a destructor has none to
// return.
IdxLuceneApp::~IdxLuceneApp() {
  // Only the base flush runs here: the derived parts are already gone.
  CloseDb();
}

// ---- Handlers ---------------------------------------------------------------

CUrError IdxLuceneApp::HandleFailJobMsg(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleCompactReqMsg(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleLockDbReqMsg(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleValidateDbReqMsg(MsgHandlerParam*) { return CUrError::Success(); }

// ---- Databases --------------------------------------------------------------

CUrError IdxLuceneApp::OpenDb(const db_params_t& params, DBMODE) {
  // The call is virtual, so a derived engine set-up runs from here without OpenDb being
  // overridden. The open mode is ignored.
  return InitializeSolrEngine(params, true);
}

CUrError IdxLuceneApp::CreateDb(const std::string& dbGroup, const std::string& dbName) {
  CUrError result = CUrError::Success();
  const db_params_t params(dbGroup, dbName);
  Indexing::DbProps props;
  // The properties hold the type in 32 bits; the largest one the factory accepts, 200128, fits.
  props.SetUInt32(Indexing::DbProps::kAppType, static_cast<uint32_t>(m_appType));
  // Any nonzero answer becomes error 1001, whose text names the database but not its group.
  if (IdxLuceneDbManager::Instance()->Create(params, props) != 0) {
    result = FXERR(1001, "Could not create database metafiles [%s]", dbName.c_str());
  }
  return result;
}

CUrError IdxLuceneApp::CloseDb() { return FlushDocuments("close db"); }

CUrError IdxLuceneApp::IsDbCorrupt(const db_params_t&, bool, bool) { return CUrError::Success(); }

CUrError IdxLuceneApp::CheckAndUpgradeDb(db_params_t&, unsigned int) { return CUrError::Success(); }

CUrError IdxLuceneApp::GetLastFullJobTime(std::set<BinGuidStr_t>&, const unsigned int&,
                                          unsigned long&, const db_params_t&, bool) {
  // The set and the time stay as the caller passed them.
  return CUrError::Success();
}

CUrError IdxLuceneApp::ProcessIdxSubclientDeleteReq(DM2ContentIndexing::SubClientIdxServerInfo&) {
  return CUrError::Success();
}

CUrError IdxLuceneApp::HandleSearchReqMsg(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleDataValidationReq(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleHardCommitReq(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::HandleRollOverTLogReq(MsgHandlerParam*) { return CUrError::Success(); }
CUrError IdxLuceneApp::GetFirstCommitedFullJobStartTime(unsigned int&) {
  return CUrError::Success();
}

// ---- Playback ---------------------------------------------------------------

CUrError IdxLuceneApp::InitializeSolrEngine(const db_params_t&, bool) {
  return CUrError::Success();
}

CUrError IdxLuceneApp::PlayActionLog(const std::string&, long long, unsigned int&, unsigned long,
                                     unsigned int, Indexing::StreamInfo*) {
  return CUrError::Success();
}

CUrError IdxLuceneApp::FlushDocuments(std::string) { return CUrError::Success(); }

// ---- Browse and live update -------------------------------------------------

CUrError IdxLuceneApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

CUrError IdxLuceneApp::onPlayBackSuccess(bool) { return CUrError::Success(); }

CUrError IdxLuceneApp::ProcessNoOpBrowseReq(databrowse::BrowseRequest*) {
  return CUrError::Success();
}

std::string IdxLuceneApp::FormJobDbLogDirPath(const std::string& dir,
                                              Indexing::StreamInfo& stream) {
  const std::string dbName = stream.GetMessage(Indexing::StreamInfo::kDatabase)
                                 .GetString(databrowse::DatabaseInfo::kDbName);
  // Only the database name is appended: two jobs of one database get the same path unless dir
  // already tells them apart.
  return CUrPath::Append(dir, dbName);
}

bool IdxLuceneApp::ShouldSkipPlayback(unsigned int) { return false; }

}  // namespace I2
