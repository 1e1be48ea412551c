// Synthetic-full and reference-copy operations over a canned export from a
// loopback web server: the restore vector's records in key order with
// their runs and header, the versions kept per item, the GUID sources,
// retention rules that cannot be read, two builds of one vector at once,
// a sort run damaged during a build, the job directory's names kept from
// named restores, and the synthetic-full stream request served from the
// vector built, by the built-in transfer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/rst_vector_check.h"
#include "platform/files/varlen_sort_cache.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/messages/restore_vector.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/indexing_job_type.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/job_records.h"
#include "platform/services/plexa_id_mapper.h"
#include "platform/services/retention_util.h"
#include "platform/services/service_settings.h"
#include "platform/services/synth_full_stream.h"
#include "support/loopback_http_server.h"
#include "result_items.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using databrowse::BrowseRequest;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using Indexing::RestoreVectorHeader;
using Indexing::RestoreVectorInfo;

// A GUID text whose 16 bytes all equal b.
std::string Guid(unsigned char b) {
  // Two hex digits and the terminating null fill the three bytes, so Guid(0xee) gives "ee" sixteen
  // times, a text of 32 characters.
  char hex[3];
  snprintf(hex, sizeof hex, "%02x", b);
  std::string text;
  for (int i = 0; i < 16; ++i) text += hex;
  return text;
}

// One row of the canned export. The object text may be a short label such as "A"; rows with the
// same text count as versions of one item, in the order they are listed.
struct Version {
  std::string object;  // object GUID text
  unsigned char version;
  uint32_t afile;
  uint64_t offset;
  int32_t plexa;
  std::string sizeOnDisk;  // empty: no field
};

// Turns one row into the text the web server hands out. Several fields are derived so that tests
// can predict them: version 5 gets backup time 1005, and rows with the same object share the path
// "/data/dir/" plus that object.
std::string Line(const Version& v) {
  GResultItem item;
  item.SetString(GResultItem::kObjectGuid, v.object);
  item.SetString(GResultItem::kVersionGuid, Guid(v.version));
  item.SetString(GResultItem::kItemGuid, "item-" + std::to_string(v.version));
  item.SetString(GResultItem::kUrl, "/data/dir/" + v.object);
  item.SetInt64(GResultItem::kAfileId, v.afile);
  item.SetInt64(GResultItem::kAfileOffset, static_cast<int64_t>(v.offset));
  item.SetInt64(GResultItem::kPlexaNumber, v.plexa);
  item.SetInt64(GResultItem::kBackupTime, 1000 + v.version);
  // Leaving the field out altogether, rather than writing 0, lets a test check that a record
  // without a size on disk still gets size 0.
  if (!v.sizeOnDisk.empty()) testing::AddCustom(item, "SIZE_ON_DISK", v.sizeOnDisk);
  // The same parent GUID goes into every row made here. Reference copy takes it from this field,
  // while the synthetic full works from the path.
  testing::AddCustom(item, "PARENT_GUID", Guid(0xee));
  return testing::ExportLine(item);
}

// Fixture that runs the operations end to end: Export sets the text the loopback server returns,
// the operation writes the vector below the temporary root, and the helpers read back the files
// and the messages sent on kHandle. Member order matters, since members are destroyed in reverse:
// the server's handler reads exportBody, the session uses the network, and the scoped clock refers
// to the manual clock.
class SynthFullOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, web.Url("/SearchSvc"));
    RetentionUtil::Reset();
    Utils::PlexaIdMapper::Reset();
    // Deployment id 5 is stored as 50 in the records. Ids without a mapping here, such as 1 and 2,
    // come back unchanged in the expected keys.
    Utils::PlexaIdMapper::SetMapping(5, 50);
    owned = std::make_unique<IdxLuceneUnixFSApp>(17);
    appPtr = owned.get();
    // The app gets a plain pointer to a fixture member, which TearDown takes away again before the
    // members are destroyed.
    app().SetJobInfoObject(&jobInfo);
    ASSERT_FALSE(network.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &network).IsError());
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    // The job id here and the client name below become parts of the vector's directory, so
    // VectorDir must be changed together with them.
    request.GetMessage(BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .SetInt64(databrowse::BrowseReqInfo::kJobId, 4711);
    request.GetMessage(BrowseRequest::kShClient)
        .SetString(KwEntities::ClientEntity::kClientName, "c1");
    request.GetMessage(BrowseRequest::kSession)
        .SetString(databrowse::BrowseSessionRef::kSessionId, "sess1");
    // This end time should come back as the time of the operation's own retention query, which the
    // first test checks.
    request.GetMessage(BrowseRequest::kTimeRange).SetInt64(databrowse::TimeRange::kToTime, 1700);
    // The manual clock does not wait by itself, so its sleeps are given a short real pause. That
    // lets another thread get on with its build while one waits for it.
    clock.SetSleepHook([](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  }
  void TearDown() override {
    // Work still in the download pool may use the job info, the retention rules or the server
    // address, so it has to finish before these are cleared.
    IdxLuceneDbManager::Instance()->GetDownloadThreadPool()->waitForAllWork();
    app().SetJobInfoObject(nullptr);
    RetentionUtil::Reset();
    Utils::PlexaIdMapper::Reset();
    Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
  }

  IdxLuceneUnixFSApp& app() { return *appPtr; }
  fs::path VectorDir() const { return root.root() / "RestoreVectors" / "c1" / "2" / "4711"; }
  void SetRefCopyMode(int64_t mode) {
    request.GetMessage(BrowseRequest::kAdvOptions)
        .SetInt64(databrowse::BrowseAdvOptions::kRefCopyMode, mode);
  }
  // Replaces the whole export instead of adding to it. Call it before the operation starts,
  // because the server's handler reads exportBody when a request comes in.
  void Export(const std::vector<Version>& versions) {
    exportBody.clear();
    for (const Version& v : versions) exportBody += Line(v);
  }
  // Reads the first numbered record file in its stored order. A file that is missing reads as no
  // records, so a test that expects an empty vector has to check its validity as well.
  std::vector<RestoreRecord> Records() const {
    std::ifstream in(VectorDir() / (std::string(REST_VEC_FILE_NAME) + "_1"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division below drops a partial record at the end, so this check is what reports a file
    // that was cut off within a record.
    EXPECT_EQ(bytes.size() % 128, 0u);
    std::vector<RestoreRecord> records(bytes.size() / 128);
    for (size_t i = 0; i < records.size(); ++i)
      std::memcpy(records[i].Data(), bytes.data() + i * 128, 128);
    return records;
  }
  // Reduces the records to the three values they are sorted by, in order of precedence, so that
  // one comparison covers both the content and the order.
  std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> Keys() const {
    std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> keys;
    for (const RestoreRecord& r : Records())
      keys.emplace_back(r.GetAfileId(), r.GetAfileOffset(), r.GetPlexaId());
    return keys;
  }
  // Collects the headers sent on kHandle in sending order and skips replies without one. Messages
  // for the stream request's handle are not included.
  std::vector<std::string> SentHeaders() const {
    std::vector<std::string> headers;
    for (const auto& sent : network.SentMessages(kHandle))
      if (sent->Has(databrowse::BrowseResponse::kRestoreVectorHeader))
        headers.push_back(sent->GetString(databrowse::BrowseResponse::kRestoreVectorHeader));
    return headers;
  }
  // Separates two outcomes: an error from the check itself fails the test, while a vector that is
  // absent or broken is simply returned as false.
  bool VectorValid() const {
    bool valid = false;
    std::string text;
    EXPECT_FALSE(Utils::IsRstVectorValid(VectorDir().string(), valid, text).IsError());
    return valid;
  }

  static constexpr int64_t kHandle = 78;
  testing::TempDataRoot root;
  std::string exportBody;
  // The body is copied into the reply at the time of the request, so a later Export changes what
  // the next operation sees without restarting the server.
  LoopbackHttpServer web{[this](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "text/plain", exportBody, {}};
  }};
  Utils::ManualClock clock{1700000000};
  Utils::ScopedClock useClock{clock};
  CKwNetworkServer network;
  BrowseSession session;
  BrowseRequest request;
  std::unique_ptr<BrowseResponseHandler> replies;
  SolrBrowseJobInfo jobInfo{"session-1", "grp", "db"};
  std::unique_ptr<IdxLuceneUnixFSApp> owned;  // made once the web server's address is set
  IdxLuceneUnixFSApp* appPtr = nullptr;
};

// Item A has four versions, the rules keep three; the records come back
// sorted by archive file, offset and deployment id with a run per file.
TEST_F(SynthFullOperationTest, VectorHoldsSortedRecordsWithRunsAndItsHeaderIsSent) {
  // The limit counts versions in export order, not in sorted order. Version 4 of A is dropped
  // because it is listed fourth, although its offset 10 would have put it first in archive file 7.
  FSRetentionRules rules;
  rules.maxVersionsPerItem = 3;
  RetentionUtil::SetRules(rules);
  Export({{"A", 1, 9, 40, 1, "100"},
          {"A", 2, 7, 30, 5, "7"},
          {"A", 3, 7, 30, 2, ""},
          {"A", 4, 7, 10, 1, "999"},  // the fourth version: left out
          {"B", 5, 7, 20, 1, "11"},
          {"C", 6, 9, 5, 1, "1"}});
  ASSERT_FALSE(app().SyntheticFull(request, replies.get()).IsError());

  using Key = std::tuple<uint64_t, uint64_t, uint32_t>;
  // Archive file 7 holds two records at offset 30, so the deployment id decides: 2 comes before
  // 50, the mapped value of 5. Sorting by the exported id gives the same order here, but the
  // stored key must show 50.
  EXPECT_EQ(Keys(), (std::vector<Key>{Key{7, 20, 1}, Key{7, 30, 2}, Key{7, 30, 50}, Key{9, 5, 1},
                                      Key{9, 40, 1}}));
  const std::vector<RestoreRecord> records = Records();
  // The index follows the sorted keys: records[2] is version 2 of A with size 7, records[1] is
  // version 3, and records[0] is version 5 of B, hence the first-seen time 1005 below.
  EXPECT_EQ(records[2].GetAppSize(), 7u);
  EXPECT_EQ(records[1].GetAppSize(), 0u);  // no size on disk
  EXPECT_EQ(records[0].GetAgroupId(), 3u);
  EXPECT_EQ(records[0].GetFirstSeenTime(), 1005u);
  // Outside reference copy the GUIDs come from the path.
  std::string objectGuid;
  GetObjectGuid("/data/dir/B", false, '/', objectGuid);
  unsigned char expected[16];
  ASSERT_FALSE(Utils::md5_str_to_bytes(objectGuid, expected).IsError());
  EXPECT_EQ(std::memcmp(records[0].GetObjectGuid(), expected, 16), 0);

  RestoreVectorInfo info;
  // The header is read from disk and its totals are compared with the record file: five records in
  // one file, split into two runs, one per archive file.
  ASSERT_FALSE(info.ReadXmlFile((VectorDir() / REST_VEC_HEADER_NAME).string()).IsError());
  EXPECT_EQ(info.GetInt64(RestoreVectorInfo::kNumFiles), 1);
  EXPECT_EQ(info.GetInt64(RestoreVectorInfo::kNumRecords), 5);
  ASSERT_EQ(info.ListSize(RestoreVectorInfo::kHeaders), 2u);
  const LxMessageBase& first = info.ListAt(RestoreVectorInfo::kHeaders, 0);
  EXPECT_EQ(first.GetInt64(RestoreVectorHeader::kAfileId), 7);
  EXPECT_EQ(first.GetInt64(RestoreVectorHeader::kNumRecords), 3);
  // A run starts at the offset of its first sorted record, which for archive file 7 is B's offset
  // 20.
  EXPECT_EQ(first.GetInt64(RestoreVectorHeader::kAfileOffset), 20);
  EXPECT_EQ(first.GetInt64(RestoreVectorHeader::kAppSize), 11 + 0 + 7);
  EXPECT_EQ(first.GetInt64(RestoreVectorHeader::kNumRecordsWithoutBit3), 3);
  const LxMessageBase& second = info.ListAt(RestoreVectorInfo::kHeaders, 1);
  EXPECT_EQ(second.GetInt64(RestoreVectorHeader::kAfileId), 9);
  EXPECT_EQ(second.GetInt64(RestoreVectorHeader::kNumRecords), 2);
  // The sizes of C and of version 1 of A add up to this: 1 + 100.
  EXPECT_EQ(second.GetInt64(RestoreVectorHeader::kAppSize), 101);
  EXPECT_TRUE(VectorValid());

  const auto headers = SentHeaders();
  ASSERT_EQ(headers.size(), 1u);
  // The header that was sent is parsed and compared field by field with the one on disk, so a
  // difference in the XML's layout alone would not fail the test.
  RestoreVectorInfo sent;
  ASSERT_FALSE(sent.FromXml(headers[0]).IsError());
  EXPECT_TRUE(sent.Equals(info));
  // The synthetic-full search was exported, for the request's end time.
  ASSERT_EQ(web.Requests().size(), 1u);
  EXPECT_NE(web.Requests()[0].body.find("SmartContent"), std::string::npos);
  ASSERT_EQ(RetentionUtil::Queries().size(), 2u);  // the preparer, then the operation
  EXPECT_EQ(RetentionUtil::Queries()[1].time, 1700u);
}

// A maximum of 0 keeps one version, like 1; a deleted item carries its
// deletion time; an item at the top has no parent GUID.
TEST_F(SynthFullOperationTest, MaxOfZeroKeepsOneVersionAndDeletedItemsCarryTheirDeletionTime) {
  FSRetentionRules rules;
  rules.maxVersionsPerItem = 0;
  RetentionUtil::SetRules(rules);
  // Both versions differ only in offset, so the offset tells which was kept: 1 means that the
  // first one listed wins.
  Export({{"A", 1, 7, 1, 1, ""}, {"A", 2, 7, 2, 1, ""}});
  // This item is built by hand because Line sets a parent GUID and a path with folders. The path
  // "T" has no delimiter, so no parent can be derived from it.
  GResultItem top;
  top.SetString(GResultItem::kObjectGuid, "T");
  top.SetString(GResultItem::kUrl, "T");
  top.SetInt64(GResultItem::kAfileId, 8);
  // A negative time shows that the value passes through a signed field into an unsigned one
  // unchanged: -5 is stored as 2^64 - 5.
  top.SetInt64(GResultItem::kDateDeleted, -5);
  top.GetMessage(GResultItem::kItemInfo)
      .GetMessage(DM2ContentIndexing::ResultItemInfo::kState)
      .SetInt64(DM2ContentIndexing::ResultItemState::kDeleted, 1);
  std::string xml;
  ASSERT_FALSE(top.Serialize(xml).IsError());
  exportBody += xml + "\n";
  ASSERT_FALSE(app().SyntheticFull(request, replies.get()).IsError());
  const std::vector<RestoreRecord> records = Records();
  // One record is left of A's two versions, and T adds the other. Archive file 7 sorts before 8,
  // so A is records[0] and T is records[1].
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].GetAfileOffset(), 1u);
  EXPECT_EQ(records[0].GetLastSeenAppearance(), 0u);
  EXPECT_EQ(records[1].GetLastSeenAppearance(), static_cast<uint64_t>(int64_t{-5}));
  const unsigned char zero[16] = {0};
  EXPECT_EQ(std::memcmp(records[1].GetParentGuid(), zero, 16), 0);
  EXPECT_NE(std::memcmp(records[0].GetParentGuid(), zero, 16), 0);
}

// Export is not called, so the server answers with an empty body. That counts as a finished build
// with nothing in it: the header is written and sent as usual.
TEST_F(SynthFullOperationTest, EmptyExportGivesAnEmptyValidVector) {
  CUrError err = app().SyntheticFull(request, replies.get());
  ASSERT_FALSE(err.IsError()) << FXErrorUtil::GetMessage(err);
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(VectorValid());
  ASSERT_EQ(SentHeaders().size(), 1u);
}

// The error number comes back unchanged, and the missing web request shows that the rules are read
// before the export is asked for.
TEST_F(SynthFullOperationTest, RulesThatCannotBeReadBuildNothing) {
  RetentionUtil::SetError(FXERR(5, "no rules"));
  CUrError err = app().SyntheticFull(request, replies.get());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 5);
  EXPECT_FALSE(fs::exists(VectorDir() / REST_VEC_HEADER_NAME));
  EXPECT_TRUE(web.Requests().empty());
  EXPECT_TRUE(SentHeaders().empty());
}

TEST_F(SynthFullOperationTest, ReferenceCopyKeepsOneVersionUnlessAskedForAll) {
  // A has three versions and B one, so keeping one version per item gives 2 records and keeping
  // them all gives 4.
  const std::vector<Version> versions = {{"A", 1, 7, 1, 1, ""}, {"A", 2, 7, 2, 1, ""},
                                         {"A", 3, 7, 3, 1, ""}, {"B", 4, 7, 4, 1, ""}};
  Export(versions);
  ASSERT_FALSE(app().ReferenceCopy(request, replies.get()).IsError());
  EXPECT_EQ(Records().size(), 2u);
  // Reference copy does not consult the retention rules, so the number of versions kept depends on
  // the request's mode alone.
  EXPECT_TRUE(RetentionUtil::Queries().empty());
  // Reference-copy requests read SIZE_ON_DISK in place of SIZEINKB.
  EXPECT_EQ(web.Requests()[0].body.find("SIZEINKB"), std::string::npos);

  // The first vector is removed so that the second call builds from the export again rather than
  // finding a finished vector in the directory.
  fs::remove_all(VectorDir());
  SetRefCopyMode(1);
  ASSERT_FALSE(app().ReferenceCopy(request, replies.get()).IsError());
  const std::vector<RestoreRecord> records = Records();
  ASSERT_EQ(records.size(), 4u);
  // GUIDs come from the index: the object GUID text and "PARENT_GUID".
  unsigned char expected[16];
  ASSERT_FALSE(Utils::md5_str_to_bytes(Guid(0xee), expected).IsError());
  EXPECT_EQ(std::memcmp(records[0].GetParentGuid(), expected, 16), 0);
  EXPECT_TRUE(VectorValid());
}

// Two builds of one job's vector: one exports and builds, the other waits
// for it and then sends the finished vector.
TEST_F(SynthFullOperationTest, ConcurrentBuildsMakeOneIntactVector) {
  // The objects are all different, so no version limit can drop a row and 3000 records must
  // remain. Offsets fall while i rises, for example 3000 for i = 0 and 2987 for i = 13 in archive
  // file 0, so the sort has real work to do.
  std::vector<Version> versions;
  for (int i = 0; i < 3000; ++i)
    versions.push_back({"O" + std::to_string(i), static_cast<unsigned char>(i % 250),
                        static_cast<uint32_t>(i % 13), static_cast<uint64_t>(3000 - i), 1, "1"});
  Export(versions);
  // The copy keeps the client and the job id, so both builds aim at the same directory, and
  // differs only in its session id.
  BrowseRequest second = request;
  second.GetMessage(BrowseRequest::kSession)
      .SetString(databrowse::BrowseSessionRef::kSessionId, "sess2");
  // Each thread writes its own result, and both are read after the joins, so the results need no
  // lock.
  CUrError errA, errB;
  std::thread a([&] { errA = app().SyntheticFull(request, replies.get()); });
  std::thread b([&] { errB = app().SyntheticFull(second, replies.get()); });
  a.join();
  b.join();
  EXPECT_FALSE(errA.IsError());
  EXPECT_FALSE(errB.IsError());
  // A single export request shows that the second call did not build for itself, while the two
  // headers counted below show that both callers still got an answer.
  EXPECT_EQ(web.Requests().size(), 1u);
  EXPECT_EQ(Records().size(), 3000u);
  EXPECT_TRUE(VectorValid());
  EXPECT_EQ(SentHeaders().size(), 2u);
}

// The job's restore-vector directory holds the synthetic full's vector and
// the unnamed restore's results beside the named restores' directories.
// Every file it holds once both ran, and every name its own files take or
// may take (temporaries, staging, numbered records, sort runs), is refused
// as a named restore's name, clearly and with nothing made; the synthetic
// full and the unnamed restore, made afresh, still work after the walk.
TEST_F(SynthFullOperationTest, NoNamedRestoreTakesTheNameOfAFileOfTheJobDirectory) {
  Export({{"A", 1, 9, 40, 1, "100"}, {"B", 2, 7, 30, 5, "7"}});
  // Copying the request keeps the client and job id, which puts the restore into the synthetic
  // full's directory. No restore vector name is set, and that makes it the unnamed restore.
  BrowseRequest restore = request;
  LxMessageBase& info =
      restore.GetMessage(BrowseRequest::kHeader).GetMessage(databrowse::BrowseHeader::kReqInfo);
  info.GetMessage(databrowse::BrowseReqInfo::kFlags)
      .SetInt64(databrowse::BrowseReqFlags::kRestore, 1);
  LxMessageBase& indexDb = info.GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  indexDb.SetString(databrowse::IndexDBInfo::kDbGroup, "g1");
  indexDb.AddToList(databrowse::IndexDBInfo::kSubclients)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, 201);
  restore.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "/data");
  // The synthetic full goes first and the restore then works in the directory it filled. The trace
  // text tells the first round from the one after the walk.
  const auto runBoth = [&](const char* when) {
    SCOPED_TRACE(when);
    CUrError err = app().SyntheticFull(request, replies.get());
    EXPECT_FALSE(err.IsError()) << err.AsString();
    EXPECT_TRUE(VectorValid());
    err = app().ProcessBrowseReq(&restore, replies.get());
    EXPECT_FALSE(err.IsError()) << err.AsString();
    EXPECT_TRUE(fs::is_regular_file(VectorDir() / RestoreDirNames::kResultsComplete));
  };
  // Lists only the names directly in the job directory. Comparing two such sets shows whether a
  // refused restore created or removed an entry.
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(VectorDir()))
      names.insert(entry.path().filename().string());
    return names;
  };
  runBoth("first");
  const std::set<std::string> held = listing();
  // Without this file the restore would not have run in this directory, and the walk would miss
  // the names it leaves behind.
  ASSERT_TRUE(held.count(RestoreDirNames::kExport) != 0) << "both ran in the job directory";

  std::set<std::string> names = held;
  // Combines the declared names with the endings their files may take, the empty ending being the
  // plain name. This covers temporaries that are gone by the time the directory is listed.
  for (const char* own : RestoreDirNames::kOwnNames) {
    for (const char* derived :
         {"", CUrFile::kReplaceSuffix, RestoreDirNames::kStagingSuffix, "_1", "_1_extd"}) {
      names.insert(std::string(own) + derived);
    }
  }
  // Sort runs are named after the session, so this name has to use the session id that SetUp puts
  // into the request.
  names.insert(std::string("sess1") + RestoreDirNames::kSortRunInfix + "0");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A fresh copy is made for every name, so the name tried last does not stay in the request
    // used for the final round.
    BrowseRequest named = restore;
    named.GetMessage(BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .SetString(databrowse::BrowseReqInfo::kRstVecName, name);
    CUrError err = app().ProcessBrowseReq(&named, replies.get());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_NE(err.AsString().find("uses for its own files"), std::string::npos) << err.AsString();
    EXPECT_EQ(listing(), held);
  }

  fs::remove(VectorDir() / REST_VEC_HEADER_NAME);  // the vector is built again
  // The restore's results are still in place, so it has to be asked to recreate them; the
  // synthetic full builds again because its header is gone.
  restore.GetMessage(BrowseRequest::kAdvOptions)
      .SetInt64(databrowse::BrowseAdvOptions::kRecreateRestoreVector, 1);
  runBoth("again");
}

// Cuts the first run file short once the sorter has spilled its last
// batch, so reading the runs back fails part-way through.
class RunDamager : public ProgressCallBack {
 public:
  RunDamager(fs::path run, uint64_t total) : m_run(std::move(run)), m_total(total) {
    // Asks for a call at each step. With a larger interval the count could pass the total without
    // a call at exactly that value, and the damage would never be done.
    m_interval = 1;
  }
  void Progress(uint64_t done) override {
    // Acts once, when the count reaches the total. Earlier the run file may not exist yet or may
    // still be growing.
    if (done != m_total || damaged) return;
    // The 100 bytes cut off are fewer than the 128 of one record, so the run ends in the middle of
    // a record instead of merely having one record less.
    fs::resize_file(m_run, fs::file_size(m_run) - 100);
    damaged = true;
  }
  // Public so that the test can tell a build that failed from the damage from one where the damage
  // never took place.
  bool damaged = false;

 private:
  fs::path m_run;
  uint64_t m_total;
};

TEST_F(SynthFullOperationTest, ASortRunDamagedDuringTheBuildFailsIt) {
  std::vector<Version> versions;
  for (int i = 0; i < 30; ++i)
    versions.push_back({"O" + std::to_string(i), static_cast<unsigned char>(i),
                        static_cast<uint32_t>(i % 4), static_cast<uint64_t>(100 - i), 1, "1"});
  Export(versions);
  TVarlenSortCache sorter;
  RunDamager damager(VectorDir() / "sess1.sortrun.0", versions.size());
  // At 128 bytes a record the budget holds at most 15 of them, so 30 records cannot stay in memory
  // and run files must be written.
  sorter.SetMemoryBudget(2000);  // a run file every few records
  // The session id and directory given here determine the run file's name and must match the path
  // given to the damager above.
  ASSERT_EQ(sorter.Initialize(3, RestoreRecord::kSize, "sess1", VectorDir().string(), true, true,
                              &damager),
            0);
  KWSearchReq search;
  // The build step is called directly because SyntheticFull takes no sorter, and the test needs
  // its own, with the small budget and the damager attached.
  CUrError err = app().PopulateRestoreVector(request, search, VectorDir().string(), replies.get(),
                                             sorter, 1);
  // This has to hold before the error is looked at, since an undamaged build would make the checks
  // below meaningless.
  ASSERT_TRUE(damager.damaged);
  EXPECT_TRUE(err.IsError());
  // The header must not be left behind by a failed build; its absence is what keeps later callers
  // from taking the directory for a finished vector.
  EXPECT_FALSE(fs::exists(VectorDir() / REST_VEC_HEADER_NAME));
  EXPECT_FALSE(VectorValid());
}

// What a synthetic-full stream sent: the reply types in order, the records
// of each page, and the records' bytes decoded.
struct Streamed {
  std::vector<int64_t> types;
  std::vector<int64_t> pages;
  std::string bytes;
  std::string header;
};

// Goes through the messages once in sending order and checks each page while joining it to the
// ones before, so the result can be compared with the record file as a whole.
Streamed StreamedOn(const CKwNetworkServer& network, int64_t handle) {
  Streamed out;
  for (const auto& sent : network.SentMessages(handle)) {
    using databrowse::BrowseResponse;
    out.types.push_back(sent->GetInt64(BrowseResponse::kResponseType));
    if (sent->Has(BrowseResponse::kRestoreVectorHeader))
      out.header = sent->GetString(BrowseResponse::kRestoreVectorHeader);
    if (out.types.back() != databrowse::BROWSE_RESPONSE_SYNTH_FULL_RECORDS) continue;
    EXPECT_EQ(sent->GetString(BrowseResponse::kRecordFile), std::string(REST_VEC_FILE_NAME) + "_1");
    // The bytes gathered so far give the expected start: after one page of 1024 records the next
    // must begin at record 1024, so a gap or an overlap fails here.
    EXPECT_EQ(sent->GetInt64(BrowseResponse::kFirstRecord), static_cast<int64_t>(out.bytes.size() / 128));
    out.pages.push_back(sent->GetInt64(BrowseResponse::kNumRecords));
    const std::string text = sent->GetString(BrowseResponse::kRecords);
    // Four base64 characters decode to three bytes. A page of 1024 records is 131072 bytes, sent
    // as 174764 characters and decoded to 131073 bytes, so one byte has to be cut off again.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    // The decoder counts the padding as zero bytes; whole records are kept.
    bytes.resize(static_cast<size_t>(out.pages.back()) * 128);
    out.bytes += bytes;
  }
  return out;
}

// Adds a second session to the base fixture, so that the stream's replies are recorded apart from
// those of the synthetic full that builds the vector. The 2500 records are enough for several
// pages.
class SynthFullStreamRequestTest : public SynthFullOperationTest {
 protected:
  void SetUp() override {
    SynthFullOperationTest::SetUp();
    std::vector<Version> versions;
    for (int i = 0; i < 2500; ++i)
      versions.push_back({"O" + std::to_string(i), static_cast<unsigned char>(i % 250),
                          static_cast<uint32_t>(i % 7), static_cast<uint64_t>(i), 1, "1"});
    Export(versions);
    // The stream request has a session of its own.
    ASSERT_FALSE(network.OpenSession(kStreamHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(streamSession, &request, kStreamHandle, &network).IsError());
    streamReplies = std::make_unique<BrowseResponseHandler>(streamSession, "tag", "sess1");
  }
  void TearDown() override {
    // The reply handler refers to the stream session and goes first. The manager is reset last,
    // after the base class has waited for the pool's work.
    streamReplies.reset();
    SynthFullOperationTest::TearDown();
    IdxLuceneDbManager::Instance()->Reset();
  }
  std::string RecordFileBytes() const {
    std::ifstream in(VectorDir() / (std::string(REST_VEC_FILE_NAME) + "_1"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static constexpr int64_t kStreamHandle = 79;
  BrowseSession streamSession;
  std::unique_ptr<BrowseResponseHandler> streamReplies;
};

// Operation 22 on the vector a synthetic full built, through the built-in
// transfer: its header, its records in pages, then the end.
TEST_F(SynthFullStreamRequestTest, StreamsTheVectorTheSyntheticFullBuilt) {
  ASSERT_FALSE(app().SyntheticFull(request, replies.get()).IsError());
  CUrError err = app().ProcessSynthFullStreamRequest(request, streamReplies.get());
  ASSERT_FALSE(err.IsError()) << err.AsString();

  const Streamed streamed = StreamedOn(network, kStreamHandle);
  using namespace databrowse;
  EXPECT_EQ(streamed.types,
            (std::vector<int64_t>{BROWSE_RESPONSE_SYNTH_FULL, BROWSE_RESPONSE_SYNTH_FULL_RECORDS,
                                  BROWSE_RESPONSE_SYNTH_FULL_RECORDS,
                                  BROWSE_RESPONSE_SYNTH_FULL_RECORDS, BROWSE_RESPONSE_END}));
  // The 2500 records split into two full pages of 1024 and a rest of 452.
  EXPECT_EQ(streamed.pages, (std::vector<int64_t>{1024, 1024, 452}));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary strings of 320000
  // bytes.
  EXPECT_TRUE(streamed.bytes == RecordFileBytes());
  EXPECT_EQ(streamed.header, SentHeaders().at(0));
}

TEST_F(SynthFullStreamRequestTest, StopsForQuitOrShutdownAndNeedsAValidVector) {
  using namespace databrowse;
  // Each case may build a vector, then runs its before step, then sends the stream request. The
  // types are the replies expected up to the point where it stops.
  struct Case {
    const char* name;
    bool build;
    std::function<void()> before;
    int errNo;
    std::vector<int64_t> types;
  } cases[] = {
      {"no vector", false, [] {}, 22, {}},
      {"quit", true,
       [] {
         // The job is looked up under the session id of the request, so the quit flag is set on
         // the job the stream request works under.
         bool created = false;
         IdxLuceneDbManager::Instance()
             ->GetJobInfoObject(kJobTypeBrowseSession, "sess1", "grp", "db", created, 0, false, 0)
             ->SetQuitFlag();
       },
       1003, {BROWSE_RESPONSE_SYNTH_FULL}},
      {"shutdown", true, [] { IdxLuceneDbManager::Instance()->InitiateShutdown(); }, 1003,
       {BROWSE_RESPONSE_SYNTH_FULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case without a vector, so that the first one finds none and the others build
    // their own.
    fs::remove_all(VectorDir());
    if (c.build) {
      ASSERT_FALSE(app().SyntheticFull(request, replies.get()).IsError());
    }
    // Drops what earlier cases sent on this handle; otherwise their replies would be counted among
    // this case's types.
    network.TakeSentMessages(kStreamHandle);
    c.before();
    CUrError err = app().ProcessSynthFullStreamRequest(request, streamReplies.get());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    // A quit or a shutdown lets the header out but no records and no end reply, while a missing
    // vector sends nothing at all.
    EXPECT_EQ(StreamedOn(network, kStreamHandle).types, c.types);
    // The pool must be idle before the reset, and the reset is needed so that a quit flag or
    // shutdown does not carry over into the next case or test.
    IdxLuceneDbManager::Instance()->GetDownloadThreadPool()->waitForAllWork();
    IdxLuceneDbManager::Instance()->Reset();
  }
}

}  // namespace
}  // namespace I2
