// An external sorter of fixed-size values under composite unsigned keys.
//
// Entries are stored one by one (key fields, then the value). Up to a memory
// budget they are kept in memory; beyond it each full batch is sorted and
// written as a run file in the sorter's directory. Close(true) sorts the
// last batch and, when runs were written, merges them (in several passes
// when there are more runs than one pass can read at once), so memory stays
// near the budget whatever the number of entries. Reading then yields the
// values in key order. The working files are named after the sorter and
// removed by Clear(true) (and by the destructor).
//
// Return codes: 0 on success; otherwise an errno number (EINVAL for a call
// out of order or a key that does not match the sorter's key layout, the
// failing call's number for file errors). LastError() tells the detail.
// A store refused because a run could not be written stores nothing and
// leaves no run behind: the batch stays in memory, and a later store (or
// Close) writes it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {

// Told by a sorter how far it has come. The sorter calls Progress after each
// m_interval entries it sorts, writes or merges.
class ProgressCallBack {
 public:
  virtual ~ProgressCallBack() = default;
  virtual void Progress(uint64_t entriesDone) = 0;

  uint64_t m_interval = 10000;
};

class TVarlenSortCache {
 public:
  static constexpr size_t kDefaultMemoryBudget = size_t{64} << 20;

  TVarlenSortCache();
  ~TVarlenSortCache();
  TVarlenSortCache(const TVarlenSortCache&) = delete;
  TVarlenSortCache& operator=(const TVarlenSortCache&) = delete;

  // keyFieldCount: AddFieldToKey calls per entry; valueSize: bytes of each
  // value; name: one path component naming the working files; directory:
  // where they go (created when a first run is written). removeWorkFiles:
  // a run file goes as soon as it has been merged. keepStoreOrder: entries
  // with equal keys come back in the order they were stored. progress may be
  // null; it must outlive the sorter's use of it.
  int Initialize(uint32_t keyFieldCount, uint32_t valueSize, const std::string& name,
                 const std::string& directory, bool removeWorkFiles, bool keepStoreOrder,
                 ProgressCallBack* progress);
  // Bytes the sorter may hold for entries and read buffers; set before the
  // first entry is stored. At least a few entries' worth is always used.
  void SetMemoryBudget(size_t bytes);
  size_t GetMemoryBudget() const { return m_budget; }

  // Appends a field to the key of the entry being built; keys compare field
  // by field as unsigned numbers.
  void AddFieldToKey(uint64_t value);
  void AddFieldToKey(uint32_t value);
  // Stores the key built since the last store with a copy of valueSize bytes
  // at value.
  int StoreCurrentKeywithVal(const void* value);

  // Ends storing. With sort set, prepares reading in key order; without it
  // the stored entries are dropped (nothing is read back).
  int Close(bool sort);

  // The first / next value in key order: 0 and value pointing at valueSize
  // bytes, valid until the next call; non-zero at the end or on error (the
  // end is ENOENT). The integer and flag arguments are unused.
  int GetFirstVal(int, int, char*& value, bool);
  int GetNextVal(int, char*& value, bool);

  // Back to the empty state (Initialize needed again). With removeFiles set
  // the working files are removed.
  void Clear(bool removeFiles);

  uint64_t GetCount() const { return m_count; }
  // Run files written so far (by spills and merge passes).
  uint64_t GetRunsWritten() const { return m_runsWritten; }
  const CUrError& LastError() const { return m_lastError; }

 private:
  class RunReader;
  class Merger;

  size_t EntrySize() const { return m_keySize + m_valueSize; }
  int Fail(const CUrError& err);
  int SpillBatch();
  int MergePass();
  void SortBatch();
  void Tick(uint64_t entries);
  std::string NewRunPath();
  size_t FanIn() const;
  size_t ReaderBufferBytes(size_t readers) const;

  uint32_t m_keyFields = 0;
  size_t m_keySize = 0;  // bytes, fixed by the first stored entry
  size_t m_valueSize = 0;
  std::string m_name;
  std::string m_directory;
  bool m_removeWorkFiles = false;
  bool m_keepStoreOrder = true;
  ProgressCallBack* m_progress = nullptr;
  size_t m_budget = kDefaultMemoryBudget;
  bool m_initialized = false;
  bool m_closed = false;

  std::vector<unsigned char> m_key;    // key being built
  uint32_t m_keyFieldsAdded = 0;
  std::vector<unsigned char> m_batch;  // entries in memory, key then value
  std::vector<uint32_t> m_order;       // sorted positions of the batch
  size_t m_batchCapacity = 0;          // entries per batch

  std::vector<std::string> m_runs;       // unmerged run files, oldest first
  std::vector<std::string> m_workFiles;  // every file written, for Clear
  uint64_t m_runsWritten = 0;
  uint64_t m_count = 0;
  uint64_t m_done = 0;  // entries through sorting/merging, for progress

  // Reading: either from the sorted batch or from the final merge.
  size_t m_readPos = 0;
  bool m_readFromBatch = false;
  std::unique_ptr<Merger> m_merger;
  CUrError m_lastError;
};

}  // namespace I2

#pragma GCC visibility pop
