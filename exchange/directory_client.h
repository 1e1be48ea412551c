// The directory client of the process: made and initialised by the first
// lookup and kept from then on; a failed initialisation leaves none, so
// the next lookup tries again with a new client. Every lookup, the making
// included, runs under one critical section: lookups are strictly one at
// a time, and nothing is cached.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"
#include "platform/services/kw_guid_lookups.h"

class EvEvent;

namespace I2 {

class DirectoryClient {
 public:
  // `event` (not owned) is handed to the client at its initialisation.
  explicit DirectoryClient(EvEvent* event) : m_event(event) {}
  DirectoryClient(const DirectoryClient&) = delete;
  DirectoryClient& operator=(const DirectoryClient&) = delete;

  // The initialisation's error, when the client had to be made and could
  // not be initialised; otherwise success, with `found` false when the
  // directory failed to answer.
  CUrError Lookup(const std::string& key, bool isGUID, std::multimap<int, SGuidRecord>& records,
                  bool& found);

 private:
  KwCriticalSection guidLookupCS;
  std::unique_ptr<CKWGuidLookups> guidLookup;
  EvEvent* m_event;
};

}  // namespace I2
