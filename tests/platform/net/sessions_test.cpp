/*
 * Exercises how a request parameter and the server share sessions named by a 64-bit handle. The
 * fixture opens one session; a test acquires it through a MsgHandlerParam or directly on the
 * server, sends numbered replies through the CKwNetwork it gets, and reads back what the server
 * kept. The shared state lives in the server: the kept messages, the fault to act out, and the
 * counts of holds and live requests. A session must be open to be acquired and held to be sent on,
 * and each hold taken on the server needs its own release.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/kw_network.h"
#include "platform/message/lx_message_base.h"
#include "platform/net/msg_handler_param.h"

namespace {

using I2::MsgHandlerParam;

constexpr uint32_t kErrorCode = 0x100001;
constexpr uint32_t kText = 0x100002;

const MessageSchema kReplySchema{"SessionTest::Reply", 0x5e551011, 900, 1,
                                 {{kErrorCode, 1, "errorCode", FieldKind::Int32, nullptr},
                                  {kText, 2, "text", FieldKind::Text, nullptr}}};

// A reply that counts its destructions, to see who deletes a request.
class Reply : public LxMessageBase {
 public:
  explicit Reply(int code, int* deaths = nullptr) : LxMessageBase(kReplySchema), deaths_(deaths) {
    SetInt32(kErrorCode, code);
  }
  // A null counter means nobody is watching this reply, which is the case in most of the tests.
  ~Reply() override {
    if (deaths_ != nullptr) ++*deaths_;
  }

 private:
  int* deaths_;
};

// Success comes out as 0, so one table can list expected successes and failures alike.
int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

// Reduces messages to their error codes, so that one vector comparison checks content, number and
// order together.
std::vector<int> Codes(const std::vector<std::shared_ptr<const LxMessageBase>>& sent) {
  std::vector<int> codes;
  for (const auto& msg : sent) codes.push_back(msg->GetInt32(kErrorCode));
  return codes;
}

class SessionTest : public ::testing::Test {
 protected:
  // Cut down to 32 bits, this handle would become 1, so a narrowing anywhere on the way would miss
  // the session.
  static constexpr int64_t kHandle = 0x7000000000000001LL;  // needs all 64 bits
  void SetUp() override { ASSERT_FALSE(server_.OpenSession(kHandle).IsError()); }

  // The reply dies when this returns, yet tests read the sent messages afterwards, so the server
  // has to keep a copy of its own.
  CUrError Send(CKwNetwork* network, int code, bool& timedOut) {
    Reply reply(code);
    return network->SendXMLMessage(reply, 0, 20, timedOut);
  }

  // Built anew for each test, and destroyed after the test body, so params local to a test can
  // still release their session on it.
  CKwNetworkServer server_;
};

TEST_F(SessionTest, MessagesSentOnASessionAreKeptInOrder) {
  MsgHandlerParam param(new Reply(0), kHandle, &server_);
  EXPECT_EQ(nullptr, param.GetNetwork());
  ASSERT_FALSE(param.AcquireSession().IsError());
  ASSERT_NE(nullptr, param.GetNetwork());

  Reply reply(1);
  // Starts as true so that the check for false proves the send wrote to it.
  bool timedOut = true;
  ASSERT_FALSE(param.GetNetwork()->SendXMLMessage(reply, 0, 20, timedOut).IsError());
  EXPECT_FALSE(timedOut);
  reply.SetInt32(kErrorCode, 99);  // the kept copy is the message as it was sent
  for (int code : {2, 3}) ASSERT_FALSE(Send(param.GetNetwork(), code, timedOut).IsError());

  // Reading leaves the messages in place; taking, on the next line, returns the same three and
  // removes them.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Codes(server_.SentMessages(kHandle)));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Codes(server_.TakeSentMessages(kHandle)));
  EXPECT_TRUE(server_.SentMessages(kHandle).empty()) << "taken messages are forgotten";
  ASSERT_FALSE(param.ReleaseSession().IsError());
  EXPECT_EQ(nullptr, param.GetNetwork());
}

TEST_F(SessionTest, OnlyTheNewestMessagesNotTakenAreKept) {
  CKwNetwork* network = nullptr;
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());
  bool timedOut = false;
  // One more than the 1000 kept by default, so code 1 is pushed out and 2 becomes the oldest.
  for (int code = 1; code <= 1001; ++code) ASSERT_FALSE(Send(network, code, timedOut).IsError());
  const auto kept = Codes(server_.SentMessages(kHandle));
  ASSERT_EQ(1000u, kept.size());
  EXPECT_EQ(2, kept.front());
  EXPECT_EQ(1001, kept.back());
  EXPECT_EQ(1u, server_.GetStats(kHandle).sentDropped);

  // A lower limit also applies to messages already kept: of 2 to 1001 only the last two remain,
  // which drops 998 more.
  server_.SetSentMessageLimit(2);
  EXPECT_EQ((std::vector<int>{1000, 1001}), Codes(server_.TakeSentMessages(kHandle)));
  for (int code : {7, 8, 9}) ASSERT_FALSE(Send(network, code, timedOut).IsError());
  EXPECT_EQ((std::vector<int>{8, 9}), Codes(server_.SentMessages(kHandle)));
  // The total runs on across limit changes and takes: 1 from the first overflow, 998 from lowering
  // the limit, and 1 when code 9 pushes out 7.
  EXPECT_EQ(1000u, server_.GetStats(kHandle).sentDropped);
  ASSERT_FALSE(server_.ReleaseSession(kHandle).IsError());
}

TEST_F(SessionTest, AFailingSessionReportsTheError) {
  struct Case {
    KwSessionFault fault;
    // Expected error numbers, 0 for success. The -1 entries are never compared, because a failed
    // acquire ends its case early.
    int acquireErr;
    int sendErr;
    bool timedOut;
    int releaseErr;
  } cases[] = {
      {KwSessionFault::kNone, 0, 0, false, 0},
      {KwSessionFault::kAcquireFails, 22, -1, false, -1},
      {KwSessionFault::kSendFails, 0, 22, false, 0},
      {KwSessionFault::kSendTimesOut, 0, 110, true, 0},
      {KwSessionFault::kReleaseFails, 0, 0, false, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // Empties what the previous case left, so the size check below sees just this case's message.
    server_.TakeSentMessages(kHandle);
    // The fault stays with the session until it is replaced, and each case sets its own, kNone
    // included.
    ASSERT_FALSE(server_.SetFault(kHandle, c.fault).IsError());
    MsgHandlerParam param(new Reply(0), kHandle, &server_);
    EXPECT_EQ(c.acquireErr, ErrNo(param.AcquireSession()));
    if (c.acquireErr != 0) {
      EXPECT_EQ(nullptr, param.GetNetwork());
      EXPECT_EQ(22, ErrNo(param.ReleaseSession())) << "nothing to release";
      continue;
    }
    // Preset to the opposite of the expected value, so a send that leaves it untouched fails the
    // check.
    bool timedOut = !c.timedOut;
    EXPECT_EQ(c.sendErr, ErrNo(Send(param.GetNetwork(), 7, timedOut)));
    EXPECT_EQ(c.timedOut, timedOut);
    EXPECT_EQ(c.sendErr == 0 ? 1u : 0u, server_.SentMessages(kHandle).size())
        << "only delivered messages are kept";
    EXPECT_EQ(c.releaseErr, ErrNo(param.ReleaseSession()));
    EXPECT_EQ(0, server_.GetStats(kHandle).holds) << "a failed release still lets go";
  }
}

TEST_F(SessionTest, SessionsThatCannotBeAcquired) {
  // The handle next to the open one was never opened, so acquiring it must fail even though the
  // server itself is there.
  MsgHandlerParam unknown(new Reply(0), kHandle + 1, &server_);
  EXPECT_EQ(22, ErrNo(unknown.AcquireSession()));
  MsgHandlerParam internal(new Reply(0), 0, nullptr);
  EXPECT_EQ(22, ErrNo(internal.AcquireSession())) << "a request made inside has no session";
  EXPECT_EQ(22, ErrNo(server_.OpenSession(kHandle))) << "handle already in use";
  EXPECT_EQ(22, ErrNo(server_.SetFault(kHandle + 1, KwSessionFault::kSendFails)));
  EXPECT_EQ(22, ErrNo(server_.ReleaseSession(kHandle))) << "not acquired";
}

TEST_F(SessionTest, SendingNeedsAHeldOpenSession) {
  CKwNetwork* network = nullptr;
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());
  // Holds are counted, so this second acquire needs a second release before the session can be
  // forgotten.
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());  // held twice
  bool timedOut = false;
  ASSERT_FALSE(Send(network, 1, timedOut).IsError());

  // Closing succeeds while the session is held. It stops sends and new acquires at once, but the
  // session and its sent messages stay readable until the last hold goes.
  ASSERT_FALSE(server_.CloseSession(kHandle).IsError());
  EXPECT_EQ(22, ErrNo(Send(network, 2, timedOut))) << "closed";
  CKwNetwork* other = nullptr;
  EXPECT_EQ(22, ErrNo(server_.AcquireSession(kHandle, other)));
  EXPECT_EQ((std::vector<int>{1}), Codes(server_.SentMessages(kHandle)));

  ASSERT_FALSE(server_.ReleaseSession(kHandle).IsError());
  EXPECT_TRUE(server_.GetStats(kHandle).known) << "still held once";
  ASSERT_FALSE(server_.ReleaseSession(kHandle).IsError());
  EXPECT_FALSE(server_.GetStats(kHandle).known) << "forgotten once nobody holds it";
}

TEST_F(SessionTest, AMessageThatCannotBeWrittenIsNotSent) {
  CKwNetwork* network = nullptr;
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());
  Reply reply(5);
  // Character 0x07 is not allowed in XML 1.0, so the message cannot be written out. The space
  // after it ends the hex escape.
  reply.SetString(kText, std::string("bell \x07 in text"));
  bool timedOut = false;
  EXPECT_EQ(22, ErrNo(network->SendXMLMessage(reply, 0, 20, timedOut)));
  EXPECT_TRUE(server_.SentMessages(kHandle).empty());
  server_.ReleaseSession(kHandle);
}

TEST_F(SessionTest, ParameterOwnsItsMessageAndLetsGoOfItsSession) {
  // Declared before the param, so the counter is still there when the reply's destructor adds to
  // it.
  int deaths = 0;
  const int64_t before = MsgHandlerParam::LiveCount();
  auto param = std::make_unique<MsgHandlerParam>(new Reply(0, &deaths), kHandle, &server_);
  EXPECT_EQ(before + 1, MsgHandlerParam::LiveCount());
  ASSERT_FALSE(param->AcquireSession().IsError());
  ASSERT_FALSE(param->AcquireSession().IsError()) << "acquiring again changes nothing";
  EXPECT_EQ(1, server_.GetStats(kHandle).holds);

  // Nobody called ReleaseSession: destroying the param must both delete the reply and give the
  // hold back.
  param.reset();
  EXPECT_EQ(1, deaths);
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
  KwSessionStats stats = server_.GetStats(kHandle);
  EXPECT_EQ(0, stats.holds);
  // The repeated AcquireSession on the param did not reach the server as a second acquire, so one
  // release balances it.
  EXPECT_EQ(1u, stats.acquires);
  EXPECT_EQ(1u, stats.releases);
}

// The host prints and closes a session once nothing is in progress on it:
// no request parameter alive and no hold (a browse session outlives its
// parameter).
TEST_F(SessionTest, TheFinishHandlerHearsOfASessionOnceNothingIsInProgressOnIt) {
  std::vector<int64_t> finished;
  server_.SetFinishHandler([&](int64_t handle) { finished.push_back(handle); });
  auto param = std::make_unique<MsgHandlerParam>(new Reply(0), kHandle, &server_);
  // A param counts as a request on its handle from construction, without having acquired the
  // session.
  EXPECT_EQ(1, server_.GetStats(kHandle).requests);
  CKwNetwork* network = nullptr;
  // This hold is taken on the server directly, so it does not go away with the param.
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());
  param.reset();
  EXPECT_EQ(0, server_.GetStats(kHandle).requests);
  EXPECT_TRUE(finished.empty()) << "still held";
  // With requests already at 0, dropping the last hold is what calls the handler, before
  // ReleaseSession returns.
  ASSERT_FALSE(server_.ReleaseSession(kHandle).IsError());
  EXPECT_EQ(std::vector<int64_t>{kHandle}, finished);

  // Requests of the system's own, and handles the server does not know,
  // finish nothing.
  { MsgHandlerParam internal(new Reply(0), 0, nullptr); }
  { MsgHandlerParam unknown(new Reply(0), 42, &server_); }
  EXPECT_EQ(1u, finished.size());
  // With the handler removed, a param on the known handle comes and goes below without adding a
  // second entry.
  server_.SetFinishHandler(nullptr);
  { MsgHandlerParam unheard(new Reply(0), kHandle, &server_); }
  EXPECT_EQ(1u, finished.size());
}

TEST_F(SessionTest, ConcurrentSendersKeepEachOwnOrder) {
  constexpr int kThreads = 4;
  // 4 threads of 200 make 800 messages, under the default limit of 1000, so none is dropped and
  // the full count can be checked.
  constexpr int kEach = 200;
  CKwNetwork* network = nullptr;
  ASSERT_FALSE(server_.AcquireSession(kHandle, network).IsError());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // rest is captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        bool timedOut = false;
        // The code carries its sender: thread 2 sends 400 to 599. The result is not checked here;
        // a failed send would show in the count of kept messages.
        Send(network, t * kEach + i, timedOut);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  server_.ReleaseSession(kHandle);

  // Starts at -1 so that thread 0's first code, 0, counts as an increase.
  std::vector<int> last(kThreads, -1);
  const std::vector<int> codes = Codes(server_.SentMessages(kHandle));
  ASSERT_EQ(static_cast<size_t>(kThreads * kEach), codes.size());
  for (int code : codes) {
    // Code 405 gives thread 2. Threads may interleave freely, but within one thread the codes must
    // rise.
    const int t = code / kEach;
    EXPECT_GT(code, last[t]);
    last[t] = code;
  }
  EXPECT_EQ(static_cast<uint64_t>(kThreads * kEach), server_.GetStats(kHandle).sendAttempts);
}

}  // namespace
