// A restore-result processor for tests: a real one (the cache is written as
// usual) that also records the items it took, in order, with the
// browse-view link key and the path delimiter each came with, and can be
// told to refuse an item.
//
//   I2::RecordingRestoreResults results;
//   results.RefuseItemAt(3);              // the third item: error 22
//   app.Restore(request, replies, results);
//   results.Records()                      // the first two
//
// Only the newest records are kept (RecentRecords; SetRecordLimit), so a
// long run stays bounded; Taken() counts them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/services/restore_result_processor.h"

namespace I2 {

class RecordingRestoreResults : public RestoreResultProcessor {
 public:
  struct Record {
    enum Kind { kResultItem, kBrowseData } kind;
    std::string linkKey;  // the browse-view link in force
    char delimiter;       // result items: the path delimiter given
    std::shared_ptr<const LxMessageBase> message;  // a deep copy
  };

  CUrError ProcessBrowseData(databrowse::BrowseData& data) override;
  CUrError ProcessResultItem(DM2ContentIndexing::GResultItem& item, char delimiter) override;

  // The n-th item offered (counting from 1) is refused with error 22 and
  // not taken; 0 refuses none.
  void RefuseItemAt(size_t n);
  void SetRecordLimit(size_t limit);
  std::vector<Record> Records() const;
  // Items taken, recorded or not.
  uint64_t Taken() const;

 private:
  // Error 22 when this offer is the one to refuse.
  CUrError Offer();
  void Keep(Record::Kind kind, const LxMessageBase& message, char delimiter);

  mutable std::mutex m_mutex;
  size_t m_refuseAt = 0;
  size_t m_offered = 0;
  uint64_t m_taken = 0;
  RecentRecords<Record> m_records;
};

}  // namespace I2
