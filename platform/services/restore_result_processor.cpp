#include "platform/services/restore_result_processor.h"

#include <unistd.h>

#include <cerrno>

#include "platform/base/kwc_sha256.h"
#include "platform/files/ur_path.h"
#include "platform/net/browse_response_handler.h"

namespace I2 {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseHeader;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::RestoreResultAfile;
using databrowse::RestoreResultInfo;
using databrowse::RestoreResultMarker;

namespace {

bool HasNothingSet(const LxMessageBase& message) {
  for (const FieldSchema& field : message.GetSchema().fields) {
    if (message.Has(field.id)) return false;
  }
  return true;
}

// Clears field id of message's sub-message parentId, when there is one; a
// sub-message left with nothing set goes too, as it reads as an absent one.
void ClearIn(LxMessageBase& message, uint32_t parentId, uint32_t id) {
  if (!message.Has(parentId)) return;
  LxMessageBase& parent = message.GetMessage(parentId);
  parent.Clear(id);
  if (HasNothingSet(parent)) message.Clear(parentId);
}

// The digest of what in request shapes its results.
std::string RequestDigest(const BrowseRequest& request) {
  // Only what routes the answer or starts the job is left out, and the
  // instruction to build the cache anew: everything else may shape the
  // results (database, subclients, paths, filters, times, options).
  BrowseRequest shaping(request);
  shaping.Clear(BrowseRequest::kSession);
  if (shaping.Has(BrowseRequest::kHeader)) {
    LxMessageBase& header = shaping.GetMessage(BrowseRequest::kHeader);
    for (uint32_t id : {BrowseReqInfo::kReplyTag, BrowseReqInfo::kJobStartName,
                        BrowseReqInfo::kJobStartRef}) {
      ClearIn(header, BrowseHeader::kReqInfo, id);
    }
    if (HasNothingSet(header)) shaping.Clear(BrowseRequest::kHeader);
  }
  ClearIn(shaping, BrowseRequest::kAdvOptions, BrowseAdvOptions::kRecreateRestoreVector);
  std::string xml;
  // A request that cannot be written whole has no digest, and so never
  // matches a cache.
  if (shaping.Serialize(xml).IsError()) return "";
  return KwcSHA256::HexDigestOf(xml);
}

}  // namespace

RestoreResultProcessor::RestoreResultProcessor() = default;

RestoreResultProcessor::~RestoreResultProcessor() = default;

CUrError RestoreResultProcessor::Initialize(BrowseRequest& request,
                                            BrowseResponseHandler* handler, IndexingJobInfo*,
                                            const std::string& directory, bool& cached) {
  cached = false;
  if (directory.empty()) return FXERR(22, "No restore-result cache directory");
  CUrError err = m_lock.Acquire(directory, true);
  if (err.IsError()) return FXPUSH(err);
  m_directory = directory;
  m_handler = handler;
  m_requestDigest = RequestDigest(request);
  const std::string marker = CUrPath::Append(directory, kCompleteMarker);
  bool finished = false;
  err = CUrPath::Exists(marker, finished);
  if (err.IsError()) return FXPUSH(err);
  m_cached = finished && ReadMarker(marker);
  cached = m_cached;
  if (m_cached) return CUrError::Success();
  if (finished && ::unlink(marker.c_str()) != 0 && errno != ENOENT) {
    return FXERR(errno, "Cannot remove the marker [%s] of another cache", marker.c_str());
  }
  // Results of an unfinished earlier attempt are not kept.
  err = m_results.CreateAnew(CUrPath::Append(directory, kResultsFile), 0644);
  return err.IsError() ? FXPUSH(err) : err;
}

// Only a marker that reads whole and was made for this very request marks
// its finished cache; any other (unreadable, an older form without the
// request's digest, another request's) is no answer to this restore.
bool RestoreResultProcessor::ReadMarker(const std::string& marker) {
  RestoreResultMarker read;
  if (read.ReadXmlFile(marker).IsError() || m_requestDigest.empty() ||
      read.GetString(RestoreResultMarker::kRequestDigest) != m_requestDigest) {
    return false;
  }
  const LxMessageBase* summary = read.FindMessage(RestoreResultMarker::kSummary);
  if (summary == nullptr) return false;
  static_cast<LxMessageBase&>(m_cachedInfo) = *summary;
  return true;
}

CUrError RestoreResultProcessor::DiscardResults(const std::string& directory) {
  for (const char* name : {kCompleteMarker, kResultsFile}) {
    const std::string path = CUrPath::Append(directory, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return FXERR(errno, "Cannot remove [%s] of the restore-result cache", path.c_str());
    }
  }
  return CUrError::Success();
}

CUrError RestoreResultProcessor::SendRestoreResultCacheInfo(BrowseResponseHandler* handler) {
  if (!m_cached) return FXERR(22, "No finished restore-result cache in [%s]", m_directory.c_str());
  if (handler == nullptr) return CUrError::Success();
  CUrError err = handler->HandleRestoreResultInfo(m_cachedInfo);
  return err.IsError() ? FXPUSH(err) : err;
}

CUrError RestoreResultProcessor::ProcessBrowseData(databrowse::BrowseData& data) {
  return Take("data", data);
}

CUrError RestoreResultProcessor::ProcessResultItem(DM2ContentIndexing::GResultItem& item, char) {
  CUrError err = Take("item", item);
  if (err.IsError()) return err;
  const uint32_t afileId = static_cast<uint32_t>(item.GetInt64(DM2ContentIndexing::GResultItem::kAfileId));
  RestoreAfileInfo& info = m_afiles[afileId];
  info.afileId = afileId;
  if (info.items++ == 0) info.firstPath = item.GetString(DM2ContentIndexing::GResultItem::kUrl);
  return err;
}

CUrError RestoreResultProcessor::Take(const char* kind, const LxMessageBase& message) {
  if (!m_results.IsOpen()) return Refuse(kind);
  std::string line = std::string(kind) + "\t" + m_linkKey + "\t" + message.ToString() + "\n";
  CUrError err = m_results.Write(line.data(), line.size());
  if (err.IsError()) return FXPUSH(err);
  ++m_items;
  return err;
}

CUrError RestoreResultProcessor::Refuse(const char* kind) {
  const char* what = std::string(kind) == "item" ? "restore item" : "browse item";
  // Nothing is written anywhere else instead: the items would land in a
  // cache nobody set up, or after the results were closed.
  CUrError err = m_directory.empty()
                     ? FXERR(22, "Restore-result processor not initialised; %s refused", what)
                     : FXERR(22, "Restore-result cache [%s] takes no more items; %s refused",
                             m_directory.c_str(), what);
  EV_LOG(m_logger, -1, "%s", err.AsString().c_str());
  return err;
}

RestoreResultInfo RestoreResultProcessor::Summary() const {
  RestoreResultInfo info;
  info.SetString(RestoreResultInfo::kCacheDir, m_directory);
  info.SetInt64(RestoreResultInfo::kNumItems, static_cast<int64_t>(m_items));
  for (const auto& entry : m_afiles) {
    LxMessageBase& afile = info.AddToList(RestoreResultInfo::kAfiles);
    afile.SetInt64(RestoreResultAfile::kAfileId, entry.second.afileId);
    afile.SetInt64(RestoreResultAfile::kNumItems, static_cast<int64_t>(entry.second.items));
    afile.SetString(RestoreResultAfile::kFirstPath, entry.second.firstPath);
  }
  return info;
}

// The marker appears whole or not at all, so a cut-off write never reads
// as a finished cache.
CUrError RestoreResultProcessor::WriteMarker(const RestoreResultInfo& info) {
  RestoreResultMarker marker;
  marker.SetString(RestoreResultMarker::kRequestDigest, m_requestDigest);
  marker.SetMessage(RestoreResultMarker::kSummary, info);
  std::string xml;
  CUrError err = marker.Serialize(xml);
  if (err.IsError()) return FXPUSH(err);
  err = CUrFile::ReplaceWhole(CUrPath::Append(m_directory, kCompleteMarker), xml);
  return err.IsError() ? FXPUSH(err) : err;
}

CUrError RestoreResultProcessor::Finalize() {
  if (m_finalized || m_cached) return CUrError::Success();
  if (!m_results.IsOpen()) {
    return FXERR(22, "Restore-result cache not open (directory [%s])", m_directory.c_str());
  }
  CUrError err = m_results.Close();
  RestoreResultInfo info = Summary();
  if (!err.IsError()) err = WriteMarker(info);
  // Results cut short are no cache: they go before another restore looks.
  if (err.IsError()) ::unlink(CUrPath::Append(m_directory, kResultsFile).c_str());
  m_lock.Release();
  if (err.IsError()) return FXPUSH(err);
  m_finalized = true;
  if (m_handler == nullptr) return err;
  err = m_handler->HandleRestoreResultInfo(info);
  return err.IsError() ? FXPUSH(err) : err;
}

}  // namespace I2
