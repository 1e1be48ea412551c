// Single item commands of the file-system family as the index gateway and
// the job information see them: the central index items of adds and
// deletes, their name/value pairs and number forms, the valid archive-file
// offsets, and the commands that are not played.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using App::KWCentralIndexItem;
using App::KWCentralIndexItemReq;
using App::NameValueMap;
using App::NameValueMaps;
using Indexing::FSItem;
using Indexing::IdxCommand;
using Pairs = testing::NameValuePairs;
using testing::PairsOf;

constexpr const char* kAppGuid = "fs-item-commands-guid";
constexpr const char* kUnknownGuid = "fs-item-commands-unknown";
constexpr unsigned long kUnixType = 17;
constexpr unsigned long kWindowsType = 1;
// Both ids lie above 2147483647, so their signed 32-bit form is the value minus 4294967296:
// 3000000001 gives -1294967295 and 2147483649 gives -2147483647.
constexpr uint64_t kAppId = 3000000001u;  // written as -1294967295
constexpr uint32_t kPlexa = 2147483649u;   // written as -2147483647

// Types 3 and 4, the archive-file commands, are written as plain numbers in the tests below; 1 and
// 5 count as unknown types.
constexpr int kAdd = 0;
constexpr int kDelete = 2;

// Returns the value of the first pair with the name. A missing pair and a pair with an empty value
// both give an empty string, so a caller that must tell them apart passes found: "archive." has an
// empty EXT_NAME, "README" has none.
std::string ValueOf(const Pairs& pairs, const std::string& name, bool* found = nullptr) {
  for (const auto& pair : pairs) {
    if (pair.first == name) {
      if (found != nullptr) *found = true;
      return pair.second;
    }
  }
  if (found != nullptr) *found = false;
  return std::string();
}

bool HasPair(const Pairs& pairs, const std::string& name) {
  bool found = false;
  ValueOf(pairs, name, &found);
  return found;
}

// The defaults sit where number forms differ. The afileId 4294967295 turns into -1 as a signed
// 32-bit number, while size and offset are too large for 32 bits and would show any cut.
struct FsFields {
  std::string path = "/home/user/report.final.PDF";
  bool directory = false;
  uint64_t size = 5000000000ull;
  int32_t mtime = -5;
  int32_t backupTime = 1700000000;
  uint32_t afileId = 4294967295u;
  uint64_t offset = 5000000000ull;
};

// A test builds a command with ItemCommand or OffsetCommand, plays it through m_app, and then
// reads the outcome from one of two places: the requests recorded by m_web after a flush, or the
// valid offsets held by m_jobInfo. App() has to run before Play, Sent or AddedItem, because m_app
// is null until then.
class FsItemCommandsTest : public ::testing::Test {
 protected:
  // The guid must be in the configuration table for the application id to be found; a job with
  // kUnknownGuid shows what happens without the entry.
  void SetUp() override {
    Utils::SubclientIdentity identity;
    identity.subclientId = kAppId;
    identity.clientId = 9;
    Utils::ConfigObjectTable::Instance().AddSubclient(kAppGuid, identity);
    UseJob(3000000000ull, kAppGuid);
  }
  // The application goes first because it was handed a plain pointer to the job information. The
  // table is shared by the whole process, so its entry would otherwise stay for the next test.
  void TearDown() override {
    m_app.reset();
    Utils::ConfigObjectTable::Instance().Reset();
  }

  // A new job information for the job and application.
  void UseJob(uint64_t jobId, const std::string& appGuid) {
    // The application guid and the deployment number reach the job information through a stream
    // message; the number comes out again as the PLEXANO pair.
    Indexing::StreamInfo stream;
    stream.SetString(Indexing::StreamInfo::kAppGuid, appGuid);
    stream.SetUInt32(Indexing::StreamInfo::kDeploymentNumber, kPlexa);
    m_jobInfo = std::make_unique<BackupJobInfo>("fs-item-job", "bs1", "db1", jobId);
    m_jobInfo->SetPropertiesFromStreamInfo(stream);
    // The assignment above has freed the previous job information, so an existing application must
    // be given the new pointer before it plays anything.
    if (m_app) m_app->SetJobInfoObject(m_jobInfo.get());
  }

  // Replaces the application by a new one of the given type, attached to the current job
  // information. A test that wants another job therefore calls UseJob first, or lets UseJob
  // reattach it.
  IdxLuceneFSApp& App(unsigned long type = kUnixType) {
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(type)));
    // The ASSERT macros need a function returning void, so this check is an EXPECT.
    EXPECT_NE(m_app, nullptr);
    m_app->SetJobInfoObject(m_jobInfo.get());
    return *m_app;
  }

  // Builds an add or delete whose file-system item is complete. The nested message is filled in
  // place through the reference, so nothing has to be put back into the command.
  static IdxCommand ItemCommand(int type, const FsFields& fields) {
    IdxCommand command;
    command.SetInt32(IdxCommand::kType, type);
    LxMessageBase& fs =
        command.GetMessage(IdxCommand::kItem).GetMessage(Indexing::IdxItem::kFsItem);
    fs.SetString(FSItem::kTurboGuid, "turbo-1");
    fs.SetString(FSItem::kObjectGuid, "content-1");
    fs.SetString(FSItem::kParentGuid, "parent-1");
    fs.SetString(FSItem::kPath, fields.path);
    // Bit 1 is set in both values, so a file and a directory differ in bit 0 alone.
    fs.SetUInt32(FSItem::kFlags, fields.directory ? 0x3 : 0x2);  // bit 0: directory
    fs.SetUInt64(FSItem::kSize, fields.size);
    fs.SetInt32(FSItem::kMtime, fields.mtime);
    fs.SetInt32(FSItem::kBackupTime, fields.backupTime);
    fs.SetUInt32(FSItem::kAfileId, fields.afileId);
    fs.SetUInt64(FSItem::kAfileOffset, fields.offset);
    return command;
  }
  // Carries archive-file information and no item. The offset is signed here, unlike the item's own
  // offset, so that a negative one can be played.
  static IdxCommand OffsetCommand(int type, uint32_t afileId, int64_t offset) {
    IdxCommand command;
    command.SetInt32(IdxCommand::kType, type);
    LxMessageBase& afile = command.GetMessage(IdxCommand::kAfileInfo);
    afile.SetUInt32(Indexing::IdxAfileInfo::kAfileId, afileId);
    afile.SetInt64(Indexing::IdxAfileInfo::kAfileOffset, offset);
    return command;
  }

  // Plays one command in the given view; "default" is the view whose commands take effect in these
  // tests. The counter starts at 7 rather than 0 so that a reset would be noticed as well as an
  // increment.
  CUrError Play(IdxCommand& command, const std::string& view = "default") {
    databrowse::DatabaseInfo database;
    database.SetString(databrowse::DatabaseInfo::kDbName, "db1");
    database.SetString(databrowse::DatabaseInfo::kView, view);
    unsigned long long skipped = 7;
    CUrError err = m_app->PlayCommand(database, &command, skipped);
    EXPECT_EQ(skipped, 7u);  // nothing counts as skipped
    return err;
  }

  // The items the gateway received for the operation, after a flush.
  std::vector<std::shared_ptr<const LxMessageBase>> Sent(const std::string& operation) {
    // Items may still be waiting in the application, so the flush has to come before the recorded
    // calls are read. The shared pointers keep the requests alive for the caller.
    EXPECT_FALSE(m_app->FlushDocuments("").IsError());
    std::vector<std::shared_ptr<const LxMessageBase>> requests;
    for (const auto& call : m_web.Calls(operation)) requests.push_back(call.request);
    return requests;
  }
  // The one item added, with its request.
  const LxMessageBase& AddedItem() {
    // The returned reference points into the first request, so the requests are kept in a member.
    // It stays good until the next call of AddedItem replaces them.
    m_requests = Sent("AddItems");
    EXPECT_EQ(m_requests.size(), 1u);
    if (m_requests.empty()) {
      // A reference must be returned even when nothing was sent; the empty item lets the test
      // report its failures instead of reading past the end.
      m_empty = KWCentralIndexItem();
      return m_empty;
    }
    EXPECT_EQ(m_requests[0]->ListSize(KWCentralIndexItemReq::kItems), 1u);
    return m_requests[0]->ListAt(KWCentralIndexItemReq::kItems, 0);
  }
  // Runs the whole path for one add with a fresh application. Callers in a loop clear m_web before
  // each round, since AddedItem expects exactly one recorded request.
  Pairs AddedPairs(const FsFields& fields, unsigned long type = kUnixType) {
    App(type);
    IdxCommand command = ItemCommand(kAdd, fields);
    EXPECT_FALSE(Play(command).IsError());
    return PairsOf(AddedItem());
  }
  // The valid offsets the job information holds, as its level-5 log shows.
  std::vector<std::string> ValidOffsets() {
    // The offsets are read back from the log, so the level is raised to 5 just for logValidAFOF
    // and then restored. Each line is cut to start at "archive file", which drops whatever
    // precedes it.
    const int saved = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(5);
    EvDebugCapture capture;
    m_jobInfo->logValidAFOF();
    EvDebug::SetDebugLevel(saved);
    std::vector<std::string> lines;
    for (const EvLogLine& line : capture.Lines()) {
      const size_t at = line.text.find("archive file");
      if (at != std::string::npos) lines.push_back(line.text.substr(at));
    }
    return lines;
  }

  // Members are destroyed in reverse order, so the application goes before the job information it
  // points to, and both go before the log capture and the recording service.
  WebServer::RecordingService m_web;
  EvDebugCapture m_log;
  std::unique_ptr<BackupJobInfo> m_jobInfo;
  std::unique_ptr<IdxLuceneFSApp> m_app;
  std::vector<std::shared_ptr<const LxMessageBase>> m_requests;
  KWCentralIndexItem m_empty;
};

TEST_F(FsItemCommandsTest, AddedFileCarriesTheSeventeenPairsInOrder) {
  App();
  IdxCommand command = ItemCommand(kAdd, FsFields());
  ASSERT_FALSE(Play(command).IsError());
  const LxMessageBase& item = AddedItem();
  // The comparison covers order as well as content. Ids are written as signed 32-bit numbers, so
  // job 3000000000 reads -1294967296 and afileId 4294967295 reads -1, while size and offset keep
  // all 64 bits. SIZEINKB holds the size exactly as it came in the command, without division.
  EXPECT_EQ(PairsOf(item), (Pairs{{"KW_TURBO_GUID", "turbo-1"},
                                  {"CONTENTID", "content-1"},
                                  {"PARENT_GUID", "parent-1"},
                                  {"CI_URL", "/home/user/report.final.PDF"},
                                  {"FILE_FOLDER", "/home/user"},
                                  {"FILE_NAME", "report.final.PDF"},
                                  {"EXT_NAME", "PDF"},
                                  {"DATA_TYPE", "1"},
                                  {"SIZEINKB", "5000000000"},
                                  {"MODIFIEDTIME", "-5"},
                                  {"BACKUPTIME", "1700000000"},
                                  {"AFILEID", "-1"},
                                  {"PLEXANO", "-2147483647"},
                                  {"AFILEOFFSET", "5000000000"},
                                  {"JOBID", "-1294967296"},
                                  {"APPID", "-1294967295"},
                                  {"CISTATE", "1"}}));
  EXPECT_EQ(item.GetInt64(KWCentralIndexItem::kDataType), 1);
  // An add identifies its content by the CONTENTID pair and leaves the key unset; a delete does
  // the reverse.
  EXPECT_FALSE(item.Has(KWCentralIndexItem::kKey));
  EXPECT_FALSE(item.Has(KWCentralIndexItem::kSelector));
  // The client sends it under the application id, as a signed 32-bit value.
  EXPECT_EQ(m_requests[0]->FindMessage(KWCentralIndexItemReq::kApp)
                ->GetInt64(KwEntities::GenericEntity::kSubclientId),
            -1294967295);
}

TEST_F(FsItemCommandsTest, FolderNameAndExtensionOfPaths) {
  struct Case {
    const char* name;
    unsigned long appType;
    const char* path;
    bool directory;
    const char* folder;     // null: no FILE_FOLDER pair
    const char* fileName;   // null: no FILE_NAME pair
    const char* extension;  // null: no EXT_NAME pair
  };
  // The extension is what follows the last dot, so "archive." has an empty one and "README" gets
  // no pair. A directory is its own folder and gets no extension, even with a dot in its name.
  // Windows paths are split at the last backslash and a slash is an ordinary character:
  // "C:\dir/x.y" gives the folder "C:" and the name "dir/x.y".
  const Case cases[] = {
      {"several dots", kUnixType, "/d/report.final.PDF", false, "/d", "report.final.PDF", "PDF"},
      {"dot file", kUnixType, "/d/.profile", false, "/d", ".profile", "profile"},
      {"trailing dot", kUnixType, "/d/archive.", false, "/d", "archive.", ""},
      {"no extension", kUnixType, "/d/README", false, "/d", "README", nullptr},
      {"directory", kUnixType, "/d/data.d", true, "/d/data.d", "data.d", nullptr},
      {"no delimiter", kUnixType, "notes.txt", false, nullptr, "notes.txt", "txt"},
      {"windows file", kWindowsType, "C:\\dir\\a.Txt", false, "C:\\dir", "a.Txt", "Txt"},
      {"slash on windows", kWindowsType, "C:\\dir/x.y", false, "C:", "dir/x.y", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests of the previous case would otherwise be counted with this one.
    m_web.Clear();
    FsFields fields;
    fields.path = c.path;
    fields.directory = c.directory;
    const Pairs pairs = AddedPairs(fields, c.appType);
    bool found = false;
    // The found flag is checked apart from the value, because an empty extension and an absent
    // pair would look the same by value.
    const std::string folder = ValueOf(pairs, "FILE_FOLDER", &found);
    EXPECT_EQ(found, c.folder != nullptr);
    if (c.folder != nullptr) {
      EXPECT_EQ(folder, c.folder);
    }
    const std::string fileName = ValueOf(pairs, "FILE_NAME", &found);
    EXPECT_EQ(found, c.fileName != nullptr);
    if (c.fileName != nullptr) {
      EXPECT_EQ(fileName, c.fileName);
    }
    const std::string extension = ValueOf(pairs, "EXT_NAME", &found);
    EXPECT_EQ(found, c.extension != nullptr);
    if (c.extension != nullptr) {
      EXPECT_EQ(extension, c.extension);
    }
    EXPECT_EQ(ValueOf(pairs, "DATA_TYPE"), c.directory ? "4" : "1");
  }
}

TEST_F(FsItemCommandsTest, DirectoryHasDataTypeFourInItsFieldAndPair) {
  FsFields fields;
  fields.path = "/srv/data.d";
  fields.directory = true;
  App();
  IdxCommand command = ItemCommand(kAdd, fields);
  ASSERT_FALSE(Play(command).IsError());
  const LxMessageBase& item = AddedItem();
  EXPECT_EQ(item.GetInt64(KWCentralIndexItem::kDataType), 4);
  const Pairs pairs = PairsOf(item);
  EXPECT_EQ(ValueOf(pairs, "DATA_TYPE"), "4");
  EXPECT_EQ(ValueOf(pairs, "FILE_FOLDER"), "/srv/data.d");
  EXPECT_FALSE(HasPair(pairs, "EXT_NAME"));
  // These are the seventeen pairs of a file less EXT_NAME.
  EXPECT_EQ(pairs.size(), 16u);
}

TEST_F(FsItemCommandsTest, NumberForms) {
  struct Case {
    uint64_t jobId;
    uint64_t offset;
    uint32_t afileId;
    const char* jobText;
    const char* offsetText;
    const char* afileText;
  };
  // Job and archive-file ids keep their low 32 bits, read as signed: 4294967296 + 5 becomes 5, and
  // 2147483648 becomes -2147483648 while 2147483647 is unchanged. Offsets are written as unsigned
  // 64-bit numbers, so the largest one does not turn into -1.
  const Case cases[] = {
      {3000000000ull, 5000000000ull, 7, "-1294967296", "5000000000", "7"},
      {4294967296ull + 5, 0, 2147483648u, "5", "0", "-2147483648"},
      {42, UINT64_MAX, 2147483647u, "42", "18446744073709551615", "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobId);
    m_web.Clear();
    // The job id is taken from the job information, so it must be replaced before the add is
    // played.
    UseJob(c.jobId, kAppGuid);
    FsFields fields;
    fields.offset = c.offset;
    fields.afileId = c.afileId;
    fields.size = UINT64_MAX;
    const Pairs pairs = AddedPairs(fields);
    EXPECT_EQ(ValueOf(pairs, "JOBID"), c.jobText);
    EXPECT_EQ(ValueOf(pairs, "AFILEOFFSET"), c.offsetText);
    EXPECT_EQ(ValueOf(pairs, "AFILEID"), c.afileText);
    EXPECT_EQ(ValueOf(pairs, "SIZEINKB"), "18446744073709551615");
  }
}

TEST_F(FsItemCommandsTest, DeleteSendsTheContentIdAsKeyWithoutPairs) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory);
    m_web.Clear();
    App();
    FsFields fields;
    fields.directory = directory;
    IdxCommand command = ItemCommand(kDelete, fields);
    ASSERT_FALSE(Play(command).IsError());
    const auto requests = Sent("DeleteItems");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(m_web.Calls("AddItems").empty());
    ASSERT_EQ(requests[0]->ListSize(KWCentralIndexItemReq::kItems), 1u);
    const LxMessageBase& item = requests[0]->ListAt(KWCentralIndexItemReq::kItems, 0);
    // The key is the item's object guid, the value an add sends as CONTENTID, not the turbo guid.
    EXPECT_EQ(item.GetString(KWCentralIndexItem::kKey), "content-1");
    // The data type is still set as a field, although the delete has no DATA_TYPE pair.
    EXPECT_EQ(item.GetInt64(KWCentralIndexItem::kDataType), directory ? 4 : 1);
    EXPECT_TRUE(PairsOf(item).empty());
    EXPECT_EQ(requests[0]->FindMessage(KWCentralIndexItemReq::kApp)
                  ->GetInt64(KwEntities::GenericEntity::kSubclientId),
              -1294967295);
  }
}

// An add without a file-system item succeeds and sends nothing, while a delete fails with 1001.
// The result is the same whether the item is empty or absent altogether.
TEST_F(FsItemCommandsTest, ItemWithoutFileSystemItem) {
  App();
  for (bool withItem : {true, false}) {
    SCOPED_TRACE(withItem);
    IdxCommand add;
    add.SetInt32(IdxCommand::kType, kAdd);
    IdxCommand del;
    del.SetInt32(IdxCommand::kType, kDelete);
    if (withItem) {
      // Asking for the nested message is enough to put an empty item into the command, so the
      // result is not used.
      add.GetMessage(IdxCommand::kItem);
      del.GetMessage(IdxCommand::kItem);
    }
    EXPECT_FALSE(Play(add).IsError());
    const CUrError err = Play(del);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
    EXPECT_EQ(FXErrorUtil::GetMessage(err), "FSItem not set in the item");
  }
  EXPECT_FALSE(m_app->FlushDocuments("").IsError());
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(FsItemCommandsTest, UnknownApplicationSendsNothing) {
  // No application exists yet, so this just prepares the job information that App() attaches next.
  UseJob(5, kUnknownGuid);
  App();
  for (int type : {kAdd, kDelete}) {
    SCOPED_TRACE(type);
    IdxCommand command = ItemCommand(type, FsFields());
    // The error comes from playing the command itself, not from the later flush, which succeeds
    // with nothing to send.
    EXPECT_EQ(FXErrorUtil::GetErrNo(Play(command)), 1001);
  }
  EXPECT_FALSE(m_app->FlushDocuments("").IsError());
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(FsItemCommandsTest, ArchiveFileCommandsRecordValidOffsets) {
  App();
  struct Step {
    int type;
    uint32_t afileId;
    int64_t offset;
  };
  // Type 3 records an offset above 0, type 4 any offset. Archive file 13 appears twice to show
  // that a second offset is added beside the first and does not replace it.
  const Step steps[] = {
      {3, 11, 0},      // not above 0: nothing
      {3, 12, -4},     // negative: nothing
      {3, 13, 700},    // recorded
      {4, 14, 0},      // recorded whatever the offset
      {4, 13, 5000000000ll},
  };
  for (const Step& s : steps) {
    IdxCommand command = OffsetCommand(s.type, s.afileId, s.offset);
    EXPECT_FALSE(Play(command).IsError());
  }
  // The lines are grouped by archive file and not by play order: 13, 14, 13 were recorded, and
  // both offsets of 13 come before that of 14.
  EXPECT_EQ(ValidOffsets(), (std::vector<std::string>{"archive file [13] valid offset [700]",
                                                      "archive file [13] valid offset [5000000000]",
                                                      "archive file [14] valid offset [0]"}));
  EXPECT_TRUE(m_web.Calls().empty());
}

// Missing archive-file information is an error for both types, unlike an add without its item,
// which is passed over.
TEST_F(FsItemCommandsTest, ArchiveFileCommandWithoutItsInformationIsRefused) {
  App();
  for (int type : {3, 4}) {
    IdxCommand command;
    command.SetInt32(IdxCommand::kType, type);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Play(command)), 22);
  }
  EXPECT_TRUE(ValidOffsets().empty());
}

TEST_F(FsItemCommandsTest, CommandsOfOtherViewsAreNotPlayed) {
  App();
  // The view name must match exactly: a capital letter makes it another view, and an empty name
  // does not stand for the default.
  for (const char* view : {"other", "Default", ""}) {
    for (int type : {0, 2, 3, 4, 5}) {
      SCOPED_TRACE(std::string(view) + " " + std::to_string(type));
      IdxCommand command = type == 3 || type == 4 ? OffsetCommand(type, 21, 9)
                                                  : ItemCommand(type, FsFields());
      EXPECT_FALSE(Play(command, view).IsError());
    }
    // In the default view this delete fails with 1001. Its success here shows that the view is
    // checked before the item.
    IdxCommand noItem;
    noItem.SetInt32(IdxCommand::kType, kDelete);
    EXPECT_FALSE(Play(noItem, view).IsError());
  }
  EXPECT_FALSE(m_app->FlushDocuments("").IsError());
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(ValidOffsets().empty());
  // Type 5 was played above and would be logged in the default view, so the view is also checked
  // before the type.
  EXPECT_EQ(m_log.Count("Unknown type of item to play"), 0u);
}

TEST_F(FsItemCommandsTest, UnknownTypesAreLoggedAndSucceed) {
  App();
  for (int type : {1, 5, -3, 99}) {
    SCOPED_TRACE(type);
    IdxCommand command = ItemCommand(type, FsFields());
    EXPECT_FALSE(Play(command).IsError());
    // The log keeps the lines of earlier rounds, but the text contains the type, so each round
    // counts its own line.
    const std::string text = "Unknown type of item to play [" + std::to_string(type) + "]";
    ASSERT_EQ(m_log.Count(text), 1u);
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text == text) {
        EXPECT_EQ(line.level, -1);
      }
    }
  }
  EXPECT_FALSE(m_app->FlushDocuments("").IsError());
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(FsItemCommandsTest, CommandsNeedTheJobsBackupInformation) {
  App();
  // App() attaches the job information, so it has to be removed afterwards.
  m_app->SetJobInfoObject(nullptr);
  for (int type : {0, 2, 3, 4}) {
    SCOPED_TRACE(type);
    IdxCommand command = type >= 3 ? OffsetCommand(type, 1, 1) : ItemCommand(type, FsFields());
    EXPECT_EQ(FXErrorUtil::GetErrNo(Play(command)), 22);
  }
  // Play takes a reference to a command, so the null command has to go to PlayCommand directly.
  // The application still has no job information at this point.
  databrowse::DatabaseInfo database;
  database.SetString(databrowse::DatabaseInfo::kView, "default");
  unsigned long long skipped = 0;
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->PlayCommand(database, nullptr, skipped)), 22);
}

}  // namespace
}  // namespace I2
