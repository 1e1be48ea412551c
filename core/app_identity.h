// Identities of applications: the numeric ids behind an application GUID.
//
// An application is known to the index server by its application GUID (the
// GUID of its subclient). The index gateway's requests carry the numeric
// application id (the subclient id), and per-application web-server clients
// need the client id. IdxLuceneApp::GetAppIdForAppGuid resolves them through
// the configuration objects once per GUID and keeps the answer in one
// process-wide cache, filled on first use and never emptied (an entry is
// never refreshed, so a change in the configuration is seen after a
// restart). GUIDs are compared as exact byte strings.
//
// Only fully resolved identities are cached: a GUID the configuration does
// not know, a failed id query, or a subclient without a client is error
// 1001, leaves the caller's record as it was and leaves no trace, so the
// next call asks again.
#pragma once

#include <cstdint>
#include <string>

namespace I2 {

// The identity of one configuration entity.
struct IdGuid {
  uint64_t id = 0;   // numeric id in the configuration
  std::string guid;  // the entity's GUID text
};

// The identity of one application. The cache fills subclient.id and
// client.id; the other fields are for resolvers that fill a whole identity.
struct AppInfo {
  IdGuid subclient;  // its GUID is the application GUID
  IdGuid backupSet;
  IdGuid instance;
  IdGuid client;
  uint64_t appType = 0;
  uint64_t plexaNumber = 0;    // deployment number
  uint64_t backupSetType = 0;
  int32_t useSharedCollection = 0;
};

}  // namespace I2
