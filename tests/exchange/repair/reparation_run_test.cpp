// The reparation run: what it decides for each filed entry and what it
// sends, core by core.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "tests/exchange/exchange_test_app.h"
#include "tests/exchange/repair/repair_fixture.h"
#include "support/heap_in_use.h"

namespace I2 {
namespace {

using IdxMetadata::ExchMigrated;
using Solr::DocumentRecord;
using Solr::RecordingService;

// Mailbox GUIDs of one character: the character's value modulo 8 is the core.
std::string MailboxOfCore(int core) { return std::string(1, static_cast<char>('h' + core)); }

// Drives whole reparation runs and checks both the status left on each filed entry and the
// documents sent. Tests file entries, script what the folder selects answer, then run the job: it
// first settles the entries against the filed folders and the index, then plays the needed
// documents core by core, with a flush and a commit for a core that had some. Failures in the
// first stage stop the run before sending, while a refused flush is kept as the result and later
// cores go on. Subclasses of the recording service inject refusals, measure the heap or act during
// a commit.
DocumentInfo Doc(const std::string& mailbox, const std::string& lnks, const std::string& object,
                 const std::string& parent, ExchMigrated kind) {
  DocumentInfo doc(mailbox, lnks, object, parent, kind);
  doc.mbxObject.jobId = 77;
  return doc;
}

// What the client sent: "<extension> <id or query>" per document, and
// "commit <extension>" per commit, in order.
std::vector<std::string> Sent(const RecordingService& solr) {
  std::vector<std::string> sent;
  for (const auto& e : solr.Events()) {
    if (e.kind == RecordingService::kCommit) sent.push_back("commit " + e.extension);
    if (e.kind != RecordingService::kFlush) continue;
    for (const DocumentRecord& d : e.docs) {
      // Deletes nothing of the order within a flush, but shows only the first field of a document,
      // so the expected strings do not cover further fields. An update by query has no single id
      // and is shown as "query".
      sent.push_back(e.extension + " " + (d.opType == 0 ? d.id : "query") + " " +
                     (d.fields.empty() ? "" : d.fields[0].name + "=" + d.fields[0].value));
    }
  }
  return sent;
}

class ReparationRunTest : public RepairFixture {
 protected:
  // Goes through the job and not straight to its reparation cache, so the folder also becomes
  // known for lookups by lnks.
  void File(const DocumentInfo& doc) { ASSERT_FALSE(m_job.addToCache(doc).IsError()); }
  const ObjectParentReparationGUID Entry(const std::string& mailbox, const std::string& lnks) {
    for (const auto& e : m_job.reparationCache().getEntries(mailbox)) {
      if (e.lnks == lnks) return e;
    }
    // ADD_FAILURE is used because an ASSERT cannot return a value. The test goes on with an empty
    // entry, so the checks after this one may fail as well.
    ADD_FAILURE() << "no entry " << lnks;
    return ObjectParentReparationGUID("", "", "", "", IdxMetadata::NotMigrated);
  }
  void IndexHolds(const std::vector<std::pair<std::string, std::string>>& folders) {
    // As the default reply it answers every select alike, whichever folder or mailbox was asked
    // for.
    m_http.SetDefault(Answer(200, FolderReply(folders)));
  }

  IdxGUIDReparation m_job;
};

TEST_F(ReparationRunTest, AnEmptyCacheSendsNothingAndEndsOnTheLastCore) {
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(m_job.reparation(*solr).IsError());
  EXPECT_TRUE(m_solr.Events().empty());
  EXPECT_TRUE(Selects().empty());
  // The run walks through the cores even when none has entries, so it leaves the last core number
  // and its URL behind.
  EXPECT_EQ(7, solr->coreId);
  EXPECT_STREQ("solr/usermbx7/atomic", m_engine.GetUrlExt());
}

TEST_F(ReparationRunTest, CoresAreSentInOrderEachFlushedAndCommitted) {
  // Filed out of order on purpose: the expected order 0, 3, 5, 7 can then come only from the run
  // itself.
  for (int core : {7, 3, 0, 5}) {
    File(Doc(MailboxOfCore(core), "\\M\\R\\F", "O" + std::to_string(core), "P",
             IdxMetadata::ObjectGUIDCorrection));
  }
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(m_job.reparation(*solr).IsError());
  std::vector<std::string> expected;
  for (int core : {0, 3, 5, 7}) {
    const std::string ext = "solr/usermbx" + std::to_string(core) + "/atomic";
    // For one object correction the children are updated by query first, then the object by its
    // id, and the commit closes the core before the next one starts.
    expected.push_back(ext + " query parentguid=O" + std::to_string(core));
    expected.push_back(ext + " O" + std::to_string(core) + " importStatus=1");
    expected.push_back("commit " + ext);
  }
  EXPECT_EQ(expected, Sent(m_solr));
  EXPECT_EQ(Reparated, Entry(MailboxOfCore(3), "\\M\\R\\F").status);
}

TEST_F(ReparationRunTest, ParentCorrectionsCompareWithTheParentsObjectGUID) {
  const std::string mbx = MailboxOfCore(2);
  // This folder is the reference for the three entries below it: their filed parent GUID is
  // compared with its object GUID, PGUID. It needs no document of its own, as the list of sent
  // documents shows.
  File(Doc(mbx, "\\M\\R\\P", "PGUID", "ROOT", IdxMetadata::MigratedWithEntryIdBasedObjectGUID));
  File(Doc(mbx, "\\M\\R\\P\\same", "S", "PGUID", IdxMetadata::ParentGUIDCorrection));
  File(Doc(mbx, "\\M\\R\\P\\other", "T", "OLD", IdxMetadata::ParentGUIDCorrection));
  File(Doc(mbx, "\\M\\R\\P\\both", "U", "PGUID", IdxMetadata::ParentGUID_ObjectGUIDCorrection));
  File(Doc(mbx, "\\M\\R\\Q\\orphan", "V", "X", IdxMetadata::ParentGUIDCorrection));
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(m_job.reparation(*solr).IsError());

  // "same" already names PGUID, so there is nothing to send. "other" names OLD and gets PGUID as
  // its new parent.
  EXPECT_EQ(NoReparation, Entry(mbx, "\\M\\R\\P\\same").status);
  const auto other = Entry(mbx, "\\M\\R\\P\\other");
  EXPECT_EQ(Reparated, other.status);
  EXPECT_EQ("PGUID", other.newParentGUID);
  const auto both = Entry(mbx, "\\M\\R\\P\\both");
  EXPECT_EQ(Reparated, both.status);
  // The parent half of the double correction turned out to be right already, so the kind is
  // narrowed and only the object correction is sent.
  EXPECT_EQ(IdxMetadata::ObjectGUIDCorrection, both.migrated);
  // A parent that cannot be found is no error for the run: the entry just stays open and no
  // document is made for it.
  EXPECT_EQ(ToReparte, Entry(mbx, "\\M\\R\\Q\\orphan").status);  // parent in neither cache

  const std::string ext = "solr/usermbx2/atomic";
  EXPECT_EQ((std::vector<std::string>{ext + " T parentguid=PGUID", ext + " query parentguid=U",
                                      ext + " U importStatus=1", "commit " + ext}),
            Sent(m_solr));
}

TEST_F(ReparationRunTest, FoldersTheIndexHoldsAreTakenFromIt) {
  const std::string mbx = MailboxOfCore(4);
  File(Doc(mbx, "\\M\\R\\own", "OWN", "P", IdxMetadata::ParentGUIDCorrection));
  File(Doc(mbx, "\\M\\R\\moved", "NEW", "P", IdxMetadata::PstFakeFolderInjection));
  // The index agrees with the filed GUID for "own" but holds another one, INDEXED, for the lnks of
  // "moved".
  IndexHolds({{"OWN", "\\M\\R\\own"}, {"INDEXED", "\\M\\R\\moved"}});
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(m_job.reparation(*solr).IsError());

  const auto own = Entry(mbx, "\\M\\R\\own");
  // The index already holds this folder under the same GUID, so the entry is done without a
  // document being sent.
  EXPECT_EQ(Reparated, own.status);
  EXPECT_TRUE(own.fromIndex);
  const auto moved = Entry(mbx, "\\M\\R\\moved");
  EXPECT_EQ("INDEXED", moved.indexObjectGUID);
  const std::string ext = "solr/usermbx4/atomic";
  // The indexed folder wins: children are pointed at INDEXED, and the filed duplicate NEW is
  // hidden instead of becoming a second folder for the same lnks.
  EXPECT_EQ((std::vector<std::string>{ext + " query parentguid=INDEXED", ext + " NEW visible=false",
                                      "commit " + ext}),
            Sent(m_solr));
  const DocumentRecord children = m_solr.FlushedDocuments().at(0);
  // The query selects by the old parent while the field sets the new one; with the two swapped,
  // the children under NEW would stay where they are.
  EXPECT_NE(std::string::npos, children.query.find("parentguid:\"NEW\"]]>"));
}

TEST_F(ReparationRunTest, AnOwnCorrectionNeedsTheOwnersTriplet) {
  ExchangeTestApp app;
  std::string known = FreshKey("owner");
  Triplet owner("Ann", "ann@x.com", known);
  // Only this owner is registered. The other mailbox is filed in the same way, so the missing
  // triplet is the one difference between the two entries.
  app.addToTripletMap(known, owner);
  const std::string unknown = FreshKey("nobody");
  File(Doc(known, "\\M", "O", kMailboxParentGUID, IdxMetadata::KwOwnerDispCorrection));
  File(Doc(unknown, "\\M", "O", kMailboxParentGUID, IdxMetadata::KwOwnerDispCorrection));
  auto solr = MakeSolr(SOLR_STANDALONE);
  // Must be in place before the run, since the missing triplet is reported only in the log and not
  // through the returned error.
  EvDebugCapture log;
  ASSERT_FALSE(m_job.reparation(*solr).IsError());

  EXPECT_EQ("Ann (ann@x.com)", Entry(known, "\\M").ownerDisplayName);
  EXPECT_EQ(Reparated, Entry(known, "\\M").status);
  // Without a display name there is nothing to write, so the entry stays open while the other
  // mailbox is still corrected.
  EXPECT_EQ(ToReparte, Entry(unknown, "\\M").status);
  EXPECT_TRUE(log.Contains("Triplet info. is missing for mbxGUID[" + unknown + "]"));
  const auto flushed = m_solr.FlushedDocuments();
  ASSERT_EQ(1u, flushed.size());
  EXPECT_EQ("kwownerdisp", flushed[0].fields.at(0).name);
  EXPECT_EQ("Ann (ann@x.com)", flushed[0].fields.at(0).value);
}

TEST_F(ReparationRunTest, ALnksInNeitherCacheEndsTheRunBeforeAnythingIsSent) {
  // Filing straight into the reparation cache skips the job's own addToCache. The lnks is then
  // known neither from filing nor from the index, whose select lists no folder, and the run ends
  // with 150.
  ASSERT_FALSE(m_job.reparationCache()
                   .addToCache(Doc(MailboxOfCore(1), "\\M\\R\\lost", "O", "P",
                                   IdxMetadata::ObjectGUIDCorrection))
                   .IsError());
  auto solr = MakeSolr(SOLR_STANDALONE);
  EXPECT_EQ(150, FXErrorUtil::GetErrNo(m_job.reparation(*solr)));
  EXPECT_EQ(0u, m_solr.Count(RecordingService::kTake));
  EXPECT_EQ(0u, m_solr.Count(RecordingService::kCommit));
}

TEST_F(ReparationRunTest, AFailedSelectEndsTheRunBeforeAnythingIsSent) {
  File(Doc(MailboxOfCore(1), "\\M\\R\\F", "O", "P", IdxMetadata::ObjectGUIDCorrection));
  m_http.SetDefault(Answer(503, "busy"));
  auto solr = MakeSolr(SOLR_STANDALONE);
  // The refused select comes back as 22. Nothing may be sent on this path, because the entries
  // have not been settled against the index.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(m_job.reparation(*solr)));
  EXPECT_TRUE(m_solr.Events().empty());
}

TEST_F(ReparationRunTest, ABuilderFailureEndsTheRunAtOnce) {
  File(Doc(MailboxOfCore(0), "\\M\\R\\F", "O0", "P", IdxMetadata::ObjectGUIDCorrection));
  File(Doc(MailboxOfCore(3), "\\M\\R\\F", "O3", "P", IdxMetadata::ObjectGUIDCorrection));
  // The refusal meets the first document, which belongs to core 0. Unlike a refused flush, a
  // document that cannot be made stops the run, and coreId still being 0 shows that core 3 was not
  // reached.
  m_solr.FailNext(RecordingService::kCreate);
  auto solr = MakeSolr(SOLR_STANDALONE);
  EXPECT_EQ(150, FXErrorUtil::GetErrNo(m_job.reparation(*solr)));
  EXPECT_TRUE(Sent(m_solr).empty());
  EXPECT_EQ(0, solr->coreId);
}

// Refuses the flush of one core.
class RefusingCore : public RecordingService {
 public:
  explicit RefusingCore(std::string extension) : m_extension(std::move(extension)) {}
  bool Update(const Solr::Target& target, const std::vector<const DocumentRecord*>& docs) override {
    // The update is recorded before it is refused, so the refused flush still counts among the
    // kFlush events.
    const bool recorded = RecordingService::Update(target, docs);
    return recorded && target.extension != m_extension;
  }

 private:
  std::string m_extension;
};

TEST_F(ReparationRunTest, ARefusedFlushLeavesTheLaterCoresToBeSentAndIsTheResult) {
  // Built after the fixture's m_solr and takes over the events, so the checks below read this
  // service and not the fixture's.
  RefusingCore solrService("solr/usermbx2/atomic");
  for (int core = 1; core < 8; ++core) {
    File(Doc(MailboxOfCore(core), "\\M\\R\\F", "O", "P", IdxMetadata::ObjectGUIDCorrection));
  }
  auto solr = MakeSolr(SOLR_STANDALONE);
  const CUrError err = m_job.reparation(*solr);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("failed to flushdocuments. url[solr/usermbx2/atomic]", FXErrorUtil::GetMessage(err));
  std::vector<std::string> committed;
  for (const auto& e : solrService.EventsOf(RecordingService::kCommit)) committed.push_back(e.extension);
  std::vector<std::string> expected;
  // Core 2 is absent because a refused flush is not followed by a commit; the cores after it are
  // sent as usual.
  for (int core : {1, 3, 4, 5, 6, 7}) {
    expected.push_back("solr/usermbx" + std::to_string(core) + "/atomic");
  }
  EXPECT_EQ(expected, committed);
  // Cores 1 to 7 are flushed once each, the refused one included; core 0 has nothing filed and
  // adds no flush.
  EXPECT_EQ(7u, solrService.Count(RecordingService::kFlush));
}

// Notes the heap in use when the run asks for its first document, and
// refuses that document, which ends the run there.
class HeapAtFirstDocument : public RecordingService {
 public:
  // The refusal is armed from the start, so the run ends at the document where the heap is
  // measured.
  HeapAtFirstDocument() { FailNext(kCreate); }
  bool AcceptDocument(const Solr::Target& target, const DocumentRecord& doc) override {
    // Read before the base class handles the document, so that the recorder's own storage does not
    // count towards the result.
    if (!m_noted) heapInUse = HeapInUseBytes();
    m_noted = true;
    return RecordingService::AcceptDocument(target, doc);
  }
  size_t heapInUse = 0;

 private:
  bool m_noted = false;
};

// The documents of a mailbox are made from its entries where the cache
// holds them: sending keeps no second list of a mailbox as large as the
// job's (a copy of these entries took about 7 MB).
TEST_F(ReparationRunTest, SendingKeepsNoCopyOfTheMailboxEntries) {
  constexpr int kEntries = 20000;
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    File(Doc(MailboxOfCore(0), "\\M\\R\\F" + n, "O" + n, "P", IdxMetadata::ObjectGUIDCorrection));
  }
  auto solr = MakeSolr(SOLR_STANDALONE);
  // The first stage is run by itself, so what it allocates is already part of the starting figure
  // and only the sending is measured.
  ASSERT_FALSE(m_job.updateReparationCache(*solr).IsError());
  // Built before the first reading, to keep its own memory out of the growth.
  HeapAtFirstDocument solrService;
  const size_t before = HeapInUseBytes();
  EXPECT_EQ(150, FXErrorUtil::GetErrNo(m_job.playDocsToIndex(*solr)));
  // Zero would mean that no document was asked for, and the limit below would then hold without
  // having tested a thing.
  ASSERT_NE(0u, solrService.heapInUse);
  // size_t cannot go below zero: if the heap shrank, a plain subtraction would wrap to a huge
  // number.
  const size_t grown = solrService.heapInUse > before ? solrService.heapInUse - before : 0;
  // The limit is 1 MiB, about 52 bytes for each of the 20000 entries, which leaves room for
  // working memory but not for a copied list.
  EXPECT_LT(grown, size_t{1} << 20);
}

TEST_F(ReparationRunTest, CollectionsKeepTheAtomicHandlerAndRouteByMailbox) {
  File(Doc("MBX-B", "\\M\\R\\F", "MBX-B!O", "P", IdxMetadata::ObjectGUIDCorrection));
  auto solr = MakeSolr(SOLR_CLOUD);
  ASSERT_FALSE(m_job.reparation(*solr).IsError());
  const auto flushes = m_solr.EventsOf(RecordingService::kFlush);
  ASSERT_EQ(1u, flushes.size());
  EXPECT_EQ("solr/exch_c1/atomic", flushes[0].extension);
  // The route is the mailbox GUID in lower case, the same form that GUID decoration puts before
  // the "!".
  for (const DocumentRecord& d : flushes[0].docs) EXPECT_EQ("mbx-b", d.route);
  EXPECT_EQ(ATOMIC_UPDATE_HANDLER, solr->updateHandlerType);
  // A collection has one URL for the whole run, so the documents leave in a single flush with a
  // single commit.
  EXPECT_EQ(1u, m_solr.Count(RecordingService::kCommit));
}

// Whether thread `tid` of this process sits in a futex wait, where a lock
// held by another thread leaves it.
bool WaitsOnALock(pid_t tid) {
  // The first word of this Linux file is the number of the system call in which the thread is
  // blocked, or "running" when it is not blocked. The word fails to parse as a number, so a
  // running thread gives false.
  std::ifstream syscallNow("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(syscallNow >> number) && number == SYS_futex;  // else "running"
}

// Files a document of another job while the run commits, and tells whether
// that filing had to wait for the run: the commit goes on only once the
// filing is done or waits on a lock, whatever time either takes.
class FilingDuringCommit : public RecordingService {
 public:
  bool Commit(const Solr::Target& target) override {
    // Only a commit that finds no thread started launches the filing; further commits of the same
    // run pass straight through.
    if (!m_other.joinable()) {
      m_other = std::thread([this] {
        DocumentInfo doc = Doc("pst", "\\pst", "o", kMailboxParentGUID, IdxMetadata::NotMigrated);
        doc.mailboxInfo.isSet = true;
        doc.mailboxInfo.mailboxType = 8;
        // The id is stored before m_filing is set, so the waiting loop cannot look up a thread id
        // that is not there yet.
        m_filingThread = static_cast<pid_t>(syscall(SYS_gettid));
        m_filing = true;  // from here on, only the filing itself
        IdxGUIDReparationWrapper::Instance()->addToCache(m_otherJob, doc);
        m_filed = true;
      });
      while (!m_filed && !(m_filing && WaitsOnALock(m_filingThread))) std::this_thread::yield();
      // False means the loop ended because the filing was blocked, which is what the run's lock
      // should cause. It has to be read here, since the filing completes once the run lets go.
      m_filedDuringRun = m_filed.load();
    }
    return RecordingService::Commit(target);
  }
  ~FilingDuringCommit() override {
    // Destroying a std::thread that is still joinable ends the process, so a test that stops early
    // at an ASSERT relies on this join.
    if (m_other.joinable()) m_other.join();
  }
  // To be called after the run has returned, because the filing waits for a lock the run holds. It
  // needs a started thread: std::thread::join throws when there is none to join.
  void Join() { m_other.join(); }

  const unsigned long m_otherJob = 950002;
  std::atomic<pid_t> m_filingThread{0};
  std::atomic<bool> m_filing{false};
  std::atomic<bool> m_filed{false};
  // Starts as true so that a run without a commit fails the test instead of passing unnoticed.
  bool m_filedDuringRun = true;
  std::thread m_other;
};

TEST_F(ReparationRunTest, AnotherJobsFilingWaitsForTheRunAndIsKept) {
  FilingDuringCommit solrService;
  IdxGUIDReparationWrapper* wrapper = IdxGUIDReparationWrapper::Instance();
  DocumentInfo doc = Doc(MailboxOfCore(1), "\\M\\R\\F", "O", "P", IdxMetadata::ObjectGUIDCorrection);
  ASSERT_FALSE(wrapper->addToCache(950001, doc).IsError());
  auto solr = MakeSolr(SOLR_STANDALONE);
  ASSERT_FALSE(wrapper->reparation(950001, *solr).IsError());
  // From here on the filing is complete, so its result can be read without racing the other
  // thread.
  solrService.Join();
  EXPECT_FALSE(solrService.m_filedDuringRun);
  EXPECT_TRUE(solrService.m_filed);
  std::list<MailboxInfo> listed;
  ASSERT_FALSE(wrapper->getPSTMbxInfo(solrService.m_otherJob, listed).IsError());
  // Exactly one mailbox shows that the filing was delayed but neither lost nor dropped together
  // with the finished job.
  EXPECT_EQ(1u, listed.size());
  // The run's own job is gone; a second run finds nothing to do.
  EXPECT_FALSE(wrapper->reparation(950001, *solr).IsError());
  EXPECT_EQ(1u, solrService.Count(RecordingService::kCommit));
  // The wrapper is shared through Instance(), and a run removes its job, so this last run keeps
  // the second job from staying behind for later tests.
  ASSERT_FALSE(wrapper->reparation(solrService.m_otherJob, *solr).IsError());
}

}  // namespace
}  // namespace I2
