// The index server's interface class for index applications.
//
// The server loads the index-application library, creates application
// objects through its factory and calls their handler operations. Every
// application class derives from IdxApp; the server, the work items and the
// database manager hold application objects through this base and delete
// them through its virtual destructor.
//
// The operations are declared in the order of the server's dispatch table,
// the virtual destructor in its place among them (after IsDbCorrupt): the
// server calls an application object through the slots it knows, so an
// application class overrides these and adds its own operations only after
// them. Every operation returns its result; none throws.
#pragma once

#include <set>
#include <string>

#include "platform/base/ur_error.h"
#include "platform/runtime/db_mode.h"

#pragma GCC visibility push(default)

namespace Indexing {
class AfileTobackupSetGUID;
}  // namespace Indexing

namespace DM2ContentIndexing {
class SubClientIdxServerInfo;
}  // namespace DM2ContentIndexing

namespace I2 {

class MsgHandlerParam;
struct db_params_t;
typedef std::string BinGuidStr_t;  // a GUID as its 16 raw bytes

namespace Utils {
struct data_req;
}  // namespace Utils

class IdxApp {
 public:
  IdxApp() = default;
  IdxApp(const IdxApp&) = delete;
  IdxApp& operator=(const IdxApp&) = delete;

  // ---- Requests the server hands on ------------------------------------

  virtual CUrError HandlePlayBackReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleBrowseReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleDataAgingReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleFailJobMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleCompactReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleLockDbReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleLiveUpdateReq(MsgHandlerParam* param) = 0;
  virtual CUrError HandleValidateDbReqMsg(MsgHandlerParam* param) = 0;

  // ---- Databases --------------------------------------------------------

  virtual CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) = 0;
  virtual CUrError ValidateReqwithDb(Utils::data_req& request) = 0;
  virtual CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) = 0;
  virtual CUrError OpenDb(const db_params_t& params, DBMODE mode) = 0;
  virtual CUrError CreateDb(const std::string& dbGroup, const std::string& dbName) = 0;
  virtual CUrError CloseDb() = 0;
  virtual CUrError IsDbCorrupt(const db_params_t& params, bool, bool) = 0;
  virtual ~IdxApp();
  virtual CUrError ProcessIdxReconstructionReq(MsgHandlerParam* param) = 0;
  virtual CUrError CheckAndUpgradeDb(db_params_t& params, unsigned int) = 0;
  virtual CUrError GetLastFullJobTime(std::set<BinGuidStr_t>& guids, const unsigned int& appType,
                                      unsigned long& time, const db_params_t& params,
                                      bool) = 0;
  virtual CUrError ProcessIdxSubclientDeleteReq(
      DM2ContentIndexing::SubClientIdxServerInfo& info) = 0;
  virtual CUrError HandleSearchReqMsg(MsgHandlerParam* param) = 0;
  virtual CUrError HandleDataValidationReq(MsgHandlerParam* param) = 0;
  virtual CUrError HandleHardCommitReq(MsgHandlerParam* param) = 0;
  virtual CUrError HandleRollOverTLogReq(MsgHandlerParam* param) = 0;
  virtual CUrError GetFirstCommitedFullJobStartTime(unsigned int& time) = 0;
};

}  // namespace I2

#pragma GCC visibility pop
