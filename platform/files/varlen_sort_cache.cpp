/*
 * Sorts fixed-size entries, each a key followed by its value, by comparing key bytes with memcmp.
 * Stores fill m_batch; a full batch is sorted through the positions in m_order and written as a
 * run, and m_runs lists the runs oldest first. Close sorts what is left and merges until one merge
 * can read the remaining runs. GetFirstVal sets that merge up and GetNextVal draws from it, or
 * from the batch when nothing was spilled. Calls must come in the order Initialize, stores, Close,
 * reads.
 */
#include "platform/files/varlen_sort_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>

#include "platform/files/path_utils.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"

namespace I2 {

namespace {

// Runs read together in one merge pass, at most.
constexpr size_t kMaxFanIn = 64;
// Bytes gathered before a run file is written to.
constexpr size_t kMaxWriteBuffer = size_t{1} << 20;

// Entries go to a run file through a buffer of whole entries.
class RunWriter {
 public:
  RunWriter(size_t bufferBytes) { m_buffer.reserve(bufferBytes); }

  CUrError Open(const std::string& path) { return m_file.CreateAnew(path, 0666); }

  CUrError Add(const unsigned char* entry, size_t size) {
    // With a capacity of 100 bytes and entries of 24, the fifth entry finds 96 bytes and flushes
    // them first. An entry larger than the buffer is still taken: the insert makes the vector
    // grow.
    if (m_buffer.size() + size > m_buffer.capacity()) {
      CUrError err = Flush();
      if (err.IsError()) return err;
    }
    m_buffer.insert(m_buffer.end(), entry, entry + size);
    return CUrError::Success();
  }

  // Must end every complete run: the destructor does not write out entries still in the buffer,
  // and an error of the close would go unseen.
  CUrError Finish() {
    CUrError err = Flush();
    if (err.IsError()) return err;
    return m_file.Close();
  }

 private:
  CUrError Flush() {
    if (m_buffer.empty()) return CUrError::Success();
    CUrError err = m_file.Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return err;
  }

  CUrFile m_file;
  std::vector<unsigned char> m_buffer;
};

}  // namespace

// Reads one run file entry by entry through a buffer of whole entries.
class TVarlenSortCache::RunReader {
 public:
  // The buffer is rounded down to whole entries but holds at least one: 100 bytes with entries of
  // 24 give 96.
  RunReader(size_t entrySize, size_t bufferBytes)
      : m_entrySize(entrySize), m_buffer(std::max(entrySize, bufferBytes / entrySize * entrySize)) {}

  // CUrFile refuses links by itself only for flags that may write, so this read asks for it.
  CUrError Open(const std::string& path) { return m_file.Open(path, O_RDONLY | O_NOFOLLOW, 0); }

  // Moves to the next entry; at false, check the error.
  bool Next(CUrError& err) {
    // Before the first entry m_pos and m_len are both 0, so this step passes m_len and Refill
    // loads the buffer and sets m_pos back to 0.
    m_pos += m_entrySize;
    if (m_pos + m_entrySize <= m_len) return true;
    return Refill(err);
  }

  const unsigned char* Current() const { return m_buffer.data() + m_pos; }

 private:
  bool Refill(CUrError& err) {
    // A run holds whole entries; a short tail means the file was damaged.
    size_t kept = m_len > m_pos ? m_len - m_pos : 0;
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, kept);
    m_len = kept;
    m_pos = 0;
    // A read may return less than asked for; going on until the buffer is full or the file ends
    // keeps that from looking like a damaged tail.
    while (m_len < m_buffer.size()) {
      size_t got = 0;
      err = m_file.Read(m_buffer.data() + m_len, m_buffer.size() - m_len, got);
      if (err.IsError()) return false;
      if (got == 0) break;
      m_len += got;
    }
    if (m_len % m_entrySize != 0) {
      err = FXERR(EIO, "Sort run file [%s] ends inside an entry", m_file.GetPath().c_str());
      return false;
    }
    return m_len >= m_entrySize;
  }

  size_t m_entrySize;
  std::vector<unsigned char> m_buffer;
  size_t m_len = 0;
  size_t m_pos = 0;
  CUrFile m_file;
};

// Merges open runs; among equal keys the earlier run comes first.
class TVarlenSortCache::Merger {
 public:
  // The heap's comparator keeps this object's address, so a Merger must stay where it was built.
  Merger(size_t keySize) : m_keySize(keySize), m_heap(Later{this}) {}

  // Adds a reader positioned before its first entry.
  CUrError Add(std::unique_ptr<RunReader> reader) {
    CUrError err;
    // The reader is stored first because the heap compares through m_readers by index. The index
    // also settles ties, so runs must be added oldest first. An empty run stays out of the heap.
    m_readers.push_back(std::move(reader));
    if (m_readers.back()->Next(err)) m_heap.push(m_readers.size() - 1);
    return err;
  }

  // The smallest entry, or null at the end (err set on failure).
  const unsigned char* Next(CUrError& err) {
    // The reader of the last returned entry moves on only now, since a refill would overwrite the
    // entry the caller holds. It is out of the heap meanwhile, so its key can change without
    // upsetting the heap order.
    if (m_pending != kNone) {
      if (m_readers[m_pending]->Next(err)) m_heap.push(m_pending);
      m_pending = kNone;
      if (err.IsError()) return nullptr;
    }
    if (m_heap.empty()) return nullptr;
    m_pending = m_heap.top();
    m_heap.pop();
    return m_readers[m_pending]->Current();
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  struct Later {
    const Merger* merger;
    bool operator()(size_t a, size_t b) const {
      int c = std::memcmp(merger->m_readers[a]->Current(), merger->m_readers[b]->Current(),
                          merger->m_keySize);
      // priority_queue keeps its greatest element on top, so the test is reversed to bring up the
      // smallest key. With equal keys, reader 0 comes before reader 2.
      return c != 0 ? c > 0 : a > b;
    }
  };

  size_t m_keySize;
  std::vector<std::unique_ptr<RunReader>> m_readers;
  std::priority_queue<size_t, std::vector<size_t>, Later> m_heap;
  size_t m_pending = kNone;
};

TVarlenSortCache::TVarlenSortCache() = default;

TVarlenSortCache::~TVarlenSortCache() { Clear(true); }

int TVarlenSortCache::Initialize(uint32_t keyFieldCount, uint32_t valueSize,
                                 const std::string& name, const std::string& directory,
                                 bool removeWorkFiles, bool keepStoreOrder,
                                 ProgressCallBack* progress) {
  // Drops an earlier sort and its files. If a check below fails, the sorter stays uninitialized
  // and refuses stores.
  Clear(true);
  CUrError err = Utils::CheckPathComponent(name, "sorter name");
  if (err.IsError()) return Fail(err);
  if (keyFieldCount == 0 || valueSize == 0 || directory.empty()) {
    return Fail(FXERR(EINVAL, "Sorter [%s] needs key fields, a value size and a directory",
                      name.c_str()));
  }
  m_keyFields = keyFieldCount;
  m_valueSize = valueSize;
  m_name = name;
  m_directory = directory;
  m_removeWorkFiles = removeWorkFiles;
  m_keepStoreOrder = keepStoreOrder;
  m_progress = progress;
  m_initialized = true;
  return 0;
}

void TVarlenSortCache::SetMemoryBudget(size_t bytes) { m_budget = bytes; }

void TVarlenSortCache::AddFieldToKey(uint64_t value) {
  // The most significant byte goes first so that memcmp gives numeric order: 258 ends in bytes 1,
  // 2 and 3 ends in 0, 3, so 3 sorts first.
  for (int shift = 56; shift >= 0; shift -= 8) m_key.push_back(static_cast<unsigned char>(value >> shift));
  ++m_keyFieldsAdded;
}

void TVarlenSortCache::AddFieldToKey(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) m_key.push_back(static_cast<unsigned char>(value >> shift));
  ++m_keyFieldsAdded;
}

int TVarlenSortCache::StoreCurrentKeywithVal(const void* value) {
  std::vector<unsigned char> key;
  // Taken out before any check, so a refused entry leaves no fields behind for the next one.
  key.swap(m_key);
  uint32_t fields = m_keyFieldsAdded;
  m_keyFieldsAdded = 0;
  if (!m_initialized || m_closed || value == nullptr) {
    return Fail(FXERR(EINVAL, "Sorter [%s] takes no entry now", m_name.c_str()));
  }
  if (m_keySize == 0 && fields == m_keyFields) {
    m_keySize = key.size();
    // The budget must cover the write buffer, the entries and a 4-byte position for each. With 64
    // MiB and 16-byte entries, 1 MiB goes to the buffer and 63 MiB / 20 gives 3303014 entries.
    size_t writeBuffer = std::min(kMaxWriteBuffer, m_budget / 8);
    size_t perEntry = EntrySize() + sizeof(uint32_t);
    m_batchCapacity = std::max<size_t>(2, (m_budget > writeBuffer ? m_budget - writeBuffer : 0) / perEntry);
    m_batchCapacity = std::min<size_t>(m_batchCapacity, UINT32_MAX);
  }
  if (fields != m_keyFields || key.size() != m_keySize) {
    return Fail(FXERR(EINVAL, "Sorter [%s] got a key of %u fields (%zu bytes), not its layout",
                      m_name.c_str(), fields, key.size()));
  }
  // The spill comes before the new entry is added. If it fails, that entry's key is already gone,
  // so a retry must add its fields again.
  if (m_batch.size() / EntrySize() >= m_batchCapacity) {
    int rc = SpillBatch();
    if (rc != 0) return rc;
  }
  // Reserving the whole batch at once avoids later growth, which would briefly hold two copies.
  if (m_batch.empty()) m_batch.reserve(m_batchCapacity * EntrySize());
  m_batch.insert(m_batch.end(), key.begin(), key.end());
  const unsigned char* bytes = static_cast<const unsigned char*>(value);
  m_batch.insert(m_batch.end(), bytes, bytes + m_valueSize);
  ++m_count;
  return 0;
}

void TVarlenSortCache::SortBatch() {
  size_t n = m_batch.size() / EntrySize();
  // Sorting 4-byte positions leaves the entries themselves in place.
  m_order.resize(n);
  for (size_t i = 0; i < n; ++i) m_order[i] = static_cast<uint32_t>(i);
  const unsigned char* base = m_batch.data();
  size_t entry = EntrySize();
  size_t keySize = m_keySize;
  auto less = [base, entry, keySize](uint32_t a, uint32_t b) {
    return std::memcmp(base + a * entry, base + b * entry, keySize) < 0;
  };
  if (m_keepStoreOrder) {
    std::stable_sort(m_order.begin(), m_order.end(), less);
  } else {
    std::sort(m_order.begin(), m_order.end(), less);
  }
  Tick(n);
}

int TVarlenSortCache::SpillBatch() {
  if (m_batch.empty()) return 0;
  SortBatch();
  CUrError err = CUrDirectory::Create(m_directory, true);
  if (err.IsError()) return Fail(err);
  std::string path = NewRunPath();
  RunWriter writer(std::min(kMaxWriteBuffer, std::max(EntrySize(), m_budget / 8)));
  err = writer.Open(path);
  if (err.IsError()) return Fail(err);
  for (size_t i = 0; !err.IsError() && i < m_order.size(); ++i) {
    err = writer.Add(m_batch.data() + size_t{m_order[i]} * EntrySize(), EntrySize());
  }
  if (!err.IsError()) err = writer.Finish();
  if (err.IsError()) {
    // The batch stays in memory and a later spill writes it whole; the part
    // of it that reached this run must never be merged beside that.
    ::unlink(path.c_str());
    return Fail(err);
  }
  m_runs.push_back(path);
  m_batch.clear();
  m_order.clear();
  return 0;
}

size_t TVarlenSortCache::ReaderBufferBytes(size_t readers) const {
  // The extra share leaves room for a merge's writer: 64 MiB with 63 readers gives 1 MiB each.
  return std::max(EntrySize(), m_budget / (readers + 1));
}

// Merges consecutive groups of runs, so that order among equal keys stays
// the order of storing.
int TVarlenSortCache::MergePass() {
  size_t fanIn = FanIn();
  std::vector<std::string> merged;
  for (size_t first = 0; first < m_runs.size(); first += fanIn) {
    size_t last = std::min(m_runs.size(), first + fanIn);
    // A lone last run is carried over by name, not copied: 129 runs at a fan-in of 64 make two
    // merges and one such run.
    if (last - first == 1) {
      merged.push_back(m_runs[first]);
      continue;
    }
    Merger merger(m_keySize);
    CUrError err;
    for (size_t i = first; i < last && !err.IsError(); ++i) {
      auto reader = std::make_unique<RunReader>(EntrySize(), ReaderBufferBytes(last - first));
      err = reader->Open(m_runs[i]);
      if (!err.IsError()) err = merger.Add(std::move(reader));
    }
    std::string path = NewRunPath();
    RunWriter writer(std::min(kMaxWriteBuffer, ReaderBufferBytes(last - first)));
    if (!err.IsError()) err = writer.Open(path);
    merged.push_back(path);
    uint64_t entries = 0;
    while (!err.IsError()) {
      const unsigned char* entry = merger.Next(err);
      if (entry == nullptr) break;
      err = writer.Add(entry, EntrySize());
      if (++entries % 4096 == 0) Tick(4096);
    }
    // Reports the remainder: 10000 entries tick twice with 4096, then with 1808.
    Tick(entries % 4096);
    if (!err.IsError()) err = writer.Finish();
    if (err.IsError()) {
      merged.insert(merged.end(), m_runs.begin() + first, m_runs.end());
      m_runs.swap(merged);
      return Fail(err);
    }
    // The sources go only after Finish has closed the merged run.
    if (m_removeWorkFiles) {
      for (size_t i = first; i < last; ++i) ::unlink(m_runs[i].c_str());
    }
  }
  m_runs.swap(merged);
  return 0;
}

int TVarlenSortCache::Close(bool sort) {
  if (!m_initialized || m_closed) {
    return Fail(FXERR(EINVAL, "Sorter [%s] is not open", m_name.c_str()));
  }
  m_closed = true;
  if (!sort) {
    std::vector<unsigned char>().swap(m_batch);
    return 0;
  }
  if (m_runs.empty()) {
    SortBatch();
    m_readFromBatch = true;
    return 0;
  }
  int rc = SpillBatch();
  if (rc != 0) return rc;
  // Frees the batch before the merge readers take their buffers.
  std::vector<unsigned char>().swap(m_batch);
  std::vector<uint32_t>().swap(m_order);
  // The last merge happens during reading, so passes stop at the fan-in. As that is at least 2,
  // each pass leaves fewer runs: 130 become 3 at 64.
  while (m_runs.size() > FanIn()) {
    rc = MergePass();
    if (rc != 0) return rc;
  }
  return 0;
}

int TVarlenSortCache::GetFirstVal(int, int, char*& value, bool) {
  // A sorter that stored nothing is no error here; the read below returns ENOENT.
  if (!m_closed || (!m_readFromBatch && m_runs.empty() && m_count != 0)) {
    return Fail(FXERR(EINVAL, "Sorter [%s] has nothing sorted to read", m_name.c_str()));
  }
  m_readPos = 0;
  if (!m_readFromBatch) {
    // A fresh Merger lets a repeated call start again at the first value.
    m_merger = std::make_unique<Merger>(m_keySize);
    for (const std::string& run : m_runs) {
      auto reader = std::make_unique<RunReader>(EntrySize(), ReaderBufferBytes(m_runs.size()));
      CUrError err = reader->Open(run);
      if (!err.IsError()) err = m_merger->Add(std::move(reader));
      if (err.IsError()) return Fail(err);
    }
  }
  return GetNextVal(0, value, false);
}

int TVarlenSortCache::GetNextVal(int, char*& value, bool) {
  if (m_readFromBatch) {
    if (m_readPos >= m_order.size()) return ENOENT;
    value = reinterpret_cast<char*>(m_batch.data() + size_t{m_order[m_readPos++]} * EntrySize() +
                                    m_keySize);
    return 0;
  }
  if (!m_merger) return ENOENT;
  CUrError err;
  const unsigned char* entry = m_merger->Next(err);
  if (err.IsError()) return Fail(err);
  if (entry == nullptr) return ENOENT;
  value = const_cast<char*>(reinterpret_cast<const char*>(entry + m_keySize));
  return 0;
}

void TVarlenSortCache::Clear(bool removeFiles) {
  // Closes the run files before their names are removed.
  m_merger.reset();
  if (removeFiles) {
    for (const std::string& file : m_workFiles) ::unlink(file.c_str());
  }
  m_runs.clear();
  // After Clear(false) the files stay on disk and are forgotten, so the destructor will not remove
  // them.
  m_workFiles.clear();
  std::vector<unsigned char>().swap(m_batch);
  std::vector<uint32_t>().swap(m_order);
  m_key.clear();
  m_keyFieldsAdded = 0;
  m_keySize = 0;
  m_count = m_done = m_runsWritten = 0;
  m_readPos = 0;
  m_readFromBatch = false;
  m_initialized = m_closed = false;
}

void TVarlenSortCache::Tick(uint64_t entries) {
  uint64_t before = m_done;
  m_done += entries;
  if (m_progress == nullptr || m_progress->m_interval == 0) return;
  // The quotients differ when a multiple of the interval was passed: at 10000, going from 8192 to
  // 12288 changes 0 to 1. One tick makes at most one call, however many multiples it passes.
  if (before / m_progress->m_interval != m_done / m_progress->m_interval) {
    m_progress->Progress(m_done);
  }
}

std::string TVarlenSortCache::NewRunPath() {
  std::string path =
      CUrPath::Append(m_directory, m_name + RestoreDirNames::kSortRunInfix + std::to_string(m_runsWritten++));
  // Recorded before the file exists, so Clear also knows of a run whose writing failed. The
  // counter has moved on, so a retry gets a new name.
  m_workFiles.push_back(path);
  return path;
}

size_t TVarlenSortCache::FanIn() const {
  // Allows about four entries of buffer per run: 4096 bytes with 24-byte entries give 4096 / 96 =
  // 42 runs.
  return std::max<size_t>(2, std::min(kMaxFanIn, m_budget / (EntrySize() * 4)));
}

int TVarlenSortCache::Fail(const CUrError& err) {
  m_lastError = err;
  int number = FXErrorUtil::GetErrNo(err);
  // An error without a number becomes EIO, since 0 would read as success.
  return number != 0 ? number : EIO;
}

}  // namespace I2
