// Restore vectors of the file-system application: built from the export of
// a prepared search (one restore record per item version kept, sorted by
// archive file, offset and deployment id), and an existing vector's header
// sent back to the requester.
//
// The export is staged in the vector's directory and read back a page at a
// time; the build holds one page and two records, the sorter the rest. A
// build checks the job's quit flag and the service's shutdown at each page
// and each record written (error 1003), and again right after each progress
// reply (error 1001).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "browse/export_download.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ur_clock.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/files/varlen_sort_cache.h"
#include "platform/messages/search_results.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/restore_vector.h"
#include "platform/net/browse_response_handler.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "platform/services/plexa_id_mapper.h"

namespace I2 {

using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ForEachCustomField;
using DM2ContentIndexing::ResultItemAt;
using DM2ContentIndexing::ResultItemCount;
using DM2ContentIndexing::ResultItemDeleted;
using DM2ContentIndexing::ResultSet;
using Indexing::RestoreVectorHeader;
using Indexing::RestoreVectorInfo;
using Indexing::RestoreVectorSize;

namespace {

// Turns the item versions found by a search into a restore vector on disk, and replays the header
// of a finished one. Each exported item becomes a fixed-size record that goes into the sorter
// under a three-part key. The sorted records are then read back once, feeding the vector file and
// the per-archive-file totals in the same pass. The header file is written after the record file
// is closed, because the sending side takes a readable header as proof of a finished vector. The
// caller supplies a sorter already initialized for this key and record size.
constexpr uint32_t kArchiveGroupId = 3;

// Accepts 1 to 20 decimal digits, 20 being the length of the largest 64-bit number, and rejects
// signs and spaces. The limit is tested before multiplying, so value never wraps. With max
// 4294967295 and value 429496729, a next digit 5 passes since (max - 5) / 10 is 429496729, while 6
// gives 429496728 and is refused. max must be at least 9 or the subtraction could wrap. After a
// false return, value may hold a partial number and must not be used.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The custom fields a record is made of; the last of each name wins.
struct RecordFields {
  uint32_t idxFlags = 0;
  uint64_t sizeOnDisk = 0;
  std::string parentGuid;
};

// A field that is missing, or whose text is not a number in range, counts as 0. A bad later value
// also replaces a good earlier one: "SIZE_ON_DISK" of 512 followed by "x" gives 0. The callback
// returns true throughout, since stopping early would break the rule that the last one wins.
RecordFields ReadRecordFields(const GResultItem& item) {
  RecordFields fields;
  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    uint64_t number = 0;
    if (name == "IdxFlags") {
      fields.idxFlags = ParseUnsigned(value, UINT32_MAX, number) ? static_cast<uint32_t>(number) : 0;
    } else if (name == "SIZE_ON_DISK") {
      fields.sizeOnDisk = ParseUnsigned(value, UINT64_MAX, number) ? number : 0;
    } else if (name == "PARENT_GUID") {
      fields.parentGuid = value;
    }
    return true;
  });
  return fields;
}

// The 16 bytes of a GUID text; all zero when it is not one.
void GuidBytes(const std::string& text, unsigned char out[16]) { Utils::md5_str_to_bytes(text, out); }

// Gives 0 when the request has no advanced options. PopulateRestoreVector reads 0 as a normal
// build, with the version limit on and GUIDs derived from paths; every other value switches both
// off.
int64_t RefCopyMode(const databrowse::BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(databrowse::BrowseRequest::kAdvOptions);
  return options != nullptr ? options->GetInt64(databrowse::BrowseAdvOptions::kRefCopyMode) : 0;
}

// The runs of the sorted records: one header per archive file, in order.
class RunBuilder {
 public:
  explicit RunBuilder(const std::string& fileName) : m_fileName(fileName) {}

  // Needs the records grouped by archive file, which the sort key guarantees by its first field;
  // ungrouped input would give one archive file several headers. For archive files 7, 7, 9 the
  // first record opens a run, the second is counted into it, and the third flushes a header with 2
  // records and opens the run of 9. That last run stays open until the caller flushes it.
  void Add(const RestoreRecord& record, RestoreVectorInfo& info, Utils::DbgLogger& log) {
    // Flush closes the run, so the same record goes on to open the next one below.
    if (m_open && record.GetAfileId() != m_afileId) Flush(info, log);
    if (!m_open) {
      // The message is reused from run to run, so values of the previous archive file have to go
      // first.
      m_run.ClearAll();
      m_run.SetString(RestoreVectorHeader::kFileName, m_fileName);
      m_run.SetInt64(RestoreVectorHeader::kAfileId, static_cast<int64_t>(record.GetAfileId()));
      // Offset and deployment id are those of the record that opens the run; later records of the
      // run do not change them.
      m_run.SetInt64(RestoreVectorHeader::kAfileOffset,
                     static_cast<int64_t>(record.GetAfileOffset()));
      m_run.SetInt64(RestoreVectorHeader::kPlexaId, record.GetPlexaId());
      m_afileId = record.GetAfileId();
      m_records = m_withoutBit3 = m_appSize = 0;
      m_open = true;
    }
    m_appSize += record.GetAppSize();
    ++m_records;
    // Counts the records whose bit 3 is clear: flags 7 are counted, flags 8 are not.
    if ((record.GetFlags() & (1u << 3)) == 0) ++m_withoutBit3;
  }

  // Completes the header with the totals and appends it to info. Without an open run it does
  // nothing, so an empty export yields no header and a second call adds no duplicate.
  void Flush(RestoreVectorInfo& info, Utils::DbgLogger& log) {
    if (!m_open || m_records == 0) return;
    m_run.SetInt64(RestoreVectorHeader::kNumRecords, static_cast<int64_t>(m_records));
    m_run.SetInt64(RestoreVectorHeader::kAppSize, static_cast<int64_t>(m_appSize));
    m_run.SetInt64(RestoreVectorHeader::kNumRecordsWithoutBit3,
                   static_cast<int64_t>(m_withoutBit3));
    EV_LOG(log, 5, "Adding aFile [%lld] to Header Info", static_cast<long long>(m_afileId));
    info.AddToList(RestoreVectorInfo::kHeaders, m_run);
    m_open = false;
  }

 private:
  std::string m_fileName;
  RestoreVectorHeader m_run;
  bool m_open = false;
  // Meaningful only while m_open is true. The start value 0 is no marker for "no run", which is
  // why Add tests m_open before comparing ids.
  uint64_t m_afileId = 0;
  uint64_t m_records = 0;
  uint64_t m_withoutBit3 = 0;
  uint64_t m_appSize = 0;
};

}  // namespace

// Builds the whole vector in directory. An error at any step returns at once, before the header is
// written. The sorter has to arrive initialized and empty, because every record it returns ends up
// in the vector.
CUrError IdxLuceneFSApp::PopulateRestoreVector(databrowse::BrowseRequest& request,
                                               DM2ContentIndexing::KWSearchReq& search,
                                               std::string directory,
                                               BrowseResponseHandler* replies,
                                               TVarlenSortCache& sorter, uint32_t maxVersions) {
  RestoreVector vector(directory);
  CUrError err = vector.InitializeRestoreVector(true);
  if (err.IsError()) return FXPUSH(err);
  // Success is the right answer here: the caller next reads the header from this directory, and
  // gets that of the vector already present.
  if (vector.AlreadyBuilt()) {
    EV_LOG(m_logger, 0, "Restore vector [%s] was built meanwhile", directory.c_str());
    return CUrError::Success();
  }
  RestoreVectorInfo info;
  const std::string fileName = std::string(REST_VEC_FILE_NAME) + "_" + std::to_string(1);
  RestoreVectorFile file(directory, fileName);
  err = file.InitializeRestoreVectorFile(true, nullptr);
  if (err.IsError()) return FXPUSH(err);

  Utils::PlexaIdMapper mapper;
  ExportProgress progress(replies, 5);
  auto client = std::make_shared<IdxKwSearchReqClient>(search, 0);
  client->setWebServerURL(m_webClient.getWebServerURL() + kExportStreamPath);
  client->setStagingFile(CUrPath::Append(directory, kExportStagingFileName));
  err = DownloadExport(client, progress, m_logger);
  if (err.IsError()) return FXPUSH(err);

  const IndexingJobInfo* job = GetJobInfoObject();
  const int64_t refCopyMode = RefCopyMode(request);
  std::string previousKey;
  uint32_t versions = 0;
  err = ReadExportPages(*client, job, [&](KWSearchResp& page) -> CUrError {
    for (size_t i = 0; i < ResultItemCount(page); ++i) {
      GResultItem* entry = ResultItemAt(page, i);
      if (entry == nullptr) return FXERR(22, "Exported result [%zu] is no result item", i);
      GResultItem& item = *entry;
      const std::string key = item.GetString(GResultItem::kObjectGuid);
      // Versions are counted against the previous row only, so the export must deliver all
      // versions of an item next to each other, with those to be kept first. With maxVersions 2
      // and rows A, A, A, B, the third A finds versions at 2 and is skipped, and B starts again
      // from 0. The first row of an item is kept even when maxVersions is 0. Rows with an empty
      // key never match each other, so all of them are kept.
      if (!previousKey.empty() && previousKey == key) {
        if (refCopyMode == 0 && versions >= maxVersions) {
          EV_LOG(m_logger, 7, "Skipping older version [%s] of item [%s]",
                 item.GetString(GResultItem::kItemGuid).c_str(), key.c_str());
          continue;
        }
      } else {
        versions = 0;
      }
      previousKey = key;
      ++versions;
      RestoreRecord record;
      PopulateRestoreRecord(record, item, mapper, refCopyMode != 0);
      // The number of key fields must equal the count the sorter was initialized with, and their
      // order is the sort order. The archive file has to come first, or RunBuilder would see its
      // records scattered.
      sorter.AddFieldToKey(record.GetAfileId());
      sorter.AddFieldToKey(record.GetAfileOffset());
      sorter.AddFieldToKey(record.GetPlexaId());
      const int rc = sorter.StoreCurrentKeywithVal(record.Data());
      if (rc != 0) {
        return FXERR(22, "Failed to add to sorter with error [%d] for afileId [%d] offset [%ld]",
                     rc, static_cast<int>(record.GetAfileId()),
                     static_cast<long>(record.GetAfileOffset()));
      }
      if (progress.Tick(m_logger) && ExportShouldStop(job)) {
        return FXERR(1001, "Quit flag received.");
      }
    }
    return CUrError::Success();
  });
  if (err.IsError()) return FXPUSH(err);

  // Has to follow the last stored record and precede the first read, since the order is complete
  // only when all records are in.
  int rc = sorter.Close(true);
  if (rc != 0) return FXERR(1001, "Failed to sort restore records. Code=[%d]", rc);

  RunBuilder runs(fileName);
  uint64_t total = 0;
  char* value = nullptr;
  // The loop ends on any non-zero code, so the end of the data and a failure look alike until rc
  // is examined after it.
  for (rc = sorter.GetFirstVal(0, 0, value, false); rc == 0;
       rc = sorter.GetNextVal(0, value, false)) {
    if (ExportShouldStop(job)) return FXERR(1003, "Service shutdown or quit recived");
    RestoreRecord record;
    // The stored value is the raw record, so its length must be the kSize given to the sorter when
    // it was initialized.
    std::memcpy(record.Data(), value, RestoreRecord::kSize);
    // Counting before the write does no harm when the write fails: the method then returns and the
    // header with these counts is not written.
    runs.Add(record, info, m_logger);
    err = file.AddRecord(record, nullptr);
    if (err.IsError()) return FXPUSH(err);
    ++total;
    if (progress.Tick(m_logger) && ExportShouldStop(job)) {
      return FXERR(1001, "Quit flag received.");
    }
  }
  // Reading on past a failed merge would leave records out of the vector.
  if (rc != ENOENT) {
    CUrError failed = sorter.LastError();
    return FXPUSH(failed);
  }
  // No record of another archive file follows the last run, so nothing else would close it and its
  // header would be missing.
  runs.Flush(info, m_logger);

  uint64_t size = 0;
  err = file.GetSize(size);
  if (err.IsError()) return FXPUSH(err);
  LxMessageBase& sizes = info.AddToList(RestoreVectorInfo::kFileSizes);
  sizes.SetString(RestoreVectorSize::kFileName, fileName);
  sizes.SetInt64(RestoreVectorSize::kFileSize, static_cast<int64_t>(size));
  err = file.Close();
  if (err.IsError()) return FXPUSH(err);
  info.SetInt64(RestoreVectorInfo::kNumFiles, 1);
  info.SetInt64(RestoreVectorInfo::kNumRecords, static_cast<int64_t>(total));
  // Comes after the record file has been measured and closed. A header written earlier could
  // describe a vector whose records are still incomplete if a later step failed.
  err = vector.WriteHeaderFile(&info);
  if (err.IsError()) return FXPUSH(err);
  vector.Close();
  EV_LOG(m_logger, 0, "Number of restore records added = [%lld]", static_cast<long long>(total));
  return CUrError::Success();
}

// Fills one record from an exported item. Archive position, size, times and version GUID are taken
// the same way in both modes; only the object and parent GUIDs differ. A reference copy takes them
// from the index, a normal build computes them from the path.
CUrError IdxLuceneFSApp::PopulateRestoreRecord(RestoreRecord& record, GResultItem& item,
                                               Utils::PlexaIdMapper& mapper, bool refCopy) {
  record.SetAfileId(static_cast<uint32_t>(item.GetInt64(GResultItem::kAfileId)));
  record.SetAfileOffset(static_cast<uint64_t>(item.GetInt64(GResultItem::kAfileOffset)));
  // The number is read as a signed 32-bit value before it is widened, so -1 reaches the mapper
  // with all bits set rather than as 4294967295 where long has 64 bits.
  record.SetPlexaId(mapper.numberToId(
      static_cast<unsigned long>(static_cast<int32_t>(item.GetInt64(GResultItem::kPlexaNumber)))));
  record.SetAgroupId(kArchiveGroupId);
  const RecordFields fields = ReadRecordFields(item);
  record.SetAppSize(fields.sizeOnDisk);
  unsigned char guid[16] = {0};
  GuidBytes(item.GetString(GResultItem::kVersionGuid), guid);
  record.SetVersionGuid(guid);
  if (refCopy) {
    GuidBytes(item.GetString(GResultItem::kObjectGuid), guid);
    record.SetObjectGuid(guid);
    unsigned char parent[16] = {0};
    GuidBytes(fields.parentGuid, parent);
    record.SetParentGuid(parent);
  } else {
    // The computed GUIDs depend on delimiter and case setting as well as the path, so both must be
    // the application's own for them to match GUIDs computed elsewhere.
    const char delimiter = GetDelimiter();
    const bool ignoreCase = !GetIsCaseSensitive();
    const std::string path = Utils::FixPath(item.GetString(GResultItem::kUrl), delimiter);
    std::string text;
    GetObjectGuid(path, ignoreCase, delimiter, text);
    GuidBytes(text, guid);
    record.SetObjectGuid(guid);
    std::string parent;
    std::string base;
    Utils::SplitParentBaseName(path, delimiter, parent, base);
    // A path that does not split into both parts, such as a root, leaves the parent GUID as the
    // record was created with.
    if (!parent.empty() && !base.empty()) {
      unsigned char parentGuid[16] = {0};
      text.clear();
      GetObjectGuid(parent, ignoreCase, delimiter, text);
      GuidBytes(text, parentGuid);
      record.SetParentGuid(parentGuid);
    }
  }
  // Only a deleted item has a last appearance; for the others the field keeps its initial value.
  if (ResultItemDeleted(item)) {
    record.SetLastSeenAppearance(
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(item.GetInt64(GResultItem::kDateDeleted)))));
  }
  record.SetFirstSeenTime(
      static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(item.GetInt64(GResultItem::kBackupTime)))));
  return CUrError::Success();
}

// Answers from the header file alone; the records are not opened. Failing to open or parse it
// removes the whole directory and returns an error, so the next build does not meet the remains.
CUrError IdxLuceneFSApp::SendResultsFromRestVector(BrowseResponseHandler* replies,
                                                   const std::string& directory) {
  std::string path = CUrPath::Append(directory, REST_VEC_HEADER_NAME);
  CUrFile file;
  CUrError err = file.Open(path, "r");
  if (err.IsError()) {
    // A vector without its header is of no use: it is built again.
    Utils::safeRmDir(directory, true, false);
    return err;
  }
  Indexing::RestoreVectorInfo info;
  if (info.readXmlFromFile(file) != 0) {
    Utils::safeRmDir(directory, true, false);
    return FXERR(22, "Failed to read restore vector header info from file [%s]", path.c_str());
  }
  // Without a reply handler the header has still been read and checked, and the result is success.
  if (replies != nullptr) replies->HandleSynthFullResult(info);
  return CUrError::Success();
}

}  // namespace I2
