// Single index commands of the file-system family: an add becomes one
// central index item sent to the index gateway, a delete removes one item
// by its content id, and the archive-file commands record the offsets of
// the current job's archive files that hold valid data.
//
// The name/value pairs of an added file-system item, in this order:
//
//    1 KW_TURBO_GUID  turbo GUID as it stands
//    2 CONTENTID      content id
//    3 PARENT_GUID    parent GUID
//    4 CI_URL         path as it stands
//    5 FILE_FOLDER    folder part of the path (a directory: the whole path), when not empty
//    6 FILE_NAME      name part of the path, when not empty
//    7 EXT_NAME       files only: the text after the name's last '.', when it has one
//    8 DATA_TYPE      1 file, 4 directory
//    9 SIZEINKB       size, unsigned 64-bit
//   10 MODIFIEDTIME   signed 32-bit
//   11 BACKUPTIME     signed 32-bit
//   12 AFILEID        archive file id, written as signed 32-bit
//   13 PLEXANO        the job's deployment number, signed 32-bit
//   14 AFILEOFFSET    archive file offset, unsigned 64-bit
//   15 JOBID          low 32 bits of the job id, signed
//   16 APPID          low 32 bits of the application id, signed
//   17 CISTATE        "1"

#include <cstdint>
#include <string>

#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ur_string.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

using Indexing::FSItem;

// Command types.
constexpr int32_t kCommandAdd = 0;
constexpr int32_t kCommandDelete = 2;
constexpr int32_t kCommandValidOffset = 3;        // recorded when the offset is above 0
constexpr int32_t kCommandValidOffsetAlways = 4;  // recorded whatever the offset

// Only this view of a backup set is played command by command.
const char kPlayedView[] = "default";

constexpr uint32_t kDirectoryFlag = 0x1;

// A 32-bit value as the gateway reads it: signed decimal.
std::string Int32Text(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }
// The low 32 bits of a wider id, as a signed 32-bit number.
std::string Low32Text(uint64_t value) { return Int32Text(static_cast<uint32_t>(value)); }

bool IsDirectory(const FSItem& fsItem) {
  return (fsItem.GetUInt32(FSItem::kFlags) & kDirectoryFlag) != 0;
}

int64_t DataTypeOf(const FSItem& fsItem) {
  return IsDirectory(fsItem) ? CentralIndex::kDataTypeFolder : CentralIndex::kDataTypeFile;
}

// The command's item; null when it carries none.
Indexing::IdxItem* ItemOf(Indexing::IdxCommand& command) {
  if (!command.Has(Indexing::IdxCommand::kItem)) return nullptr;
  return dynamic_cast<Indexing::IdxItem*>(&command.GetMessage(Indexing::IdxCommand::kItem));
}

// The item's file-system item; null when it has none.
FSItem* FsItemOf(Indexing::IdxItem* item) {
  if (item == nullptr || !item->Has(Indexing::IdxItem::kFsItem)) return nullptr;
  return dynamic_cast<FSItem*>(&item->GetMessage(Indexing::IdxItem::kFsItem));
}

}  // namespace

CUrError IdxLuceneFSApp::PlayCommand(databrowse::DatabaseInfo& database,
                                     Indexing::IdxCommand* command, unsigned long long&) {
  if (database.GetString(databrowse::DatabaseInfo::kView) != kPlayedView) {
    return CUrError::Success();
  }
  if (command == nullptr) return FXERR(22, "No command to play");

  const int32_t type = command->GetInt32(Indexing::IdxCommand::kType);
  switch (type) {
    case kCommandAdd:
      return AddItem(ItemOf(*command));
    case kCommandDelete:
      return DeleteItem(ItemOf(*command));
    case kCommandValidOffset:
    case kCommandValidOffsetAlways: {
      auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
      if (jobInfo == nullptr) {
        return FXERR(22, "Archive-file command without the job's backup information");
      }
      const auto* afile = dynamic_cast<const Indexing::IdxAfileInfo*>(
          command->FindMessage(Indexing::IdxCommand::kAfileInfo));
      if (afile == nullptr) {
        return FXERR(22, "Archive-file command of type [%d] without archive-file information",
                     type);
      }
      const uint32_t afileId = afile->GetUInt32(Indexing::IdxAfileInfo::kAfileId);
      const int64_t offset = afile->GetInt64(Indexing::IdxAfileInfo::kAfileOffset);
      if (type == kCommandValidOffsetAlways || offset > 0) {
        jobInfo->AddValidOffsetForAfile(afileId, static_cast<uint64_t>(offset));
      }
      return CUrError::Success();
    }
    default: {
      const CUrString text =
          CUrString::Format("Unknown type of item to play [{1}]", std::to_string(type));
      EV_LOG(m_logger, -1, "%s", text.c_str());
      return CUrError::Success();
    }
  }
}

CUrError IdxLuceneFSApp::AddItem(Indexing::IdxItem* item) {
  if (FsItemOf(item) == nullptr) return CUrError::Success();
  return AddFSItem(item);
}

CUrError IdxLuceneFSApp::AddFSItem(Indexing::IdxItem* item) {
  FSItem* fsItem = FsItemOf(item);
  if (fsItem == nullptr) return FXERR(1001, "FSItem not set in the item");
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr) return FXERR(22, "Item add without the job's backup information");

  App::KWCentralIndexItem kwItem;
  unsigned long appId = 0;
  CUrError err = GetAppIdForAppGuid(jobInfo->GetAppGUID(), appId);
  if (err.IsError()) return FXPUSH(err);
  err = PopulateKwItemFromFsItem(appId, kwItem, fsItem);
  if (err.IsError()) return FXPUSH(err);
  return m_webClient.AddItem(appId, kwItem);
}

CUrError IdxLuceneFSApp::DeleteItem(Indexing::IdxItem* item) {
  FSItem* fsItem = FsItemOf(item);
  if (fsItem == nullptr) return FXERR(1001, "FSItem not set in the item");
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr) return FXERR(22, "Item delete without the job's backup information");

  unsigned long appId = 0;
  CUrError err = GetAppIdForAppGuid(jobInfo->GetAppGUID(), appId);
  if (err.IsError()) return FXPUSH(err);
  App::KWCentralIndexItem kwItem;
  kwItem.SetString(App::KWCentralIndexItem::kKey, fsItem->GetString(FSItem::kObjectGuid));
  kwItem.SetInt64(App::KWCentralIndexItem::kDataType, DataTypeOf(*fsItem));
  return m_webClient.DeleteItem(appId, kwItem);
}

CUrError IdxLuceneFSApp::PopulateKwItemFromFsItem(unsigned long appId,
                                                  App::KWCentralIndexItem& item,
                                                  FSItem* fsItem) {
  if (fsItem == nullptr) return FXERR(22, "No file-system item to describe");
  const IndexingJobInfo* jobInfo = GetJobInfoObject();
  if (jobInfo == nullptr) return FXERR(22, "Item description without the job's information");

  LxMessageBase& pairs = item.GetMessage(App::KWCentralIndexItem::kValue);
  auto add = [&pairs](const char* name, const std::string& value) {
    CentralIndex::AppendPair(pairs, name, value);
  };
  const std::string path = fsItem->GetString(FSItem::kPath);
  add("KW_TURBO_GUID", fsItem->GetString(FSItem::kTurboGuid));
  add("CONTENTID", fsItem->GetString(FSItem::kObjectGuid));
  add("PARENT_GUID", fsItem->GetString(FSItem::kParentGuid));
  add("CI_URL", path);

  const bool directory = IsDirectory(*fsItem);
  std::string folder;
  std::string name;
  Utils::SplitParentBaseName(path, GetDelimiter(), folder, name);
  if (directory) folder = path;
  if (!folder.empty()) add("FILE_FOLDER", folder);
  if (!name.empty()) add("FILE_NAME", name);
  if (!directory) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) add("EXT_NAME", name.substr(dot + 1));
  }

  const int64_t dataType = DataTypeOf(*fsItem);
  item.SetInt64(App::KWCentralIndexItem::kDataType, dataType);
  add("DATA_TYPE", std::to_string(dataType));
  add("SIZEINKB", std::to_string(fsItem->GetUInt64(FSItem::kSize)));
  add("MODIFIEDTIME", std::to_string(fsItem->GetInt32(FSItem::kMtime)));
  add("BACKUPTIME", std::to_string(fsItem->GetInt32(FSItem::kBackupTime)));
  add("AFILEID", Int32Text(fsItem->GetUInt32(FSItem::kAfileId)));
  add("PLEXANO", Int32Text(jobInfo->GetPlexaNumber()));
  add("AFILEOFFSET", std::to_string(fsItem->GetUInt64(FSItem::kAfileOffset)));
  add("JOBID", Low32Text(jobInfo->GetJobId()));
  add("APPID", Low32Text(appId));
  add("CISTATE", "1");
  return CUrError::Success();
}

}  // namespace I2
