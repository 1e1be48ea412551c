// An application object for tests of the platform: every operation of the
// index server's interface answers success and does nothing else.
#pragma once

#include <set>
#include <string>

#include "platform/runtime/idx_app.h"

namespace I2 {

// Stands in for a real index application where platform code needs an IdxApp to call but the test
// does not care what it does. The overrides ignore their arguments, so null pointers are accepted
// and objects passed by reference come back as the caller left them. The class holds no state:
// calls can come in any order, from several threads, and none affects another. A test that needs
// one operation to fail or to record its call can derive from this class and override just that
// one.
class NullIdxApp : public IdxApp {
 public:
  CUrError HandlePlayBackReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleBrowseReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleDataAgingReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleFailJobMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleCompactReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleLockDbReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleLiveUpdateReq(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleValidateDbReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  CUrError ValidateReqwithDb(Utils::data_req&) override { return CUrError::Success(); }
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  // Nothing is opened or remembered, so CloseDb succeeds whether or not this was called before it.
  CUrError OpenDb(const db_params_t&, DBMODE) override { return CUrError::Success(); }
  CUrError CreateDb(const std::string&, const std::string&) override { return CUrError::Success(); }
  CUrError CloseDb() override { return CUrError::Success(); }
  CUrError IsDbCorrupt(const db_params_t&, bool, bool) override { return CUrError::Success(); }
  CUrError ProcessIdxReconstructionReq(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError CheckAndUpgradeDb(db_params_t&, unsigned int) override { return CUrError::Success(); }
  // Success here does not mean that a time was found: the set and the unsigned long keep the
  // values the caller gave them, so a caller that reads them afterwards must initialise them
  // first.
  CUrError GetLastFullJobTime(std::set<BinGuidStr_t>&, const unsigned int&, unsigned long&,
                              const db_params_t&, bool) override {
    return CUrError::Success();
  }
  CUrError ProcessIdxSubclientDeleteReq(DM2ContentIndexing::SubClientIdxServerInfo&) override {
    return CUrError::Success();
  }
  CUrError HandleSearchReqMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleDataValidationReq(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleHardCommitReq(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError HandleRollOverTLogReq(MsgHandlerParam*) override { return CUrError::Success(); }
  // The unsigned int is likewise left unwritten.
  CUrError GetFirstCommitedFullJobStartTime(unsigned int&) override { return CUrError::Success(); }
};

}  // namespace I2
