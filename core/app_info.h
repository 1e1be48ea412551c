// Identities of configuration entities and of applications.
//
// IdGuid is one configuration entity: its numeric id and its GUID text.
// AppInfo is one application: its subclient (whose GUID is the application
// GUID), the backup set that holds it, the agent instance, the client
// machine, and four numbers. Plain records: copies copy every field.
#pragma once

#include <cstdint>
#include <string>

namespace I2 {

struct IdGuid {
  uint64_t id = 0;   // numeric id in the configuration
  std::string guid;  // GUID text
};

struct AppInfo {
  IdGuid subclient;  // its GUID is the application GUID
  IdGuid backupSet;
  IdGuid instance;
  IdGuid client;
  uint64_t appType = 0;
  uint64_t plexaNumber = 0;    // deployment number
  uint64_t backupSetType = 0;
  int32_t useSharedCollection = 0;  // non-zero: the backup set uses the shared collection
};

}  // namespace I2
