// The carry-forward of content-indexed documents as Solr sees it: the
// streaming-join URL, the atomic updates per joined tuple, the multi-node
// request, and what each kind of reply or failure ends in.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/idx_app_factory.h"
#include "fs/carry_forward.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using Solr::RecordingService;

// Drives the carry-forward call against scripted HTTP answers and a recording Solr client, then
// checks the requests sent, the updates handed over and the exact errors. On the streaming road
// the collection is committed, a join query is fetched, two updates are handed over per joined
// tuple, and a flush follows once the EOF tuple has come. A multi-node server gets a single GET
// instead, and the Solr client stays unused. The database manager, config store and debug level
// are shared state, so the fixture sets them before and restores them after a test.
constexpr const char* kDb = "db1";
// The text after "/solr/" is the collection name, and "/update" is appended for commits and
// flushes. The two expected URLs below spell this address out, so they have to change with it.
constexpr const char* kCollectionUrl = "http://solr1:8983/solr/fsindex_db1";
constexpr const char* kAppGuid = "{6f1d2c3b-aa00-4e11-9b22-0c0ffee000a1}";
// Above 4294967295: a job id that only fits 64 bits.
constexpr uint64_t kJobId = 4294967296ull + 1;
constexpr const char* kRetriesKey = "INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE";

// The streaming URL of kCollectionUrl, kAppGuid and job 4294967297, as
// Solr receives it.
const char kStreamUrl[] =
    "http://solr1:8983/solr/fsindex_db1/stream/?expr=innerJoin("
    "%20select(search(fsindex_db1%20,sort=%22KWTurboGUID%20asc%22,qt=%22/export%22,"
    "fl=%22KWTurboGUID,contentid,AchiveFileId,ArchiveFileOffset,JobId%22,"
    "q=%22ContentIndexingStatus:1%20AND%20ApplicationGUID:{6f1d2c3b-aa00-4e11-9b22-0c0ffee000a1}"
    "%20AND%20NOT%20JobId:4294967297%22),%20KWTurboGUID,%20AchiveFileId%20as%20CIAchiveFileId,"
    "%20ArchiveFileOffset%20AS%20CIArchiveFileOffset,%20contentid%20AS%20CIcontentid,"
    "%20JobId%20AS%20CIJobId),"
    "%20select(search(fsindex_db1%20,sort=%22KWTurboGUID%20asc%22,qt=%22/export%22,"
    "fl=%22KWTurboGUID,contentid,AchiveFileId,ArchiveFileOffset,JobId%22,"
    "q=%22JobId:4294967297%22),%20KWTurboGUID,%20AchiveFileId%20as%20SFAchiveFileId,"
    "%20ArchiveFileOffset%20AS%20SFArchiveFileOffset,%20contentid%20AS%20SFcontentid,"
    "%20JobId%20AS%20SFJobId),%20on=%22KWTurboGUID%22%20)";

// Written out in full rather than assembled from kAppGuid and kJobId, so that a mistake in
// building the URL cannot be repeated in the expectation.
const char kMultiNodeUrl[] =
    "http://solr1:8983/solr/fsindex_db1/carryforwardCIDoc"
    "?appGuid={6f1d2c3b-aa00-4e11-9b22-0c0ffee000a1}&jobId=4294967297"
    "&collectionName=fsindex_db1";

// One joined tuple of two documents of the same item.
std::string Tuple(const std::string& ci, uint64_t ciAfile, uint64_t ciOffset, uint64_t ciJob,
                  const std::string& sf, uint64_t sfAfile, uint64_t sfOffset, uint64_t sfJob) {
  // The texts are inserted without escaping, so ids must not contain quotes or backslashes.
  // Numbers go in as bare digits, which lets UINT64_MAX arrive as an unsigned JSON number. The
  // item key is made from the ci id, so a longer ci id lengthens the tuple twice.
  return "{\"KWTurboGUID\":\"t-" + ci + "\",\"CIcontentid\":\"" + ci +
         "\",\"CIAchiveFileId\":" + std::to_string(ciAfile) +
         ",\"CIArchiveFileOffset\":" + std::to_string(ciOffset) +
         ",\"CIJobId\":" + std::to_string(ciJob) + ",\"SFcontentid\":\"" + sf +
         "\",\"SFAchiveFileId\":" + std::to_string(sfAfile) +
         ",\"SFArchiveFileOffset\":" + std::to_string(sfOffset) +
         ",\"SFJobId\":" + std::to_string(sfJob) + "}";
}
std::string GoodTuple(const std::string& n) {
  // Passes the validity check because its SFJobId is the job asked for. GoodTuple("1") leads to
  // ci1 taking 20, 200 and kJobId, and sf1 taking 10, 100 and 7.
  return Tuple("ci" + n, 10, 100, 7, "sf" + n, 20, 200, kJobId);
}
const char kEofTuple[] = "{\"EOF\":true,\"RESPONSE_TIME\":12}";

std::string Reply(const std::vector<std::string>& tuples) {
  std::string docs;
  // The comma goes before a tuple once something is already there. An empty list therefore gives
  // "docs":[], a well-formed reply that lacks the EOF tuple.
  for (const std::string& t : tuples) docs += (docs.empty() ? "" : ",") + t;
  return "{\"result-set\":{\"docs\":[" + docs + "]}}";
}

Solr::Field U64(const char* name, uint64_t value) {
  return Solr::Field{name, Solr::FieldKind::UInt64, std::to_string(value)};
}

// Answers the stream URL with 200 and a body that arrives in pieces: each
// piece goes to the request's body sink, and `beforePiece` runs before
// each. A request without a sink gets the whole body at once.
class PiecewiseTransport : public Http::HttpTransport {
 public:
  PiecewiseTransport(std::vector<std::string> pieces, std::function<void()> beforePiece)
      : m_pieces(std::move(pieces)), m_beforePiece(std::move(beforePiece)), m_installer(*this) {}

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    Http::HttpResponse response;
    if (request.url != kStreamUrl) {
      response.curlCode = 7;  // nothing else is served
      return response;
    }
    response.status = 200;
    for (const std::string& piece : m_pieces) {
      if (!request.bodySink) {
        response.body += piece;
        continue;
      }
      // Runs ahead of the delivery, so what it observes is the effect of the earlier pieces alone.
      // It also counts a piece that the sink then refuses.
      m_beforePiece();
      // A sink that returns false ends the transfer: the remaining pieces are not offered, and the
      // status returns to 0 although 200 had been set. The caller must therefore report its own
      // reason for stopping, not the failed transfer.
      if (!request.bodySink(piece.data(), piece.size())) {
        response.status = 0;
        response.curlCode = 23;  // the transfer ends as libcurl ends it
        return response;
      }
    }
    return response;
  }

 private:
  std::vector<std::string> m_pieces;
  std::function<void()> m_beforePiece;
  // Declared last so that it is built after the pieces and the callback and destroyed before them;
  // the transport can be reached only while both exist.
  Http::ScopedHttpTransport m_installer;
};

class CarryForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager and the store outlive a test, so both are cleared here as well as in TearDown; a
    // setting left by another test would otherwise reach this one.
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigStore::Instance().Clear(kRetriesKey);
    // Saved ahead of the ASSERT below: googletest runs TearDown even when SetUp fails, and
    // TearDown puts this level back.
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(3);
    UseServer(kCollectionUrl, false);
    // The cast gives null if the factory returns another kind of app, which the ASSERT turns into
    // a clear failure instead of a crash in the test body.
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(17)));
    ASSERT_NE(m_app, nullptr);
  }
  void TearDown() override {
    // The app goes first, while the database manager's configuration and the recorders it works
    // with are still there.
    m_app.reset();
    EvDebug::SetDebugLevel(m_savedLevel);
    Utils::ConfigStore::Instance().Clear(kRetriesKey);
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Replaces the default configuration. Tests call it again after the app was created and expect
  // the new address or mode at once, so the app has to look its server up during the call rather
  // than keep it from creation.
  void UseServer(const std::string& collectionUrl, bool multiNode) {
    DbConfig config;
    config.collectionUrls["fsindex"] = collectionUrl;
    config.multiNode = multiNode;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  }
  // One call with the reply scripted for the stream URL; the requests of
  // earlier calls are forgotten.
  CUrError Run(const std::string& reply, uint64_t jobId = kJobId) {
    // Only the HTTP recorder is cleared. Recorded Solr events and log lines pile up over several
    // runs, so a test that checks them after a second run calls m_solr.Clear() itself.
    m_http.Clear();
    m_http.Reply(kStreamUrl, 200, reply);
    return m_app->CarryForwardCIdocs(kDb, kAppGuid, jobId);
  }
  // The documents handed to the Solr client, in order.
  std::vector<Solr::DocumentRecord> Taken() const {
    std::vector<Solr::DocumentRecord> docs;
    // One take event can carry several documents, so the events are flattened; the result keeps
    // the hand-over order whatever the batch size.
    for (const auto& event : m_solr.EventsOf(RecordingService::kTake)) {
      docs.insert(docs.end(), event.docs.begin(), event.docs.end());
    }
    return docs;
  }
  std::vector<std::string> TakenIds() const {
    std::vector<std::string> ids;
    for (const auto& doc : Taken()) ids.push_back(doc.id);
    return ids;
  }
  // Compares the whole message, not a part of it, so a change of wording in the app fails here.
  // The checks do not stop the test, and a loop over cases goes on to the next one.
  static void ExpectError(const CUrError& err, int number, const std::string& text) {
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), number);
    EXPECT_EQ(FXErrorUtil::GetMessage(err), text);
  }

  HttpRecorder m_http;
  RecordingService m_solr;
  EvDebugCapture m_log;
  std::unique_ptr<IdxLuceneFSApp> m_app;
  int m_savedLevel = 1;
};

TEST_F(CarryForwardTest, StreamingUrlIsExact) {
  std::string url = "unchanged";
  ASSERT_FALSE(PrepareCarryForwardCIdocsQueryUrl(kCollectionUrl, kAppGuid, kJobId, url).IsError());
  EXPECT_EQ(url, kStreamUrl);

  // The builder was checked alone above; this checks that the full call sends the same text, with
  // nothing escaped or added on the way.
  ASSERT_FALSE(Run(Reply({kEofTuple})).IsError());
  EXPECT_EQ(m_http.Urls(), std::vector<std::string>{kStreamUrl});
  EXPECT_EQ(m_http.Last().method, "GET");
  EXPECT_TRUE(m_log.Contains(std::string("CarryForwardCIdocsQuery url ") + kStreamUrl));
}

// Solr searches see only committed documents, so a query sent before the commit could miss
// documents the job has just written and join too few.
TEST_F(CarryForwardTest, CollectionIsCommittedBeforeTheQuery) {
  ASSERT_FALSE(Run(Reply({kEofTuple})).IsError());
  const auto commits = m_solr.EventsOf(RecordingService::kCommit);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].url, std::string(kCollectionUrl) + "/update");

  // A commit that fails has to end the call before the query: the recorded URL list stays empty.
  // The error names the collection address without the "/update" that the commit itself was sent
  // to.
  m_solr.FailNext(RecordingService::kCommit);
  m_http.Clear();
  ExpectError(Run(Reply({kEofTuple})), 1001,
              std::string("CommitChunk failed [url=") + kCollectionUrl + "]");
  EXPECT_TRUE(m_http.Urls().empty());
}

// The two documents of a tuple swap their values. From the first tuple, ci1 takes 20, 200 and
// kJobId from the sf side, while sf1 takes 10, 0 and 7 from the ci side. An offset of 0 is written
// like any other value.
TEST_F(CarryForwardTest, TwoAtomicUpdatesPerTupleThenOneFlush) {
  const std::string reply = Reply({
      Tuple("ci1", 10, 0, 7, "sf1", 20, 200, kJobId),
      // A second content-indexed copy of the same item: J's document ends
      // with the values of this later tuple.
      Tuple("ci2", 11, 111, UINT64_MAX, "sf1", 20, 0, kJobId),
      kEofTuple,
      Tuple("after", 1, 1, 1, "eof", 1, 1, kJobId),  // after EOF: ignored
  });
  ASSERT_FALSE(Run(reply).IsError());

  const auto flushes = m_solr.EventsOf(RecordingService::kFlush);
  ASSERT_EQ(flushes.size(), 1u);
  EXPECT_EQ(flushes[0].url, std::string(kCollectionUrl) + "/update");
  const std::vector<Solr::DocumentRecord>& docs = flushes[0].docs;
  // Has to be an ASSERT, since the loop below indexes the expected table by the number of recorded
  // documents.
  ASSERT_EQ(docs.size(), 4u);
  struct Expected {
    const char* id;
    std::vector<Solr::Field> fields;
  };
  // Order matters, as sf1 appears twice. Its second update comes last, so it ends with 11, 111 and
  // UINT64_MAX; the largest value also shows that nothing is narrowed to a signed number.
  const Expected expected[] = {
      {"ci1", {U64("AchiveFileId", 20), U64("ArchiveFileOffset", 200), U64("JobId", kJobId)}},
      {"sf1", {U64("AchiveFileId", 10), U64("ArchiveFileOffset", 0), U64("JobId", 7)}},
      {"ci2", {U64("AchiveFileId", 20), U64("ArchiveFileOffset", 0), U64("JobId", kJobId)}},
      {"sf1", {U64("AchiveFileId", 11), U64("ArchiveFileOffset", 111), U64("JobId", UINT64_MAX)}},
  };
  for (size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(docs[i].id, expected[i].id);
    EXPECT_EQ(docs[i].opType, 0);
    // An atomic update with Set replaces the listed fields and keeps the rest of the stored
    // document. A plain update with these three fields would lose the others.
    EXPECT_TRUE(docs[i].atomic);
    EXPECT_EQ(docs[i].atomicMode, Solr::AtomicMode::Set);
    EXPECT_EQ(docs[i].fields, expected[i].fields);
  }
  // The reply is read as it arrives: the number of tuples is told at the end.
  EXPECT_TRUE(m_log.Contains("START update of  CI'd docs"));
  EXPECT_FALSE(m_log.Contains("START update of  CI'd docs ["));
  EXPECT_TRUE(m_log.Contains("FINISH update of  CI'd docs [2]"));
  EXPECT_TRUE(m_log.Contains("FINISH [2] CI'd docs carried forward"));
}

// An EOF with no tuple before it is a success with nothing to do: no document is created and the
// lines about updating are left out, but the closing line still reports a count of 0.
TEST_F(CarryForwardTest, ReplyWithOnlyTheEofTuple) {
  ASSERT_FALSE(Run(Reply({kEofTuple})).IsError());
  EXPECT_EQ(m_solr.Count(RecordingService::kCreate), 0u);
  EXPECT_EQ(m_solr.Count(RecordingService::kTake), 0u);
  EXPECT_FALSE(m_log.Contains("START update of"));
  EXPECT_FALSE(m_log.Contains("FINISH update of"));
  EXPECT_TRUE(m_log.Contains("FINISH [0] CI'd docs carried forward"));
}

// EOF is the sign that the join was delivered completely. Without it the updates already handed
// over are not taken back, but the call fails and leaves out the flush.
TEST_F(CarryForwardTest, ReplyWithoutEofAppliesEveryTupleButDoesNotFlush) {
  ExpectError(Run(Reply({GoodTuple("1"), GoodTuple("2")})), 1001, "EOF not received");
  EXPECT_EQ(TakenIds(), (std::vector<std::string>{"ci1", "sf1", "ci2", "sf2"}));
  EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 0u);

  m_solr.Clear();
  // An empty list is treated as a cut-off reply, unlike a list that holds just the EOF tuple,
  // which succeeds.
  ExpectError(Run(Reply({})), 1001, "EOF not received");
  EXPECT_EQ(m_solr.Count(RecordingService::kTake), 0u);
}

// The job id is checked before either update of a tuple is made, so nothing is taken for ci2 or
// sf2. The good third tuple and the EOF after it are not acted on.
TEST_F(CarryForwardTest, TupleOfAnotherJobStopsTheWalk) {
  const std::string reply =
      Reply({GoodTuple("1"), Tuple("ci2", 10, 100, 7, "sf2", 20, 200, 4294967297ull + 1),
             GoodTuple("3"), kEofTuple});
  ExpectError(Run(reply), 1001, "sfJobId [4294967298] is invalid, expected [4294967297]");
  EXPECT_EQ(TakenIds(), (std::vector<std::string>{"ci1", "sf1"}));
  EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 0u);
}

// The order is content id, file id and job id of the CI side, then the same of the SF side. A file
// id or CIJobId of 0 counts as missing, whereas an SFJobId of 0 is reported as a mismatch with the
// expected job.
TEST_F(CarryForwardTest, ValidityChecksInOrder) {
  struct Case {
    std::string tuple;
    std::string error;  // empty: valid
  };
  const Case cases[] = {
      {"{\"CIAchiveFileId\":1,\"CIJobId\":2,\"SFcontentid\":\"s\",\"SFAchiveFileId\":3,"
       "\"SFJobId\":4294967297}",
       "CIcontentid is missing"},
      {Tuple("", 1, 1, 1, "s", 1, 1, kJobId), "CIcontentid is missing"},
      {Tuple("c", 0, 1, 1, "s", 1, 1, kJobId), "CIAchiveFileId is missing"},
      {Tuple("c", 1, 1, 0, "s", 1, 1, kJobId), "CIJobId is missing"},
      {Tuple("c", 1, 1, 1, "", 1, 1, kJobId), "SFcontentid is missing"},
      {Tuple("c", 1, 1, 1, "s", 0, 1, kJobId), "SFAchiveFileId is missing"},
      {Tuple("c", 1, 1, 1, "s", 1, 1, 0), "sfJobId [0] is invalid, expected [4294967297]"},
      // Several failures: the first in order is told.
      {Tuple("", 0, 1, 0, "", 0, 1, 5), "CIcontentid is missing"},
      // A number in the place of a content id reads as missing.
      {"{\"CIcontentid\":5,\"CIAchiveFileId\":1,\"CIJobId\":2,\"SFcontentid\":\"s\","
       "\"SFAchiveFileId\":3,\"SFJobId\":4294967297}",
       "CIcontentid is missing"},
      // Offsets may be 0 or absent, but not of another kind.
      {Tuple("c", 1, 0, 1, "s", 1, 0, kJobId), ""},
      {"{\"CIcontentid\":\"c\",\"CIAchiveFileId\":1,\"CIJobId\":2,\"SFcontentid\":\"s\","
       "\"SFAchiveFileId\":3,\"SFJobId\":4294967297}",
       ""},
      {"{\"CIcontentid\":\"c\",\"CIAchiveFileId\":1,\"CIArchiveFileOffset\":\"9\",\"CIJobId\":2,"
       "\"SFcontentid\":\"s\",\"SFAchiveFileId\":3,\"SFJobId\":4294967297}",
       "Tuple member [CIArchiveFileOffset] is not an unsigned number"},
      {"{\"CIcontentid\":\"c\",\"CIAchiveFileId\":1,\"CIJobId\":2,\"SFcontentid\":\"s\","
       "\"SFAchiveFileId\":3,\"SFArchiveFileOffset\":-1,\"SFJobId\":4294967297}",
       "Tuple member [SFArchiveFileOffset] is not an unsigned number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tuple);
    json_spirit::mValue value;
    // The check takes an iterator into an array of tuples, so the single tuple is wrapped in
    // brackets. The docs reference points into value, which has to stay alive through the call.
    ASSERT_TRUE(json_spirit::read_string("[" + c.tuple + "]", value));
    const json_spirit::mArray& docs = value.get_ref<const json_spirit::mArray&>();
    const CUrError err = m_app->CheckCarryForwardCIDocValidity(docs.begin(), kJobId);
    if (c.error.empty()) {
      EXPECT_FALSE(err.IsError()) << FXErrorUtil::GetMessage(err);
    } else {
      ExpectError(err, 1001, c.error);
    }
  }
}

// An exception ends the walk like an invalid tuple does: what the first tuple handed over remains,
// and the EOF tuple behind it does not turn the call into a success.
TEST_F(CarryForwardTest, TupleWithExceptionStopsTheWalk) {
  const std::string reply =
      Reply({GoodTuple("1"), "{\"EXCEPTION\":\"query failed\",\"EOF\":false}", kEofTuple});
  ExpectError(Run(reply), 1001, "Received exception query failed");
  EXPECT_EQ(TakenIds(), (std::vector<std::string>{"ci1", "sf1"}));
  // An empty exception text is none.
  m_solr.Clear();
  EXPECT_FALSE(Run(Reply({"{\"EXCEPTION\":\"\",\"EOF\":true}"})).IsError());
  // Solr's own form of a failed stream: the exception on the EOF tuple.
  m_solr.Clear();
  // The exception has to be looked at before the EOF flag. Taken the other way round, a failed
  // query would pass for a complete, empty result.
  ExpectError(Run(Reply({"{\"EXCEPTION\":\"undefined field X\",\"EOF\":true}"})), 1001,
              "Received exception undefined field X");
  EXPECT_TRUE(TakenIds().empty());
}

// These replies come with status 200, so the fault must be found in the body. Each level has its
// own message, from the outer object through "result-set" and "docs" to the members of a tuple.
TEST_F(CarryForwardTest, RepliesThatCannotBeWalkedAre1001) {
  const std::string url = kStreamUrl;
  struct Case {
    const char* name;
    std::string reply;
    std::string error;
  };
  // Members are not converted between kinds: the text "true" does not count as EOF, and an object
  // in EXCEPTION is an error of its own. Tuples are numbered from 0 in the message.
  const Case cases[] = {
      {"not JSON", "<html>busy</html>", "failed to parse <html>busy</html>"},
      {"an array", "[{\"result-set\":{}}]", "Reply from url " + url + " is not a JSON object"},
      {"a number", "42", "Reply from url " + url + " is not a JSON object"},
      {"no result set", "{\"docs\":[]}", "failed to find resultset from url " + url},
      {"result set not an object", "{\"result-set\":[]}",
       "failed to find resultset from url " + url},
      {"no docs", "{\"result-set\":{}}", "failed to find docs from url " + url},
      {"docs not an array", "{\"result-set\":{\"docs\":{\"EOF\":true}}}",
       "failed to find docs from url " + url},
      {"tuple not an object", Reply({"[1]", kEofTuple}),
       "Tuple [0] of the reply is not a JSON object"},
      {"EOF not a boolean", Reply({"{\"EOF\":\"true\"}"}), "Tuple member [EOF] is not a boolean"},
      {"exception not a text", Reply({"{\"EXCEPTION\":{\"msg\":\"x\"}}", kEofTuple}),
       "Tuple member [EXCEPTION] is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_solr.Clear();
    ExpectError(Run(c.reply), 1001, c.error);
    EXPECT_EQ(m_solr.Count(RecordingService::kTake), 0u);
    EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 0u);
  }
}

TEST_F(CarryForwardTest, TuplesAreAppliedAsTheReplyArrives) {
  // Each piece ends just after a tuple: the updates of every tuple that has
  // arrived are with the Solr client before the next piece comes.
  std::vector<size_t> takenBeforePiece;
  // Takes the place of m_http for as long as it lives, which is why the app is called directly
  // below and not through Run, whose scripted reply would go unused.
  PiecewiseTransport transport(
      {"{\"result-set\":{\"docs\":[" + GoodTuple("1") + ",", GoodTuple("2") + ",",
       std::string(kEofTuple) + "]}}"},
      [&] { takenBeforePiece.push_back(TakenIds().size()); });
  ASSERT_FALSE(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId).IsError());
  // Nothing has been taken before the first piece, two updates before the second, and four before
  // the EOF piece. Collecting the whole reply before applying it would give 0, 0, 0.
  EXPECT_EQ(takenBeforePiece, (std::vector<size_t>{0, 2, 4}));
  EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 1u);
  EXPECT_TRUE(m_log.Contains("FINISH [2] CI'd docs carried forward"));
}

TEST_F(CarryForwardTest, ReplyThatFailsMidwayEndsTheTransferAndIsNotFlushed) {
  struct Case {
    const char* name;
    std::string badPiece;
    std::string error;
  };
  // The first fault breaks the JSON itself, the second is well-formed but fails the validity
  // check. For the broken text, the error quotes what failed to parse and not the good start of
  // the reply.
  const Case cases[] = {
      {"turns into something else", "<html>busy</html>", "failed to parse <html>busy</html>"},
      {"a tuple of another job", Tuple("ci9", 1, 1, 1, "sf9", 2, 2, 5) + ",",
       "sfJobId [5] is invalid, expected [" + std::to_string(kJobId) + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_solr.Clear();
    size_t piecesHanded = 0;
    // Built inside the loop, so one case's transport is gone before the next case installs its
    // own.
    PiecewiseTransport transport({"{\"result-set\":{\"docs\":[" + GoodTuple("1") + ",",
                                  c.badPiece, GoodTuple("2") + "," + kEofTuple + "]}}"},
                                 [&] { ++piecesHanded; });
    // The walk's own error has to come through. Refusing a piece also makes the transfer fail, and
    // reporting that instead would hide the reason.
    ExpectError(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId), 1001, c.error);
    EXPECT_EQ(piecesHanded, 2u);  // nothing is read after the fault
    // The first tuple's updates were handed over and stay so.
    EXPECT_EQ(TakenIds(), (std::vector<std::string>{"ci1", "sf1"}));
    EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 0u);
  }
}

// The bytes the stream reader counts for a tuple: each key's and value's
// text (a text decoded) and one more for each, one for the tuple.
size_t CountedBytes(const std::string& tuple) {
  json_spirit::mValue value;
  EXPECT_TRUE(json_spirit::read_string(tuple, value));
  // The leading 1 is the tuple's own byte. For {"EOF":true} the sum is 1 + (3 + 1) + (4 + 1) = 10;
  // a text counts without its quotes, a number by its printed digits.
  size_t bytes = 1;
  for (const auto& member : value.items()) {
    bytes += member.key().size() + 1;
    bytes += (member.value().is_string() ? member.value().get<std::string>().size()
                                         : member.value().dump().size()) +
             1;
  }
  return bytes;
}

// A joined tuple of content ids long enough that it counts `bytes`.
std::string TupleOfBytes(size_t bytes) {
  const std::string shortest = Tuple("c", 10, 100, 7, "s", 20, 200, kJobId);
  // The wanted size must not be below that of the shortest tuple, as the unsigned subtraction
  // would wrap. With 5 bytes to add, two more c's give 4 and one more s gives the odd one.
  const size_t more = bytes - CountedBytes(shortest);
  // The content id of the indexed copy is counted twice (the item key is
  // made of it), the other once.
  return Tuple("c" + std::string(more / 2, 'c'), 10, 100, 7, "s" + std::string(more % 2, 's'),
               20, 200, kJobId);
}

TEST_F(CarryForwardTest, ATupleIsReadWithinWhatAJoinedTupleMayTake) {
  // The limit itself is still allowed; one byte more is refused. Testing both neighbours pins the
  // comparison as well as the constant.
  for (const size_t bytes : {kMaxJoinedTupleBytes, kMaxJoinedTupleBytes + 1}) {
    SCOPED_TRACE(bytes);
    m_solr.Clear();
    const std::string tuple = TupleOfBytes(bytes);
    // Checks the helper before the app, so a tuple of the wrong size is not mistaken for a wrong
    // limit.
    ASSERT_EQ(CountedBytes(tuple), bytes);
    const CUrError err = Run(Reply({GoodTuple("1"), tuple, kEofTuple}));
    if (bytes <= kMaxJoinedTupleBytes) {
      EXPECT_FALSE(err.IsError()) << err.AsString();
      EXPECT_EQ(TakenIds().size(), 4u);
      EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 1u);
    } else {
      ExpectError(err, 1001,
                  std::string("A tuple from url ") + kStreamUrl +
                      " is larger than a joined tuple may be (" +
                      std::to_string(kMaxJoinedTupleBytes) + " bytes)");
      // The tuple before it was handed over; nothing is flushed.
      EXPECT_EQ(TakenIds(), (std::vector<std::string>{"ci1", "sf1"}));
      EXPECT_EQ(m_solr.Count(RecordingService::kFlush), 0u);
    }
  }
}

TEST_F(CarryForwardTest, ATupleThatGoesOnPastItsBoundEndsTheTransfer) {
  // One content id of 8 MiB, were it all sent.
  std::vector<std::string> pieces = {"{\"result-set\":{\"docs\":[{\"CIcontentid\":\""};
  const std::string filler(16384, 'c');
  // 8 MiB in pieces of 16384 bytes makes 512 pieces. The id is never closed within them, so the
  // reader has to refuse a tuple that is still incomplete.
  for (size_t sent = 0; sent < (size_t{8} << 20); sent += filler.size()) {
    pieces.push_back(filler);
  }
  pieces.push_back("\"}," + std::string(kEofTuple) + "]}}");
  size_t piecesHanded = 0;
  PiecewiseTransport transport(pieces, [&] { ++piecesHanded; });
  const CUrError err = m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  // Refused within what the longest tuple may take written at its longest.
  EXPECT_LE(piecesHanded * filler.size(), 6 * kMaxJoinedTupleBytes + 2 * filler.size());
  EXPECT_EQ(m_solr.Count(RecordingService::kTake), 0u);
}

TEST_F(CarryForwardTest, FailedQueryIs1001WithTheHttpCode) {
  // The body alone would be a valid, complete reply; status 500 must fail the call all the same.
  // Run is not used because it scripts a 200.
  m_http.Reply(kStreamUrl, 500, "{\"result-set\":{\"docs\":[{\"EOF\":true}]}}");
  ExpectError(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId), 1001,
              std::string("Failed to query http_resp 500 url ") + kStreamUrl);
  // A request that gets no answer is reported with http_resp 0, in the same wording as an HTTP
  // error.
  m_http.Clear();
  m_http.Fail(kStreamUrl);
  ExpectError(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId), 1001,
              std::string("Failed to query http_resp 0 url ") + kStreamUrl);
}

TEST_F(CarryForwardTest, SolrClientFailures) {
  struct Case {
    RecordingService::Kind kind;
    std::string error;
  };
  // The three steps in the order a tuple meets them. The first two name the document, and since
  // the CI side is updated first, that is ci1; the flush concerns the whole batch and names none.
  const Case cases[] = {
      {RecordingService::kCreate, "Failed to create document ci1"},
      {RecordingService::kTake, "failed to submit update for document ci1"},
      {RecordingService::kFlush, "Failed to flush documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    m_solr.Clear();
    // Armed after Clear and before Run, so the failure meets the first call of that kind within
    // this case.
    m_solr.FailNext(c.kind);
    ExpectError(Run(Reply({GoodTuple("1"), kEofTuple})), 1001, c.error);
  }
}

TEST_F(CarryForwardTest, QueryInputThatCannotBePrepared) {
  struct Case {
    const char* name;
    std::string collectionUrl;
    std::string appGuid;
    uint64_t jobId;
    std::string error;
  };
  // The message repeats the inputs as they were understood. An address without "/solr/" yields no
  // collection name, which shows as empty brackets.
  const Case cases[] = {
      {"empty GUID", kCollectionUrl, "", kJobId,
       "Failed to prepare query for appGuid [] job id [4294967297], collection name "
       "[fsindex_db1]"},
      {"job 0", kCollectionUrl, kAppGuid, 0,
       std::string("Failed to prepare query for appGuid [") + kAppGuid +
           "] job id [0], collection name [fsindex_db1]"},
      {"no /solr/", "http://solr1:8983/fsindex_db1", kAppGuid, kJobId,
       std::string("Failed to prepare query for appGuid [") + kAppGuid +
           "] job id [4294967297], collection name []"},
  };
  for (bool multiNode : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (multiNode ? " multi-node" : " streaming"));
      std::string url = "unchanged";
      ExpectError(PrepareCarryForwardCIdocsQueryUrl(c.collectionUrl, c.appGuid, c.jobId, url),
                  1001, c.error);
      // The output parameter is written on success only, so a caller's earlier value survives a
      // failed preparation.
      EXPECT_EQ(url, "unchanged");

      UseServer(c.collectionUrl, multiNode);
      m_http.Clear();
      m_solr.Clear();
      ExpectError(m_app->CarryForwardCIdocs(kDb, c.appGuid, c.jobId), 1001, c.error);
      EXPECT_TRUE(m_http.Urls().empty());
      // The streaming road has committed before it builds the query.
      EXPECT_EQ(m_solr.Count(RecordingService::kCommit), multiNode ? 0u : 1u);
    }
  }
}

// GUID and collection name go into the query text as they are, so characters with a meaning in a
// URL or a Solr query have to be refused. "%20OR%20*:*" would be decoded by Solr into a further
// condition that matches every document.
TEST_F(CarryForwardTest, NamesThatWouldChangeTheQueryAre22AndNothingIsSent) {
  struct Case {
    const char* name;
    std::string collectionUrl;
    std::string appGuid;
  };
  const Case cases[] = {
      {"query in GUID", kCollectionUrl, "6f1d2c3b%20OR%20*:*"},
      {"blank in GUID", kCollectionUrl, "6f1d2c3b OR ContentIndexingStatus:0"},
      {"parameter in GUID", kCollectionUrl, "6f1d2c3b&jobId=1"},
      {"quote in GUID", kCollectionUrl, "6f1d\"),search(x"},
      {"parameter in collection", "http://solr1:8983/solr/fsindex_db1?x=1", kAppGuid},
      {"path in collection", "http://solr1:8983/solr/fsindex_db1/", kAppGuid},
      {"expression in collection", "http://solr1:8983/solr/a,q=%22*:*%22)", kAppGuid},
  };
  for (bool multiNode : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (multiNode ? " multi-node" : " streaming"));
      std::string url = "unchanged";
      EXPECT_EQ(FXErrorUtil::GetErrNo(
                    PrepareCarryForwardCIdocsQueryUrl(c.collectionUrl, c.appGuid, kJobId, url)),
                22);
      EXPECT_EQ(url, "unchanged");

      UseServer(c.collectionUrl, multiNode);
      m_http.Clear();
      m_solr.Clear();
      EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->CarryForwardCIdocs(kDb, c.appGuid, kJobId)), 22);
      EXPECT_TRUE(m_http.Urls().empty());
      // Unlike the inputs that merely cannot be prepared, these names are refused before the
      // commit too, so the Solr client sees no event on either road.
      EXPECT_TRUE(m_solr.Events().empty());
    }
  }
}

TEST_F(CarryForwardTest, MultiNodeSendsOneGetWithTheWholeJobId) {
  UseServer(kCollectionUrl, true);
  // The answer's content is not interpreted: any body with status 200 counts as success and is
  // repeated in the log line.
  m_http.Reply(kMultiNodeUrl, 200, "{\"status\":\"whatever\"}");
  ASSERT_FALSE(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId).IsError());
  EXPECT_EQ(m_http.Urls(), std::vector<std::string>{kMultiNodeUrl});
  EXPECT_EQ(m_http.Last().method, "GET");
  EXPECT_TRUE(m_solr.Events().empty());
  EXPECT_TRUE(m_log.Contains(std::string("The query url multinode: [") + kMultiNodeUrl + "]"));
  EXPECT_TRUE(m_log.Contains(
      "FINISH CI'd docs carried forward. Solr response [{\"status\":\"whatever\"}]"));

  // A job id whose low 32 bits exceed 2147483647 goes unsigned as well.
  m_http.Clear();
  I2::Http::HttpResponse ok;
  ok.status = 200;
  // The default answers whatever address is asked for, so this part need not spell out a second
  // URL. Read as a signed 32-bit number, 3000000000 would be sent as -1294967296.
  m_http.SetDefault(ok);
  ASSERT_FALSE(m_app->CarryForwardCIdocs(kDb, kAppGuid, 3000000000ull).IsError());
  ASSERT_EQ(m_http.Urls().size(), 1u);
  EXPECT_NE(m_http.Urls()[0].find("&jobId=3000000000&"), std::string::npos);
}

// The multi-node request's answer is a status, read within a status's
// bytes: one past them fails the call rather than being read to the
// transport's limit.
TEST_F(CarryForwardTest, TheMultiNodeAnswerIsReadWithinAStatus) {
  UseServer(kCollectionUrl, true);
  for (const size_t size : {I2::Http::kStatusAnswerBytes, I2::Http::kStatusAnswerBytes + 1}) {
    SCOPED_TRACE(size);
    m_http.Clear();
    m_http.Reply(kMultiNodeUrl, 200, std::string(size, 's'));
    // One comparison serves both sizes: exactly kStatusAnswerBytes must succeed, one byte more
    // must fail.
    EXPECT_EQ(size > I2::Http::kStatusAnswerBytes,
              m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId).IsError());
  }
}

// Failures of this road carry number 22, where the streaming road uses 1001. The code in the text
// is negative in both cases: -1 if no answer came, and the HTTP status with its sign turned, 503
// as -503, if one did.
TEST_F(CarryForwardTest, FailedMultiNodeRequestIs22) {
  UseServer(kCollectionUrl, true);
  const std::string prefix = std::string("CarryForwardCIDoc process from SOLR failed URL [") +
                             kMultiNodeUrl + "], retCode [";
  m_http.Fail(kMultiNodeUrl);
  ExpectError(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId), 22, prefix + "-1]");
  // Starts as false so that a line that was not logged at all fails the check as well as one
  // logged at another level.
  bool loggedAtMinusOne = false;
  for (const EvLogLine& line : m_log.Lines()) {
    if (line.text == prefix + "-1]") loggedAtMinusOne = line.level == -1;
  }
  EXPECT_TRUE(loggedAtMinusOne);

  m_http.Clear();
  m_http.Reply(kMultiNodeUrl, 503, "down");
  ExpectError(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId), 22, prefix + "-503]");
}

TEST_F(CarryForwardTest, ServerLookupFailuresArePassedOn) {
  IdxLuceneDbManager::Instance()->SetFailure("GetSolrSrvr", 61);
  // The number set for the lookup comes back unchanged, not turned into 1001 or 22, and the call
  // ends before a commit or a request.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->CarryForwardCIdocs(kDb, kAppGuid, kJobId)), 61);
  EXPECT_TRUE(m_http.Urls().empty());
  EXPECT_TRUE(m_solr.Events().empty());
}

TEST_F(CarryForwardTest, RetrySettingIsReadOnEveryCall) {
  Utils::ConfigStore::Instance().Set(kRetriesKey, "2");
  // Taken after the setting is written and compared as a difference, so reads made earlier do not
  // disturb the count. Two calls must add exactly two reads: a value kept between calls would add
  // fewer.
  const unsigned before = Utils::ConfigStore::Instance().ReadCount(kRetriesKey);
  ASSERT_FALSE(Run(Reply({kEofTuple})).IsError());
  ASSERT_FALSE(Run(Reply({kEofTuple})).IsError());
  EXPECT_EQ(Utils::ConfigStore::Instance().ReadCount(kRetriesKey), before + 2);
}

TEST_F(CarryForwardTest, ProgressIsLoggedEveryThousandTuples) {
  std::vector<std::string> tuples;
  // 2001 tuples cross the thousand mark twice, at 1000 and 2000, and the one left over must not
  // cause a third line. Two updates per tuple make the 4002 flushed documents.
  for (int i = 0; i < 2001; ++i) tuples.push_back(GoodTuple(std::to_string(i)));
  tuples.push_back(kEofTuple);
  ASSERT_FALSE(Run(Reply(tuples)).IsError());
  EXPECT_EQ(m_log.Count("processed ["), 2u);
  EXPECT_TRUE(m_log.Contains("processed [2000] docs"));
  EXPECT_EQ(m_solr.FlushedDocuments().size(), 4002u);
}

TEST_F(CarryForwardTest, CollectionNameOfAUrl) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The name is what follows the first "/solr/", so a later one stays part of it. Both slashes are
  // needed: "/solrx/" does not match, and a URL without a match gives an empty name, which the
  // query builder then refuses.
  const Case cases[] = {
      {"http://h:8983/solr/fsindex_db1", "fsindex_db1"},
      {"http://h/solr/", ""},
      {"http://h/solr/a/solr/b", "a/solr/b"},
      {"http://h/solrx/a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(GetCollectionNameFromSolrUrl(c.url), c.name);
  }
}

}  // namespace
}  // namespace I2
