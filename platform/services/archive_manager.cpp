/*
 * Answers archive-manager queries from tables in memory. The client classes check their pointers
 * and pass the query to the one ArchiveManagerTable; its setters fill the answers beforehand, and
 * its Answer methods record each query and look it up. One mutex guards the answers and the
 * records, so setters, queries and snapshots may come from different threads.
 */
#include "platform/services/archive_manager.h"

#include <utility>

int ArchiveManagerDS::getAfileList(GetAfileListArgs_t* args, GetAfileListRet_t* ret) {
  // Refused before the table is reached, so a call with a null record is not recorded.
  if (args == nullptr || ret == nullptr) return 22;
  return I2::Utils::ArchiveManagerTable::Instance().AnswerList(*args, *ret);
}

int ArMgrClientAPI::getAfileInfo(GetAfileInfoArgsCC_t* args, GetAfileInfoRetCC_t* ret) {
  if (args == nullptr || ret == nullptr) return 22;
  return I2::Utils::ArchiveManagerTable::Instance().AnswerInfo(*args, *ret);
}

int ArMgrClientAPI::getChunkListByJob(GetChunkListByJobInput_t* input,
                                      GetChunkListByJobOutput_t* output) {
  if (input == nullptr || output == nullptr) return 22;
  return I2::Utils::ArchiveManagerTable::Instance().AnswerChunks(*input, *output);
}

namespace I2 {
namespace Utils {

ArchiveManagerTable& ArchiveManagerTable::Instance() {
  // Left on the heap so that threads still running at exit can use the table while other statics
  // are destroyed.
  static ArchiveManagerTable* table = new ArchiveManagerTable();  // never destroyed
  return *table;
}

void ArchiveManagerTable::SetAfileList(uint32_t subclientId, uint32_t copyPrecedence, int result,
                                       const std::vector<ArchiveFileId_t>& afiles) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lists[{subclientId, copyPrecedence}] = ListAnswer{result, afiles};
}

void ArchiveManagerTable::SetAfileTime(uint32_t afileId, uint32_t deploymentId, uint64_t afileTime) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_times[{afileId, deploymentId}] = afileTime;
}

void ArchiveManagerTable::SetChunkList(uint64_t jobId,
                                       const std::vector<GetChunkListByJobEl_t>& chunks) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunks[jobId] = chunks;
}

void ArchiveManagerTable::FailNextChunkQuery(int code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunkFailures.push_back(code);
}

void ArchiveManagerTable::OnChunkQuery(
    std::function<void(const GetChunkListByJobInput_t&)> watch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunkWatch = std::move(watch);
}

// Drops queued failures, the watch and the recorded queries along with the answers, so nothing
// carries over to the next use.
void ArchiveManagerTable::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunkWatch = nullptr;
  m_lists.clear();
  m_times.clear();
  m_chunks.clear();
  m_chunkFailures.clear();
  m_listQueries.Clear();
  m_infoQueries.Clear();
  m_chunkQueries.Clear();
}

std::vector<GetAfileListArgs_t> ArchiveManagerTable::ListQueries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_listQueries.Snapshot();
}

std::vector<GetAfileInfoArgsCC_t> ArchiveManagerTable::InfoQueries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_infoQueries.Snapshot();
}

std::vector<GetChunkListByJobInput_t> ArchiveManagerTable::ChunkQueries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chunkQueries.Snapshot();
}

int ArchiveManagerTable::AnswerList(const GetAfileListArgs_t& args, GetAfileListRet_t& ret) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listQueries.Add(args);
  auto it = m_lists.find({args.subclientId, args.copyPrecedence});
  if (it == m_lists.end()) return 1;
  // The list is handed over only with result 0; with another result ret keeps what it held.
  if (it->second.result == 0) ret.afiles = it->second.afiles;
  return it->second.result;
}

int ArchiveManagerTable::AnswerInfo(const GetAfileInfoArgsCC_t& args, GetAfileInfoRetCC_t& ret) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_infoQueries.Add(args);
  auto it = m_times.find({args.afileId, args.deploymentId});
  if (it == m_times.end()) return 1;
  ret.afileTime = it->second;
  return 0;
}

// Copies the watch under the lock, calls it unlocked, then locks again to answer. The mutex is not
// recursive, so a watch calling ChunkQueries with the lock held would deadlock. The query is
// recorded after the watch returns, so the watch does not find it there yet.
int ArchiveManagerTable::AnswerChunks(const GetChunkListByJobInput_t& input,
                                      GetChunkListByJobOutput_t& output) {
  std::function<void(const GetChunkListByJobInput_t&)> watch;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    watch = m_chunkWatch;
  }
  if (watch) watch(input);  // outside the table's lock: it may ask the table
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chunkQueries.Add(input);
  // A queued failure comes before the lookup and is used up by one query: with 5 and 9 queued, the
  // next two queries answer 5 and 9 and the third is looked up.
  if (!m_chunkFailures.empty()) {
    const int code = m_chunkFailures.front();
    m_chunkFailures.pop_front();
    return code;
  }
  // One known job is enough for 0. If job 7 was set with an empty list and job 8 never, a query
  // for both answers 0 and adds no chunks, while a query for 8 alone answers kUnreachable.
  bool known = false;
  for (const JobIdListEl_t& job : input.jobList) {
    const auto found = m_chunks.find(job.jobId);
    if (found == m_chunks.end()) continue;
    known = true;
    output.chunks.insert(output.chunks.end(), found->second.begin(), found->second.end());
  }
  return known ? 0 : ArMgrClientAPI::kUnreachable;
}

}  // namespace Utils
}  // namespace I2
