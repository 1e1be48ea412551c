// The names of the Solr collections of index databases. A name comes from
// the table the host program or a test sets, keyed by database group and
// database name; a database without an entry is error 22. The newest
// questions are kept with what they asked (RecentRecords), for tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/base/ur_error.h"
#include "platform/runtime/job_records.h"

#pragma GCC visibility push(default)

namespace I2 {

class IdxSolrCollectionMgr {
 public:
  struct Question {
    std::string dbGroup;
    std::string dbName;
    int32_t appType;
    bool byDescription;  // asked with a CollectionInfo
    bool flag = false;   // the (group, name) form's options, as passed
    int number = 0;
  };

  static IdxSolrCollectionMgr* Instance();

  // The collection of the description's database group and name.
  CUrError getCollectionName(CollectionInfo& description, std::string& name);
  // The collection of (group, name); the flag and the number are options
  // of the calling convention with no effect on the answer.
  CUrError getCollectionName(const std::string& dbGroup, const std::string& dbName,
                             unsigned long appType, std::string& name, bool flag, int number);

  // ---- table (host and tests) ----
  void SetCollection(const std::string& dbGroup, const std::string& dbName,
                     const std::string& collection);
  void SetError(const CUrError& error);  // a success error clears it
  // The newest questions, oldest first.
  std::vector<Question> Questions() const;
  void Reset();

 private:
  IdxSolrCollectionMgr() = default;
  CUrError Answer(const Question& question, std::string& name);

  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_names;
  CUrError m_error;
  RecentRecords<Question> m_questions;
};

}  // namespace I2

#pragma GCC visibility pop
