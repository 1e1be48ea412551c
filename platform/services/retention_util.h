// The file-system retention rules that apply to a browse request. Nothing in
// the library or the host program sets rules, so a browse gets the defaults
// of FSRetentionRules; tests set other rules, or an error, through the
// table below. The newest calls are kept with the time they asked for
// (RecentRecords).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/runtime/job_records.h"

#pragma GCC visibility push(default)

namespace I2 {

class RetentionUtil {
 public:
  struct Query {
    uint32_t time;
    std::shared_ptr<const databrowse::BrowseRequest> request;
  };

  static CUrError GetFSRetentionRules(databrowse::BrowseRequest& request, unsigned int time,
                                      FSRetentionRules& rules);

  // ---- table (tests) ----
  static void SetRules(const FSRetentionRules& rules);
  // An error for every call; a success error clears it.
  static void SetError(const CUrError& error);
  static std::vector<Query> Queries();
  static void Reset();
};

}  // namespace I2

#pragma GCC visibility pop
