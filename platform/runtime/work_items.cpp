/*
 * Settles who frees what in the work items: each item keeps the raw request pointer it is handed
 * and deletes it when destroyed. The headers of the request and application classes are needed
 * here because deleting an object takes its full type.
 */
#include "platform/runtime/work_items.h"

#include "platform/runtime/idx_app.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {

PlayBackMsgParam::PlayBackMsgParam(MsgHandlerParam* request, long long serialId, std::string text,
                                   std::chrono::steady_clock::time_point madeAt)
    : request(request), serialId(serialId), madeAt(madeAt) {
  this->text = text;
}

PlayBackMsgParam::~PlayBackMsgParam() {
  delete request;
  request = nullptr;
}

db_consistenty_req_t::~db_consistenty_req_t() {
  delete app;
  app = nullptr;
}

DbConsistencyCheckParam::DbConsistencyCheckParam(const std::string& dbGroup,
                                                 const std::string& dbName, TP_ThreadBody worker,
                                                 MsgHandlerParam* request, long long serialId)
    : dbName(dbName), dbGroup(dbGroup), worker(worker), request(request), serialId(serialId) {}

// consistencyReq is destroyed after this body, so the request goes before the application object.
DbConsistencyCheckParam::~DbConsistencyCheckParam() {
  delete request;
  request = nullptr;
}

}  // namespace I2
