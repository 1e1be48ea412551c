// The browse request processor: operation number and converter, the
// prepared request, the pre-steps of restores and restore vectors, and the
// dispatch to the operation of each number.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_cloud_paas_browse_data_converter.h"
#include "browse/idx_gresult_item2_onedrive_browse_data_converter.h"
#include "browse/idx_gresult_item2_vsa_browse_data_converter.h"
#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "browse_test_app.h"
#include "core/temp_data_root.h"
#include "platform/base/ur_clock.h"
#include "platform/files/directory_lock.h"
#include "platform/files/restore_vector.h"
#include "platform/files/rst_vector_check.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {
namespace {

using databrowse::BrowseHeader;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using testing::BrowseTestApp;

// Runs BrowseRequestProcessor against a recording application and checks which operation each
// number reaches, with which converter and restore results. The fixture fills in a request whose
// client name, job id and vector name decide the restore directory below a temporary data root. A
// run goes through the processor to BrowseTestApp, which records the call and gives the scripted
// answer, while restore answers travel through the reply handler to the in-memory network. Many
// tests run the same request twice, because the files the first run leaves on disk decide what the
// second one does.
constexpr char kClient[] = "shclient";
constexpr int64_t kJobId = 4711;

std::string ErrorText(const CUrError& err) { return err.AsString(); }

// A vector check that answers from the test.
class ScriptedCheck : public Utils::RstVectorCheck {
 public:
  // Keeps the directory it was asked about and sets valid even when result is an error, so a test
  // can script both independently. The third argument is left untouched.
  CUrError IsValid(const std::string& directory, bool& valid, std::string&) override {
    asked.push_back(directory);
    valid = answer;
    return result;
  }
  bool answer = false;
  CUrError result = CUrError::Success();
  std::vector<std::string> asked;
};

class ProcessorTest : public ::testing::Test {
 protected:
  // The handle must be open on the network before the session can be acquired for it. The client
  // name, job id and vector name set here are the parts from which VectorDir() and the "vec1"
  // directory below it are formed.
  void SetUp() override {
    ASSERT_FALSE(network.OpenSession(kHandle).IsError());
    ASSERT_FALSE(AcquireBrowseSession(session, &request, kHandle, &network).IsError());
    request.GetMessage(BrowseRequest::kShClient)
        .SetString(KwEntities::ClientEntity::kClientName, kClient);
    Info().SetInt64(BrowseReqInfo::kJobId, kJobId);
    Info().SetString(BrowseReqInfo::kRstVecName, "vec1");
  }

  // Returns a reference into the request itself, so a test can change one field between two runs
  // and keep the rest.
  LxMessageBase& Info() {
    return request.GetMessage(BrowseRequest::kHeader).GetMessage(BrowseHeader::kReqInfo);
  }
  // With the fixture's values this is RestoreVectors/shclient/2/4711 below the data root. Named
  // restores keep their cache one level deeper, in "vec1".
  std::filesystem::path VectorDir() const {
    return root.root() / "RestoreVectors" / kClient / "2" / std::to_string(kJobId);
  }

  // Runs a processor for the forced operation number; the app records.
  CUrError Run(int opType) {
    app.forcedOpType = opType;
    // Only the recorded calls start afresh. Scripted results, sentVectors, the request, the sent
    // messages and the files on disk carry over from run to run, and the tests with two runs build
    // on that.
    app.calls.clear();
    BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
    // Both pointers lead into the local processor, so they have to be set after it is built and
    // before Process() lets an operation compare against them. They are of no use once Run()
    // returns, and the next run replaces them.
    app.expectedConverter = &processor.GetConverter();
    app.expectedResults = &processor.GetRestoreResults();
    return processor.Process();
  }
  // The restore answers the requester received, in order.
  std::vector<std::shared_ptr<LxMessageBase>> RestoreAnswers() const {
    std::vector<std::shared_ptr<LxMessageBase>> answers;
    // The network keeps the messages of earlier runs, so the list grows: one answer after the
    // first restore, two after the second. Each part is cloned so that the caller holds its own
    // copy.
    for (const auto& sent : network.SentMessages(kHandle))
      if (sent->GetInt64(databrowse::BrowseResponse::kResponseType) ==
          databrowse::BROWSE_RESPONSE_RESTORE_RESULTS)
        answers.emplace_back(sent->FindMessage(databrowse::BrowseResponse::kRestoreResults)->Clone());
    return answers;
  }

  static constexpr int64_t kHandle = 52;
  // Members are destroyed in reverse order, so the temporary root outlives the processor's
  // collaborators. The reply handler is built from the session and therefore has to be declared
  // after it.
  testing::TempDataRoot root;
  BrowseRequest request;
  CKwNetworkServer network;
  BrowseSession session;
  BrowseResponseHandler replies{session, "", ""};
  SolrBrowseJobInfo jobInfo{"s1", "grp", "db"};
  // The '/' delimiter also makes this application case sensitive, and type 17 is one that gets the
  // base converter.
  BrowseTestApp app{17, '/'};
};

TEST_F(ProcessorTest, EachOperationNumberRunsItsOperation) {
  // A row with no operations, such as 6 or 27, still has to succeed; it just reaches no operation
  // of the application. Numbers 4, 5 and 13 share one operation.
  struct Case {
    int opType;
    std::vector<std::string> operations;
    bool converter;  // the processor's converter is passed
    bool results;    // the processor's restore results are passed
  } cases[] = {
      {0, {"Browse"}, true, false},
      {1, {"Find"}, true, false},
      {2, {"FilteredBrowse"}, true, false},
      {3, {"Restore"}, false, true},
      {4, {"ViewAllVersions"}, true, true},
      {5, {"ViewAllVersions"}, true, true},
      {6, {}, false, false},
      {7, {"SyntheticFull"}, false, false},
      {8, {"ListMedia"}, true, false},
      {9, {"ReferenceCopy"}, false, false},
      {10, {}, false, false},
      {12, {"TranslateBrowseViewPaths"}, false, false},
      {13, {"ViewAllVersions"}, true, true},
      {19, {"Erase"}, false, false},
      {21, {"FindByTurboGuid"}, true, false},
      {22, {"ProcessSynthFullStreamRequest"}, false, false},
      {25, {"FetchAndUpdateCloudLaptopStats"}, false, false},
      {27, {}, false, false},
      {30, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opType);
    // A finished restore leaves a cache here, and a restore that finds one is answered from it
    // without calling an operation. Clearing the directory keeps one row from hiding the call
    // expected in a later row.
    std::filesystem::remove_all(VectorDir());
    ASSERT_FALSE(Run(c.opType).IsError());
    EXPECT_EQ(c.operations, app.Operations());
    for (const BrowseTestApp::Call& call : app.calls) {
      EXPECT_EQ(c.converter, call.sameConverter);
      EXPECT_EQ(c.results, call.sameResults);
      // The request has no paths, hence no browse-view link, and the converter's link key stays
      // empty.
      EXPECT_EQ("", call.linkKey);
    }
  }
}

TEST_F(ProcessorTest, TheRequestIsCopiedOnceAndEachOperationWorksOnItsOwnCopy) {
  // The two numbers differ on purpose: the forced 1 selects Find, while 4 is the field value whose
  // copies are followed below.
  request.SetInt64(BrowseRequest::kOpType, 4);
  app.forcedOpType = 1;
  BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
  // Prepare() and ProcessReq() are called one by one here, where Run() uses Process(), so that the
  // prepared list can be examined before an operation has touched anything.
  ASSERT_FALSE(processor.Prepare().IsError());
  ASSERT_EQ(1u, processor.GetPreparedRequests().size());
  EXPECT_TRUE(processor.GetPreparedRequests()[0].Equals(request));
  EXPECT_EQ("", processor.GetPreparedRequests()[0].GetLinkKey());
  ASSERT_FALSE(processor.ProcessReq().IsError());
  // The application notes the 4 and then writes 9999 into the request it was given. The three
  // checks that follow would show 9999 if that request were the prepared one, the processor's own
  // or the caller's.
  EXPECT_EQ(4, app.calls[0].opType);
  EXPECT_EQ(4, processor.GetPreparedRequests()[0].GetInt64(BrowseRequest::kOpType));
  EXPECT_EQ(4, processor.GetInt64(BrowseRequest::kOpType));
  EXPECT_EQ(4, request.GetInt64(BrowseRequest::kOpType));
}

TEST_F(ProcessorTest, OperationNumberConverterAndBrowseTime) {
  request.SetInt64(BrowseRequest::kOpType, 2);
  // The value is 4294967301, one above the 32-bit range plus its low part: the upper half is
  // dropped and the converter is expected to report 5.
  request.GetMessage(BrowseRequest::kTimeRange)
      .SetInt64(databrowse::TimeRange::kToTime, (int64_t{1} << 32) | 5);
  struct Case {
    unsigned long appType;
    const char* converter;
  } cases[] = {{200118, "onedrive"}, {106, "vsa"}, {200115, "paas"}, {17, "base"}, {1, "base"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appType);
    BrowseTestApp typed(c.appType, '\\');
    BrowseRequestProcessor processor(&request, &replies, &jobInfo, &typed);
    // No number is forced on this application, so the file-system rule reads it from the request,
    // where it is 2. The number, the converter and its settings are all there after construction,
    // before Prepare().
    EXPECT_EQ(BROWSE_OP_ALL_VERSIONS, processor.GetOpType());
    GResultItem2BrowseDataConverter* converter = &processor.GetConverter();
    // The casts are tried in order and the first that fits names the kind. A converter that is
    // none of the three counts as "base", which is what types 17 and 1 expect.
    const std::string kind =
        dynamic_cast<GResultItem2OneDriveBrowseDataConverter*>(converter)    ? "onedrive"
        : dynamic_cast<GResultItem2VSABrowseDataConverter*>(converter)       ? "vsa"
        : dynamic_cast<GResultItem2CloudPaaSBrowseDataConverter*>(converter) ? "paas"
                                                                             : "base";
    EXPECT_EQ(c.converter, kind);
    EXPECT_EQ(5u, converter->GetToTime());
    EXPECT_EQ('\\', converter->GetDelimiterInUse());
    EXPECT_EQ(&jobInfo, converter->GetJobInfo());
  }
}

TEST_F(ProcessorTest, AFailingOperationEndsTheRequestWithoutFinalize) {
  app.results["Restore"] = FXERR(1001, "restore failed");
  CUrError err = Run(BROWSE_OP_RESTORE);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  // The number 1001 survives while the text gains the processor's source file name, so the error
  // can be followed through the layers it passed.
  EXPECT_NE(std::string::npos, ErrorText(err).find("idx_lucene_fs_browse_req_processor.cpp"))
      << ErrorText(err);
  // The cache directory is created before the operation runs, but the complete marker is written
  // only after it succeeds. That marker is what separates a usable cache from the remains of a
  // failed restore.
  EXPECT_TRUE(std::filesystem::exists(VectorDir() / "vec1"));
  EXPECT_FALSE(
      std::filesystem::exists(VectorDir() / "vec1" / RestoreResultProcessor::kCompleteMarker));

  app.results.clear();
  // The directory left by the failed run has no marker, so it does not stand in the way of a new
  // restore.
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  EXPECT_TRUE(
      std::filesystem::exists(VectorDir() / "vec1" / RestoreResultProcessor::kCompleteMarker))
      << "a restore that ran is finalized";
}

// The first restore answers with its cache once finished; the same request
// again is answered from that cache, with the same answer and no search.
TEST_F(ProcessorTest, ACachedRestoreIsAnsweredFromTheCache) {
  ASSERT_FALSE(Run(BROWSE_OP_ALL_VERSIONS_RESTORE).IsError());
  EXPECT_EQ(std::vector<std::string>{"ViewAllVersions"}, app.Operations());
  ASSERT_EQ(1u, RestoreAnswers().size());

  ASSERT_FALSE(Run(BROWSE_OP_ALL_VERSIONS_RESTORE).IsError());
  // Run() cleared the calls, so an empty list means that the second run reached no operation at
  // all.
  EXPECT_TRUE(app.calls.empty());
  const auto answers = RestoreAnswers();
  // One answer comes from each run, since the network still holds the first.
  ASSERT_EQ(2u, answers.size());
  EXPECT_TRUE(answers[1]->Equals(*answers[0]));
  EXPECT_EQ((VectorDir() / "vec1").string(),
            answers[1]->GetString(databrowse::RestoreResultInfo::kCacheDir));
}

TEST_F(ProcessorTest, RecreateRemovesTheRestoreDirectoryFirst) {
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());  // a finished cache
  // A file the restore itself would not write shows whether the old directory was emptied or
  // merely written over.
  std::ofstream(VectorDir() / "vec1" / "stale").put('x');
  request.GetMessage(BrowseRequest::kAdvOptions)
      .SetInt64(databrowse::BrowseAdvOptions::kRecreateRestoreVector, 1);
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  // Without the recreate option the finished cache would have answered and this list would be
  // empty.
  EXPECT_EQ(std::vector<std::string>{"Restore"}, app.Operations());
  EXPECT_FALSE(std::filesystem::exists(VectorDir() / "vec1" / "stale"));

  // Without an existing directory nothing is removed and the restore runs.
  std::filesystem::remove_all(VectorDir());
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  EXPECT_EQ(std::vector<std::string>{"Restore"}, app.Operations());
}

TEST_F(ProcessorTest, ARestoreDirectoryOutsideItsPlaceIsRefused) {
  // Joined to the job's directory, ".." would name its parent, RestoreVectors/shclient/2, which
  // other jobs of the client would share.
  Info().SetString(BrowseReqInfo::kRstVecName, "..");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(Run(BROWSE_OP_RESTORE)));
  // A separator in the client name would add a directory level and move the restore out of its
  // expected place. The vector name is put back first so that only the client name can cause the
  // refusal.
  request.GetMessage(BrowseRequest::kShClient)
      .SetString(KwEntities::ClientEntity::kClientName, "a/b");
  Info().SetString(BrowseReqInfo::kRstVecName, "vec1");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(Run(BROWSE_OP_RESTORE)));
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ProcessorTest, RecreateRemovesNothingOutsideTheRestoreVectorArea) {
  // The client's directory is a link into the index area of the same root.
  const std::filesystem::path elsewhere = root.root() / "Index" / "data";
  // The target repeats the layout below a client's directory, so that the restore path leads
  // through the link to a directory that really exists and could be removed.
  std::filesystem::create_directories(elsewhere / "2" / std::to_string(kJobId) / "vec1");
  std::ofstream(elsewhere / "2" / std::to_string(kJobId) / "vec1" / "keep").put('x');
  std::filesystem::create_directories(root.root() / "RestoreVectors");
  // The parent has to exist before the link can be created in it.
  std::filesystem::create_directory_symlink(elsewhere, root.root() / "RestoreVectors" / kClient);
  request.GetMessage(BrowseRequest::kAdvOptions)
      .SetInt64(databrowse::BrowseAdvOptions::kRecreateRestoreVector, 1);
  // The link stays inside the data root yet leaves the RestoreVectors area, and that is enough for
  // the refusal: being below the root does not suffice.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(Run(BROWSE_OP_RESTORE)));
  // The file survives only if the location is checked before recreate removes anything.
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "2" / std::to_string(kJobId) / "vec1" / "keep"));
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ProcessorTest, ARestoreWithoutAVectorNameKeepsItsResultsInTheJobsDirectory) {
  Info().SetString(BrowseReqInfo::kRstVecName, "");
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  EXPECT_EQ(std::vector<std::string>{"Restore"}, app.Operations());
  EXPECT_TRUE(std::filesystem::exists(VectorDir() / RestoreResultProcessor::kCompleteMarker));
}

TEST_F(ProcessorTest, TheRestoreResultsNeverFollowALinkOutOfTheArea) {
  const std::filesystem::path elsewhere = root.outside();
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(VectorDir());
  // Here the cache directory itself is the link, and it leads out of the data root altogether.
  std::filesystem::create_directory_symlink(elsewhere, VectorDir() / "vec1");
  for (int opType : {BROWSE_OP_RESTORE, BROWSE_OP_ALL_VERSIONS_RESTORE}) {
    SCOPED_TRACE(opType);
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(Run(opType)));
    EXPECT_TRUE(app.calls.empty());
    // Even a lock file or a marker would count, so the refusal must come before the first write.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }
}

// A restore without a vector name keeps its cache in the job's directory,
// beside the job's restore vector and the named restores' directories: its
// recreate removes its own results only, and goes on while a named restore
// holds the lock of its own directory.
TEST_F(ProcessorTest, RecreateWithoutAVectorNameRemovesOnlyItsOwnResults) {
  namespace fs = std::filesystem;
  // Leaves a complete "vec1" cache whose files must still be there at the end.
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());  // the finished cache of "vec1"
  const fs::path named = VectorDir() / "vec1";
  std::ofstream(VectorDir() / REST_VEC_HEADER_NAME) << "<vector/>";
  Info().SetString(BrowseReqInfo::kRstVecName, "");
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());  // the job directory's own cache
  DirectoryLock running;  // a restore of "vec1" that still runs
  // If the recreate below tried to take over or clear the named directory as well, it would run
  // into this lock instead of finishing.
  ASSERT_FALSE(running.Acquire(named.string(), false).IsError());

  request.GetMessage(BrowseRequest::kAdvOptions)
      .SetInt64(databrowse::BrowseAdvOptions::kRecreateRestoreVector, 1);
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  // The job directory had a finished cache of its own, so a recorded Restore shows that recreate
  // discarded it.
  EXPECT_EQ(std::vector<std::string>{"Restore"}, app.Operations()) << "built anew";
  EXPECT_TRUE(fs::exists(VectorDir() / RestoreResultProcessor::kCompleteMarker));
  for (const char* kept : {RestoreResultProcessor::kCompleteMarker,
                           RestoreResultProcessor::kResultsFile, DirectoryLock::kLockFileName}) {
    EXPECT_TRUE(fs::exists(named / kept)) << kept;
  }
  // The header lies right beside the removed cache files, so recreate may not simply empty the
  // job's directory.
  EXPECT_TRUE(fs::exists(VectorDir() / REST_VEC_HEADER_NAME));
}

// Links placed in a cache directory at the names of its files are replaced,
// not written through: nothing outside the data root changes, and the
// restore answers as usual.
TEST_F(ProcessorTest, TheCacheWritesNoFileThroughALinkInItsDirectory) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = root.outside();
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "victim.txt") << "keep";
  const fs::path cache = VectorDir() / "vec1";
  fs::create_directories(cache);
  // This link has an existing target: opening the results file for writing through it would
  // overwrite "keep".
  fs::create_symlink(elsewhere / "victim.txt", cache / RestoreResultProcessor::kResultsFile);
  // This link dangles: writing the marker's temporary file through it would create made.txt
  // outside the root.
  fs::create_symlink(elsewhere / "made.txt",
                     cache / (std::string(RestoreResultProcessor::kCompleteMarker) + ".tmp"));
  ASSERT_FALSE(Run(BROWSE_OP_RESTORE).IsError());
  ASSERT_EQ(1u, RestoreAnswers().size());
  std::ifstream victim(elsewhere / "victim.txt");
  EXPECT_EQ("keep", std::string(std::istreambuf_iterator<char>(victim), {}));
  EXPECT_FALSE(fs::exists(elsewhere / "made.txt"));
  // The results file must now be an entry of the cache directory itself, no longer the planted
  // link.
  EXPECT_FALSE(fs::is_symlink(cache / RestoreResultProcessor::kResultsFile));
  EXPECT_TRUE(fs::exists(cache / RestoreResultProcessor::kCompleteMarker));
}

// Another process holds the cache's lock and never lets go: the restore
// waiting for it ends with 1003 once the service shuts down, and runs
// nothing. The waits go through the test clock, whose first sleep starts
// the shutdown.
TEST_F(ProcessorTest, ARestoreWaitingForItsCacheEndsAtShutdown) {
  const std::string cache = (VectorDir() / "vec1").string();
  DirectoryLock holder;
  // Taken before the restore starts, so the restore has to wait from its first attempt on.
  ASSERT_FALSE(holder.Acquire(cache, true).IsError());
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  Utils::ManualClock clock;
  Utils::ScopedClock use(clock);
  // The hook runs when the waiting code first sleeps, which guarantees that the restore is already
  // waiting when shutdown begins.
  clock.SetSleepHook([db](unsigned) { db->InitiateShutdown(); });
  // The restore runs on its own thread so that this one can give up after 60 real seconds and
  // release the lock, rather than hang with it.
  auto restored = std::async(std::launch::async, [this] { return Run(BROWSE_OP_RESTORE); });
  // Only a wait that ignores the shutdown gets here: let it go so the test
  // ends.
  if (restored.wait_for(std::chrono::seconds(60)) != std::future_status::ready) holder.Release();
  const CUrError err = restored.get();
  // The manager is a shared instance, so its shutdown state is reset before the checks and cannot
  // reach later tests.
  db->Reset();
  EXPECT_EQ(1003, FXErrorUtil::GetErrNo(err)) << ErrorText(err);
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ProcessorTest, AnExistingRestoreVectorIsSentInsteadOfBuilt) {
  ScriptedCheck check;
  // Replaces the vector check for this scope; with answer set to true, each directory asked about
  // counts as holding a valid vector.
  Utils::ScopedRstVectorCheck installed(check);
  check.answer = true;
  for (int opType : {BROWSE_OP_SYNTHETIC_FULL, BROWSE_OP_REFERENCE_COPY}) {
    SCOPED_TRACE(opType);
    // Run() clears only the calls, so the sent directories are reset here for the count of one to
    // hold in both rounds.
    app.sentVectors.clear();
    ASSERT_FALSE(Run(opType).IsError());
    EXPECT_TRUE(app.calls.empty());
    ASSERT_EQ(1u, app.sentVectors.size());
    // The vector is looked up in the job's directory, not in the "vec1" directory that a named
    // restore uses for its cache.
    EXPECT_EQ(VectorDir().string(), app.sentVectors[0]);
  }
  // When it cannot be sent, it is built again.
  app.results["SendResultsFromRestVector"] = FXERR(22, "unreadable header");
  // The failure to send is not passed on: the run succeeds because the operation builds the vector
  // after all.
  ASSERT_FALSE(Run(BROWSE_OP_SYNTHETIC_FULL).IsError());
  EXPECT_EQ(std::vector<std::string>{"SyntheticFull"}, app.Operations());
}

TEST_F(ProcessorTest, RestoreVectorLookupFailuresAreRaised) {
  ScriptedCheck check;
  Utils::ScopedRstVectorCheck installed(check);
  check.result = FXERR(22, "cannot examine");
  // A failing check leaves Process() as an exception, unlike a failing operation, whose error is
  // returned.
  EXPECT_THROW(Run(BROWSE_OP_SYNTHETIC_FULL), CUrError);
  check.result = CUrError::Success();
  // The check succeeds again, so the missing client name is now the sole cause of the error.
  request.GetMessage(BrowseRequest::kShClient).SetString(KwEntities::ClientEntity::kClientName, "");
  // A try block is used in place of EXPECT_THROW because the error number has to be read from the
  // exception.
  try {
    Run(BROWSE_OP_REFERENCE_COPY);
    ADD_FAILURE() << "no exception";
  } catch (CUrError& raised) {
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(raised));
  }
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(ProcessorTest, ProcessBrowseReqRunsWithoutAReplySender) {
  app.forcedOpType = BROWSE_OP_FIND;
  // ProcessBrowseReq() takes no job info argument, so the application is given it beforehand.
  app.SetJobInfoObject(&jobInfo);
  EXPECT_FALSE(app.ProcessBrowseReq(&request, nullptr).IsError());
  EXPECT_EQ(std::vector<std::string>{"Find"}, app.Operations());

  app.results["Find"] = FXERR(1001, "find failed");
  CUrError err = app.ProcessBrowseReq(&request, &replies);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  // The error passes through one more layer here, and the text names that layer's source file
  // while the number stays 1001.
  EXPECT_NE(std::string::npos, ErrorText(err).find("idx_lucene_fs_app_search.cpp"))
      << ErrorText(err);
  // A null request is answered with error 22, whereas a null reply handler was accepted above.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.ProcessBrowseReq(nullptr, &replies)));
}

}  // namespace
}  // namespace I2
