// Archive-manager clients: the archive files of a window of jobs, the
// facts of one archive file, and the chunks a job wrote. Answers come from
// ArchiveManagerTable, which the host program or a test fills; every call
// is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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

// One job of a chunk-list query.
struct JobIdListEl_t {
  uint64_t jobId = 0;
  uint64_t deploymentId = 0;
};

// The query of getChunkListByJob. The meaning of the words is the archive
// manager's; when made, every word is 0 but the second, which is -1.
struct GetChunkListByJobInput_t {
  uint32_t header = 0;
  std::vector<JobIdListEl_t> jobList;
  int32_t words[8] = {0, -1, 0, 0, 0, 0, 0, 0};
  std::string text1;
  std::string text2;
};

// One chunk a job wrote to an archive file.
struct GetChunkListByJobEl_t {
  uint32_t copyId = 0;
  uint64_t chunkNumber = 0;
  uint32_t afileId = 0;
  uint64_t physicalOffset = 0;
  uint64_t physicalSize = 0;
};

struct GetChunkListByJobOutput_t {
  std::vector<GetChunkListByJobEl_t> chunks;
  std::string text1;
  std::string text2;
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
  // What a call answers when the archive manager cannot be reached.
  static constexpr int kUnreachable = 1001;

  ArMgrClientAPI() = default;
  // 0 with the archive file's facts; another value when it is unknown.
  int getAfileInfo(GetAfileInfoArgsCC_t* args, GetAfileInfoRetCC_t* ret);
  // 0 with the chunks of the jobs of the query, in order; another value on
  // failure (22 without records, kUnreachable when the archive manager
  // knows none of the jobs).
  int getChunkListByJob(GetChunkListByJobInput_t* input, GetChunkListByJobOutput_t* output);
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
  // The chunks of a job (an empty list: the job wrote none). A query none
  // of whose jobs was set answers as an unreachable archive manager
  // (ArMgrClientAPI::kUnreachable): an archive manager that says nothing
  // of a job must not pass for one that says it wrote nothing.
  void SetChunkList(uint64_t jobId, const std::vector<GetChunkListByJobEl_t>& chunks);
  // The next chunk-list queries answer `code` (queued, in order) and no
  // chunks.
  void FailNextChunkQuery(int code);
  // Called with each chunk-list query, on the thread that asks and before
  // it is answered, until Reset: what the asker holds while it queries can
  // be seen there.
  void OnChunkQuery(std::function<void(const GetChunkListByJobInput_t&)> watch);
  void Reset();

  // The newest queries (RecentRecords), oldest first.
  std::vector<GetAfileListArgs_t> ListQueries() const;
  std::vector<GetAfileInfoArgsCC_t> InfoQueries() const;
  std::vector<GetChunkListByJobInput_t> ChunkQueries() const;

  int AnswerList(const GetAfileListArgs_t& args, GetAfileListRet_t& ret);
  int AnswerInfo(const GetAfileInfoArgsCC_t& args, GetAfileInfoRetCC_t& ret);
  int AnswerChunks(const GetChunkListByJobInput_t& input, GetChunkListByJobOutput_t& output);

 private:
  ArchiveManagerTable() = default;

  struct ListAnswer {
    int result;
    std::vector<ArchiveFileId_t> afiles;
  };

  mutable std::mutex m_mutex;
  std::map<std::pair<uint32_t, uint32_t>, ListAnswer> m_lists;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> m_times;
  std::map<uint64_t, std::vector<GetChunkListByJobEl_t>> m_chunks;
  std::deque<int> m_chunkFailures;
  std::function<void(const GetChunkListByJobInput_t&)> m_chunkWatch;
  RecentRecords<GetAfileListArgs_t> m_listQueries;
  RecentRecords<GetAfileInfoArgsCC_t> m_infoQueries;
  RecentRecords<GetChunkListByJobInput_t> m_chunkQueries;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
