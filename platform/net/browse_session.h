// The requester's connection of a browse request.
//
// A BrowseSession is filled by AcquireBrowseSession and emptied by
// ReleaseBrowseSession. Copies (the browse reply sender keeps one) share one
// state: a release through any copy is seen by all of them, and a session
// still acquired when its last copy goes is released then. So a session
// reaches its server's ReleaseSession exactly once.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/kw_network.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace databrowse {
class BrowseRequest;
}

namespace I2 {

class BrowseSession {
 public:
  BrowseSession();
  BrowseSession(const BrowseSession&) = default;             // shares the state
  BrowseSession& operator=(const BrowseSession&) = default;  // shares the state
  ~BrowseSession() = default;

  // The acquired session's sender; null when none.
  CKwNetwork* GetSession() const;
  CKwNetworkServer* GetNetworkServer() const;
  int64_t GetHandle() const;
  bool IsAcquired() const;

 private:
  friend CUrError AcquireBrowseSession(BrowseSession&, databrowse::BrowseRequest*, int64_t,
                                       CKwNetworkServer*);
  friend CUrError ReleaseBrowseSession(BrowseSession&, databrowse::BrowseRequest*);

  struct State {
    ~State();  // releases a session still acquired

    CKwNetwork* session = nullptr;
    CKwNetworkServer* server = nullptr;
    int64_t handle = 0;
    bool acquired = false;
  };

  std::shared_ptr<State> m_state;
};

// Acquires the session of handle on server. Error 22 for a null request or
// server, or a session already acquired through this record; the server's
// error when it refuses.
CUrError AcquireBrowseSession(BrowseSession& session, databrowse::BrowseRequest* request,
                              int64_t handle, CKwNetworkServer* server);
// Releases the session; success when it was not acquired (nothing to do).
CUrError ReleaseBrowseSession(BrowseSession& session, databrowse::BrowseRequest* request);

}  // namespace I2

#pragma GCC visibility pop
