// What the index server knows of the Solr cloud that holds an index
// database: the cloud's name, its id and the id of the backup set the
// database's collection belongs to. The details come from the table the
// host program or a test sets, keyed by database group and database name;
// a database without an entry is error 22. Every question is recorded with
// what it was asked (the newest ones; see recent_records.h).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class IdxDbInfoCache {
 public:
  struct CloudDetails {
    std::string cloudName;
    uint64_t cloudId = 0;
    uint64_t backupsetId = 0;
  };
  struct Question {
    std::string dbGroup;
    std::string dbName;
    unsigned long appType;
  };

  static IdxDbInfoCache* Instance();

  // The cloud details of (group, name). On error the outputs are left as
  // they were.
  CUrError GetCloudDetails(const std::string& dbGroup, const std::string& dbName,
                           unsigned long appType, std::string& cloudName, uint64_t& cloudId,
                           uint64_t& backupsetId);

  // ---- table (host and tests) ----
  void SetCloudDetails(const std::string& dbGroup, const std::string& dbName,
                       const CloudDetails& details);
  void SetError(const CUrError& error);  // a success error clears it
  std::vector<Question> Questions() const;
  void Reset();

 private:
  IdxDbInfoCache() = default;

  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, CloudDetails> m_details;
  CUrError m_error;
  RecentRecords<Question> m_questions;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
