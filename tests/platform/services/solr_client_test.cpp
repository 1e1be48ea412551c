#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_reply_tree.h"
#include "platform/services/service_settings.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_http_service.h"
#include "platform/services/solr_xml.h"
#include "support/address_space_limit.h"
#include "support/closed_port.h"
#include "support/http_target.h"
#include "support/loopback_http_server.h"
#include "support/nested_xml.h"

namespace {

using boost::property_tree::ptree;
using I2::Solr::RecordingService;
using I2::testing::NestedXml;

const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "<int name=\"QTime\">2</int></lst></response>";

LoopbackHttpServer::Reply Xml(int status, const std::string& body) {
  return LoopbackHttpServer::Reply{status, "application/xml", body, {}};
}

// An XML answer whose status element holds `status` as it is.
std::string XmlStatus(const std::string& status) {
  return "<response><lst name=\"responseHeader\"><int name=\"status\">" + status +
         "</int></lst></response>";
}

std::string JsonStatus(const std::string& status) {
  return "{\"responseHeader\":{\"status\":" + status + ",\"QTime\":1}}";
}

// A select answer listing `ids` as values of `key` under the numFound text
// given, with the cursor `next` (none when empty).
std::string SelectPage(const std::string& numFound, const std::vector<std::string>& ids,
                       const std::string& next = "c1", const std::string& key = "contentid") {
  std::string docs;
  for (const std::string& id : ids) docs += "<doc><str name=\"" + key + "\">" + id + "</str></doc>";
  const std::string cursor = next.empty() ? "" : "<str name=\"nextCursorMark\">" + next + "</str>";
  return "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
         "<result name=\"response\" numFound=\"" + numFound + "\" start=\"0\">" + docs +
         "</result>" + cursor + "</response>";
}

// `count` values of a field no select asks for.
std::string ManyValues(size_t count) {
  std::string values;
  for (size_t i = 0; i < count; ++i) values += "<int name=\"n\">1</int>";
  return values;
}

// "m0", "m1", ... as many as asked.
std::vector<std::string> ManyIds(size_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) ids.push_back("m" + std::to_string(i));
  return ids;
}

// One field of a document as Solr reads it.
struct ParsedField {
  std::string name;
  std::string update;
  std::string value;
  bool operator==(const ParsedField& o) const {
    return name == o.name && update == o.update && value == o.value;
  }
};
typedef std::vector<ParsedField> ParsedDoc;

std::ostream& operator<<(std::ostream& out, const ParsedField& f) {
  return out << f.name << "[" << f.update << "]=" << f.value;
}

// The documents of an <add> body.
std::vector<ParsedDoc> ParseAdd(const std::string& body) {
  ptree tree;
  std::istringstream in(body);
  boost::property_tree::read_xml(in, tree);
  std::vector<ParsedDoc> docs;
  for (const auto& doc : tree.get_child("add")) {
    if (doc.first != "doc") continue;
    ParsedDoc parsed;
    for (const auto& field : doc.second) {
      if (field.first != "field") continue;
      parsed.push_back({field.second.get<std::string>("<xmlattr>.name"),
                        field.second.get<std::string>("<xmlattr>.update", ""),
                        field.second.data()});
    }
    docs.push_back(parsed);
  }
  return docs;
}

class SolrClientTest : public ::testing::Test {
 protected:
  SolrClientTest()
      : server([this](const LoopbackHttpServer::Request& r) { return Answer(r); }) {}

  void SetUp() override {
    ASSERT_EQ(0, engine.Init("127.0.0.1", static_cast<unsigned>(server.Port()), 50, false, nullptr,
                             0, true));
    engine.SetUrlExtension("solr/coll1/update");
  }
  void TearDown() override {
    I2::Utils::ConfigStore::Instance().Clear(I2::Services::kSolrSelectRowsKey);
    I2::Utils::ConfigStore::Instance().Clear(SolrEngine::kMaxPendingDocsKey);
    I2::Utils::ConfigStore::Instance().Clear(SolrEngine::kMaxPendingBytesKey);
  }

  // Takes a document of one text field; the submit's answer.
  bool Take(const std::string& id, const std::string& text = "x") {
    SolrXmlDocument* doc = engine.CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
    return doc != nullptr && doc->AddTextField("body", text.c_str()) &&
           engine.SubmitDocument(doc, false, true);
  }

  // The number of documents in each request received.
  std::vector<size_t> BatchSizes() const {
    std::vector<size_t> sizes;
    for (const auto& r : server.Requests()) sizes.push_back(ParseAdd(r.body).size());
    return sizes;
  }

  LoopbackHttpServer::Reply Answer(const LoopbackHttpServer::Request& r) {
    const HttpTarget target = ParseHttpTarget(r.target);
    if (target.path.size() >= 7 && target.path.compare(target.path.size() - 7, 7, "/select") == 0) {
      // However a client pages through hostile answers, the test ends in
      // seconds: past this many selects every one is refused.
      if (++selects > kSelectsAtMost) return Xml(503, "the test answers no more selects");
      if (onSelect) return Xml(200, onSelect(target));
      // A client that would page on for ever is let go after a while, so a
      // hostile-answer case ends in seconds whatever the client does.
      if (!selectBody.empty() && ++hostileSelects > kMostHostileSelects) {
        return Xml(200, SelectPage("0", {}, ""));
      }
      return Xml(200, selectBody.empty() ? SelectAnswer(target) : selectBody);
    }
    if (!refuse.empty()) return Xml(200, RefusingAnswer(r.body));
    if (failedUpdates > 0) {
      --failedUpdates;
      return Xml(500, nextBody);
    }
    return Xml(nextStatus, nextBody);
  }

  // The answer of a tolerant update chain to an <add> body: the documents
  // of `refuse` it holds are listed as refused, with a reason that names
  // them.
  std::string RefusingAnswer(const std::string& body) const {
    std::string errors;
    for (const ParsedDoc& doc : ParseAdd(body)) {
      const std::string id = doc.front().value;
      if (refuse.count(id) == 0) continue;
      errors += "<lst><str name=\"type\">ADD</str><str name=\"id\">" + id +
                "</str><str name=\"message\">immense term in " + id + "</str></lst>";
    }
    return "<response><lst name=\"responseHeader\"><arr name=\"errors\">" + errors +
           "</arr><int name=\"maxErrors\">-1</int><int name=\"status\">0</int></lst>"
           "</response>";
  }

  // Asks, by query, that every document of owner "abc" gets cistate 1: the
  // update waits in the client for the next flush. False when the client
  // refuses the document.
  bool QueueCiStateByQuery() {
    SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
    if (doc == nullptr) return false;
    doc->AddAtomicQuery("kwowner:abc", "", false);
    doc->SetAtomicUpdate(true);
    doc->AddIntegerField("cistate", 1);
    return engine.SubmitDocument(doc, false, true);
  }

  // Answers selects from `matches`, honouring rows and a cursor that is
  // "c" and the index of the next match.
  std::string SelectAnswer(const HttpTarget& target) {
    const std::string cursor = target.Param("cursorMark");
    const size_t start = cursor == "*" ? 0 : std::stoul(cursor.substr(1));
    const size_t rows = std::stoul(target.Param("rows"));
    std::vector<std::string> ids;
    for (size_t i = start; i < matches.size() && i < start + rows; ++i) ids.push_back(matches[i]);
    return SelectPage(std::to_string(matches.size()), ids,
                      "c" + std::to_string(start + ids.size()));
  }

  static constexpr size_t kSelectsAtMost = 1000;
  std::atomic<size_t> selects{0};
  int nextStatus = 200;
  int failedUpdates = 0;  // updates still to answer with 500, from the next
  std::string nextBody = kOk;
  std::string selectBody;  // when set, the answer to every select (up to a bound)
  static constexpr size_t kMostHostileSelects = 100;
  size_t hostileSelects = 0;  // answered with selectBody since it was set
  std::function<std::string(const HttpTarget&)> onSelect;  // when set, answers every select
  std::vector<std::string> matches;
  std::set<std::string> refuse;  // ids every update answer refuses alone
  LoopbackHttpServer server;
  SolrEngine engine{1};
};

TEST_F(SolrClientTest, PlainAndRoutedAtomicDocumentsThenCommitArriveAsExactRequests) {
  SolrXmlDocument* plain = engine.CreateDocument("doc-1", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, plain);
  EXPECT_TRUE(plain->AddIntegerField("cistate", 1));
  EXPECT_TRUE(plain->AddTextField("subject", "Re: <budget> & plans"));
  EXPECT_TRUE(plain->AddDateTimeField("bktm", 86400));
  EXPECT_TRUE(plain->AddUInt64Field("szkb", 18446744073709551615ull, SKIP_NEVER));
  EXPECT_TRUE(engine.SubmitDocument(plain, false, true));

  SolrXmlDocument* atomic = engine.CreateDocument("doc-2", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, atomic);
  atomic->AddAtomicQuery("contentid:doc-2", "mbx&7 a", false);
  atomic->SetAtomicUpdate(true);
  EXPECT_TRUE(atomic->AddTextField("folder", "Inbox"));
  EXPECT_TRUE(atomic->AddTextField("tags", "a"));
  EXPECT_TRUE(atomic->AddTextField("tags", "b"));
  EXPECT_TRUE(engine.SubmitDocument(atomic, false, true));
  EXPECT_EQ(2u, engine.PendingCount());

  EXPECT_TRUE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_TRUE(engine.CommitChunk(false));

  const auto requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  const HttpTarget first = ParseHttpTarget(requests[0].target);
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("/solr/coll1/update", first.path);
  EXPECT_EQ("xml", first.Param("wt"));
  EXPECT_FALSE(first.Has("_route_"));
  EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "doc-1"},
                                     {"cistate", "", "1"},
                                     {"subject", "", "Re: <budget> & plans"},
                                     {"bktm", "", "1970-01-02T00:00:00Z"},
                                     {"szkb", "", "18446744073709551615"}}}),
            ParseAdd(requests[0].body));

  // The routing key is a parameter, percent-encoded, never part of the path.
  EXPECT_EQ("/solr/coll1/update?wt=xml&_route_=mbx%267%20a", requests[1].target);
  EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "doc-2"},
                                     {"folder", "set", "Inbox"},
                                     {"tags", "set", "a"},
                                     {"tags", "set", "b"}}}),
            ParseAdd(requests[1].body));

  EXPECT_EQ("/solr/coll1/update?wt=xml", requests[2].target);
  EXPECT_EQ("<commit/>", requests[2].body);
  EXPECT_EQ(0u, engine.PendingCount());
}

// The exact bytes of the update requests, for every kind of field write,
// the atomic modes, routed and by-query documents, and texts that need
// escaping or would end their CDATA section.
TEST_F(SolrClientTest, UpdateBodiesAreExactBytes) {
  struct Request {
    std::string target;
    std::string body;
  };
  struct Case {
    const char* what;
    std::function<void(SolrEngine&)> write;
    std::vector<Request> sent;  // the POSTs, in order
  };
  const char kTricky[] = "a&b<c>\"d'e ]]> f]]]]><![CDATA[>g \x01 h\xC3(";
  const std::string kTrickyCData =
      "<![CDATA[a&b<c>\"d'e ]]]]><![CDATA[> f]]]]><![CDATA[>g \xEF\xBF\xBD h\xEF\xBF\xBD(]]>";
  const Case cases[] = {
      {"every kind of field, by id",
       [&](SolrEngine& e) {
         SolrXmlDocument* d = e.CreateDocument("id]]>&<1", SolrEngine::DOC_BY_ID, false);
         d->AddIntegerField("cistate", -7);
         d->AddIntegerField("skipped", 0, SKIP_IF_ZERO);
         d->AddIntegerField("zero", 0, SKIP_NEVER);
         d->AddTextField("subject", kTricky);
         d->AddTextField("to", "x");
         d->AddTextField("to", "");
         d->AddDateTimeField("bktm", 1700000000);
         d->AddDateTimeField("old", INT32_MIN);
         d->AddUInt64Field("szkb", 18446744073709551615ull, SKIP_NEVER);
         d->AddUInt64Field("none", 0, SKIP_IF_ZERO);
         d->AddIntegerField("n&\"<>'m", 2147483647);
         e.SubmitDocument(d, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[id]]]]><![CDATA[>&<1]]></field>"
         "<field name=\"cistate\">-7</field><field name=\"zero\">0</field>"
         "<field name=\"subject\">" + kTrickyCData + "</field>"
         "<field name=\"to\"><![CDATA[x]]></field><field name=\"to\"><![CDATA[]]></field>"
         "<field name=\"bktm\">2023-11-14T22:13:20Z</field>"
         "<field name=\"old\">1901-12-13T20:45:52Z</field>"
         "<field name=\"szkb\">18446744073709551615</field>"
         "<field name=\"n&amp;&quot;&lt;&gt;&apos;m\">2147483647</field></doc></add>"}}},
      {"writes by checked name: the bytes of the writes by C text, a NUL kept as U+FFFD",
       [&](SolrEngine& e) {
         using I2::Solr::CheckedFieldName;
         const CheckedFieldName subject("subject"), odd("n&\"<>'m"), key("contentid"), none;
         SolrXmlDocument* d = e.CreateDocument("c1", SolrEngine::DOC_BY_ID, false);
         EXPECT_TRUE(d->AddIntegerField(CheckedFieldName("cistate"), -7));
         EXPECT_TRUE(d->AddIntegerField(CheckedFieldName("skipped"), 0, SKIP_IF_ZERO));
         EXPECT_TRUE(d->AddTextField(subject, kTricky));
         EXPECT_TRUE(d->AddTextField(subject, std::string_view("x\0y", 3)));
         EXPECT_TRUE(d->AddDateTimeField(CheckedFieldName("bktm"), 1700000000));
         EXPECT_TRUE(d->AddUInt64Field(CheckedFieldName("szkb"), 18446744073709551615ull,
                                       SKIP_NEVER));
         EXPECT_TRUE(d->AddInt64Field(CheckedFieldName("delta"), -5, SKIP_IF_ZERO));
         EXPECT_TRUE(d->AddIntegerField(odd, 2147483647));
         EXPECT_FALSE(d->AddTextField(none, "v"));
         EXPECT_FALSE(d->AddUInt64Field(none, 0, SKIP_IF_ZERO));
         e.SubmitDocument(d, false, true);
         SolrXmlDocument* a = e.CreateDocument("c2", SolrEngine::DOC_BY_ID, false);
         a->SetAtomicUpdate(true);
         a->AddTextField(key, "c2-own");
         a->AddTextField(subject, "s");
         a->AddIntegerField(odd, 1);
         e.SubmitDocument(a, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[c1]]></field>"
         "<field name=\"cistate\">-7</field>"
         "<field name=\"subject\">" + kTrickyCData + "</field>"
         "<field name=\"subject\"><![CDATA[x\xEF\xBF\xBDy]]></field>"
         "<field name=\"bktm\">2023-11-14T22:13:20Z</field>"
         "<field name=\"szkb\">18446744073709551615</field>"
         "<field name=\"delta\">-5</field>"
         "<field name=\"n&amp;&quot;&lt;&gt;&apos;m\">2147483647</field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[c2-own]]></field>"
         "<field name=\"subject\" update=\"set\"><![CDATA[s]]></field>"
         "<field name=\"n&amp;&quot;&lt;&gt;&apos;m\" update=\"set\">1</field></doc></add>"}}},
      {"atomic set, the key field written as a field",
       [&](SolrEngine& e) {
         SolrXmlDocument* d = e.CreateDocument("k1", SolrEngine::DOC_BY_ID, false);
         d->SetAtomicUpdate(true);
         d->AddTextField("contentid", "k1-own");
         d->AddTextField("folder", kTricky);
         d->AddIntegerField("n", 3);
         e.SubmitDocument(d, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[k1-own]]></field>"
         "<field name=\"folder\" update=\"set\">" + kTrickyCData + "</field>"
         "<field name=\"n\" update=\"set\">3</field></doc></add>"}}},
      {"atomic add, then atomic set after the writes",
       [&](SolrEngine& e) {
         SolrXmlDocument* d = e.CreateDocument("a1", SolrEngine::DOC_BY_ID, false);
         d->SetAtomicUpdate(true, I2::Solr::AtomicMode::Add);
         d->AddTextField("tags", "t1");
         d->AddTextField("tags", "t2");
         e.SubmitDocument(d, false, true);
         SolrXmlDocument* late = e.CreateDocument("a2", SolrEngine::DOC_BY_ID, false);
         late->AddUInt64Field("jid", 9, SKIP_NEVER);
         late->SetAtomicUpdate(true);
         e.SubmitDocument(late, false, true);
         SolrXmlDocument* undone = e.CreateDocument("a3", SolrEngine::DOC_BY_ID, false);
         undone->SetAtomicUpdate(true);
         undone->AddUInt64Field("jid", 10, SKIP_NEVER);
         undone->SetAtomicUpdate(false);
         e.SubmitDocument(undone, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[a1]]></field>"
         "<field name=\"tags\" update=\"add\"><![CDATA[t1]]></field>"
         "<field name=\"tags\" update=\"add\"><![CDATA[t2]]></field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[a2]]></field>"
         "<field name=\"jid\" update=\"set\">9</field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[a3]]></field>"
         "<field name=\"jid\">10</field></doc></add>"}}},
      {"routed documents: one request per run of a key",
       [&](SolrEngine& e) {
         const char* routes[] = {"r&1", "r&1", "", "r2"};
         for (int i = 0; i < 4; ++i) {
           const std::string id = "r" + std::to_string(i);
           SolrXmlDocument* d = e.CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
           d->AddAtomicQuery(("contentid:" + id).c_str(), routes[i], false);
           d->SetAtomicUpdate(true);
           d->AddIntegerField("i", i);
           e.SubmitDocument(d, false, true);
         }
       },
       {{"/solr/coll1/update?wt=xml&_route_=r%261",
         "<add><doc><field name=\"contentid\"><![CDATA[r0]]></field>"
         "<field name=\"i\" update=\"set\">0</field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[r1]]></field>"
         "<field name=\"i\" update=\"set\">1</field></doc></add>"},
        {"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[r2]]></field>"
         "<field name=\"i\" update=\"set\">2</field></doc></add>"},
        {"/solr/coll1/update?wt=xml&_route_=r2",
         "<add><doc><field name=\"contentid\"><![CDATA[r3]]></field>"
         "<field name=\"i\" update=\"set\">3</field></doc></add>"}}},
      {"by query with a route",
       [&](SolrEngine& e) {
         SolrXmlDocument* d = e.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
         d->AddAtomicQuery("kwowner:abc", "mbx 1", false);
         d->AddTextField("kwownerdisp", kTricky);
         d->AddDateTimeField("mtm", 86400);
         e.SubmitDocument(d, false, true);
       },
       {{"/solr/coll1/update?wt=xml&_route_=mbx%201",
         "<add><doc><field name=\"contentid\"><![CDATA[m]]]]><![CDATA[>1]]></field>"
         "<field name=\"kwownerdisp\" update=\"set\">" + kTrickyCData + "</field>"
         "<field name=\"mtm\" update=\"set\">1970-01-02T00:00:00Z</field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[m&2]]></field>"
         "<field name=\"kwownerdisp\" update=\"set\">" + kTrickyCData + "</field>"
         "<field name=\"mtm\" update=\"set\">1970-01-02T00:00:00Z</field></doc></add>"}}},
      {"a document made after others were sent or released carries nothing of theirs",
       [&](SolrEngine& e) {
         SolrXmlDocument* dropped = e.CreateDocument("x", SolrEngine::DOC_BY_ID, false);
         dropped->AddAtomicQuery("contentid:x", "rx", false);
         dropped->SetAtomicUpdate(true, I2::Solr::AtomicMode::Add);
         dropped->AddTextField("contentid", "x-own");
         e.ReleaseDocument(dropped);
         for (const char* id : {"fresh1", "fresh2"}) {
           SolrXmlDocument* d = e.CreateDocument(id, SolrEngine::DOC_BY_ID, false);
           d->AddIntegerField("n", 1);
           e.SubmitDocument(d, false, true);
         }
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[fresh1]]></field>"
         "<field name=\"n\">1</field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[fresh2]]></field>"
         "<field name=\"n\">1</field></doc></add>"}}},
      {"documents written side by side go in the order they were taken",
       [&](SolrEngine& e) {
         SolrXmlDocument* first = e.CreateDocument("s1", SolrEngine::DOC_BY_ID, false);
         first->AddIntegerField("n", 1);
         SolrXmlDocument* second = e.CreateDocument("s2", SolrEngine::DOC_BY_ID, false);
         second->AddIntegerField("n", 2);
         first->AddTextField("t", "one");
         second->SetAtomicUpdate(true);
         second->AddTextField("t", "two");
         e.SubmitDocument(second, false, true);
         first->AddTextField("u", "one");
         e.SubmitDocument(first, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[s2]]></field>"
         "<field name=\"n\" update=\"set\">2</field>"
         "<field name=\"t\" update=\"set\"><![CDATA[two]]></field></doc>"
         "<doc><field name=\"contentid\"><![CDATA[s1]]></field>"
         "<field name=\"n\">1</field><field name=\"t\"><![CDATA[one]]></field>"
         "<field name=\"u\"><![CDATA[one]]></field></doc></add>"}}},
      {"a flush while a document is written sends only the documents taken",
       [&](SolrEngine& e) {
         SolrXmlDocument* taken = e.CreateDocument("f1", SolrEngine::DOC_BY_ID, false);
         taken->AddIntegerField("n", 1);
         e.SubmitDocument(taken, false, true);
         SolrXmlDocument* open = e.CreateDocument("f2", SolrEngine::DOC_BY_ID, false);
         open->AddIntegerField("n", 2);
         e.SubmitDocument(nullptr, true, true);
         open->AddTextField("contentid", "f2-own");
         e.SubmitDocument(open, false, true);
       },
       {{"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"contentid\"><![CDATA[f1]]></field>"
         "<field name=\"n\">1</field></doc></add>"},
        {"/solr/coll1/update?wt=xml",
         "<add><doc><field name=\"n\">2</field>"
         "<field name=\"contentid\"><![CDATA[f2-own]]></field></doc></add>"}}},
  };
  matches = {"m]]>1", "m&2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = server.Requests().size();
    c.write(engine);
    ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
    const auto requests = server.Requests();
    std::vector<Request> posts;
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].method == "POST") posts.push_back({requests[i].target, requests[i].body});
    }
    ASSERT_EQ(c.sent.size(), posts.size());
    for (size_t i = 0; i < posts.size(); ++i) {
      EXPECT_EQ(c.sent[i].target, posts[i].target);
      EXPECT_EQ(c.sent[i].body, posts[i].body);
    }
  }
}

// Each byte an attribute cannot carry as it is, alone in a field's name (a
// name holding several is escaped when any one of them is seen): the name
// is escaped in every write, by C text and by checked name, plain and
// atomic.
// A run of writes made once and added to documents sends the very bytes
// of the same writes made on each: in a document written in the batch's
// body and in one moved to a buffer of its own, plain and atomic, with the
// key field among the writes, and with writes that need escaping or
// replacing (those log their replacements with every document).
TEST_F(SolrClientTest, ARunOfWritesSendsTheBytesOfTheSameWritesMadeOnEachDocument) {
  using I2::Solr::CheckedFieldName;
  struct Case {
    const char* what;
    bool key;
    bool tricky;
  } cases[] = {
      {"plain writes", false, false},
      {"the key field among them", true, false},
      {"writes to escape and replace", false, true},
  };
  for (const Case& c : cases) {
    const auto writeRun = [&c](KwDocumentInterface& d) {
      EXPECT_TRUE(d.AddIntegerField(CheckedFieldName("pxn"), 3));
      if (c.key) {
        EXPECT_TRUE(d.AddTextField(CheckedFieldName("contentid"), "k1"));
      }
      EXPECT_TRUE(d.AddTextField(CheckedFieldName("appGUID"), c.tricky ? "a&b<c>]]>\x01" : "g-1"));
      EXPECT_TRUE(d.AddDateTimeField(CheckedFieldName("bktm"), 1700000000));
      EXPECT_TRUE(d.AddUInt64Field(CheckedFieldName("jid"), 0, SKIP_IF_ZERO));
      EXPECT_TRUE(d.AddInt64Field(CheckedFieldName("szkb"), -5, SKIP_NEVER));
      if (c.tricky) {
        EXPECT_TRUE(d.AddIntegerField("n&m", 1));
      }
    };
    // Three documents, the run among other writes: the first moves out of
    // the body when the second is made, the third is written in the body.
    const auto send = [&](bool byRun) {
      SolrEngine e;
      EXPECT_EQ(0, e.Init("127.0.0.1", static_cast<unsigned>(server.Port()), 50, false,
                          nullptr, 0, true));
      e.SetUrlExtension("solr/coll1/update");
      std::unique_ptr<SolrXmlDocument> run;
      if (byRun) {
        run = SolrXmlDocument::MakeRun();
        writeRun(*run);
      }
      const auto addRun = [&](SolrXmlDocument* d) {
        if (byRun) {
          EXPECT_TRUE(d->AddRun(*run));
        } else {
          writeRun(*d);
        }
      };
      SolrXmlDocument* first = e.CreateDocument("d1", SolrEngine::DOC_BY_ID, false);
      SolrXmlDocument* second = e.CreateDocument("d2", SolrEngine::DOC_BY_ID, false);
      ASSERT_TRUE(first != nullptr && second != nullptr);
      EXPECT_TRUE(first->AddTextField("before", "x"));
      addRun(first);
      EXPECT_TRUE(first->AddIntegerField("after", 1));
      second->SetAtomicUpdate(true);
      EXPECT_TRUE(second->AddTextField("before", "z"));
      addRun(second);
      EXPECT_TRUE(second->AddTextField("after", "y"));
      EXPECT_TRUE(e.SubmitDocument(first, false, true));
      EXPECT_TRUE(e.SubmitDocument(second, false, true));
      SolrXmlDocument* third = e.CreateDocument("d3", SolrEngine::DOC_BY_ID, false);
      ASSERT_NE(nullptr, third);
      third->SetAtomicUpdate(true, I2::Solr::AtomicMode::Add);
      EXPECT_TRUE(third->AddIntegerField("before", 2));
      addRun(third);
      EXPECT_TRUE(e.SubmitDocument(third, false, true));
      EXPECT_TRUE(e.SubmitDocument(nullptr, true, true));
    };
    const auto bodiesSent = [&](bool byRun) {
      const size_t before = server.Requests().size();
      send(byRun);
      std::vector<std::string> bodies;
      const auto requests = server.Requests();
      for (size_t i = before; i < requests.size(); ++i) bodies.push_back(requests[i].body);
      return bodies;
    };
    EvDebugCapture log;
    const std::vector<std::string> byWrites = bodiesSent(false);
    const size_t replacedByWrites = log.Count("U+FFFD in field");
    log.Clear();
    EXPECT_EQ(byWrites, bodiesSent(true)) << c.what;
    EXPECT_EQ(replacedByWrites, log.Count("U+FFFD in field")) << c.what;
    EXPECT_EQ(c.tricky ? 3u : 0u, replacedByWrites) << c.what;
    ASSERT_FALSE(byWrites.empty()) << c.what;
    EXPECT_NE(std::string::npos, byWrites[0].find("<field name=\"bktm\" update=\"set\">"))
        << c.what;
  }
}

// Under a service that checks and records each write, a run's writes are
// each checked and recorded; a refused one ends the run, named, with the
// writes before it kept.
TEST(SolrRecordingService, ARunsWritesAreCheckedAndRecordedOneByOne) {
  using I2::Solr::CheckedFieldName;
  RecordingService solr;
  SolrEngine engine(1);
  ASSERT_EQ(0, engine.Init("solr", 8983, 50, false, nullptr, 0, true));
  std::unique_ptr<SolrXmlDocument> run = SolrXmlDocument::MakeRun();
  EXPECT_TRUE(run->AddIntegerField(CheckedFieldName("pxn"), 3));
  EXPECT_TRUE(run->AddTextField(CheckedFieldName("secret"), "s"));
  EXPECT_TRUE(run->AddTextField(CheckedFieldName("after"), "a"));

  SolrXmlDocument* whole = engine.CreateDocument("d1", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, whole);
  EXPECT_TRUE(whole->AddRun(*run));
  EXPECT_EQ(run->Record().fields, whole->Record().fields);

  solr.RefuseField("secret");
  SolrXmlDocument* cut = engine.CreateDocument("d2", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, cut);
  std::string refused;
  EXPECT_FALSE(cut->AddRun(*run, &refused));
  EXPECT_EQ("secret", refused);
  ASSERT_EQ(1u, cut->Record().fields.size());
  EXPECT_EQ("pxn", cut->Record().fields[0].name);
}

TEST_F(SolrClientTest, EachByteAFieldNameCannotCarryIsEscapedWhenItIsTheOnlyOne) {
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"n&m", "n&amp;m"}, {"n\"m", "n&quot;m"}, {"n<m", "n&lt;m"},
      {"n>m", "n&gt;m"},  {"n'm", "n&apos;m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server.Requests().size();
    const I2::Solr::CheckedFieldName checked(c.name);
    EXPECT_FALSE(checked.plain());
    SolrXmlDocument* d = engine.CreateDocument("c1", SolrEngine::DOC_BY_ID, false);
    EXPECT_TRUE(d->AddIntegerField(c.name, 1));
    EXPECT_TRUE(d->AddTextField(c.name, "t"));
    EXPECT_TRUE(d->AddIntegerField(checked, 2));
    EXPECT_TRUE(d->AddTextField(checked, "u"));
    ASSERT_TRUE(engine.SubmitDocument(d, false, true));
    SolrXmlDocument* a = engine.CreateDocument("c2", SolrEngine::DOC_BY_ID, false);
    a->SetAtomicUpdate(true);
    EXPECT_TRUE(a->AddIntegerField(c.name, 3));
    EXPECT_TRUE(a->AddTextField(checked, "v"));
    ASSERT_TRUE(engine.SubmitDocument(a, true, true));

    const auto requests = server.Requests();
    ASSERT_EQ(before + 1, requests.size());
    const std::string name = std::string("<field name=\"") + c.written + "\"";
    EXPECT_EQ("<add><doc><field name=\"contentid\"><![CDATA[c1]]></field>" +
                  name + ">1</field>" + name + "><![CDATA[t]]></field>" +
                  name + ">2</field>" + name + "><![CDATA[u]]></field></doc>"
                  "<doc><field name=\"contentid\"><![CDATA[c2]]></field>" +
                  name + " update=\"set\">3</field>" +
                  name + " update=\"set\"><![CDATA[v]]></field></doc></add>",
              requests.back().body);
  }
}

TEST_F(SolrClientTest, FlushSendsOnlyWhatWasTakenSinceTheLastFlushToTheExtensionInForce) {
  EXPECT_TRUE(engine.SubmitDocument(nullptr, true, true));  // nothing taken: nothing sent
  EXPECT_TRUE(server.Requests().empty());

  SolrXmlDocument* a = engine.CreateDocument("a", SolrEngine::DOC_BY_ID, false);
  a->AddIntegerField("n", 1);
  ASSERT_TRUE(engine.SubmitDocument(a, false, true));
  SolrXmlDocument* unsent = engine.CreateDocument("never-taken", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, unsent);
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));

  engine.SetUrlExtension("solr/usermbx3/atomic");
  SolrXmlDocument* b = engine.CreateDocument("b", SolrEngine::DOC_BY_ID, false);
  b->AddIntegerField("n", 2);
  ASSERT_TRUE(engine.SubmitDocument(b, true, true));  // take and flush at once
  EXPECT_FALSE(engine.SubmitDocument(b, false, true));  // taken already

  const auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("/solr/coll1/update", ParseHttpTarget(requests[0].target).path);
  EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "a"}, {"n", "", "1"}}}),
            ParseAdd(requests[0].body));
  EXPECT_EQ("/solr/usermbx3/atomic", ParseHttpTarget(requests[1].target).path);
  EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "b"}, {"n", "", "2"}}}),
            ParseAdd(requests[1].body));
}

// The memory of a batch's request serves the next batch: a small batch
// after a big one, and a failed one, carry nothing of what went before.
TEST_F(SolrClientTest, EachBatchCarriesOnlyItsOwnDocuments) {
  ASSERT_TRUE(Take("big-1", std::string(5000, 'b')));
  ASSERT_TRUE(Take("big-2", std::string(5000, 'b')));
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
  nextStatus = 500;
  ASSERT_TRUE(Take("failed", std::string(3000, 'f')));
  EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
  nextStatus = 200;
  ASSERT_TRUE(Take("small"));
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));

  const auto requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ((std::vector<size_t>{2, 1, 1}), BatchSizes());
  EXPECT_EQ(
      "<add><doc><field name=\"contentid\"><![CDATA[small]]></field>"
      "<field name=\"body\"><![CDATA[x]]></field></doc></add>",
      requests[2].body);
}

TEST_F(SolrClientTest, TakenDocumentsAreSentWhenTheyReachTheCountBound) {
  I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "100");
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(Take("d" + std::to_string(i))) << i;
  EXPECT_EQ(50u, engine.PendingCount());
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<size_t>{100, 100, 50}), BatchSizes());
  const auto requests = server.Requests();
  EXPECT_EQ("d100", ParseAdd(requests[1].body).front().front().value);
  for (const auto& r : requests) EXPECT_EQ("/solr/coll1/update", ParseHttpTarget(r.target).path);
}

TEST_F(SolrClientTest, TakenDocumentsAreSentWhenTheyReachTheSizeBound) {
  I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingBytesKey, "65536");
  const std::string text(30000, 'x');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Take("d" + std::to_string(i), text)) << i;
  EXPECT_EQ(2u, engine.PendingCount());
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<size_t>{3, 2}), BatchSizes());
}

// A full batch is posted while the next is taken: its failure fails the
// submit that sends the next batch.
TEST_F(SolrClientTest, AFailedAutomaticFlushFailsTheSubmitThatSendsTheNextBatch) {
  I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "2");
  ASSERT_TRUE(Take("a"));
  failedUpdates = 1;
  EXPECT_TRUE(Take("b"));
  EXPECT_EQ(0u, engine.PendingCount());
  EXPECT_TRUE(Take("c"));
  EXPECT_FALSE(Take("d"));  // the failed batch is not sent again
  EXPECT_TRUE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_EQ((std::vector<size_t>{2, 2}), BatchSizes());
  EXPECT_EQ("c", ParseAdd(server.Requests()[1].body).front().front().value);
}

// A document refused alone leaves the rest of its batch in: the requests
// after it are still sent, so that the caller goes on; the refused ids and
// reasons are the answer of the next flush, and of no later one.
TEST_F(SolrClientTest, DocumentsRefusedAloneAreAnsweredByTheNextFlushAndTheRestOfTheBatchGoesOn) {
  I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "4");
  refuse = {"a2", "b1"};
  // Two routing keys: two requests per batch.
  const std::pair<const char*, const char*> docs[] = {
      {"a1", "ra"}, {"a2", "ra"}, {"b1", "rb"}, {"b2", "rb"}, {"c1", "ra"}};
  for (const auto& [id, route] : docs) {
    SolrXmlDocument* doc = engine.CreateDocument(id, SolrEngine::DOC_BY_ID, false);
    ASSERT_NE(nullptr, doc);
    doc->AddAtomicQuery("", route, false);
    ASSERT_TRUE(engine.SubmitDocument(doc, false, true)) << id;
  }
  EXPECT_EQ(1u, engine.PendingCount());  // the bound's batch went
  const SolrEngine::FlushAnswer answer = engine.Flush();
  EXPECT_EQ((std::vector<size_t>{2, 2, 1}), BatchSizes());
  EXPECT_TRUE(answer.sent);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(2u, answer.refused.count);
  EXPECT_EQ((std::vector<I2::Solr::RefusedDocument>{{"a2", "immense term in a2"},
                                                    {"b1", "immense term in b1"}}),
            answer.refused.first);
  EXPECT_TRUE(engine.Flush().ok());  // answered once
}

// A caller that only asks whether its flush held, as every caller but the
// playback does, sees a refused document as a failed flush, once.
TEST_F(SolrClientTest, AFlushThatSolrAnsweredWithARefusalAnswersFalse) {
  refuse = {"b"};
  ASSERT_TRUE(Take("a"));
  ASSERT_TRUE(Take("b"));
  EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
  refuse.clear();
  ASSERT_TRUE(Take("c"));
  EXPECT_TRUE(engine.SubmitDocument(nullptr, true, true));
}

TEST_F(SolrClientTest, AReleasedDocumentIsNeverSent) {
  SolrXmlDocument* dropped = engine.CreateDocument("dropped", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, dropped);
  EXPECT_EQ(1u, engine.UnsubmittedCount());
  EXPECT_TRUE(engine.ReleaseDocument(dropped));
  EXPECT_EQ(0u, engine.UnsubmittedCount());
  EXPECT_FALSE(engine.ReleaseDocument(dropped));
  EXPECT_FALSE(engine.SubmitDocument(dropped, false, true));

  SolrXmlDocument* kept = engine.CreateDocument("kept", SolrEngine::DOC_BY_ID, false);
  ASSERT_TRUE(engine.SubmitDocument(kept, false, true));
  EXPECT_FALSE(engine.ReleaseDocument(kept));  // taken: it goes with its batch
  SolrXmlDocument foreign(nullptr, "foreign", false);
  EXPECT_FALSE(engine.ReleaseDocument(&foreign));
  ASSERT_TRUE(engine.SubmitDocument(nullptr, true, true));

  const auto requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "kept"}}}), ParseAdd(requests[0].body));
}

TEST_F(SolrClientTest, DocumentByQueryIsASelectOfTheIdsThenAnAtomicUpdateOfEach) {
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey, "2");
  matches = {"m1", "m2", "m3"};
  SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
  ASSERT_NE(nullptr, doc);
  doc->AddAtomicQuery("kwowner:abc AND -kwownerdisp:*", "abc", false);
  doc->SetAtomicUpdate(true);
  doc->AddTextField("kwownerdisp", "Ann (ann@example.com)");
  ASSERT_TRUE(engine.SubmitDocument(doc, true, true));

  // Two selects of two ids at most, in key order by cursor, each followed by
  // the changes of its ids.
  const auto requests = server.Requests();
  ASSERT_EQ(4u, requests.size());
  const char* cursors[] = {"*", "c2"};
  std::vector<ParsedDoc> updated;
  for (size_t page = 0; page < 2; ++page) {
    const auto& selected = requests[2 * page];
    const HttpTarget select = ParseHttpTarget(selected.target);
    EXPECT_EQ("GET", selected.method);
    EXPECT_EQ("/solr/coll1/select", select.path);
    EXPECT_EQ("kwowner:abc AND -kwownerdisp:*", select.Param("q"));
    EXPECT_EQ("contentid", select.Param("fl"));
    EXPECT_EQ("contentid asc", select.Param("sort"));
    EXPECT_EQ("abc", select.Param("_route_"));
    EXPECT_EQ(cursors[page], select.Param("cursorMark"));
    EXPECT_FALSE(select.Has("start"));
    const auto& changed = requests[2 * page + 1];
    const HttpTarget update = ParseHttpTarget(changed.target);
    EXPECT_EQ("POST", changed.method);
    EXPECT_EQ("/solr/coll1/update", update.path);
    EXPECT_EQ("abc", update.Param("_route_"));
    for (const ParsedDoc& doc : ParseAdd(changed.body)) updated.push_back(doc);
  }
  std::vector<ParsedDoc> expected;
  for (const char* id : {"m1", "m2", "m3"}) {
    expected.push_back({{"contentid", "", id}, {"kwownerdisp", "set", "Ann (ann@example.com)"}});
  }
  EXPECT_EQ(expected, updated);
}

// A server that goes on answering new ids for ever (a count far beyond its
// first in every later answer) holds the update to the pages of its first
// count: each page is changed as it comes, then the update fails.
TEST_F(SolrClientTest, ByQueryPagesAreBoundByTheFirstCountAndChangedAsTheyCome) {
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey, "2");
  size_t answered = 0;
  onSelect = [&answered](const HttpTarget&) {
    ++answered;
    // This one gives up after a while, so that a client without a bound
    // still comes back.
    if (answered > 100) return SelectPage("0", {}, "end");
    const std::string n = std::to_string(answered);
    return SelectPage(answered == 1 ? "6" : "1000000000000", {"a" + n, "b" + n}, "c" + n);
  };
  ASSERT_TRUE(QueueCiStateByQuery());
  EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));

  // Six counted at two a page: three pages, one to find the end and one for
  // documents added meanwhile.
  const auto requests = server.Requests();
  ASSERT_EQ(10u, requests.size());
  for (size_t page = 0; page < 5; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ("GET", requests[2 * page].method);
    EXPECT_EQ(page == 0 ? "*" : "c" + std::to_string(page),
              ParseHttpTarget(requests[2 * page].target).Param("cursorMark"));
    const std::string n = std::to_string(page + 1);
    EXPECT_EQ((std::vector<ParsedDoc>{{{"contentid", "", "a" + n}, {"cistate", "set", "1"}},
                                      {{"contentid", "", "b" + n}, {"cistate", "set", "1"}}}),
              ParseAdd(requests[2 * page + 1].body));
  }
}

TEST_F(SolrClientTest, AQueryIsReadAsTheXmlTextOfAnUpdateBody) {
  const struct {
    std::string query;
    std::string selected;
  } cases[] = {
      {"<![CDATA[kwowner:\"m\" AND folder_string:\"a&amp;b\\\"c\"]]>",
       "kwowner:\"m\" AND folder_string:\"a&b\\\"c\""},
      {"kwowner:\"m\" AND -kwownerdisp:*", "kwowner:\"m\" AND -kwownerdisp:*"},
      {"f:\"&lt;&amp;amp;&gt;\"", "f:\"<&amp;>\""},
  };
  for (const auto& c : cases) {
    SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
    ASSERT_NE(nullptr, doc);
    doc->AddAtomicQuery(c.query.c_str(), "", false);
    doc->SetAtomicUpdate(true);
    doc->AddIntegerField("importStatus", 1);
    ASSERT_TRUE(engine.SubmitDocument(doc, true, true));
    const HttpTarget select = ParseHttpTarget(server.Requests().back().target);
    EXPECT_EQ(c.selected, select.Param("q")) << c.query;
  }
}

TEST_F(SolrClientTest, ADocumentByQueryWithoutAQueryIsNotSent) {
  SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
  ASSERT_NE(nullptr, doc);
  doc->AddIntegerField("cistate", 1);
  ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
  EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SolrClientTest, ErrorAnswersAreFailures) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    // The answer fits what a post of a few bytes may read, and comes back
    // to the caller; a larger one is no answer at all.
    bool read = true;
  };
  const Case cases[] = {
      {"HTTP 500", 500, kOk},
      {"Solr status 400", 200,
       "<response><lst name=\"responseHeader\"><int name=\"status\">400</int></lst></response>"},
      {"unreadable answer", 200, "<html>proxy error"},
      {"no status in answer", 200, "<response/>"},
      {"status with trailing text", 200, XmlStatus("0 garbage")},
      {"fractional status", 200, XmlStatus("0.9")},
      {"status with a letter", 200, XmlStatus(" 1x")},
      {"status beyond 32 bits", 200, XmlStatus("4294967296")},
      {"JSON status beyond 32 bits", 200, JsonStatus("4294967296")},
      {"JSON fractional status", 200, JsonStatus("0.9")},
      {"JSON status as text", 200, JsonStatus("\"0\"")},
      {"nested too deep", 200,
       "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>" +
           NestedXml(3000) + "</response>"},
      {"nested too deep past what a post may read", 200,
       "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>" +
           NestedXml(30000) + "</response>",
       false},
      {"JSON nested too deep", 200,
       "{\"responseHeader\":{\"status\":0},\"x\":" + std::string(30000, '[') +
           std::string(30000, ']') + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nextStatus = c.status;
    nextBody = c.body;
    SolrXmlDocument* doc = engine.CreateDocument("x", SolrEngine::DOC_BY_ID, false);
    ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
    EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
    EXPECT_EQ(0u, engine.PendingCount());
    EXPECT_FALSE(engine.CommitChunk(false));
    char* response = nullptr;
    EXPECT_FALSE(engine.SendReqToSolr("<delete><query>x</query></delete>", &response, ""));
    if (!c.read) {
      EXPECT_EQ(nullptr, response);
      continue;
    }
    ASSERT_NE(nullptr, response);
    EXPECT_EQ(c.body, response);
    delete[] response;
  }
}

// A select answer that cannot be read, or that would keep the pages coming
// for ever, ends the update by query after what it could read.
TEST_F(SolrClientTest, HostileSelectAnswersEndTheUpdateByQuery) {
  struct Case {
    const char* what;
    std::string page;     // the answer to every select
    bool flushed;         // the flush succeeds
    size_t selects;       // selects sent
    size_t updated;       // ids updated
  };
  const Case cases[] = {
      {"negative numFound", SelectPage("-1", {"m1", "m2"}), false, 1, 0},
      {"numFound with trailing text", SelectPage("2 docs", {"m1", "m2"}), false, 1, 0},
      {"numFound fractional", SelectPage("2.5", {"m1", "m2"}), false, 1, 0},
      {"numFound missing", "<response><result name=\"response\"><doc><str name=\"contentid\">m1"
                           "</str></doc></result></response>", false, 1, 0},
      {"the same cursor again", SelectPage("10000000", {"m1", "m2"}), true, 2, 4},
      {"a count above the setting's bound", SelectPage("10000001", {"m1", "m2"}), false, 1, 0},
      {"a count no index holds", SelectPage("1000000000000", {"m1", "m2"}), false, 1, 0},
      {"the largest count", SelectPage("18446744073709551615", {"m1", "m2"}), false, 1, 0},
      {"no cursor", SelectPage("2", {"m1", "m2"}, ""), false, 1, 0},
      {"documents without the key", SelectPage("3", {"m1", "m2", "m3"}, "c1", "id"), false, 1, 0},
      {"a document with an empty key", SelectPage("2", {"m1", ""}), false, 1, 0},
      {"a document with two keys",
       SelectPage("1", {"m1</str><str name=\"contentid\">m2"}), false, 1, 0},
      {"nested too deep",
       "<response><result numFound=\"1\"><doc>" + NestedXml(30000) + "</doc></result></response>",
       false, 1, 0},
      {"more ids than rows", SelectPage("3", {"m1", "m2", "m3"}), false, 1, 0},
      {"a page of 400,000 ids", SelectPage("400000", ManyIds(400000)), false, 1, 0},
      {"a document of more values than its key",
       SelectPage("2", {"m1", "m2</str>" + ManyValues(2000) + "<str name=\"x\">y"}), false, 1,
       0},
  };
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey, "2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selectBody = c.page;
    hostileSelects = 0;
    const size_t before = server.Requests().size();
    ASSERT_TRUE(QueueCiStateByQuery());
    EXPECT_EQ(engine.SubmitDocument(nullptr, true, true), c.flushed);

    size_t selects = 0;
    size_t updated = 0;
    const auto requests = server.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].method == "GET") {
        ++selects;
      } else {
        updated += ParseAdd(requests[i].body).size();
      }
    }
    EXPECT_EQ(selects, c.selects);
    EXPECT_EQ(updated, c.updated);
  }
}

// An answer of status 0 padded with a value to exactly `size` bytes.
std::string PaddedOk(size_t size) {
  const std::string head =
      "<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
      "<str name=\"pad\">";
  const std::string tail = "</str></response>";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// A tolerant chain's answer refusing `count` times the document `id`.
std::string Refusals(size_t count, const std::string& id) {
  std::string errors;
  const std::string entry = "<lst><str name=\"type\">ADD</str><str name=\"id\">" + id +
                            "</str><str name=\"message\">bad " + id + "</str></lst>";
  errors.reserve(count * entry.size());
  for (size_t i = 0; i < count; ++i) errors += entry;
  return "<response><lst name=\"responseHeader\"><arr name=\"errors\">" + errors +
         "</arr><int name=\"status\">0</int></lst></response>";
}

// An update's answer is read within what the update sent: its status and
// its refusals, at most one per document sent and each of bounded size.
// An answer past that is no answer to it, and never a success; a commit's
// answer holds a header alone.
TEST_F(SolrClientTest, UpdateAnswersAreReadWithinWhatTheUpdateSent) {
  const size_t bound = I2::Solr::UpdateAnswerBound(1, 1);  // one document, "x"
  struct Case {
    const char* what;
    std::string body;
    bool sent;       // the flush's update was taken
    size_t refused;  // documents it refused
    bool committed;  // a commit answered so succeeds
  };
  const Case cases[] = {
      {"status 0 at the bound", PaddedOk(bound), true, 0, false},
      {"status 0 one over", PaddedOk(bound + 1), false, 0, false},
      {"status 0 of 50 MB", PaddedOk(50u << 20), false, 0, false},
      {"a header of a commit's size", PaddedOk(I2::Solr::UpdateAnswerBound(0, 0)), true, 0,
       true},
      {"the one document refused", Refusals(1, "x"), true, 1, true},
      {"the one document refused twice", Refusals(2, "x"), false, 0, true},
      {"200,000 refusals", Refusals(200000, "x"), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nextBody = c.body;
    ASSERT_TRUE(Take("x"));
    const SolrEngine::FlushAnswer answer = engine.Flush();
    EXPECT_EQ(c.sent, answer.sent);
    EXPECT_EQ(c.refused, answer.refused.count);
    EXPECT_EQ(c.committed, engine.CommitChunk(false));
  }
}

// Every document of a many-document update may be refused with a long
// reason: the fullest such answer is read, one byte more is not.
TEST_F(SolrClientTest, TheFullestAnswerOfAManyDocumentUpdateIsRead) {
  constexpr size_t kDocs = 40;
  std::vector<std::string> ids;
  size_t idBytes = 0;
  for (size_t i = 0; i < kDocs; ++i) {
    ids.push_back("doc-" + std::to_string(i));
    idBytes += ids.back().size();
  }
  const size_t bound = I2::Solr::UpdateAnswerBound(kDocs, idBytes);
  // Each document refused, its reason padded: `padding` bytes in all.
  const std::string head = "<response><lst name=\"responseHeader\"><arr name=\"errors\">";
  const std::string tail = "</arr><int name=\"status\">0</int></lst></response>";
  const auto answer = [&](size_t padding) {
    std::string body = head;
    for (size_t i = 0; i < ids.size(); ++i) {
      const size_t pad = padding / (ids.size() - i);
      padding -= pad;
      body += "<lst><str name=\"type\">ADD</str><str name=\"id\">" + ids[i] +
              "</str><str name=\"message\">immense term in " + ids[i] + ": " +
              std::string(pad, 'r') + "</str></lst>";
    }
    return body + tail;
  };
  const size_t bare = answer(0).size();
  // Reasons of 15,000 bytes each, within what a refusal may take; the
  // answer at the bound, and one byte over.
  const struct {
    size_t size;
    bool taken;
  } cases[] = {{bare + kDocs * 15000, true}, {bound, true}, {bound + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    nextBody = answer(c.size - bare);
    ASSERT_EQ(c.size, nextBody.size());
    for (const std::string& id : ids) ASSERT_TRUE(Take(id));
    const SolrEngine::FlushAnswer flushed = engine.Flush();
    EXPECT_EQ(c.taken, flushed.sent);
    EXPECT_EQ(c.taken ? kDocs : 0u, flushed.refused.count);
  }
}

// An answer larger than its request may read would come again as large:
// it is not posted again, whatever the retries.
TEST_F(SolrClientTest, AnAnswerOverItsBoundIsNotPostedAgain) {
  SolrEngine retrying(1);
  ASSERT_EQ(0, retrying.Init("127.0.0.1", static_cast<unsigned>(server.Port()), 50, false,
                             nullptr, 2, true));
  retrying.SetUrlExtension("solr/coll1/update");
  nextBody = PaddedOk(4u << 20);
  SolrXmlDocument* doc = retrying.CreateDocument("x", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, doc);
  ASSERT_TRUE(doc->AddTextField("body", "x"));
  ASSERT_TRUE(retrying.SubmitDocument(doc, false, true));
  EXPECT_FALSE(retrying.Flush().sent);
  EXPECT_EQ(1u, server.Requests().size());
}

// An error answer's text is kept to its start, enough for the log and the
// error: the rest is never read, however long the server goes on.
TEST_F(SolrClientTest, AnErrorAnswerIsKeptToTheStartOfItsText) {
  EvDebugCapture log;
  const std::string message = "<response><lst name=\"error\"><str name=\"msg\">disk full</str>";
  nextStatus = 500;
  nextBody = message + std::string(10u << 20, ' ') + "</lst></response>";
  ASSERT_TRUE(Take("x"));
  EXPECT_FALSE(engine.Flush().sent);
  EXPECT_TRUE(log.Contains(message.substr(0, 40)));
  char* response = nullptr;
  EXPECT_FALSE(engine.SendReqToSolr("<delete><query>x</query></delete>", &response, ""));
  ASSERT_NE(nullptr, response);
  EXPECT_EQ(nextBody.substr(0, I2::Http::kErrorTextBytes), response);
  delete[] response;
}

// A page of the ids of a query's documents is read within what its select
// asked for: its rows, of one key each, in tags and in bytes. A full page
// at the bound is changed, at a large rows setting as at a small one; a
// page one over it ends the update before any of it is changed.
TEST_F(SolrClientTest, ByQueryPagesAreReadWithinTheRowsAndBytesTheySelect) {
  const std::string longest(I2::Solr::kMaxValueBytes, 'k');
  // Ids that together pass the bytes two rows may take (with a URL of up
  // to 4 KiB echoed), though each is one value.
  const std::string large(I2::Solr::AnswerByteBound({2, 1}, 4096) / 2 + 1, 'k');
  struct Case {
    const char* what;
    unsigned rows;
    std::vector<std::string> page;  // the ids of the first page
    bool flushed;
    size_t updated;
  };
  const Case cases[] = {
      {"a full page at 2,000 rows", 2000, ManyIds(2000), true, 2000},
      {"a page one over 2,000 rows", 2000, ManyIds(2001), false, 0},
      {"a full page of the longest ids", 2, {longest, longest + "2"}, true, 2},
      {"a page of two ids past the bytes of two rows", 2, {large, large + "2"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey,
                                           std::to_string(c.rows));
    const std::vector<std::string> page = c.page;
    onSelect = [page](const HttpTarget& target) {
      if (target.Param("cursorMark") != "*") return SelectPage(std::to_string(page.size()), {}, "");
      return SelectPage(std::to_string(page.size()), page, "c1");
    };
    const size_t before = server.Requests().size();
    ASSERT_TRUE(QueueCiStateByQuery());
    EXPECT_EQ(c.flushed, engine.SubmitDocument(nullptr, true, true));
    size_t updated = 0;
    const auto requests = server.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].method == "POST") updated += ParseAdd(requests[i].body).size();
    }
    EXPECT_EQ(c.updated, updated);
  }
}

// Memory running out while the changes of a query's page are written
// fails the update, not the process. The room is measured in a fresh run
// of this test alone: what earlier tests left in the heap is not taken
// from it.
TEST_F(SolrClientTest, MemoryRunningOutWhileAPageIsChangedFailsTheUpdate) {
  if (!I2::testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey, "16");
  matches = ManyIds(16);
  // A value of 32 MiB written for each of 16 ids: more than the room left.
  const auto update = [this] {
    SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
    if (doc == nullptr) return 2;
    doc->AddAtomicQuery("kwowner:abc", "", false);
    doc->SetAtomicUpdate(true);
    doc->AddTextField("body", std::string(32u << 20, 'v').c_str());
    if (!engine.SubmitDocument(doc, false, true)) return 3;
    return engine.SubmitDocument(nullptr, true, true) ? 1 : 0;
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(I2::testing::ExitWithAddressSpaceLeft(256u << 20, update),
              ::testing::ExitedWithCode(0), "");
}

// What the update of one query's page sends, written as the client writes
// it into a string of its own: "<add>" and the documents; the string's
// capacity after "</add>" is what the next page's body is written in.
struct WrittenPage {
  size_t size;
  size_t room;
};
WrittenPage WritePage(const I2::Solr::DocumentRecord& doc, const std::vector<std::string>& ids) {
  std::string body;
  body.assign("<add>");
  for (const std::string& id : ids) I2::Solr::RenderDocument(doc, id, body);
  const size_t size = body.size();
  body += "</add>";
  return {size, body.capacity()};
}

// The body of a page can fill its string to the byte: its closing tag then
// doubles the string while the page is still held. Memory running out
// there fails the update, as it does while the page is written. The first
// page leaves its string with room for exactly the second page's
// documents; the work has room for the second page but not for twice it.
// The bodies are large enough (64 MiB) to be mapped as they come and go,
// whatever the heap holds free.
TEST(SolrClientMemory, RunningOutWhileAnUpdateIsClosedFailsTheUpdate) {
  if (!I2::testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  using I2::Solr::DocumentRecord;
  DocumentRecord doc;
  doc.opType = SolrEngine::DOC_BY_QUERY;
  doc.query = "kwowner:abc";
  doc.atomic = true;
  I2::Solr::AppendFieldXml(doc, I2::Solr::FieldName("body"), I2::Solr::FieldKind::Text,
                           std::string(33000, 'v'));
  std::string one;
  I2::Solr::RenderDocument(doc, "", one);
  // A page size for which the first page's string ends with little room
  // beyond "</add>", and that room is at least 64 MiB: written one
  // document at a time, the first page of each size is the one before and
  // one more document.
  const std::vector<std::string> ids = ManyIds(4096);
  size_t rows = 0;
  {
    std::string body;
    body.assign("<add>");
    for (size_t k = 0; k < ids.size() && rows == 0; ++k) {
      I2::Solr::RenderDocument(doc, ids[k], body);
      const size_t left = body.capacity() - body.size();
      if (body.capacity() >= (64u << 20) && left >= 8 * (k + 1) + 6 &&
          left < 8 * (k + 1) + one.size()) {
        rows = k + 1;
      }
    }
  }
  ASSERT_NE(0u, rows) << "no page size leaves little room";
  const std::vector<std::string> first(ids.begin(), ids.begin() + rows);
  const WrittenPage page = WritePage(doc, first);
  // The second page's ids take what the first page's did and the room left.
  std::vector<std::string> second;
  size_t idBytes = page.room - page.size;
  for (const std::string& id : first) idBytes += id.size();
  for (size_t i = 0; i < rows; ++i) {
    const size_t length = idBytes / (rows - i);
    std::string id = "n" + std::to_string(i) + "-";
    id.resize(length, 'x');
    idBytes -= length;
    second.push_back(std::move(id));
  }
  ASSERT_EQ(page.room, WritePage(doc, second).size);

  std::vector<std::string> matches = first;
  matches.insert(matches.end(), second.begin(), second.end());
  std::atomic<size_t> posts{0};
  std::atomic<size_t> lastPost{0};
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
    if (r.method == "POST") {
      ++posts;
      lastPost = r.body.size();
      return Xml(200, kOk);
    }
    const std::string cursor = ParseHttpTarget(r.target).Param("cursorMark");
    const size_t start = cursor == "*" ? 0 : std::stoul(cursor.substr(1));
    const size_t end = std::min(matches.size(), start + rows);
    const std::vector<std::string> page(matches.begin() + std::min(start, end),
                                        matches.begin() + end);
    return Xml(200, SelectPage(std::to_string(matches.size()), page, "c" + std::to_string(end)));
  });
  server.ForgetRequests();
  server.AcceptBodiesUpTo(page.room + 64);
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kSolrSelectRowsKey, std::to_string(rows));
  const I2::Solr::Target target{server.Url(""), "solr/coll1/update", 0, true};
  const auto update = [&] {
    I2::Solr::HttpService service;
    return service.Update(target, {&doc}) ? 1 : 0;
  };
  // What a running server has made long before (its shutdown flag and the
  // threads with it) is not the work's to make.
  I2::IdxLuceneDbManager::Instance();

  // With memory enough, two pages are changed; the second page's body
  // filled its string: only its closing tag went past it.
  EXPECT_EQ(1, I2::testing::RunWithAddressSpaceLeft(size_t{1} << 30, update));
  EXPECT_EQ(2u, posts.load());
  EXPECT_EQ(page.room + 6, lastPost.load());

  // The heap's free memory, which strings this large are not taken from,
  // is room the work is given besides.
  malloc_trim(0);
  const size_t heldFree = mallinfo2().fordblks;
  EXPECT_EQ(0, I2::testing::RunWithAddressSpaceLeft(heldFree + 2 * page.room + page.room / 4,
                                                    update));
  EXPECT_EQ(3u, posts.load()) << "the first page is changed, the second not";
  I2::Utils::ConfigStore::Instance().Clear(I2::Services::kSolrSelectRowsKey);
}

// Credentials in the server's URL go to Solr and into no log line.
TEST(SolrClientCredentials, APasswordInTheUrlIsNotLogged) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
    if (r.target.find("/select") != std::string::npos) return Xml(200, SelectPage("1", {"m1"}));
    return Xml(500, "<response><lst name=\"error\"><str name=\"msg\">no</str></lst></response>");
  });
  SolrEngine engine{1};
  ASSERT_EQ(0, engine.InitForUrl("http://user:PW@127.0.0.1:" + std::to_string(server.Port()), 50,
                                 false, nullptr, 0, true));
  engine.SetUrlExtension("solr/coll1/update");
  for (bool byQuery : {false, true}) {
    SCOPED_TRACE(byQuery);
    EvDebugCapture capture;
    SolrXmlDocument* doc = engine.CreateDocument(byQuery ? nullptr : "d1",
                                                 byQuery ? SolrEngine::DOC_BY_QUERY
                                                         : SolrEngine::DOC_BY_ID,
                                                 false);
    ASSERT_NE(nullptr, doc);
    if (byQuery) {
      doc->AddAtomicQuery("kwowner:abc", "", false);
      doc->SetAtomicUpdate(true);
    }
    doc->AddIntegerField("cistate", 1);
    ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
    EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
    std::string written;
    for (const EvLogLine& line : capture.Lines()) written += line.text + "\n";
    EXPECT_EQ(std::string::npos, written.find("PW")) << written;
    EXPECT_NE(std::string::npos, written.find("http://***@127.0.0.1:")) << written;
    EXPECT_EQ("Basic dXNlcjpQVw==", server.Requests().back().headers.at("authorization"));
  }
}

TEST(SolrClientCredentials, ARefusedDocumentIsLoggedWithTheLoginMasked) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return Xml(200,
               "<response><lst name=\"responseHeader\"><arr name=\"errors\"><lst>"
               "<str name=\"type\">ADD</str><str name=\"id\">d1</str>"
               "<str name=\"message\">immense term</str></lst></arr>"
               "<int name=\"status\">0</int></lst></response>");
  });
  SolrEngine engine{1};
  ASSERT_EQ(0, engine.InitForUrl("http://user:PW@127.0.0.1:" + std::to_string(server.Port()), 50,
                                 false, nullptr, 0, true));
  engine.SetUrlExtension("solr/coll1/update");
  EvDebugCapture capture;
  SolrXmlDocument* doc = engine.CreateDocument("d1", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, doc);
  doc->AddIntegerField("cistate", 1);
  EXPECT_FALSE(engine.SubmitDocument(doc, true, true));  // refused
  std::string written;
  for (const EvLogLine& line : capture.Lines()) written += line.text + "\n";
  EXPECT_EQ(std::string::npos, written.find("PW")) << written;
  EXPECT_NE(std::string::npos, written.find("refused document [d1]")) << written;
}

TEST(SolrAnswerTest, OnlyAStatusOfExactlyZeroIsSuccess) {
  struct Case {
    std::string body;
    bool ok;
    bool read;  // a status was read
    int status;
  };
  const Case cases[] = {
      {XmlStatus("0"), true, true, 0},
      {XmlStatus(" 0\n"), true, true, 0},
      {XmlStatus("400"), false, true, 400},
      {XmlStatus("-1"), false, true, -1},
      {XmlStatus("2147483647"), false, true, 2147483647},
      {XmlStatus("4294967296"), false, false, 0},
      {XmlStatus("0 garbage"), false, false, 0},
      {XmlStatus("0.9"), false, false, 0},
      {XmlStatus(" 1x"), false, false, 0},
      {XmlStatus(""), false, false, 0},
      {JsonStatus("0"), true, true, 0},
      {JsonStatus("500"), false, true, 500},
      {JsonStatus("-2147483648"), false, true, -2147483647 - 1},
      {JsonStatus("4294967296"), false, false, 0},
      {JsonStatus("-4294967296"), false, false, 0},
      {JsonStatus("0.0"), false, false, 0},
      {JsonStatus("false"), false, false, 0},
      {"{\"responseHeader\":{}}", false, false, 0},
      {"", false, false, 0},
      // Where in an XML answer the status is looked for.
      {"<response><lst name=\"other\"><int name=\"status\">5</int></lst>"
       "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst></response>",
       true, true, 0},
      {"<response><lst name=\"responseHeader\"/><lst name=\"responseHeader\">"
       "<str name=\"status\">0</str><int name=\"status\">3</int></lst></response>",
       false, true, 3},
      {"<response><lst name=\"responseHeader\"><int name=\"status\"><![CDATA[0]]></int>"
       "</lst></response>",
       true, true, 0},
      {"<response><lst name=\"responseHeader\"><lst><int name=\"status\">0</int></lst></lst>"
       "</response>",
       false, false, 0},
      {"<answer><lst name=\"responseHeader\"><int name=\"status\">0</int></lst></answer>",
       false, false, 0},
      {"<response><lst name=\"responseHeader\"><int name=\"status\">0</int></lst>", false,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    int status = 12345;
    EXPECT_EQ(I2::Solr::SolrAnswerOk(c.body, &status), c.ok);
    EXPECT_EQ(status, c.read ? c.status : 12345);
  }
}

TEST(SolrText, ErrorMessagesAreReadFromXmlAndJsonAnswers) {
  const struct {
    const char* what;
    std::string body;
    std::string message;
  } cases[] = {
      {"XML", "<response><lst name=\"error\"><str name=\"msg\">undefined field X</str>"
              "<int name=\"code\">400</int></lst></response>",
       "undefined field X"},
      {"JSON", R"({"responseHeader":{"status":400},"error":{"msg":"Cannot parse 'a:('"}})",
       "Cannot parse 'a:('"},
      {"no error", "<response><lst name=\"responseHeader\"/></response>", ""},
      {"not Solr", "<html><title>Error 404 Not Found</title></html>", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(I2::Solr::SolrErrorMessage(c.body), c.message);
  }
}

TEST(SolrText, RefusedDocumentsAreReadFromATolerantAnswer) {
  const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n"
                             "<lst name=\"responseHeader\">\n";
  const struct {
    const char* what;
    std::string body;
    bool read;
    std::vector<I2::Solr::RefusedDocument> refused;
  } cases[] = {
      {"two refused", header +
           "  <arr name=\"errors\">\n    <lst>\n      <str name=\"type\">ADD</str>\n"
           "      <str name=\"id\">d2</str>\n      <str name=\"message\">ERROR: [doc=d2] "
           "Error adding field 'szkb'='x'</str>\n    </lst>\n    <lst><str name=\"type\">ADD"
           "</str><str name=\"id\">d5</str><str name=\"message\">immense</str></lst>\n"
           "  </arr>\n  <int name=\"maxErrors\">-1</int>\n  <int name=\"status\">0</int>\n"
           "</lst>\n</response>\n",
       true, {{"d2", "ERROR: [doc=d2] Error adding field 'szkb'='x'"}, {"d5", "immense"}}},
      {"none refused", header + "<arr name=\"errors\"/><int name=\"status\">0</int></lst>"
                                "</response>",
       true, {}},
      {"not tolerant", kOk, true, {}},
      {"unreadable list", header + "<arr name=\"errors\"><lst></arr>", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<I2::Solr::RefusedDocument> refused;
    EXPECT_EQ(c.read, I2::Solr::ParseRefusedDocuments(c.body, refused));
    EXPECT_EQ(c.refused, refused);
  }
}

TEST_F(SolrClientTest, NoAnswerIsAFailureAfterTheRetries) {
  SolrEngine lonely(1);
  const ClosedPort nobody;
  ASSERT_EQ(0, lonely.Init("127.0.0.1", static_cast<unsigned>(nobody.Port()), 50, false, nullptr,
                           2, false));
  EXPECT_FALSE(lonely.CommitChunk(false));
}

TEST_F(SolrClientTest, RequestTextIsPostedToTheCallersUrlAsItIs) {
  SolrEngine meta(1);
  ASSERT_EQ(0, meta.InitForUrl(server.Url("/solr/fsindex_meta/update"), 10, false, nullptr, 0, false));
  char* response = nullptr;
  const char text[] = "<delete><query>(AFILEID:1 AND PLEXANO:2)</query></delete>";
  ASSERT_TRUE(meta.SendReqToSolr(text, &response, ""));
  ASSERT_NE(nullptr, response);
  EXPECT_EQ(std::string(kOk), response);
  delete[] response;
  const auto requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/solr/fsindex_meta/update", requests[0].target);
  EXPECT_EQ(text, requests[0].body);
}

TEST(SolrEngineSetUp, InitRefusesWhatIsNoServer) {
  SolrEngine engine(1);
  EXPECT_EQ(-1, engine.Init(nullptr, 8983, 50, false, nullptr, 0, false));
  EXPECT_EQ(-1, engine.Init("", 8983, 50, false, nullptr, 0, false));
  EXPECT_EQ(-1, engine.Init("host", 0, 50, false, nullptr, 0, false));
  EXPECT_EQ(-1, engine.Init("host/solr?x=1", 8983, 50, false, nullptr, 0, false));
  EXPECT_EQ(-1, engine.InitForUrl("file:///etc/passwd", 10, false, nullptr, 0, false));
  EXPECT_EQ(nullptr, engine.CreateDocument("id", SolrEngine::DOC_BY_ID, false));
  EXPECT_FALSE(engine.CommitChunk(false));
  ASSERT_EQ(0, engine.Init("solr-host", 8983, 50, false, nullptr, 0, false));
  EXPECT_EQ("http://solr-host:8983", engine.getSorServURl());
  ASSERT_EQ(0, engine.Init("https://solr-host", 8984, 50, false, nullptr, 0, false));
  EXPECT_EQ("https://solr-host:8984", engine.getSorServURl());
  EXPECT_EQ(-1, engine.Init("http://", 8984, 50, false, nullptr, 0, false));
  ASSERT_EQ(0, engine.Init("solr-host", 8983, 50, false, nullptr, 0, false));
  EXPECT_EQ(nullptr, engine.CreateDocument("", SolrEngine::DOC_BY_ID, false));
  engine.SetUrlExtension("solr/journalmbx/update");
  EXPECT_STREQ("solr/journalmbx/update", engine.GetUrlExt());
}

// ---- text forms ----

TEST(SolrText, DateTimesAreUtcWithFourDigitYearsAndAnyOtherYearAsItIs) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-2147483648LL, "1901-12-13T20:45:52Z"},
      {2147483647, "2038-01-19T03:14:07Z"},
      {-30610224000LL, "1000-01-01T00:00:00Z"},
      {-30610224001LL, "999-12-31T23:59:59Z"},
      {253402300799LL, "9999-12-31T23:59:59Z"},
      {253402300800LL, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, I2::Solr::SolrDateTime(c.seconds)) << c.seconds;
  }
}

TEST(SolrText, CDataSectionsCannotBeEndedByAValue) {
  struct Case {
    std::string given;
    std::string read;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"x]]]]><![CDATA[>y", "x]]>y"},  // split by the field writers
      {"p]]>q", "p]]>q"},              // unsplit: split here the same way
      {"]]>]]>", "]]>]]>"},
      {"a]]></field><field name=\"evil\">1", "a]]></field><field name=\"evil\">1"},
      {"tab\tnew\nline", "tab\tnew\nline"},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
      {"bad\xC3(utf8", "bad\xEF\xBF\xBD(utf8"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ptree tree;
    std::istringstream in("<v>" + I2::Solr::CData(c.given) + "</v>");
    ASSERT_NO_THROW(boost::property_tree::read_xml(in, tree));
    EXPECT_EQ(1u, tree.get_child("v").size() == 0 ? 1u : 0u) << "markup escaped the section";
    EXPECT_EQ(c.read, tree.get<std::string>("v"));
  }
}

TEST(SolrText, OnlyPrintableAsciiTabsAndLineBreaksWithoutABracketFitACDataSectionAsTheyAre) {
  // Every byte value in every place of texts that end inside a sixteen-byte
  // step and on its edge.
  for (size_t size = 1; size <= 33; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(b);
        const bool fits =
            (b >= 0x20 && b < 0x80 && b != ']') || b == '\t' || b == '\n' || b == '\r';
        ASSERT_EQ(fits, I2::Solr::FitsCDataAsIs(text)) << size << " " << at << " " << b;
      }
    }
  }
  EXPECT_TRUE(I2::Solr::FitsCDataAsIs(""));
  EXPECT_FALSE(I2::Solr::FitsCDataAsIs("tab\tthen\x01"));
}

TEST(SolrText, OnlyPrintableAsciiTabsAndLineBreaksWithoutMarkupFitAnAttributeAsTheyAre) {
  // Every byte value in every place of names that end inside a
  // sixteen-byte step and on its edge, given as a text and as a C text.
  for (size_t size = 1; size <= 33; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (int b = 1; b < 256; ++b) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(b);
        const bool fits = ((b >= 0x20 && b < 0x80) || b == '\t' || b == '\n' || b == '\r') &&
                          b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
        ASSERT_EQ(fits, I2::Solr::FitsAttributeAsIs(text)) << size << " " << at << " " << b;
        const I2::Solr::FieldName name(text.c_str());
        ASSERT_EQ(text, name.text) << size << " " << at << " " << b;
        ASSERT_EQ(fits, name.plain) << size << " " << at << " " << b;
      }
    }
  }
  EXPECT_TRUE(I2::Solr::FitsAttributeAsIs(""));
  EXPECT_FALSE(I2::Solr::FitsAttributeAsIs(std::string_view("a\0b", 3)));
  EXPECT_TRUE(I2::Solr::FieldName("").plain);
}

TEST(SolrText, XmlFragmentTextDropsSectionMarkersAndDecodesEntitiesOnce) {
  const struct {
    std::string fragment;
    std::string text;
  } cases[] = {
      {"<![CDATA[a&amp;b]]>", "a&b"},
      {"&amp;amp; &lt;&gt;&quot;&apos;", "&amp; <>\"'"},
      {"&#65;&#x42;&#x10FFFF;", "AB\xF4\x8F\xBF\xBF"},
      {"<![CDATA[&unknown; a]]>", "&unknown; a"},
      {"a &amp; &#0;", "a &amp; &#0;"},
      {"&#xD800;&amp;", "&#xD800;&amp;"},
      {"&#12345678901;&amp;", "&#12345678901;&amp;"},
      {"a<b>c</b>&amp;", "a<b>c</b>&amp;"},
      {"x]]>y<![CDATA[z", "xyz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, I2::Solr::XmlFragmentText(c.fragment)) << c.fragment;
}

TEST(SolrText, XmlEncodeLeavesQuotesForTheQueryEscaping) {
  SolrXmlDocument encoder(nullptr, nullptr, false);
  std::unique_ptr<char[]> encoded(encoder.XmlEncode("a\"b'c&d<e>"));
  EXPECT_STREQ("a\"b'c&amp;d&lt;e&gt;", encoded.get());
  EXPECT_EQ("a&quot;b&apos;c", I2::Solr::XmlEscape("a\"b'c"));
}

TEST(SolrText, ReplacedCharactersAreLoggedAndTheDocumentStillGoes) {
  I2::Solr::RecordingService solr;
  EvDebugCapture capture;
  SolrXmlDocument encoder(nullptr, nullptr, false);
  char* encoded = encoder.XmlEncode("a\x01<b>");
  ASSERT_NE(nullptr, encoded);
  EXPECT_STREQ("a\xEF\xBF\xBD&lt;b&gt;", encoded);
  delete[] encoded;
  EXPECT_TRUE(capture.Contains("U+FFFD"));
  char* url = encoder.EncodeStrings("\"a b\"&c", 7);
  EXPECT_STREQ("%22a%20b%22%26c", url);
  delete[] url;
}

// ---- the recording double ----

TEST(SolrRecordingService, RecordsDocumentsAndScriptsRefusals) {
  RecordingService solr;
  SolrEngine engine(1);
  ASSERT_EQ(0, engine.Init("solr", 8983, 50, false, nullptr, 0, true));
  engine.SetUrlExtension("solr/c1/atomic");
  solr.RefuseField("secret");
  SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
  doc->AddAtomicQuery("kwowner:x", "x", false);
  doc->SetAtomicUpdate(true);
  EXPECT_TRUE(doc->AddIntegerField("cistate", 1));
  EXPECT_FALSE(doc->AddTextField("secret", "s"));
  ASSERT_TRUE(engine.SubmitDocument(doc, false, true));
  solr.FailNext(RecordingService::kFlush);
  EXPECT_FALSE(engine.SubmitDocument(nullptr, true, true));
  EXPECT_TRUE(engine.CommitChunk(false));
  solr.FailNext(RecordingService::kCreate);
  EXPECT_EQ(nullptr, engine.CreateDocument("y", SolrEngine::DOC_BY_ID, false));

  const auto flushes = solr.EventsOf(RecordingService::kFlush);
  ASSERT_EQ(1u, flushes.size());
  EXPECT_EQ("solr/c1/atomic", flushes[0].extension);
  ASSERT_EQ(1u, flushes[0].docs.size());
  const I2::Solr::DocumentRecord& record = flushes[0].docs[0];
  EXPECT_EQ(1, record.opType);
  EXPECT_EQ("kwowner:x", record.query);
  EXPECT_EQ("x", record.route);
  EXPECT_TRUE(record.atomic);
  ASSERT_EQ(1u, record.fields.size());
  EXPECT_EQ("cistate", record.fields[0].name);
  EXPECT_EQ(1u, solr.Count(RecordingService::kCommit));
  EXPECT_EQ(2u, solr.Count(RecordingService::kCreate));

  // Made again from the memory of the sent one, a document starts empty.
  SolrXmlDocument* next = engine.CreateDocument("z", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ("z", next->Record().id);
  EXPECT_TRUE(next->Record().fields.empty());
  EXPECT_TRUE(next->Record().query.empty());
  EXPECT_FALSE(next->Record().atomic);
}

// Solr reads dates as UTC with four-digit years; the extremes of a 32-bit
// time, a leap day and the time before 1970 come out as well.
// The calendar arithmetic agrees with the C library's over the whole range
// it serves, on every day's first and last second and times in between.
TEST(SolrDateTimeTest, DatesAgreeWithTheCLibraryFrom1900To9999) {
  const int64_t first = -2208988800LL;
  const int64_t last = 253402300799LL;
  for (int64_t t = first; t <= last; t += 86400 * 13 + 3607) {
    for (int64_t at : {t, t - t % 86400, t - t % 86400 + 86399}) {
      if (at < first || at > last) continue;
      const time_t seconds = static_cast<time_t>(at);
      struct tm parts;
      ASSERT_NE(nullptr, gmtime_r(&seconds, &parts));
      char expected[32];
      strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%SZ", &parts);
      ASSERT_EQ(expected, I2::Solr::SolrDateTime(at)) << at;
    }
  }
}

TEST(SolrDateTimeTest, EpochSecondsBecomeSolrDateTexts) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1700000000, "2023-11-14T22:13:20Z"},
      {2147483647, "2038-01-19T03:14:07Z"},
      {-2147483648LL, "1901-12-13T20:45:52Z"},
      {-2208988800LL, "1900-01-01T00:00:00Z"},
      {-2208988801LL, "1899-12-31T23:59:59Z"},
      {253402300799LL, "9999-12-31T23:59:59Z"},
      {253402300800LL, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, I2::Solr::SolrDateTime(c.first)) << c.first;
}

}  // namespace
