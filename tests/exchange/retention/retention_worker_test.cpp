// The retention worker: paging through a core's users, the policy's rule
// deciding what is sent, the request posted over HTTP, and the event that
// reports a failed batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_batches.h"
#include "exchange/retention/pruning_fixture.h"
#include "platform/net/http/http_transport.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using KwEntities::GenericEntity;
using testing::NameValuePairs;
using testing::Req;
using testing::Resp;
using testing::User;

// The address expected when no local gateway is set. SetUp() and the tests queue their replies
// under it, so a request that goes elsewhere does not find them.
const char kRulesUrl[] = "http://web/kwwebservice.svc/ProcessExchangeIdxRetentionRules";
// Carried by the batches that Batch() builds. The text is distinctive, so that the credential test
// can search request bodies and the log for it.
const char kToken[] = "tok-5d2e81";
// The retention worker and the preview worker both raise this id when a walk fails.
constexpr uint32_t kBatchFailedEvent = 0x0E00011C;

// Fills the rule of a policy; empty: the policy has none.
using RuleSetter = std::function<void(LxMessageBase& rule)>;

// Builds one reply to the user query: UsersBatch() fills in the users and the paging fields, then
// the credential and the rule are added. The rule message is touched only when a setter is given,
// so a null setter leaves the policy without a rule.
Resp Batch(const std::vector<User>& users, bool hasMore, int64_t lastAssocId,
           const RuleSetter& rule) {
  Resp resp = testing::UsersBatch(users, hasMore, lastAssocId);
  resp.SetString(Resp::kRequestOption, kToken);
  if (rule) rule(testing::PolicyDetailOf(resp).GetMessage(Api::RetentionPolicyDetail::kRule));
  return resp;
}

RuleSetter Days(int64_t days) {
  return [days](LxMessageBase& rule) { rule.SetInt64(Api::RetentionRule::kDays, days); };
}

// Sets one option and no day count, which is how the cases reach the "-1" days. withBPresence also
// sets kOptionBPresent, to 0: option B counts when that field is there, whatever its value, and
// kOptionBValue without it sends nothing.
RuleSetter Option(uint32_t field, int64_t value, bool withBPresence = false) {
  return [=](LxMessageBase& rule) {
    LxMessageBase& options = rule.GetMessage(Api::RetentionRule::kOptions);
    options.SetInt64(field, value);
    if (withBPresence) options.SetInt64(Api::RetentionRuleOptions::kOptionBPresent, 0);
  };
}

class RetentionWorkerTest : public testing::PruningTest {
 protected:
  // Gives each test an accepting web service by default. A GenericResp with no field set counts as
  // success.
  void SetUp() override {
    PruningTest::SetUp();
    App::GenericResp ok;
    m_http.Reply(kRulesUrl, 200, ok.ToXml());
  }

  // The batches answered by the cursor they were asked with.
  void Script(const std::map<int64_t, Resp>& byCursor) {
    // The map is captured by copy because the answer runs later, during Run(), when the argument
    // may be gone. at() throws for a cursor that was not scripted, so a wrong cursor does not get
    // a made-up reply.
    Answer(testing::kKindUsers, [byCursor](const Req& req) {
      return byCursor.at(req.GetInt64(Req::kLastAssociationId));
    });
  }
  // Two batches, cursor 0 then 10, with the same rule.
  void ScriptTwoBatches(const std::vector<User>& first, const std::vector<User>& second,
                        const RuleSetter& rule) {
    // The first batch reports 10 as its last association id, which is the cursor the second is
    // asked with. hasMore false on the second ends the walk.
    Script({{0, Batch(first, true, 10, rule)}, {10, Batch(second, false, 20, rule)}});
  }

  // Calls the thread function directly, so the walk has finished when this returns. The pointer it
  // gives back carries a status: 0 for a walk that is done, 1 for one that failed.
  intptr_t Run() {
    return reinterpret_cast<intptr_t>(IdxExchangeApp::IdxPruningWorkerThread(testing::NewItem()));
  }

  // Reads the fixture's own recorder. Tests that set up a recorder for each case pass theirs to
  // the static overload.
  std::vector<App::KWExchangeIndexItemReq> Sent() const { return Sent(m_http); }
  static std::vector<App::KWExchangeIndexItemReq> Sent(const HttpRecorder& http) {
    std::vector<App::KWExchangeIndexItemReq> sent;
    for (const Http::HttpRequest& request : http.Requests()) {
      // The entry is added before its body is parsed, so an unreadable body fails the expectation
      // but still counts. The result keeps one entry per request, in the order sent.
      sent.emplace_back();
      EXPECT_FALSE(sent.back().FromXml(request.body).IsError());
    }
    return sent;
  }

  // Reads the first item of the request, which holds the day count followed by one pair for each
  // mailbox.
  static NameValuePairs Pairs(const App::KWExchangeIndexItemReq& req) {
    return testing::PairsOf(req.ListAt(App::KWExchangeIndexItemReq::kItems, 0),
                            App::KWExchangeIndexItem::kValue);
  }
};

// Two batches are walked for each rule. A day count, 0 included, is sent as it stands. Without
// one, an option that is set sends "-1" together with kNegativeDays and the option's own flag.
// With neither, the batches are fetched and nothing is posted.
TEST_F(RetentionWorkerTest, TheRuleDecidesWhetherAndHowABatchIsSent) {
  using Opt = Api::RetentionRuleOptions;
  using R = App::KWExchangeIndexItemReq;
  struct Case {
    const char* name;
    RuleSetter rule;
    bool sent;
    std::string days;
    std::vector<uint32_t> flags;  // request fields set to 1
  } cases[] = {
      {"days 30", Days(30), true, "30", {}},
      {"days 0", Days(0), true, "0", {}},
      {"no days, option A", Option(Opt::kOptionA, 1), true, "-1", {R::kNegativeDays, R::kOptionA}},
      {"no days, option B", Option(Opt::kOptionBValue, 1, true), true, "-1",
       {R::kNegativeDays, R::kOptionB}},
      {"no days, option C", Option(Opt::kOptionC, 1), true, "-1", {R::kNegativeDays, R::kOptionC}},
      {"option B's value alone", Option(Opt::kOptionBValue, 1), false, "", {}},
      {"options all 0", Option(Opt::kOptionA, 0), false, "", {}},
      {"no rule", nullptr, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh doubles for each case, so that the query and request counts below start from zero.
    AppManager::RecordingAppManager appMgr;
    HttpRecorder http;
    http.Reply(kRulesUrl, 200, App::GenericResp().ToXml());
    Answer(testing::kKindUsers, [&c](const Req& req) {
      // Each cursor other than 0 gets the last batch, so the walk ends after two queries even if
      // the second cursor is wrong. The check of queries[1] below is what catches that.
      return req.GetInt64(Req::kLastAssociationId) == 0 ? Batch({{"g1", "m1"}}, true, 10, c.rule)
                                                        : Batch({{"g2", "m2"}}, false, 20, c.rule);
    }, &appMgr);
    // A rule that sends nothing is no failure: the worker still ends with 0.
    EXPECT_EQ(Run(), 0);
    // Every batch is fetched, whatever is sent.
    const auto queries = appMgr.RetentionQueries(testing::kKindUsers);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1]->GetInt64(Req::kLastAssociationId), 10);
    const auto sent = Sent(http);
    // One request per batch, so two when the rule sends and none when it does not.
    ASSERT_EQ(sent.size(), c.sent ? 2u : 0u);
    for (const App::KWExchangeIndexItemReq& req : sent) {
      EXPECT_EQ(Pairs(req)[0], std::make_pair(std::string("EX_IDX_RETENTION_DAYS"), c.days));
      for (uint32_t field : {R::kNegativeDays, R::kOptionA, R::kOptionB, R::kOptionC}) {
        const bool expected = std::find(c.flags.begin(), c.flags.end(), field) != c.flags.end();
        // A flag that does not apply must be absent from the request, not present with the value
        // 0, hence Has() before the value is looked at.
        EXPECT_EQ(req.Has(field), expected) << std::hex << field;
        if (expected) {
          EXPECT_EQ(req.GetInt64(field), 1);
        }
      }
    }
    if (!c.sent) {
      EXPECT_TRUE(m_log.Contains(
          "Skipping the retention thread operation for VirtualClient[vc1], PolicyName[p1]"));
    }
  }
  // Checked once for all the cases: neither sending a batch nor skipping it raises the event.
  EXPECT_TRUE(m_events.Reports().empty());
}

TEST_F(RetentionWorkerTest, UsersGoInOrderWithTheirStatusAndABatchWithoutUsersStillSends) {
  auto rule = [](LxMessageBase& r) {
    r.SetInt64(Api::RetentionRule::kDays, 30);
    r.SetInt64(Api::RetentionRule::kRuleType, 4);
  };
  // The three users cover the kinds of status: 0, none given, and 2. The second batch lists nobody
  // and has no more to come, which is a valid end of a walk.
  ScriptTwoBatches({{"g1", "m1", 0}, {"g2", "m2"}, {"g3", "m3", 2}}, {}, rule);
  EXPECT_EQ(Run(), 0);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);

  const App::KWExchangeIndexItemReq& first = sent[0];
  // The day count takes index 0, so user n of the batch is at index n. The statusOf() calls below
  // rely on this: 1 is g1, 2 is g2 and 3 is g3.
  EXPECT_EQ(Pairs(first), (NameValuePairs{{"EX_IDX_RETENTION_DAYS", "30"},
                                          {"EX_IDX_MAILBOX_GUID", "g1"},
                                          {"EX_IDX_MAILBOX_GUID", "g2"},
                                          {"EX_IDX_MAILBOX_GUID", "g3"}}));
  const LxMessageBase& maps = *first.ListAt(App::KWExchangeIndexItemReq::kItems, 0)
                                   .FindMessage(App::KWExchangeIndexItem::kValue);
  // The status travels as a text list beside the GUID. A user without a status gives an empty
  // list, which keeps it apart from status 0, sent as "0".
  const auto statusOf = [&maps](size_t i) {
    return maps.ListAt(App::NameValueMaps::kNameValues, i).GetTextList(App::NameValueMap::kValues);
  };
  EXPECT_EQ(statusOf(1), std::vector<std::string>{"0"});
  EXPECT_TRUE(statusOf(2).empty());
  EXPECT_EQ(statusOf(3), std::vector<std::string>{"2"});
  // The request names a single user entity although the batch has three: the first one listed.
  EXPECT_EQ(first.FindMessage(App::KWExchangeIndexItemReq::kUser)->GetString(GenericEntity::kGuid),
            "g1");
  EXPECT_EQ(first.FindMessage(App::KWExchangeIndexItemReq::kUser)
                ->GetInt64(GenericEntity::kEntityType), 13);
  const LxMessageBase* subclient = first.FindMessage(App::KWExchangeIndexItemReq::kSubclient);
  EXPECT_EQ(subclient->GetInt64(GenericEntity::kEntityType), 7);
  EXPECT_EQ(subclient->GetInt64(GenericEntity::kSubclientId), 11);
  const LxMessageBase* client = first.FindMessage(App::KWExchangeIndexItemReq::kClient);
  EXPECT_EQ(client->GetInt64(GenericEntity::kEntityType), 3);
  EXPECT_EQ(client->GetString(GenericEntity::kClientName), "vc1");
  // The policy's rule type, 4 above, is passed on in this field.
  EXPECT_EQ(first.GetInt64(App::KWExchangeIndexItemReq::kRuleValue), 4);
  EXPECT_FALSE(first.Has(App::KWExchangeIndexItemReq::kNegativeDays));

  // Status 0 alone makes a mailbox inactive here: m2 without a status and m3 with status 2 are
  // both logged as active.
  EXPECT_TRUE(m_log.Contains("Mailbox:[m1], isActive[FALSE]"));
  EXPECT_TRUE(m_log.Contains("Mailbox:[m2], isActive[TRUE]"));
  EXPECT_TRUE(m_log.Contains("Mailbox:[m3], isActive[TRUE]"));
  EXPECT_TRUE(m_log.Contains("TotalUsers[3]"));
  // With no users the request still goes out and carries just the day count.
  EXPECT_EQ(Pairs(sent[1]), (NameValuePairs{{"EX_IDX_RETENTION_DAYS", "30"}}));
}

TEST_F(RetentionWorkerTest, TheRequestGoesToTheGatewayOrTheWebService) {
  struct Case {
    const char* name;
    const char* gateway;
    std::string url;
  } cases[] = {
      {"the web service", "", kRulesUrl},
      {"a local gateway", "http://gw:81", "http://gw:81/ProcessExchangeIdxRetentionRules"},
  };
  // One script serves both runs, since each walk starts again at cursor 0 and ends with this
  // single batch.
  Script({{0, Batch({{"g1", "m1"}}, false, 1, Days(5))}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the run before recorded, so that Urls() below holds the requests of this case
    // alone.
    m_http.Clear();
    // An empty setting means no gateway, and the web service's address is used. A gateway's
    // address gets the method name straight after it, without the service path found in kRulesUrl.
    Set("INDEXSERVER_LOCAL_INDEX_GATEWAY_URL", c.gateway);
    m_http.Reply(c.url, 200, App::GenericResp().ToXml());
    EXPECT_EQ(Run(), 0);
    // Comparing the whole list also shows that the request is not sent to both places.
    EXPECT_EQ(m_http.Urls(), std::vector<std::string>{c.url});
    EXPECT_EQ(m_http.Last().method, "POST");
  }
}

TEST_F(RetentionWorkerTest, WithoutABaseUrlTheWorkerEndsWithoutAnEvent) {
  Resp batch = Batch({{"g1", "m1"}}, true, 10, Days(5));
  // Blanks the address that the batch brings. The batch also says there is more to come, so the
  // test shows that the walk stops here instead of asking for cursor 10, which is not scripted.
  batch.SetString(Resp::kWebServerUrl, "");
  Script({{0, batch}});
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(m_http.Requests().empty());
  // This is the failure that returns 1 without raising the event. The tests of a failed batch,
  // query or paging expect one report each.
  EXPECT_TRUE(m_events.Reports().empty());
  EXPECT_TRUE(m_log.Contains("Failed to get Web Server URL"));
}

TEST_F(RetentionWorkerTest, AFailingBatchEndsTheWorkerWithAnEventNamingItsMailboxes) {
  App::GenericResp refused;
  // No error code is set: a message on its own is enough for the reply to count as a refusal.
  refused.SetString(App::GenericResp::kErrorMessage, "index busy");
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::string logged;
  } cases[] = {
      {"the HTTP call fails", 500, "", "GetCurlResponse returned error:[-500]"},
      {"an empty reply", 200, "", "GetCurlResponse returned error:[0]"},
      {"an unreadable reply", 200, "<nonsense", "Failed to unserialize webserver response:["},
      {"the web service refuses", 200, refused.ToXml(),
       "Webserver failed to process Idx retention rules. Error msg:[index busy]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events::RecordingEvents events;
    HttpRecorder http;
    // Replies to one address are used up in order: the first batch gets this success and the
    // second gets the failing reply of the next line. That is why the event names m3 and m4 but
    // not m1 and m2.
    http.Reply(kRulesUrl, 200, App::GenericResp().ToXml());
    http.Reply(kRulesUrl, c.status, c.body);
    ScriptTwoBatches({{"g1", "m1"}, {"g2", "m2"}}, {{"g3", "m3"}, {"g4", "m4"}}, Days(7));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(http.Requests().size(), 2u);
    const auto reports = events.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, kBatchFailedEvent);
    // The arguments are the host and the failed batch's mailbox names joined by commas. The names
    // are reported, not the GUIDs g3 and g4.
    EXPECT_EQ(reports[0].arguments, (std::vector<std::string>{"host1", "m3,m4"}));
    EXPECT_TRUE(m_log.Contains(c.logged)) << c.logged;
  }
}

TEST_F(RetentionWorkerTest, AFailedUserQueryRaisesTheEventWithoutMailboxes) {
  m_appMgr.ReplyKind(testing::kKindUsers, testing::ErrorReply(3));
  EXPECT_EQ(Run(), 1);
  const auto reports = m_events.Reports();
  ASSERT_EQ(reports.size(), 1u);
  // Both arguments are empty when the query itself fails, the host as well as the names, whereas a
  // fetched batch that fails to be sent reports "host1" and its mailboxes.
  EXPECT_EQ(reports[0].arguments, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(m_log.Contains("Failed to fetch the userInfo for pseudo client[vc1], policy[p1]"));
}

// A reply with more to come must list users and move the cursor on by at least as many as it
// lists. From cursor 10, two users with a last association id of 11 move it by one, which is too
// little. Without this check such replies could keep the worker asking for ever.
TEST_F(RetentionWorkerTest, AReplyThatPagesWithoutMovingOnEndsTheWorkerWithAnEvent) {
  struct Case {
    const char* name;
    std::function<Resp(int64_t cursor)> reply;  // answered to every later query
  } cases[] = {
      {"the same last association id",
       [](int64_t) { return Batch({{"g2", "m2"}}, true, 10, Days(5)); }},
      {"no last association id",
       [](int64_t) {
         // The field is removed after the batch is built, so the case covers an absent id and not
         // an id of 0.
         Resp batch = Batch({{"g2", "m2"}}, true, 0, Days(5));
         batch.Clear(Resp::kLastAssociationId);
         return batch;
       }},
      {"a last association id before the cursor",
       [](int64_t cursor) { return Batch({{"g2", "m2"}}, true, cursor - 1, Days(5)); }},
      {"a cursor that moves by one past two users",
       [](int64_t cursor) {
         return Batch({{"g2", "m2"}, {"g3", "m3"}}, true, cursor + 1, Days(5));
       }},
      {"more to come, but no user listed",
       [](int64_t cursor) { return Batch({}, true, cursor + 5, Days(5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppManager::RecordingAppManager appMgr;
    HttpRecorder http;
    http.Reply(kRulesUrl, 200, App::GenericResp().ToXml());
    Events::RecordingEvents events;
    EvDebugCapture log;
    AnswerUsersUntilStopped([&c](int64_t cursor) {
      // The first batch is sound and moves the cursor from 0 to 10. Each later query gets the
      // faulty reply, so the walk has to end by the worker's own check.
      return cursor == 0 ? Batch({{"g1", "m1"}}, true, 10, Days(5)) : c.reply(cursor);
    }, &appMgr);
    EXPECT_EQ(Run(), 1);
    // The second query fetches the faulty reply, which is turned down before its users are sent.
    // Hence two queries but one request.
    EXPECT_EQ(appMgr.RetentionQueries(testing::kKindUsers).size(), 2u);
    EXPECT_EQ(http.Requests().size(), 1u) << "the first batch alone is sent";
    ASSERT_EQ(events.Reports().size(), 1u);
    EXPECT_EQ(events.Reports()[0].id, kBatchFailedEvent);
    EXPECT_TRUE(log.Contains("has more after lastAssocId[10] but does not move past it"));
    // The manager is shared by the whole process and holds the shutdown state that ends a walk, so
    // it is reset before the next case starts.
    IdxLuceneDbManager::Instance()->Reset();
  }
}

// A cursor that moves past one new user per batch keeps every paging rule
// and never ends: the walk ends, failed, once it has listed more users than
// one core is taken to hold; a walk of exactly that many ends done.
TEST_F(RetentionWorkerTest, AWalkEndsFailedPastTheUsersOneCoreMayHold) {
  // A bound of 20 keeps the walk short. It has to be in place before Run().
  Utils::ConfigStore::Instance().Set(PruningBatches::kMaxUsersKey, "20");
  for (const bool endless : {true, false}) {
    SCOPED_TRACE(endless ? "a creeping cursor" : "a walk of exactly the bound");
    AppManager::RecordingAppManager appMgr;
    HttpRecorder http;
    http.Reply(kRulesUrl, 200, App::GenericResp().ToXml());
    Events::RecordingEvents events;
    EvDebugCapture log;
    AnswerUsersUntilStopped([endless](int64_t cursor) {
      const std::string n = std::to_string(cursor);
      // Cursor n lists user n and moves on to n + 1. The walk that ends has more to come up to
      // cursor 18 and stops at 19, so cursors 0 to 19 give exactly 20 users. The endless one goes
      // on to cursor 20, whose user is the 21st.
      return Batch({{"g" + n, "m" + n}}, endless || cursor < 19, cursor + 1, Days(5));
    }, &appMgr);
    EXPECT_EQ(Run(), endless ? 1 : 0);
    // The endless walk makes one query more, because the bound is found to be passed only when the
    // 21st user has been listed. Both walks send 20 batches.
    EXPECT_EQ(appMgr.RetentionQueries(testing::kKindUsers).size(), endless ? 21u : 20u);
    EXPECT_EQ(http.Requests().size(), 20u) << "the batch past the bound is not sent";
    EXPECT_EQ(events.Reports().size(), endless ? 1u : 0u);
    EXPECT_EQ(log.Contains("lists more than [20] users (INDEXSERVER_RETENTION_MAX_USERS)"),
              endless);
    IdxLuceneDbManager::Instance()->Reset();
  }
  // The store outlives this test, so the setting is taken out again for those that run after it.
  Utils::ConfigStore::Instance().Clear(PruningBatches::kMaxUsersKey);
}

// "g0"/"m0", "g1"/"m1", ... as many users as asked.
std::vector<User> ManyUsers(size_t count) {
  std::vector<User> users;
  users.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    users.emplace_back("g" + std::to_string(i), "m" + std::to_string(i));
  }
  return users;
}

// A batch is read within the users it asks for, before its text is read:
// a full batch at the bound goes, at a large setting as at the default,
// and a batch past it (more users, or more bytes than so many users take)
// ends the walk failed with nothing sent.
TEST_F(RetentionWorkerTest, ABatchIsReadWithinTheUsersItAsksFor) {
  // Each size is tried at its limit and one user past it, for 50 and for 2,000. The last case has
  // a single user, well within 50, and fails on bytes alone: its name is 2,097,152 characters
  // long.
  struct Case {
    const char* what;
    int32_t asked;
    std::vector<User> users;
    bool done;
  };
  const Case cases[] = {
      {"a full batch", 50, ManyUsers(50), true},
      {"one user more", 50, ManyUsers(51), false},
      {"a full batch of 2,000", 2000, ManyUsers(2000), true},
      {"one user more than 2,000", 2000, ManyUsers(2001), false},
      {"a user of a name of 2 MB", 50, {{"g", std::string(2u << 20, 'n')}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppManager::RecordingAppManager appMgr;
    HttpRecorder http;
    http.Reply(kRulesUrl, 200, App::GenericResp().ToXml());
    Events::RecordingEvents events;
    // Sets how many users the worker asks for in one batch, so it must be stored before Run().
    numOfUsers.store(c.asked);
    // The last association id of 1,048,576 lies far beyond the largest batch of 2,001 users. The
    // paging rules are therefore met, and a failure comes from the size of the batch.
    Answer(testing::kKindUsers, [&c](const Req&) { return Batch(c.users, false, 1 << 20, Days(5)); },
           &appMgr);
    EXPECT_EQ(Run(), c.done ? 0 : 1);
    EXPECT_EQ(http.Requests().size(), c.done ? 1u : 0u);
    EXPECT_EQ(events.Reports().size(), c.done ? 0u : 1u);
  }
}

// The web server's answer to a batch's rules is a status: read at its
// bound, and one byte over it fails the batch.
TEST_F(RetentionWorkerTest, TheAnswerToABatchIsReadWithinAStatus) {
  // The head and tail make a successful status with one long attribute. They take 36 and 3 bytes,
  // so the filler is size - 39 bytes and the whole reply is exactly as long as wanted.
  const std::string head = "<App.GenericResp errorCode=\"0\" pad=\"";
  const std::string tail = "\"/>";
  for (const size_t size : {Http::kStatusAnswerBytes, Http::kStatusAnswerBytes + 1}) {
    SCOPED_TRACE(size);
    AppManager::RecordingAppManager appMgr;
    HttpRecorder http;
    http.Reply(kRulesUrl, 200, head + std::string(size - head.size() - tail.size(), 'p') + tail);
    Events::RecordingEvents events;
    Answer(testing::kKindUsers, [](const Req&) { return Batch({{"g1", "m1"}}, false, 1, Days(5)); },
           &appMgr);
    // The two replies differ by one filler byte and are both well formed, so the length is what
    // decides.
    const bool within = size <= Http::kStatusAnswerBytes;
    EXPECT_EQ(Run(), within ? 0 : 1);
    EXPECT_EQ(events.Reports().size(), within ? 0u : 1u);
  }
}

// Memory running out on the way ends a worker's walk failed, with its
// event, whichever worker walks.
TEST_F(RetentionWorkerTest, MemoryRunningOutEndsTheWalkFailed) {
  Resp url;
  url.SetString(Resp::kWebServerUrl, testing::kBaseUrl);
  // Answers the query for the web server's address, so that a worker which asks for it first still
  // gets as far as the users.
  m_appMgr.ReplyKind(testing::kKindUrl, url);
  // The exception is thrown inside the user query and has to be caught by the worker: it is called
  // directly here, so one that escaped would reach the test. The return type is spelled out
  // because the body has no return to deduce it from.
  Answer(testing::kKindUsers, [](const Req&) -> Resp { throw std::bad_alloc(); });
  const struct {
    const char* what;
    void* (*worker)(void*);
  } workers[] = {
      {"retention", &IdxExchangeApp::IdxPruningWorkerThread},
      {"preview", &IdxExchangeApp::IdxPruningPreviewWorkerThread},
  };
  for (const auto& w : workers) {
    SCOPED_TRACE(w.what);
    Events::RecordingEvents events;
    EvDebugCapture log;
    EXPECT_EQ(reinterpret_cast<intptr_t>(w.worker(testing::NewItem())), 1);
    ASSERT_EQ(events.Reports().size(), 1u);
    EXPECT_EQ(events.Reports()[0].id, kBatchFailedEvent);
    EXPECT_TRUE(log.Contains("Out of memory in the walk of pseudo client[vc1], policy[p1]"));
  }
}

TEST_F(RetentionWorkerTest, TheCredentialGoesOnlyIntoTheAuthtokenHeader) {
  // Raised before the walk so that the more detailed log lines are written too and fall under the
  // search for the credential at the end.
  ScopedDebugLevel everything(8);
  ScriptTwoBatches({{"g1", "m1"}}, {{"g2", "m2"}}, Days(1));
  EXPECT_EQ(Run(), 0);
  for (const Http::HttpRequest& request : m_http.Requests()) {
    // Headers are counted instead of looked up, so a second Authtoken header in the same request
    // would fail the test as well.
    size_t found = 0;
    for (const auto& header : request.headers) {
      if (header.first == "Authtoken") {
        ++found;
        EXPECT_EQ(header.second, kToken);
      }
    }
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(request.body.find(kToken), std::string::npos);
  }
  EXPECT_FALSE(m_log.Contains(kToken));
}

// A walk cut short by the shutdown ends as a failure, not as done.
TEST_F(RetentionWorkerTest, AShutdownEndsTheWorkerBeforeTheNextBatch) {
  // The shutdown comes before the worker starts, so the check ahead of the first batch already
  // sees it. No query is made, although two batches are ready.
  IdxLuceneDbManager::Instance()->InitiateShutdown();
  ScriptTwoBatches({{"g1", "m1"}}, {}, Days(1));
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(m_appMgr.RetentionQueries().empty());
  EXPECT_TRUE(m_log.Contains("Abort request received. Exiting the data retention thread"));
}

}  // namespace
}  // namespace I2
