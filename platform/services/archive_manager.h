// Archive-manager clients: the archive files of a window of jobs, and the
// facts of one archive file. Answers come from ArchiveManagerTable, which
// the host program or a test fills; every call is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/recent_records.h"

#pragma GCC visibility push(default)

// The query of getAfileList: eight 32-bit values, all 0 when made.
struct GetAfileListArgs_t {
  uint32_t entityId = 0;
  uint32_t subclientId = 0;
  uint32_t listKind = 0;       // the system asks with 1
  uint32_t toTime = 0;
  uint32_t fromTime = 0;
  uint32_t flags = 0;          // bit 0: data archive files only
  uint32_t copyPrecedence = 0;
  uint32_t reserved = 0;
};

// One archive file of a list; the archive file id is the third word.
struct ArchiveFileId_t {
  uint32_t commCellId = 0;
  uint32_t fileType = 0;
  uint32_t afileId = 0;
  uint32_t flags = 0;
};

struct GetAfileListRet_t {
  std::vector<ArchiveFileId_t> afiles;
};

struct GetAfileInfoArgsCC_t {
  uint32_t afileId = 0;
  uint32_t deploymentId = 0;
};

struct GetAfileInfoRetCC_t {
  uint64_t afileTime = 0;  // creation time of the archive file, seconds since 1970
};

class ArchiveManagerDS {
 public:
  ArchiveManagerDS() = default;
  // 0 with the list, 1 when no archive file matches, another value on
  // failure.
  int getAfileList(GetAfileListArgs_t* args, GetAfileListRet_t* ret);
};

class ArMgrClientAPI {
 public:
  ArMgrClientAPI() = default;
  // 0 with the archive file's facts; another value when it is unknown.
  int getAfileInfo(GetAfileInfoArgsCC_t* args, GetAfileInfoRetCC_t* ret);
};

namespace I2 {
namespace Utils {

class ArchiveManagerTable {
 public:
  static ArchiveManagerTable& Instance();

  // The answer to list queries of that subclient and copy precedence; a
  // query nothing was set for answers 1 (no archive file).
  void SetAfileList(uint32_t subclientId, uint32_t copyPrecedence, int result,
                    const std::vector<ArchiveFileId_t>& afiles);
  // The time of an archive file; unknown archive files answer 1.
  void SetAfileTime(uint32_t afileId, uint32_t deploymentId, uint64_t afileTime);
  void Reset();

  // The newest queries (RecentRecords), oldest first.
  std::vector<GetAfileListArgs_t> ListQueries() const;
  std::vector<GetAfileInfoArgsCC_t> InfoQueries() const;

  int AnswerList(const GetAfileListArgs_t& args, GetAfileListRet_t& ret);
  int AnswerInfo(const GetAfileInfoArgsCC_t& args, GetAfileInfoRetCC_t& ret);

 private:
  ArchiveManagerTable() = default;

  struct ListAnswer {
    int result;
    std::vector<ArchiveFileId_t> afiles;
  };

  mutable std::mutex m_mutex;
  std::map<std::pair<uint32_t, uint32_t>, ListAnswer> m_lists;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> m_times;
  RecentRecords<GetAfileListArgs_t> m_listQueries;
  RecentRecords<GetAfileInfoArgsCC_t> m_infoQueries;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
