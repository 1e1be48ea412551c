// The live-update batch of an Exchange work item against the recording web
// server: which items it takes, how it decorates their keys, and how it
// cuts and sends its batches.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"
#include "support/scoped_debug_level.h"

namespace I2 {
namespace {

using testing::NameValuePairs;
using testing::PairsOf;
using WebServer::RecordingService;

// Plays items into IdxExLiveUpdatePlayBackHandler and inspects the requests that reach the
// recording web server. playLiveUpdateCmd first holds the item's mailbox against the recovery
// point, then checks the item's keys and, where asked, prefixes them with the lower-cased mailbox
// GUID, and finally adds the item to a pending batch. A batch goes out when a further item finds
// it full, when new items give way to updates or the reverse, or on flushDocuments. Pending items
// therefore carry over from one play to the next until something sends them.
constexpr char kMailbox[] = "0A1B";

// A type of 0 leaves the data type field unset instead of storing 0. The value and selector
// sub-messages are fetched only inside the pair loop, so an empty list leaves its sub-message
// untouched.
App::KWCentralIndexItem Item(int64_t type, const NameValuePairs& values,
                             const NameValuePairs& selector = {}) {
  App::KWCentralIndexItem item;
  if (type != 0) item.SetInt64(App::KWCentralIndexItem::kDataType, type);
  for (const auto& list : {std::make_pair(App::KWCentralIndexItem::kValue, &values),
                           std::make_pair(App::KWCentralIndexItem::kSelector, &selector)}) {
    for (const auto& pair : *list.second) {
      LxMessageBase& entry =
          item.GetMessage(list.first).AddToList(App::NameValueMaps::kNameValues);
      entry.SetString(App::NameValueMap::kName, pair.first);
      entry.SetString(App::NameValueMap::kValue, pair.second);
    }
  }
  return item;
}

App::KWCentralIndexItem NewMessage(int n) {
  return Item(2, {{"CONTENTID", "c" + std::to_string(n)}, {"PARENT_GUID", "p"}});
}

// Carries its key in the selector and only the changed pair as a value, and goes out as
// UpdateMetadata. NewMessage has its keys among the values and no selector, and goes out as
// InsertNewItems.
App::KWCentralIndexItem Update(int n) {
  return Item(2, {{"FLAGS", "1"}}, {{"CONTENTID", "c" + std::to_string(n)}});
}

KwEntities::GenericEntity Entity(const std::string& guid) {
  KwEntities::GenericEntity entity;
  entity.SetString(KwEntities::GenericEntity::kGuid, guid);
  return entity;
}

class LiveUpdateBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two ids differ so that the subclient id in a request can be told from the client id
    // given to the web client.
    m_app.subclient.id = 31;
    m_app.client.id = 131;
  }

  CUrError Play(App::KWCentralIndexItem item, bool addRoutingKey = false, int recoveryPoint = 0,
                const std::vector<std::string>& entityGuids = {},
                const std::string& mailbox = kMailbox) {
    std::list<KwEntities::GenericEntity> entities;
    for (const std::string& guid : entityGuids) entities.push_back(Entity(guid));
    // The handler gets a pointer to this function's own copy, so key decoration does not show in
    // the test's item.
    return m_batch.playLiveUpdateCmd(&item, mailbox, recoveryPoint, m_app, addRoutingKey,
                                     entities);
  }
  // The same through the caller handing its item over.
  CUrError HandOver(App::KWCentralIndexItem& item, bool addRoutingKey = false,
                    int recoveryPoint = 0, const std::vector<std::string>& entityGuids = {}) {
    std::list<KwEntities::GenericEntity> entities;
    for (const std::string& guid : entityGuids) entities.push_back(Entity(guid));
    // std::move is only a cast here: the item still belongs to the caller, who can look at what
    // the handler left in it.
    return m_batch.playLiveUpdateCmd(std::move(item), kMailbox, recoveryPoint, m_app,
                                     addRoutingKey, entities);
  }
  void PlayNew(int from, int to) {
    // The range is half open: PlayNew(0, 3) plays c0, c1 and c2. A failed ASSERT leaves this
    // helper, not the test that called it.
    for (int n = from; n < to; ++n) ASSERT_FALSE(Play(NewMessage(n)).IsError()) << n;
  }
  // Operation and item count of every request sent, in order.
  std::vector<std::pair<std::string, size_t>> Sent() const {
    std::vector<std::pair<std::string, size_t>> out;
    for (const RecordingService::Call& call : m_web.Calls()) {
      out.emplace_back(call.operation,
                       call.request->ListSize(App::KWCentralIndexItemReq::kItems));
    }
    return out;
  }
  // The pairs of item i of request r.
  NameValuePairs PairsSent(size_t r, size_t i, uint32_t list = App::KWCentralIndexItem::kValue) {
    // Neither index is checked here, so the tests assert the number of requests beforehand.
    return PairsOf(m_web.Calls()[r].request->ListAt(App::KWCentralIndexItemReq::kItems, i), list);
  }

  // Members are destroyed in reverse order, so the handler goes before the recorder that receives
  // its requests.
  RecordingService m_web;
  AppInfo m_app;
  IdxExLiveUpdatePlayBackHandler m_batch;
};

using Requests = std::vector<std::pair<std::string, size_t>>;

TEST_F(LiveUpdateBatchTest, NewItemsGoInBatchesOfFiftyThroughOneClient) {
  PlayNew(0, 120);
  // The last 20 items are still pending, since no further item has found the batch full; the flush
  // below sends them.
  EXPECT_EQ((Requests{{"InsertNewItems", 50}, {"InsertNewItems", 50}}), Sent());
  ASSERT_FALSE(m_batch.flushDocuments().IsError());  // the end of the log
  ASSERT_EQ((Requests{{"InsertNewItems", 50}, {"InsertNewItems", 50}, {"InsertNewItems", 20}}),
            Sent());
  for (const RecordingService::Call& call : m_web.Calls()) {
    EXPECT_FALSE(call.expectsReply);
    EXPECT_EQ(9, call.request->GetInt64(App::KWCentralIndexItemReq::kRequestType));
    const LxMessageBase* subclient = call.request->FindMessage(App::KWCentralIndexItemReq::kApp);
    ASSERT_NE(nullptr, subclient);
    EXPECT_EQ(31, subclient->GetInt64(KwEntities::GenericEntity::kSubclientId));
    EXPECT_EQ(kMailbox, subclient->GetString(KwEntities::GenericEntity::kGuid));
    EXPECT_FALSE(subclient->Has(KwEntities::GenericEntity::kEntityType));
    // The items were played with recovery point 0, which leaves the field out of the request.
    EXPECT_FALSE(call.request->Has(App::KWCentralIndexItemReq::kRecoveryPoint));
  }
  // The first two requests took items 0 to 49 and 50 to 99, so the third starts at 100.
  EXPECT_EQ("c100", PairsSent(2, 0)[0].second);
  const auto clients = m_web.Clients();
  ASSERT_EQ(1u, clients.size());
  EXPECT_EQ(KWWEBSRVR_INIT_MODE_3, clients[0].mode);
  EXPECT_EQ(131u, clients[0].clientId);
  EXPECT_EQ(50u, clients[0].value);
  for (const RecordingService::Call& call : m_web.Calls()) {
    EXPECT_EQ(clients[0].instance, call.client.instance);
  }
}

TEST_F(LiveUpdateBatchTest, AnUpdateSendsThePendingNewItemsFirstAndKeepsTheOperationType) {
  PlayNew(0, 3);
  ASSERT_FALSE(Play(Update(0)).IsError());
  ASSERT_FALSE(Play(Update(1)).IsError());
  // The first update pushed out the three new items. Both updates are still pending, as they share
  // one operation.
  EXPECT_EQ((Requests{{"InsertNewItems", 3}}), Sent());
  ASSERT_FALSE(m_batch.flushDocuments().IsError());
  ASSERT_EQ((Requests{{"InsertNewItems", 3}, {"UpdateMetadata", 2}}), Sent());
  // The request type was set while new items were played and stays with the handler after their
  // batch is sent, so the update request carries it too. The handler below, which has seen only
  // updates, sends none.
  EXPECT_EQ(9, m_web.Calls()[1].request->GetInt64(App::KWCentralIndexItemReq::kRequestType));
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "c1"}}),
            PairsSent(1, 1, App::KWCentralIndexItem::kSelector));

  IdxExLiveUpdatePlayBackHandler fresh;  // updates first: no operation type
  App::KWCentralIndexItem update = Update(5);
  std::list<KwEntities::GenericEntity> none;
  ASSERT_FALSE(fresh.playLiveUpdateCmd(&update, kMailbox, 0, m_app, false, none).IsError());
  ASSERT_FALSE(fresh.flushDocuments().IsError());
  // The second handler was never handed m_web, yet its request lands in the same recorder, as the
  // third call.
  ASSERT_EQ(3u, m_web.Calls().size());
  EXPECT_FALSE(m_web.Calls()[2].request->Has(App::KWCentralIndexItemReq::kRequestType));
}

TEST_F(LiveUpdateBatchTest, KeysOfMessagesAndFoldersCarryTheRoutingKeyOnCloudIndexes) {
  // The prefix is the mailbox GUID in lower case followed by an exclamation mark: 0A1B and abc
  // give 0a1b!abc. It goes on CONTENTID and PARENT_GUID but not on KWOWNER, and only for types 2
  // and 4 with addRoutingKey set.
  const struct {
    const char* name;
    int64_t type;  // 0: not set
    bool addRoutingKey;
    NameValuePairs sent;
  } cases[] = {
      {"folder, cloud", 4, true,
       {{"CONTENTID", "0a1b!abc"}, {"PARENT_GUID", "0a1b!par"}, {"KWOWNER", "o"}}},
      {"message, cloud", 2, true,
       {{"CONTENTID", "0a1b!abc"}, {"PARENT_GUID", "0a1b!par"}, {"KWOWNER", "o"}}},
      {"folder, standalone", 4, false,
       {{"CONTENTID", "abc"}, {"PARENT_GUID", "par"}, {"KWOWNER", "o"}}},
      {"mailbox, cloud", 5, true, {{"CONTENTID", "abc"}, {"PARENT_GUID", "par"}, {"KWOWNER", "o"}}},
      {"no type, cloud", 0, true, {{"CONTENTID", "abc"}, {"PARENT_GUID", "par"}, {"KWOWNER", "o"}}},
  };
  size_t request = 0;
  for (const auto& c : cases) {
    const NameValuePairs pairs = {{"CONTENTID", "abc"}, {"PARENT_GUID", "par"}, {"KWOWNER", "o"}};
    ASSERT_FALSE(Play(Item(c.type, pairs, {{"CONTENTID", "abc"}}), c.addRoutingKey).IsError())
        << c.name;
    // Flushing after each case gives it a request of its own, so the request index equals the case
    // index.
    ASSERT_FALSE(m_batch.flushDocuments().IsError()) << c.name;
    ASSERT_EQ(request + 1, m_web.Calls().size()) << c.name;
    EXPECT_EQ(c.sent, PairsSent(request, 0)) << c.name;
    // The first expected pair is CONTENTID; the copy of it in the selector has to be decorated the
    // same way, or it would no longer match the key sent as a value.
    EXPECT_EQ(c.sent[0], PairsSent(request, 0, App::KWCentralIndexItem::kSelector)[0]) << c.name;
    ++request;
  }
}

TEST_F(LiveUpdateBatchTest, AnItemWithoutItsKeyIsRefusedAndTheBatchStays) {
  // Which keys count depends on the type: CONTENTID and PARENT_GUID for types 2 and 4, KWOWNER for
  // 5 and for an item without a type. A key is refused when its pair is present but empty; the
  // message in the sixth case has no CONTENTID pair at all and is taken.
  const struct {
    const char* name;
    int64_t type;
    NameValuePairs pairs;
    const char* text;  // nullptr: taken
  } cases[] = {
      {"message without CONTENTID", 2, {{"CONTENTID", ""}, {"PARENT_GUID", "p"}},
       "CONTENTID/PARENT_GUID is not valid for the command["},
      {"message without PARENT_GUID", 2, {{"CONTENTID", "c"}, {"PARENT_GUID", ""}},
       "CONTENTID/PARENT_GUID is not valid for the command["},
      {"folder without CONTENTID", 4, {{"CONTENTID", ""}}, "CONTENTID/PARENT_GUID is not valid"},
      {"mailbox without KWOWNER", 5, {{"KWOWNER", ""}}, "KWOWNER is not valid for the command["},
      {"untyped item without KWOWNER", 0, {{"KWOWNER", ""}}, "KWOWNER is not valid"},
      {"message without KWOWNER", 2, {{"KWOWNER", ""}}, nullptr},
      {"mailbox without CONTENTID", 5, {{"CONTENTID", ""}}, nullptr},
  };
  EvDebugCapture log;
  for (const auto& c : cases) {
    m_web.Clear();
    // Two good items are pending before the one under test, so the flush at the end sends 3 if it
    // was taken and 2 if it was refused.
    PlayNew(0, 2);
    const CUrError err = Play(Item(c.type, c.pairs), true);
    if (c.text == nullptr) {
      EXPECT_FALSE(err.IsError()) << c.name;
    } else {
      EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err))
          << c.name;
      const std::string message = FXErrorUtil::GetMessage(err);
      // The message has to begin with the expected text, to contain the item itself further on,
      // and to appear in the log in full.
      EXPECT_EQ(0u, message.find(c.text)) << c.name << ": " << message;
      EXPECT_NE(std::string::npos, message.find("<App.KWCentralIndexItem")) << c.name;
      EXPECT_TRUE(log.Contains(message)) << c.name;
    }
    ASSERT_FALSE(m_batch.flushDocuments().IsError());
    EXPECT_EQ((Requests{{"InsertNewItems", c.text == nullptr ? 3u : 2u}}), Sent()) << c.name;
  }
}

// A refused item is named by its key where it has one, else by what it
// carries, never by an empty text.
TEST_F(LiveUpdateBatchTest, ARefusedItemIsNamedByWhatItCarries) {
  // A filled key alone is the name, including its routing prefix if decoration got that far before
  // the refusal. Otherwise the name is put together from the type, the selector pairs and then the
  // value pairs, each list in its own order and the two separated by a semicolon. Type 0 is worded
  // as a mailbox, and a type without a word of its own, such as 9, appears by number.
  const struct {
    const char* name;
    int64_t type;
    NameValuePairs values;
    NameValuePairs selector;
    bool addRoutingKey;
    const char* named;
  } cases[] = {
      {"message without PARENT_GUID", 2, {{"CONTENTID", "c1"}, {"PARENT_GUID", ""}}, {}, false,
       "c1"},
      {"message without PARENT_GUID, routed", 2, {{"CONTENTID", "c1"}, {"PARENT_GUID", ""}}, {},
       true, "0a1b!c1"},
      {"message without CONTENTID", 2, {{"CONTENTID", ""}, {"PARENT_GUID", "p1"}}, {}, false,
       "message item: value CONTENTID=\"\", PARENT_GUID=\"p1\""},
      {"message without CONTENTID but with an owner", 2,
       {{"KWOWNER", "o1"}, {"CONTENTID", ""}}, {}, false, "o1"},
      {"metadata update without CONTENTID", 2, {{"FLAGS", "1"}}, {{"CONTENTID", ""}}, false,
       "message item: selector CONTENTID=\"\"; value FLAGS=\"1\""},
      {"folder without CONTENTID", 4, {{"CONTENTID", ""}}, {}, false,
       "folder item: value CONTENTID=\"\""},
      {"mailbox without KWOWNER", 5, {{"KWOWNER", ""}, {"DISPLAYNAME", "Box"}}, {}, false,
       "mailbox item: value KWOWNER=\"\", DISPLAYNAME=\"Box\""},
      {"untyped item without KWOWNER", 0, {{"KWOWNER", ""}}, {}, false,
       "mailbox item: value KWOWNER=\"\""},
      {"item of another type without KWOWNER", 9, {}, {{"KWOWNER", ""}}, false,
       "type 9 item: selector KWOWNER=\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App::KWCentralIndexItem item = Item(c.type, c.values, c.selector);
    std::list<KwEntities::GenericEntity> entities;
    bool refused = false;
    const CUrError err = m_batch.playLiveUpdateCmd(std::move(item), kMailbox, 0, m_app,
                                                   c.addRoutingKey, entities, &refused);
    ASSERT_EQ(1001, FXErrorUtil::GetErrNo(err));
    ASSERT_TRUE(refused);
    // Reading the item after std::move is valid here because a refused item is not taken from the
    // caller.
    EXPECT_EQ(c.named, LiveUpdateItemName(item));
  }
  // Without pairs there is nothing to list, so a fixed phrase follows the type.
  EXPECT_EQ("folder item without pairs", LiveUpdateItemName(Item(4, {})));
}

TEST_F(LiveUpdateBatchTest, ARecoveryPointTakesOnlyTheMailboxesItLists) {
  ScopedDebugLevel level(4);
  // A recovery point of 0 or below takes the item without regard to the list. Above 0 the mailbox
  // must be in the list with the same case: 0a1b does not match 0A1B, although routing keys use
  // the lower-case form.
  const struct {
    const char* name;
    int recoveryPoint;
    std::vector<std::string> entities;
    bool taken;
  } cases[] = {
      {"no recovery point", 0, {"X"}, true},
      {"negative recovery point", -3, {}, true},
      {"mailbox listed", 7, {"X", kMailbox, "Y"}, true},
      {"mailbox not listed", 7, {"X", "Y"}, false},
      {"listed in another case", 7, {"0a1b"}, false},
      {"empty list", 7, {}, false},
  };
  for (const auto& c : cases) {
    m_web.Clear();
    EvDebugCapture log;
    // Passing over a mailbox is not a failure: the call succeeds in all six cases, and only the
    // number of requests shows whether the item was taken.
    ASSERT_FALSE(Play(NewMessage(1), false, c.recoveryPoint, c.entities).IsError()) << c.name;
    ASSERT_FALSE(m_batch.flushDocuments().IsError());
    EXPECT_EQ(c.taken ? 1u : 0u, m_web.Calls().size()) << c.name;
    // The log line names the last mailbox of the list, Y for {X, Y}, and an empty text for an
    // empty list. Comparing with !c.taken also checks that the line is absent when the item is
    // taken.
    EXPECT_EQ(!c.taken, log.Contains("MailboxGUID reconsturction only. RecoveryPoint mailboxGUID[" +
                                     (c.entities.empty() ? std::string() : c.entities.back()) +
                                     "] and stream mailboxGUID[0A1B]"))
        << c.name;
    if (c.taken && c.recoveryPoint > 0) {
      const LxMessageBase* point =
          m_web.Calls()[0].request->FindMessage(App::KWCentralIndexItemReq::kRecoveryPoint);
      ASSERT_NE(nullptr, point) << c.name;
      EXPECT_EQ(7, point->GetInt64(App::KWRecoveryPointInfo::kRecoveryPointId));
    }
  }
}

TEST_F(LiveUpdateBatchTest, ARefusedFlushKeepsTheBatchForTheNextOne) {
  App::GenericResp refused;
  refused.SetInt64(App::GenericResp::kErrorCode, 1);
  refused.SetString(App::GenericResp::kErrorMessage, "index busy");
  // The replies are used in order: the first InsertNewItems request is refused and the second
  // succeeds.
  m_web.Reply("InsertNewItems", refused);
  m_web.Reply("InsertNewItems", App::GenericResp());
  PlayNew(0, 50);
  // Fifty items fit without a request. The fifty-first finds the batch full, so the batch is sent
  // before this item could join, and the server's refusal comes back as the result of this play.
  const CUrError err = Play(NewMessage(50));
  EXPECT_TRUE(err.IsError());
  EXPECT_NE(std::string::npos, err.AsString().find("index busy"));
  ASSERT_FALSE(m_batch.flushDocuments().IsError());
  // Both requests hold 50 items: the refused batch was kept whole and sent again by the flush.
  ASSERT_EQ((Requests{{"InsertNewItems", 50}, {"InsertNewItems", 50}}), Sent());
  EXPECT_EQ("c49", PairsSent(1, 49)[0].second);  // the refused item did not join
  // The successful flush emptied the batch, so this one sends nothing and the count stays at 2.
  ASSERT_FALSE(m_batch.flushDocuments().IsError());
  EXPECT_EQ(2u, m_web.Calls().size());
}

TEST_F(LiveUpdateBatchTest, ItemsHandedOverAreSentAsCopiedOnesAre) {
  for (int n = 0; n < 52; ++n) {
    App::KWCentralIndexItem item = NewMessage(n);
    ASSERT_FALSE(HandOver(item, true).IsError()) << n;
  }
  App::KWCentralIndexItem update = Update(7);
  ASSERT_FALSE(HandOver(update, true).IsError());
  ASSERT_FALSE(m_batch.flushDocuments().IsError());
  // Item 50 pushes out items 0 to 49, the update pushes out the remaining two, and the flush sends
  // the update itself.
  ASSERT_EQ((Requests{{"InsertNewItems", 50}, {"InsertNewItems", 2}, {"UpdateMetadata", 1}}),
            Sent());
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "0a1b!c0"}, {"PARENT_GUID", "0a1b!p"}}),
            PairsSent(0, 0));
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "0a1b!c51"}, {"PARENT_GUID", "0a1b!p"}}),
            PairsSent(1, 1));
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "0a1b!c7"}}),
            PairsSent(2, 0, App::KWCentralIndexItem::kSelector));
  // Only keys are decorated; FLAGS goes out as it was given.
  EXPECT_EQ((NameValuePairs{{"FLAGS", "1"}}), PairsSent(2, 0));
}

TEST_F(LiveUpdateBatchTest, AnItemHandedOverButNotTakenStaysWithTheCaller) {
  // The kept pairs show how far each item got. The recovery point is checked before any key is
  // touched, so that item comes back unchanged. Decoration works on the item in place, pair by
  // pair: CONTENTID already has its prefix when the empty PARENT_GUID is refused. The batch is
  // sent after that, so a refused flush leaves both keys decorated.
  const struct {
    const char* name;
    NameValuePairs pairs;
    int recoveryPoint;
    bool flushRefused;
    NameValuePairs kept;  // what the caller's item holds afterwards
  } cases[] = {
      {"refused pair", {{"CONTENTID", "c"}, {"PARENT_GUID", ""}}, 0, false,
       {{"CONTENTID", "0a1b!c"}, {"PARENT_GUID", ""}}},
      {"mailbox not in the recovery point", {{"CONTENTID", "c"}, {"PARENT_GUID", "p"}}, 7, false,
       {{"CONTENTID", "c"}, {"PARENT_GUID", "p"}}},
      {"refused flush", {{"CONTENTID", "c"}, {"PARENT_GUID", "p"}}, 0, true,
       {{"CONTENTID", "0a1b!c"}, {"PARENT_GUID", "0a1b!p"}}},
  };
  App::GenericResp refused;
  refused.SetInt64(App::GenericResp::kErrorCode, 1);
  for (const auto& c : cases) {
    IdxExLiveUpdatePlayBackHandler batch;
    // X is not the mailbox played, so the case with recovery point 7 passes the item over; with
    // recovery point 0 the list plays no part.
    std::list<KwEntities::GenericEntity> entities{Entity("X")};
    if (c.flushRefused) {
      // A pending update makes the new message below force a send, and that UpdateMetadata request
      // gets the refusal.
      App::KWCentralIndexItem first = Update(1);
      ASSERT_FALSE(batch.playLiveUpdateCmd(&first, kMailbox, 0, m_app, true, entities).IsError());
      m_web.Reply("UpdateMetadata", refused);
    }
    App::KWCentralIndexItem item = Item(2, c.pairs);
    bool itemRefused = !c.flushRefused;  // each case must set it
    const CUrError err = batch.playLiveUpdateCmd(std::move(item), kMailbox, c.recoveryPoint,
                                                 m_app, true, entities, &itemRefused);
    // An error is due in the two cases without a recovery point; an item that is merely passed
    // over reports success.
    EXPECT_EQ(c.recoveryPoint == 0, err.IsError()) << c.name;
    // A missing key is the item's failure alone, under the number callers
    // check for it; a refused request is the batch's.
    const bool missingKey = err.IsError() && !c.flushRefused;
    EXPECT_EQ(missingKey, itemRefused) << c.name;
    if (missingKey) {
      EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err)) << c.name;
    }
    // Not taken: the handed-over item is still the caller's, whole.
    EXPECT_EQ(c.kept, PairsOf(item)) << c.name;
    EXPECT_EQ(2, item.GetInt64(App::KWCentralIndexItem::kDataType)) << c.name;
  }
}

TEST_F(LiveUpdateBatchTest, ALoosePairListIsCheckedAndDecoratedLikeAnItemsOwn) {
  const auto pairList = [](const NameValuePairs& pairs) {
    std::vector<App::NameValueMap> maps(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      maps[i].SetString(App::NameValueMap::kName, pairs[i].first);
      maps[i].SetString(App::NameValueMap::kValue, pairs[i].second);
    }
    return maps;
  };
  const auto namesAndValues = [](const std::vector<App::NameValueMap>& maps) {
    NameValuePairs pairs;
    for (const App::NameValueMap& map : maps) {
      pairs.emplace_back(map.GetString(App::NameValueMap::kName),
                         map.GetString(App::NameValueMap::kValue));
    }
    return pairs;
  };
  App::KWCentralIndexItem item = NewMessage(1);
  std::vector<App::NameValueMap> keys =
      pairList({{"CONTENTID", "AbC"}, {"KWOWNER", ""}, {"PARENT_GUID", "p"}});
  ASSERT_FALSE(m_batch
                   .validateAndDecorateRoutingKey(kMailbox, true,
                                                  static_cast<databrowse::ObjectType>(4), &item,
                                                  keys)
                   .IsError());
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "0a1b!AbC"}, {"KWOWNER", ""}, {"PARENT_GUID", "0a1b!p"}}),
            namesAndValues(keys));

  std::vector<App::NameValueMap> broken =
      pairList({{"CONTENTID", "c"}, {"PARENT_GUID", ""}, {"CONTENTID", "d"}});
  const CUrError err = m_batch.validateAndDecorateRoutingKey(
      kMailbox, true, static_cast<databrowse::ObjectType>(2), &item, broken);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ((NameValuePairs{{"CONTENTID", "0a1b!c"}, {"PARENT_GUID", ""}, {"CONTENTID", "d"}}),
            namesAndValues(broken));

  std::vector<App::NameValueMap> mailbox = pairList({{"KWOWNER", ""}});
  // The empty owner is refused with addRoutingKey false as well, so the check does not depend on
  // decoration.
  EXPECT_EQ(1001,
            FXErrorUtil::GetErrNo(m_batch.validateAndDecorateRoutingKey(
                kMailbox, false, static_cast<databrowse::ObjectType>(5), &item, mailbox)));
}

TEST_F(LiveUpdateBatchTest, AnEmptyBatchSendsNothing) {
  EXPECT_FALSE(m_batch.flushDocuments().IsError());
  EXPECT_TRUE(m_web.Calls().empty());
  // With nothing pending, the flush does not even open a web client.
  EXPECT_TRUE(m_web.Clients().empty());
}

}  // namespace
}  // namespace I2
