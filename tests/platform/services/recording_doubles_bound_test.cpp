// The recording doubles the host installs for a whole run keep only the
// newest calls they record: a job whose every item calls one of them holds
// about as much at its end as after its first items.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/messages/agt.h"
#include "platform/messages/api.h"
#include "platform/services/app_mgr_sp.h"
#include "platform/services/kw_guid_lookups.h"
#include "platform/services/kw_job_query.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_directory.h"
#include "platform/services/recording_job_manager.h"

namespace {

using I2::AppManager::RecordingAppManager;
using I2::Directory::RecordingDirectory;
using I2::JobManager::RecordingJobManager;

constexpr size_t kLimit = I2::RecentRecords<int>::kDefaultLimit;
// Calls past the limit: the oldest this many records are dropped.
constexpr size_t kOver = 7;

// The name the n-th call (from 0) carries, so the kept records show which
// calls they came from.
std::string Name(size_t n) { return "k" + std::to_string(n); }

struct Case {
  const char* name;
  // Makes the double, calls it `calls` times, and answers the names of the
  // records it kept, oldest first, and how many calls it says it saw.
  std::function<std::vector<std::string>(size_t calls, size_t& counted)> run;
};

std::vector<std::string> DirectoryLookups(size_t calls, size_t& counted) {
  RecordingDirectory directory;
  CKWGuidLookups lookups;
  if (lookups.Initialize(0, 1, true, true, nullptr).IsError()) return {};
  std::multimap<int, SGuidRecord> records;
  for (size_t n = 0; n < calls; ++n) lookups.Lookup(Name(n), records, false);
  counted = calls;
  return directory.LookupKeys();
}

std::vector<std::string> DirectoryInitialisations(size_t calls, size_t& counted) {
  RecordingDirectory directory;
  for (size_t n = 0; n < calls; ++n) {
    CKWGuidLookups lookups;
    lookups.Initialize(static_cast<int>(n), 1, true, true, nullptr);
  }
  std::vector<std::string> names;
  for (const auto& init : directory.Initializations()) names.push_back(Name(static_cast<size_t>(init.scope)));
  counted = calls;
  return names;
}

std::vector<std::string> AppManagerRequests(size_t calls, size_t& counted) {
  RecordingAppManager appMgr;
  for (size_t n = 0; n < calls; ++n) {
    Agt::GetExchangeCloudAppUserRequest request;
    request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kMailbox)
        .SetString(Agt::CloudMailbox::kMailboxGuid, Name(n));
    Agt::GetExchangeCloudAppUserResponse response;
    I2::Utils::ExecuteAppMgrSP(RecordingAppManager::kCloudAppUserRequest, request, response);
  }
  std::vector<std::string> names;
  for (const auto& request : appMgr.Requests()) names.push_back(request.mailboxGuid);
  counted = calls;
  return names;
}

std::vector<std::string> AppManagerRetentionQueries(size_t calls, size_t& counted) {
  RecordingAppManager appMgr;
  for (size_t n = 0; n < calls; ++n) {
    Api::GetExchangeIdxRetentionInfoReq request;
    request.SetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind, static_cast<int64_t>(n));
    std::string output;
    App_ExecuteSP::executeStoredProcedure(RecordingAppManager::kRetentionInfoRequest,
                                          request.ToXml(), output, nullptr);
  }
  std::vector<std::string> names;
  for (const auto& query : appMgr.RetentionQueries()) {
    names.push_back(Name(static_cast<size_t>(
        query->GetInt64(Api::GetExchangeIdxRetentionInfoReq::kKind))));
  }
  counted = appMgr.Requests().size() == names.size() ? calls : 0;
  return names;
}

std::vector<std::string> JobManagerConnections(size_t calls, size_t& counted) {
  RecordingJobManager jobs;
  for (size_t n = 0; n < calls; ++n) {
    KWJobQuery query;
    query.setPlatformType(2);
    query.init(Name(n).c_str());
  }
  std::vector<std::string> names;
  for (const auto& connection : jobs.Connections()) names.push_back(connection.first);
  counted = jobs.ConnectCount();
  return names;
}

const Case kCases[] = {
    {"directory lookups", DirectoryLookups},
    {"directory initialisations", DirectoryInitialisations},
    {"application-manager requests", AppManagerRequests},
    {"application-manager retention queries", AppManagerRetentionQueries},
    {"job-manager connections", JobManagerConnections},
};

TEST(RecordingDoublesTest, EachKeepsOnlyItsNewestRecordsInOrder) {
  for (const Case& c : kCases) {
    size_t counted = 0;
    const std::vector<std::string> kept = c.run(kLimit + kOver, counted);
    EXPECT_EQ(kLimit, kept.size()) << c.name;
    if (kept.empty()) continue;
    EXPECT_EQ(Name(kOver), kept.front()) << c.name;
    EXPECT_EQ(Name(kLimit + kOver - 1), kept.back()) << c.name;
    EXPECT_EQ(kLimit + kOver, counted) << c.name;
  }
}

TEST(RecordingDoublesTest, UnderTheLimitEachKeepsEveryRecord) {
  for (const Case& c : kCases) {
    size_t counted = 0;
    const std::vector<std::string> kept = c.run(3, counted);
    EXPECT_EQ((std::vector<std::string>{Name(0), Name(1), Name(2)}), kept) << c.name;
  }
}

}  // namespace
