/*
 * Wraps the real restore-result processing with a scripted refusal and a record of what was taken.
 * Each item passes through Offer, then the base class, then Keep, and an error at either of the
 * first two steps ends the path. The mutex is held inside Offer and Keep but not across the base
 * class call.
 */
#include "platform/services/recording_restore_results.h"

namespace I2 {

CUrError RecordingRestoreResults::ProcessBrowseData(databrowse::BrowseData& data) {
  CUrError err = Offer();
  if (!err.IsError()) err = RestoreResultProcessor::ProcessBrowseData(data);
  if (err.IsError()) return err;
  // Browse data comes without a path delimiter, so the record holds a null character.
  Keep(Record::kBrowseData, data, '\0');
  return err;
}

CUrError RecordingRestoreResults::ProcessResultItem(DM2ContentIndexing::GResultItem& item,
                                                    char delimiter) {
  CUrError err = Offer();
  // A refused item never reaches the base class. One that the base class rejects is counted as
  // offered but not as taken.
  if (!err.IsError()) err = RestoreResultProcessor::ProcessResultItem(item, delimiter);
  if (err.IsError()) return err;
  Keep(Record::kResultItem, item, delimiter);
  return err;
}

void RecordingRestoreResults::RefuseItemAt(size_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refuseAt = n;
}

void RecordingRestoreResults::SetRecordLimit(size_t limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.SetLimit(limit);
}

std::vector<RecordingRestoreResults::Record> RecordingRestoreResults::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records.Snapshot();
}

uint64_t RecordingRestoreResults::Taken() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_taken;
}

CUrError RecordingRestoreResults::Offer() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Offers are counted from construction and across both item kinds. With RefuseItemAt(3), offers
  // 1 and 2 pass, the third returns error 22 and the fourth passes again. The count starts at 1,
  // so 0 matches no offer.
  if (++m_offered != m_refuseAt) return CUrError::Success();
  return FXERR(22, "Restore item [%zu] refused", m_offered);
}

void RecordingRestoreResults::Keep(Record::Kind kind, const LxMessageBase& message,
                                   char delimiter) {
  // The message is cloned because the caller owns the item and may change it later. Link and clone
  // are prepared before locking, which keeps the locked part short.
  Record record{kind, GetQBrowseViewLink(), delimiter,
                std::shared_ptr<const LxMessageBase>(message.Clone())};
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_taken;
  m_records.Add(std::move(record));
}

}  // namespace I2
