// The browse request processor's preparation of browse-view links: link
// keys from the request's paths, one request per where-clause link and one
// for all folder-link paths, the where-clause request's queries and the
// names it adds.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "browse_test_app.h"
#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {
namespace {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::FieldCondition;
using databrowse::Query;
using databrowse::WhereClause;
using testing::BrowseTestApp;

// Checks how the processor turns paths below browse-view links into prepared requests. Link keys
// are cut from the paths and looked up together, and BrowseTestApp answers with scripted targets.
// A folder link replaces the front of its paths, all of which share one request, while a where
// clause becomes the query criteria of a request for each path. Most tests stop after Prepare()
// and examine copies of the result; two go on to Process() to see the requests run. If no link
// yields a request, the original request is expected unchanged.
const std::string kGuid = "{20d03aa2-7726-42d8-8381-fdda7a8a1c47}";
const std::string kFolderKey = "/" + kGuid + "Docs%";
// Holds two percent signs, so a key cut at the first one would not be found among the targets.
const std::string kWhereKey = "/" + kGuid + "Pictures%2019%";

std::vector<std::string> PathsOf(const BrowseRequest& request) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < request.ListSize(BrowseRequest::kPaths); ++i)
    paths.push_back(request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath));
  return paths;
}

// A where clause with one criterion: size (field 2) at least min.
std::string SizeClause(const std::string& min) {
  // Built as a message and then written as XML, since a where-clause target carries its clause as
  // text that the processor has to read back.
  WhereClause clause;
  LxMessageBase& condition =
      clause.AddToList(WhereClause::kCriteria).GetMessage(Criteria::kCondition);
  condition.SetInt64(FieldCondition::kField, 2);
  condition.SetInt64(FieldCondition::kDataOperator, 4);
  condition.GetTextList(FieldCondition::kValues) = {min};
  return clause.ToXml();
}

browseViewTarget_t Target(int32_t type, const std::string& text,
                          std::vector<std::string> names = {}) {
  // With the default empty names, a where clause gets no names criterion in addition to its own
  // criteria.
  browseViewTarget_t target;
  target.type = type;
  target.target = text;
  target.names = std::move(names);
  return target;
}

class LinkPreparationTest : public ::testing::Test {
 protected:
  // Holds copies of what the processor prepared, because the processor itself ends with
  // Prepare(int).
  struct Prepared {
    CUrError err = CUrError::Success();
    std::vector<PreparedBrowseRequest> requests;
    BrowseViewTargetMap converterTargets;
  };

  void AddPath(const std::string& path) {
    request.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, path);
  }
  // Returns the new entry for the caller to fill in. The tests finish with one entry before adding
  // the next, so they do not depend on the reference staying valid while the list grows.
  LxMessageBase& AddQuery(int64_t type, const std::string& id) {
    LxMessageBase& query = request.AddToList(BrowseRequest::kQueries);
    query.SetInt64(Query::kQueryType, type);
    query.SetString(Query::kQueryId, id);
    return query;
  }

  Prepared Prepare(int opType) {
    app.forcedOpType = opType;
    // Each preparation starts with an empty list, so the tests can tell one lookup from none.
    app.linkKeysAsked.clear();
    BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
    Prepared out;
    // Only the preparation runs, so no operation is called and app.calls stays as it was.
    out.err = processor.Prepare();
    out.requests = processor.GetPreparedRequests();
    out.converterTargets = processor.GetConverter().GetBrowseViewTargetMap();
    return out;
  }

  // The names criterion a where-clause request got: the value of the last
  // criterion of its last query.
  static std::string NamesValue(const PreparedBrowseRequest& prepared) {
    // Needs at least one query with at least one criterion: both positions are a size minus one,
    // and the sizes are unsigned.
    const size_t queries = prepared.ListSize(BrowseRequest::kQueries);
    const LxMessageBase& query = prepared.ListAt(BrowseRequest::kQueries, queries - 1);
    const LxMessageBase& last =
        query.ListAt(Query::kCriteria, query.ListSize(Query::kCriteria) - 1);
    const LxMessageBase& condition = *last.FindMessage(Criteria::kCondition);
    EXPECT_EQ(0, condition.GetInt64(FieldCondition::kField));
    EXPECT_EQ(5, condition.GetInt64(FieldCondition::kDataOperator));
    EXPECT_EQ(0, last.GetInt64(Criteria::kCriteriaFlag));
    // Reading an unset number could give 0 as well, so this makes sure that the flag was really
    // written.
    EXPECT_TRUE(last.isSet(Criteria::kCriteriaFlag));
    const std::vector<std::string>& values = condition.GetTextList(FieldCondition::kValues);
    EXPECT_EQ(1u, values.size());
    // A failed EXPECT does not end the function, so an empty list must not reach front().
    return values.empty() ? "" : values.front();
  }

  BrowseRequest request;
  BrowseSession session;
  BrowseResponseHandler replies{session, "", ""};
  SolrBrowseJobInfo jobInfo{"s1", "grp", "db"};
  BrowseTestApp app{17, '/'};
};

TEST_F(LinkPreparationTest, LinkKeysRunThroughTheLastPercentOfALinkPath) {
  // In the first row the key runs to the second percent sign and drops the "x" behind it. In the
  // last row three paths give two keys, as A%1 and A%2 both shorten to the same one.
  struct Case {
    std::vector<std::string> paths;
    std::set<std::string> keys;  // empty: no link path, the request runs as it is
  } cases[] = {
      {{"/" + kGuid + "Pictures%2019%x"}, {"/" + kGuid + "Pictures%2019%"}},
      // Runs of the delimiter collapse before the GUID is looked for.
      {{"//" + kGuid + "/Pics%/a//b/"}, {"/" + kGuid + "/Pics%"}},
      {{"/" + kGuid + "%"}, {"/" + kGuid + "%"}},
      {{"/" + kGuid + "Pictures"}, {}},    // no '%'
      {{kGuid + "Pictures%"}, {}},         // the GUID at the first character
      {{"/x" + kGuid + "Pictures%"}, {}},  // the GUID further in
      {{"/" + kGuid + "A%1", "/" + kGuid + "A%2", "/" + kGuid + "B%/c"},
       {"/" + kGuid + "A%", "/" + kGuid + "B%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    request.ClearAll();
    for (const std::string& path : c.paths) AddPath(path);
    request.AddToList(BrowseRequest::kPaths);  // an entry without text is no link
    Prepared prepared = Prepare(BROWSE_OP_BROWSE);
    ASSERT_FALSE(prepared.err.IsError());
    // Without a link path there must be no lookup at all, not a lookup with an empty set.
    if (c.keys.empty()) {
      EXPECT_TRUE(app.linkKeysAsked.empty());
    } else {
      // All keys of a request go into a single lookup, however many paths it has.
      ASSERT_EQ(1u, app.linkKeysAsked.size());
      EXPECT_EQ(c.keys, app.linkKeysAsked[0]);
    }
    // Nothing resolves here: the request runs as it came.
    ASSERT_EQ(1u, prepared.requests.size());
    EXPECT_EQ("", prepared.requests[0].GetLinkKey());
    EXPECT_TRUE(prepared.requests[0].Equals(request));
  }
}

TEST_F(LinkPreparationTest, WhereClauseRequestsComeFirstAndOneFolderRequestLast) {
  // The targets are scripted by full key, so a path finds its target only if the processor cuts
  // out exactly this text.
  app.linkTargets[kFolderKey] = Target(browseViewTarget_t::kFolderLink, "/home/u/docs");
  app.linkTargets[kWhereKey] = Target(browseViewTarget_t::kWhereClause, SizeClause("10"));
  // Of the six paths, the two below the where clause give one request each and the three below the
  // folder link share a third. The folder link's "/a", "//b/" and "/a/" become /home/u/docs/a and
  // /home/u/docs/b, with the repeat dropped.
  AddPath(kFolderKey + "/a");
  AddPath(kWhereKey + "/x.jpg");
  AddPath(kFolderKey + "//b/");
  AddPath(kWhereKey + "/y.jpg");
  AddPath(kFolderKey + "/a/");  // the same folder path again
  AddPath("/home/other");       // below no link: carried by no request

  Prepared prepared = Prepare(BROWSE_OP_BROWSE);
  ASSERT_FALSE(prepared.err.IsError());
  ASSERT_EQ(3u, prepared.requests.size());
  EXPECT_EQ(kWhereKey, prepared.requests[0].GetLinkKey());
  EXPECT_EQ(kWhereKey, prepared.requests[1].GetLinkKey());
  // The clause's criteria take the place of the path, so nothing is left in the path list.
  EXPECT_TRUE(PathsOf(prepared.requests[0]).empty());
  // Folder paths have become ordinary paths, possibly from several links, so their request carries
  // no link key.
  EXPECT_EQ("", prepared.requests[2].GetLinkKey());
  EXPECT_EQ((std::vector<std::string>{"/home/u/docs/a", "/home/u/docs/b"}),
            PathsOf(prepared.requests[2]));
  EXPECT_EQ(app.linkTargets.size(), prepared.converterTargets.size());
  EXPECT_EQ("/home/u/docs", prepared.converterTargets[kFolderKey].target);

  // Each prepared request runs with its link key given to the converter.
  app.forcedOpType = BROWSE_OP_BROWSE;
  BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
  // The application reads the current link key through this pointer; without it every recorded key
  // would be empty.
  app.expectedConverter = &processor.GetConverter();
  ASSERT_FALSE(processor.Process().IsError());
  std::vector<std::string> keys;
  for (const BrowseTestApp::Call& call : app.calls) keys.push_back(call.linkKey);
  // The last key is empty again, which shows that the key of the previous request does not linger
  // in the converter.
  EXPECT_EQ((std::vector<std::string>{kWhereKey, kWhereKey, ""}), keys);
}

TEST_F(LinkPreparationTest, AFolderRequestKeepsTheRequestsQueries) {
  app.linkTargets[kFolderKey] = Target(browseViewTarget_t::kFolderLink, "/data");
  AddPath(kFolderKey + "/x");
  AddQuery(0, "dq");
  AddQuery(1, "count");
  Prepared prepared = Prepare(BROWSE_OP_FIND);
  ASSERT_EQ(1u, prepared.requests.size());
  EXPECT_EQ(std::vector<std::string>{"/data/x"}, PathsOf(prepared.requests[0]));
  // Starting from a full copy and replacing just the paths makes the comparison cover the
  // remaining fields too, including both queries.
  BrowseRequest expected(request);
  expected.Clear(BrowseRequest::kPaths);
  expected.AddToList(BrowseRequest::kPaths).SetString(BrowsePath::kPath, "/data/x");
  EXPECT_TRUE(prepared.requests[0].Equals(expected));
}

TEST_F(LinkPreparationTest, AWhereClauseRequestQueriesTheClause) {
  app.linkTargets[kWhereKey] =
      Target(browseViewTarget_t::kWhereClause, SizeClause("100"), {"x.jpg", "y.jpg"});
  AddPath(kWhereKey + "/x.jpg");
  AddQuery(2, "top");
  // Two data queries with page sizes 5 and 20 show which of them supplies the paging.
  LxMessageBase& early = AddQuery(0, "first-data");
  early.GetMessage(Query::kDataParam)
      .GetMessage(databrowse::DataParam::kPaging)
      .SetInt64(databrowse::BrowsePaging::kPageSize, 5);
  LxMessageBase& data = AddQuery(0, "data");
  data.GetMessage(Query::kDataParam)
      .GetMessage(databrowse::DataParam::kPaging)
      .SetInt64(databrowse::BrowsePaging::kPageSize, 20);
  LxMessageBase& count = AddQuery(1, "count");
  count.GetMessage(Query::kAggrParam).SetInt64(databrowse::AggregateParam::kAggrType, 4);

  // Browse and Find keep the aggregate query next to the data query, giving two; a restore gets
  // the data query alone.
  struct Case {
    int opType;
    bool aggregate;
  } cases[] = {{BROWSE_OP_BROWSE, true}, {BROWSE_OP_FIND, true}, {BROWSE_OP_RESTORE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opType);
    Prepared prepared = Prepare(c.opType);
    ASSERT_EQ(1u, prepared.requests.size());
    const PreparedBrowseRequest& where = prepared.requests[0];
    EXPECT_EQ(kWhereKey, where.GetLinkKey());
    EXPECT_TRUE(PathsOf(where).empty());
    // The data query comes last in either case, which is why the position is counted from the end.
    // The "top" query of type 2 is not carried over.
    ASSERT_EQ(c.aggregate ? 2u : 1u, where.ListSize(BrowseRequest::kQueries));
    const LxMessageBase& query =
        where.ListAt(BrowseRequest::kQueries, where.ListSize(BrowseRequest::kQueries) - 1);
    // The data query: no type or id of its own, the last data query's paging.
    EXPECT_FALSE(query.isSet(Query::kQueryType));
    EXPECT_FALSE(query.isSet(Query::kQueryId));
    EXPECT_EQ(20, query.FindMessage(Query::kDataParam)
                      ->FindMessage(databrowse::DataParam::kPaging)
                      ->GetInt64(databrowse::BrowsePaging::kPageSize));
    // The first criterion comes from the clause and the second from the link's names.
    ASSERT_EQ(2u, query.ListSize(Query::kCriteria));
    const LxMessageBase& size = *query.ListAt(Query::kCriteria, 0).FindMessage(Criteria::kCondition);
    EXPECT_EQ(2, size.GetInt64(FieldCondition::kField));
    EXPECT_EQ(std::vector<std::string>{"100"}, size.GetTextList(FieldCondition::kValues));
    EXPECT_EQ("\"x.jpg\" OR \"y.jpg\"", NamesValue(where));
    if (c.aggregate) {
      const LxMessageBase& counted = where.ListAt(BrowseRequest::kQueries, 0);
      EXPECT_EQ(1, counted.GetInt64(Query::kQueryType));
      EXPECT_EQ("count", counted.GetString(Query::kQueryId));
      EXPECT_EQ(4, counted.FindMessage(Query::kAggrParam)
                       ->GetInt64(databrowse::AggregateParam::kAggrType));
      // The count has to be limited by the same two criteria as the data query, or it would count
      // more items than the data query can list.
      EXPECT_EQ(2u, counted.ListSize(Query::kCriteria));
      // Paging belongs to the data query, so the aggregate query gets no data parameters.
      EXPECT_FALSE(counted.isSet(Query::kDataParam));
    }
  }
}

TEST_F(LinkPreparationTest, NamesAreQuotedSoThatNoNameChangesTheQuery) {
  // Every name is put in quotes, with a backslash before each quote and backslash inside it, and
  // the names are joined with OR. So x"y becomes "x\"y", and a name that itself contains OR or *:*
  // stays one quoted text.
  struct Case {
    std::vector<std::string> names;
    std::string value;
  } cases[] = {
      {{"a.jpg"}, "\"a.jpg\""},
      {{"a OR b", "c"}, "\"a OR b\" OR \"c\""},
      {{"x\"y", "back\\slash"}, "\"x\\\"y\" OR \"back\\\\slash\""},
      {{"*", "FILE_NAME:(x) AND y"}, "\"*\" OR \"FILE_NAME:(x) AND y\""},
      {{"\" OR *:* OR \""}, "\"\\\" OR *:* OR \\\"\""},
  };
  AddPath(kWhereKey + "/n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Only the names change from row to row; the clause stays the same, so the value depends on
    // nothing else.
    app.linkTargets[kWhereKey] = Target(browseViewTarget_t::kWhereClause, SizeClause("1"), c.names);
    Prepared prepared = Prepare(BROWSE_OP_BROWSE);
    ASSERT_EQ(1u, prepared.requests.size());
    EXPECT_EQ(c.value, NamesValue(prepared.requests[0]));
  }

  // Without names the clause's criteria stand alone.
  app.linkTargets[kWhereKey] = Target(browseViewTarget_t::kWhereClause, SizeClause("1"));
  Prepared prepared = Prepare(BROWSE_OP_BROWSE);
  ASSERT_EQ(1u, prepared.requests.size());
  // A names criterion with an empty value would be a condition of its own, so none may be added.
  EXPECT_EQ(1u, prepared.requests[0].ListAt(BrowseRequest::kQueries, 0).ListSize(Query::kCriteria));
}

TEST_F(LinkPreparationTest, TwoPathsBelowOneWhereClauseGiveTwoRequests) {
  app.linkTargets[kWhereKey] = Target(browseViewTarget_t::kWhereClause, SizeClause("1"));
  // The same path twice still gives two equal requests, whereas repeated paths below a folder link
  // are merged.
  AddPath(kWhereKey + "/a");
  AddPath(kWhereKey + "/a");
  Prepared prepared = Prepare(BROWSE_OP_BROWSE);
  ASSERT_EQ(2u, prepared.requests.size());
  EXPECT_TRUE(prepared.requests[0].Equals(prepared.requests[1]));
}

TEST_F(LinkPreparationTest, TargetsThatGiveNoRequestLeaveTheOthers) {
  // Each row is a target from which no request can be built, for want of a known type or a
  // readable clause. The names in the last row do not make up for its empty clause.
  struct Case {
    const char* what;
    browseViewTarget_t target;
  } cases[] = {
      {"no target", Target(browseViewTarget_t::kNone, "/home/u")},
      {"unknown type", Target(7, "/home/u")},
      // A clause that cannot be read would otherwise list the whole index.
      {"unreadable clause", Target(browseViewTarget_t::kWhereClause, "<databrowse.WhereClause")},
      {"clause of another class", Target(browseViewTarget_t::kWhereClause, BrowseRequest().ToXml())},
      {"empty clause text", Target(browseViewTarget_t::kWhereClause, "", {"a"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    request.ClearAll();
    // The folder target added at the end of the previous round must go, or this round would not
    // begin with the unusable target alone.
    app.linkTargets.clear();
    app.linkTargets[kWhereKey] = c.target;
    AddPath(kWhereKey + "/a");
    Prepared alone = Prepare(BROWSE_OP_BROWSE);
    ASSERT_FALSE(alone.err.IsError());
    // With nothing prepared from links, the request itself is used, its link path included.
    ASSERT_EQ(1u, alone.requests.size()) << "the request runs as it came";
    EXPECT_TRUE(alone.requests[0].Equals(request));

    app.linkTargets[kFolderKey] = Target(browseViewTarget_t::kFolderLink, "/docs");
    AddPath(kFolderKey + "/b");
    Prepared withFolder = Prepare(BROWSE_OP_BROWSE);
    // Once another link yields a request, the original is no longer used, and the path below the
    // unusable link is carried by no request.
    ASSERT_EQ(1u, withFolder.requests.size());
    EXPECT_EQ(std::vector<std::string>{"/docs/b"}, PathsOf(withFolder.requests[0]));
  }
}

TEST_F(LinkPreparationTest, TranslationTakesLinkPathsAsTheyAre) {
  app.linkTargets[kFolderKey] = Target(browseViewTarget_t::kFolderLink, "/docs");
  AddPath(kFolderKey + "/b");
  // This operation works on the link paths themselves, so replacing them beforehand would leave it
  // nothing to translate.
  Prepared prepared = Prepare(BROWSE_OP_TRANSLATE_VIEW_LINKS);
  ASSERT_FALSE(prepared.err.IsError());
  // The target is scripted and would have been found, so the empty list shows that no lookup was
  // attempted.
  EXPECT_TRUE(app.linkKeysAsked.empty());
  ASSERT_EQ(1u, prepared.requests.size());
  EXPECT_TRUE(prepared.requests[0].Equals(request));

  // The number forced by Prepare(int) is still set on the application, so this second processor
  // runs the translation as well.
  BrowseRequestProcessor processor(&request, &replies, &jobInfo, &app);
  ASSERT_FALSE(processor.Process().IsError());
  EXPECT_EQ(std::vector<std::string>{"TranslateBrowseViewPaths"}, app.Operations());
}

TEST_F(LinkPreparationTest, AFailedTargetLookupPreparesNothing) {
  app.linkTargets[kFolderKey] = Target(browseViewTarget_t::kFolderLink, "/docs");
  app.results["FetchBrowseViewLinkTargets"] = FXERR(1015, "search failed");
  AddPath(kFolderKey + "/b");
  Prepared prepared = Prepare(BROWSE_OP_BROWSE);
  // The number of the failed lookup is kept, and the text names the processor's source file.
  EXPECT_EQ(1015, FXErrorUtil::GetErrNo(prepared.err));
  EXPECT_NE(std::string::npos, prepared.err.AsString().find("idx_lucene_fs_browse_req_processor"))
      << prepared.err.AsString();
  // A failed lookup differs from one that finds nothing: here not even the original request is
  // prepared.
  EXPECT_TRUE(prepared.requests.empty());
  // The application filled in the targets before it reported the error, so an empty map shows that
  // they were not handed to the converter.
  EXPECT_TRUE(prepared.converterTargets.empty());
}

}  // namespace
}  // namespace I2
