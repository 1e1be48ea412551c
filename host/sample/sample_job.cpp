/*
 * Generates a backup job from a spec, and request messages that refer to the same job.
 * WriteSampleJob checks the streams, writes stream.xml, then the action logs of each stream, and
 * the commit file last. One serial number, passed by reference through WriteLog, numbers the items
 * across all logs, and MakeAddCommand derives size, archive file, offset and GUID from it.
 * WriteSampleRequests reads no job file: its requests match the job because both use the same
 * spec, archive file ids and GUID formula.
 */
#include "host/sample/sample_job.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/sample/job_files.h"
#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"

namespace I2 {
namespace Sample {

const char kStreamFile[] = "stream.xml";
const char kJobCommitFile[] = "jobcommit.xml";

namespace {

namespace fs = std::filesystem;
using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

// Command type of an item added by the job.
constexpr int32_t kAddCommand = 1;
// Live-update type that sets tags on indexed items.
constexpr int32_t kSetTags = 3;
// Archive files the sample job wrote; items are spread over them.
constexpr uint32_t kFirstAfileId = 9001;
// The remainder of the serial picks the file, so ids run from 9001 to 9003: serial 3 goes to 9001,
// 4 to 9002 and 5 to 9003.
constexpr uint32_t kAfileCount = 3;

// The stream information of one stream of the job: the job's fields with the
// stream's id and view.
StreamInfo MakeStream(const SampleJobSpec& spec, const SampleJobSpec::Stream& jobStream) {
  StreamInfo stream;
  stream.SetUInt64(StreamInfo::kJobId, spec.jobId);
  stream.SetString(StreamInfo::kClientName, spec.clientName);
  stream.SetUInt32(StreamInfo::kJobType, spec.jobType);
  stream.SetUInt32(StreamInfo::kAppType, spec.appType);
  stream.SetString(StreamInfo::kAppGuid, spec.appGuid);
  stream.SetString(StreamInfo::kDbGroup, spec.dbGroup);
  LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
  database.SetString(DatabaseInfo::kDbName, spec.dbName);
  database.SetString(DatabaseInfo::kView, jobStream.view);
  stream.SetString(StreamInfo::kStreamId, jobStream.id);
  stream.SetUInt32(StreamInfo::kDeploymentNumber, spec.deploymentNumber);
  stream.SetUInt32(StreamInfo::kBackupType, spec.backupType);
  stream.SetUInt32(StreamInfo::kStartTime, spec.startTime);
  stream.SetUInt32(StreamInfo::kEndTime, spec.endTime);
  return stream;
}

// A hexadecimal GUID text made from two numbers, so every item has its own.
std::string ItemGuid(uint32_t high, uint32_t low) {
  // The text takes 36 characters and a terminator, and the masks keep the middle groups at their
  // width. The last group holds low in full, so under one high two different low values never give
  // the same GUID. ItemGuid(4712, 1) gives 00001268-0001-4000-8268-000000000001.
  char text[40];
  std::snprintf(text, sizeof(text), "%08x-%04x-4%03x-8%03x-%012x", high, low & 0xffff,
                (low >> 16) & 0xfff, high & 0xfff, low);
  return text;
}

// One added file of a log: /data/<stream>/dir<k>/file<n>.dat.
Indexing::IdxCommand MakeAddCommand(const SampleJobSpec& spec, const std::string& streamId,
                                    uint32_t logNo, uint32_t itemNo, uint32_t serial) {
  Indexing::IdxCommand command;
  command.SetInt32(Indexing::IdxCommand::kType, kAddCommand);
  LxMessageBase& item =
      command.GetMessage(Indexing::IdxCommand::kItem).GetMessage(Indexing::IdxItem::kFsItem);
  // A folder holds up to 25 items, counted from zero in each log: item 24 lies in dir0, item 25 in
  // dir1.
  const uint32_t folder = itemNo / 25;
  item.SetString(Indexing::FSItem::kPath,
                 "/data/stream" + streamId + "/log" + std::to_string(logNo) + "/dir" +
                     std::to_string(folder) + "/file" + std::to_string(itemNo) + ".dat");
  // Sizes vary with the serial but stay between 1024 and 66559 bytes; serial 1 gives 1061.
  item.SetUInt64(Indexing::FSItem::kSize, 1024u + (serial * 37u) % 65536u);
  item.SetInt32(Indexing::FSItem::kMtime, static_cast<int32_t>(spec.startTime - 86400 + serial));
  item.SetInt32(Indexing::FSItem::kBackupTime, static_cast<int32_t>(spec.startTime));
  const uint32_t afile = kFirstAfileId + serial % kAfileCount;
  item.SetUInt32(Indexing::FSItem::kAfileId, afile);
  // Widened before multiplying, because the product passes 32 bits from serial 1048576 on.
  item.SetUInt64(Indexing::FSItem::kAfileOffset, uint64_t{serial} * 4096u);
  item.SetString(Indexing::FSItem::kObjectGuid,
                 ItemGuid(static_cast<uint32_t>(spec.jobId), serial));
  // The top bit keeps folder numbers apart from item serials, so a parent GUID cannot equal an
  // item's GUID while serials stay below 2147483648.
  item.SetString(Indexing::FSItem::kParentGuid,
                 ItemGuid(static_cast<uint32_t>(spec.jobId), 0x80000000u | folder));
  return command;
}

// Builds the lists of one log in memory and hands them to WriteActionLog. With 100 items and 40
// per list they hold 40, 40 and 20 commands; with no items the log still gets its header and end
// message.
CUrError WriteLog(const std::string& path, const SampleJobSpec& spec,
                  const SampleJobSpec::Stream& logStream, uint32_t logNo, uint32_t& serial) {
  // A step of zero would keep the outer loop from ever advancing.
  const uint32_t perList = spec.itemsPerList == 0 ? 1 : spec.itemsPerList;
  std::vector<Indexing::IdxCommandList> lists;
  for (uint32_t first = 0; first < spec.itemsPerLog; first += perList) {
    Indexing::IdxCommandList& list = lists.emplace_back();
    for (uint32_t n = first; n < spec.itemsPerLog && n < first + perList; ++n) {
      // Incremented before use, so the job's first item has serial 1. The variable belongs to the
      // caller and carries on into the next log.
      list.AddToList(Indexing::IdxCommandList::kCommands,
                     MakeAddCommand(spec, logStream.id, logNo, n, ++serial));
    }
  }
  return WriteActionLog(path, MakeStream(spec, logStream), lists);
}

}  // namespace

CUrError WriteSampleJob(const std::string& dir, const SampleJobSpec& spec) {
  if (spec.streams.empty()) return FXERR(22, "The sample job names no stream");
  // All streams are checked before anything is created, so a rejected spec leaves nothing on disk.
  // Ids and views become directory names below; an empty view is allowed.
  for (const SampleJobSpec::Stream& stream : spec.streams) {
    CUrError err = Utils::CheckPathComponent(stream.id, "stream id");
    if (!err.IsError() && !stream.view.empty())
      err = Utils::CheckPathComponent(stream.view, "view");
    if (err.IsError()) return FXPUSH(err);
    if (stream.logs == 0) return FXERR(22, "Stream [%s] has no log", stream.id.c_str());
  }
  CUrError err = MakeDirs(dir);
  if (err.IsError()) return err;

  // Carries the id and view of the first stream only; the header of each log carries those of its
  // own stream.
  err = WriteXml((fs::path(dir) / kStreamFile).string(), MakeStream(spec, spec.streams[0]));
  if (err.IsError()) return err;
  std::vector<CommittedStream> committed;
  // Kept outside the stream loop: restarting it per stream would give items of different streams
  // the same GUIDs.
  uint32_t serial = 0;
  for (const SampleJobSpec::Stream& stream : spec.streams) {
    // With an empty view the logs lie directly in the stream's directory.
    const std::string streamDir = (fs::path(dir) / stream.id / stream.view).string();
    err = MakeDirs(streamDir);
    if (err.IsError()) return err;
    // Log numbers start at 1, in the file names and in the item paths alike.
    for (uint32_t n = 1; n <= stream.logs; ++n) {
      err = WriteLog((fs::path(streamDir) / Utils::makeLogfileName(n)).string(), spec, stream, n,
                     serial);
      if (err.IsError()) return err;
    }
    committed.push_back({stream.id, stream.view, stream.logs});
  }
  // Written last, once every log it counts was closed without error. An earlier return leaves the
  // files written so far in place.
  return WriteJobCommit((fs::path(dir) / kJobCommitFile).string(), committed);
}

// Writes four requests in turn and stops at the first failure, keeping the files before it. It
// needs the spec that WriteSampleJob was given, or the ids and GUIDs will not match the job.
CUrError WriteSampleRequests(const std::string& dir, const SampleJobSpec& spec) {
  CUrError err = MakeDirs(dir);
  if (err.IsError()) return err;

  databrowse::BrowseRequest browse;
  browse.SetInt64(databrowse::BrowseRequest::kOpType, 0);
  browse.GetMessage(databrowse::BrowseRequest::kSession)
      .SetString(databrowse::BrowseSessionRef::kSessionId,
                 "sample-browse-" + std::to_string(spec.jobId));
  LxMessageBase& entity = browse.GetMessage(databrowse::BrowseRequest::kEntity);
  entity.SetString(KwEntities::GenericEntity::kGuid, spec.appGuid);
  entity.SetInt64(KwEntities::GenericEntity::kSubclientId, static_cast<int64_t>(spec.subclientId));
  entity.SetString(KwEntities::GenericEntity::kClientName, spec.clientName);
  browse.AddToList(databrowse::BrowseRequest::kPaths)
      .SetString(databrowse::BrowsePath::kPath, "/data/stream1");
  LxMessageBase& reqInfo = browse.GetMessage(databrowse::BrowseRequest::kHeader)
                               .GetMessage(databrowse::BrowseHeader::kReqInfo);
  reqInfo.SetInt64(databrowse::BrowseReqInfo::kAppType, spec.appType);
  LxMessageBase& indexDb = reqInfo.GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  indexDb.SetString(databrowse::IndexDBInfo::kDbGroup, spec.dbGroup);
  indexDb.GetMessage(databrowse::IndexDBInfo::kDbName)
      .SetString(databrowse::IndexDBName::kName, spec.dbName);
  browse.GetMessage(databrowse::BrowseRequest::kShClient)
      .SetString(KwEntities::ClientEntity::kClientName, spec.clientName);
  err = WriteXml((fs::path(dir) / "browse.xml").string(), browse);
  if (err.IsError()) return err;

  Indexing::AfileTobackupSetGUID aging;
  LxMessageBase& aged = aging.AddToList(Indexing::AfileTobackupSetGUID::kAgedAfiles);
  aged.SetUInt32(Indexing::AgedAfile::kDeploymentNumber, spec.deploymentNumber);
  // Only the first archive file is aged. It holds the items whose serial is a multiple of 3, so 3,
  // 6, 9 and so on.
  aged.SetUInt32(Indexing::AgedAfile::kAfileId, kFirstAfileId);
  aging.SetString(Indexing::AfileTobackupSetGUID::kBackupSetGuid, spec.dbGroup);
  aging.SetString(Indexing::AfileTobackupSetGUID::kAppGuid, spec.appGuid);
  aging.SetUInt32(Indexing::AfileTobackupSetGUID::kAppType, spec.appType);
  err = WriteXml((fs::path(dir) / "aging.xml").string(), aging);
  if (err.IsError()) return err;

  Indexing::IdxLiveUpdateReq live;
  live.SetInt32(Indexing::IdxLiveUpdateReq::kType, kSetTags);
  live.GetMessage(Indexing::IdxLiveUpdateReq::kDatabase)
      .SetString(DatabaseInfo::kDbName, spec.dbName);
  live.SetInt64(Indexing::IdxLiveUpdateReq::kTxnId, 1);
  live.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, spec.dbGroup);
  live.SetUInt32(Indexing::IdxLiveUpdateReq::kAppType, spec.appType);
  LxMessageBase& tag = live.AddToList(Indexing::IdxLiveUpdateReq::kTags);
  // This is the GUID of the item with serial 1, the first one in the first stream's first log. A
  // change to the starting serial or to ItemGuid must keep the two in step.
  tag.SetString(Indexing::IdxLiveUpdateTag::kContentId,
                ItemGuid(static_cast<uint32_t>(spec.jobId), 1));
  tag.GetTextList(Indexing::IdxLiveUpdateTag::kTags).push_back("reviewed");
  err = WriteXml((fs::path(dir) / "liveupdate.xml").string(), live);
  if (err.IsError()) return err;

  Indexing::IdxReconstructionReq recon;
  LxMessageBase& info = recon.GetMessage(Indexing::IdxReconstructionReq::kReconstruction);
  info.GetMessage(Indexing::IdxReconstructionInfo::kDatabase)
      .SetString(DatabaseInfo::kDbName, spec.dbName);
  info.SetString(Indexing::IdxReconstructionInfo::kDbGroup, spec.dbGroup);
  info.AddToList(Indexing::IdxReconstructionInfo::kSubclients)
      .SetString(KwEntities::SubClientEntity::kGuid, spec.appGuid);
  info.SetUInt32(Indexing::IdxReconstructionInfo::kAppType, spec.appType);
  return WriteXml((fs::path(dir) / "reconstruction.xml").string(), recon);
}

}  // namespace Sample
}  // namespace I2
