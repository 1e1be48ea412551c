#include "platform/services/restore_result_processor.h"

#include <fcntl.h>

#include <atomic>

#include "platform/files/ur_path.h"

namespace I2 {

const char RestoreResultProcessor::kResultsFile[] = "restoreresults.lst";
const char RestoreResultProcessor::kCompleteMarker[] = "restoreresults.complete";

namespace {

std::atomic<size_t> g_refuseAt{0};

}  // namespace

void RestoreResultProcessor::RefuseItemAt(size_t n) { g_refuseAt.store(n); }

RestoreResultProcessor::RestoreResultProcessor() = default;

RestoreResultProcessor::~RestoreResultProcessor() = default;

CUrError RestoreResultProcessor::Initialize(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                            IndexingJobInfo*, const std::string& directory,
                                            bool& cached) {
  cached = false;
  if (directory.empty()) return FXERR(22, "No restore-result cache directory");
  CUrError err = CUrDirectory::Create(directory, true);
  if (err.IsError()) return FXPUSH(err);
  m_directory = directory;
  bool finished = false;
  err = CUrPath::Exists(CUrPath::Append(directory, kCompleteMarker), finished);
  if (err.IsError()) return FXPUSH(err);
  m_cached = finished;
  cached = finished;
  if (finished) return CUrError::Success();
  // Results of an unfinished earlier attempt are not kept.
  err = m_results.Open(CUrPath::Append(directory, kResultsFile), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return err.IsError() ? FXPUSH(err) : err;
}

CUrError RestoreResultProcessor::SendRestoreResultCacheInfo(BrowseResponseHandler*) {
  if (!m_cached) return FXERR(22, "No finished restore-result cache in [%s]", m_directory.c_str());
  ++m_cacheAnswers;
  return CUrError::Success();
}

CUrError RestoreResultProcessor::ProcessBrowseData(databrowse::BrowseData& data) {
  return Take(Record::kBrowseData, data, '\0');
}

CUrError RestoreResultProcessor::ProcessResultItem(DM2ContentIndexing::GResultItem& item,
                                                   char delimiter) {
  CUrError err = Take(Record::kResultItem, item, delimiter);
  if (err.IsError()) return err;
  const uint32_t afileId = static_cast<uint32_t>(item.GetInt64(DM2ContentIndexing::GResultItem::kAfileId));
  RestoreAfileInfo& info = m_afiles[afileId];
  info.afileId = afileId;
  if (info.items++ == 0) info.firstPath = item.GetString(DM2ContentIndexing::GResultItem::kUrl);
  return err;
}

CUrError RestoreResultProcessor::Take(Record::Kind kind, const LxMessageBase& message,
                                      char delimiter) {
  if (!m_results.IsOpen()) return Refuse(kind);
  const size_t refuseAt = g_refuseAt.load();
  if (refuseAt != 0 && m_records.size() + 1 == refuseAt) {
    return FXERR(22, "Restore item [%zu] refused", refuseAt);
  }
  std::string line = std::string(kind == Record::kResultItem ? "item" : "data") + "\t" + m_linkKey +
                     "\t" + message.ToString() + "\n";
  CUrError err = m_results.Write(line.data(), line.size());
  if (err.IsError()) return FXPUSH(err);
  m_records.push_back(Record{kind, m_linkKey, delimiter,
                             std::shared_ptr<const LxMessageBase>(message.Clone())});
  return err;
}

CUrError RestoreResultProcessor::Refuse(Record::Kind kind) {
  const char* what = kind == Record::kResultItem ? "restore item" : "browse item";
  // Nothing is written anywhere else instead: the items would land in a
  // cache nobody set up, or after the results were closed.
  CUrError err = m_directory.empty()
                     ? FXERR(22, "Restore-result processor not initialised; %s refused", what)
                     : FXERR(22, "Restore-result cache [%s] takes no more items; %s refused",
                             m_directory.c_str(), what);
  EV_LOG(m_logger, -1, "%s", err.AsString().c_str());
  return err;
}

CUrError RestoreResultProcessor::Finalize() {
  if (m_finalized || m_cached) return CUrError::Success();
  if (!m_results.IsOpen()) {
    return FXERR(22, "Restore-result cache not open (directory [%s])", m_directory.c_str());
  }
  CUrError err = m_results.Close();
  if (err.IsError()) return FXPUSH(err);
  CUrFile marker;
  err = marker.Open(CUrPath::Append(m_directory, kCompleteMarker), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err.IsError()) return FXPUSH(err);
  m_finalized = true;
  return marker.Close();
}

}  // namespace I2
