// The live-update batch of an Exchange application object: the items of
// the live-update commands of one work item, sent to the web server on a
// flush.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "core/app_info.h"
#include "platform/base/ur_error.h"
#include "platform/messages/app.h"

namespace KwEntities {
class GenericEntity;
}  // namespace KwEntities

namespace I2 {

class KwWebSrvrClient;

class IdxExLiveUpdatePlayBackHandler {
 public:
  // An empty batch and no web-server client.
  IdxExLiveUpdatePlayBackHandler();
  // Releases the client; what the batch holds is not sent.
  ~IdxExLiveUpdatePlayBackHandler();
  IdxExLiveUpdatePlayBackHandler(const IdxExLiveUpdatePlayBackHandler&) = delete;
  IdxExLiveUpdatePlayBackHandler& operator=(const IdxExLiveUpdatePlayBackHandler&) = delete;

  // Plays one live-update item of the stream into the batch. With a
  // positive recovery point only items of a mailbox among `entities` are
  // taken; `cloudOrMultiNode` decides the routing prefix of its keys.
  CUrError playLiveUpdateCmd(App::KWCentralIndexItem* item, std::string streamId,
                             int recoveryPointId, AppInfo& app, bool cloudOrMultiNode,
                             std::list<KwEntities::GenericEntity>& entities);
  // Sends the batch; an empty batch is success without a request.
  CUrError flushDocuments();

 private:
  App::KWCentralIndexItemReq m_batch;
  std::unique_ptr<KwWebSrvrClient> m_client;
};

}  // namespace I2
