// The newest records of one kind that the platform keeps for the host and
// tests to read (messages sent, job ends, ...). A running host never reads
// most of them, so only the newest `limit` are kept and the older ones are
// dropped and counted; memory stays bounded however long the process runs.
//
// Not locked: the owner guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

namespace I2 {

template <typename T>
class RecentRecords {
 public:
  static constexpr size_t kDefaultLimit = 1000;

  void Add(T record) {
    m_items.push_back(std::move(record));
    DropOverLimit();
  }
  // The kept records, oldest first.
  std::vector<T> Snapshot() const { return std::vector<T>(m_items.begin(), m_items.end()); }
  // As Snapshot, and forgets them.
  std::vector<T> Take() {
    std::vector<T> out(std::make_move_iterator(m_items.begin()),
                       std::make_move_iterator(m_items.end()));
    m_items.clear();
    return out;
  }
  // Forgets the records and the count of dropped ones.
  void Clear() {
    m_items.clear();
    m_dropped = 0;
  }
  // At least 1; older records over the new limit are dropped at once.
  void SetLimit(size_t limit) {
    m_limit = limit < 1 ? 1 : limit;
    DropOverLimit();
  }
  // The number of records dropped for the limit since the last Clear.
  uint64_t Dropped() const { return m_dropped; }

 private:
  void DropOverLimit() {
    while (m_items.size() > m_limit) {
      m_items.pop_front();
      ++m_dropped;
    }
  }

  std::deque<T> m_items;
  size_t m_limit = kDefaultLimit;
  uint64_t m_dropped = 0;
};

}  // namespace I2

#pragma GCC visibility pop
