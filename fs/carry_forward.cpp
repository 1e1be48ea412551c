// The carry-forward of content-indexed documents: the streaming-join road
// of a single Solr server and the server-side handler of a multi-node
// deployment.
//
// Nothing is kept between calls and nothing is retried here; an error ends
// the call at once and leaves the updates already handed to the Solr
// client where they are (the client's buffer is flushed only on success).

#include "fs/carry_forward.h"

#include <cinttypes>
#include <string>

#include <nlohmann/json.hpp>

#include "fs/idx_lucene_fs_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/logged_text.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/solr_engine.h"

namespace I2 {

namespace {

const char kCoreType[] = "fsindex";
const char kSolrPathMark[] = "/solr/";
const char kUpdateHandler[] = "update";
const char kMultiNodeHandler[] = "/carryforwardCIDoc";

// The Solr client's settings of this road.
constexpr int kSolrTimeoutHint = 50;

// Progress is logged every this many tuples.
constexpr uint64_t kProgressEvery = 1000;

// Pieces of the streaming expression; blanks and double quotes are
// already written as %20 and %22.
const char kStreamStart[] = "/stream/?expr=innerJoin(";
const char kSelectSearch[] = "%20select(search(";
const char kSearchParams[] =
    "%20,sort=%22KWTurboGUID%20asc%22,qt=%22/export%22,"
    "fl=%22KWTurboGUID,contentid,AchiveFileId,ArchiveFileOffset,JobId%22,";
const char kIndexedQuery[] = "q=%22ContentIndexingStatus:1";
const char kAndAppGuid[] = "%20AND%20ApplicationGUID:";
const char kAndNotJobId[] = "%20AND%20NOT%20JobId:";
const char kQueryEnd[] = "%22)";
const char kIndexedFields[] =
    ",%20KWTurboGUID,%20AchiveFileId%20as%20CIAchiveFileId,"
    "%20ArchiveFileOffset%20AS%20CIArchiveFileOffset,%20contentid%20AS%20CIcontentid,"
    "%20JobId%20AS%20CIJobId),";
const char kJobQuery[] = "q=%22JobId:";
const char kJobFields[] =
    ",%20KWTurboGUID,%20AchiveFileId%20as%20SFAchiveFileId,"
    "%20ArchiveFileOffset%20AS%20SFArchiveFileOffset,%20contentid%20AS%20SFcontentid,"
    "%20JobId%20AS%20SFJobId),";
const char kJoinOn[] = "%20on=%22KWTurboGUID%22%20)";

// Members of a joined tuple.
const char kEof[] = "EOF";
const char kException[] = "EXCEPTION";
const char kCiContentId[] = "CIcontentid";
const char kCiAfileId[] = "CIAchiveFileId";
const char kCiOffset[] = "CIArchiveFileOffset";
const char kCiJobId[] = "CIJobId";
const char kSfContentId[] = "SFcontentid";
const char kSfAfileId[] = "SFAchiveFileId";
const char kSfOffset[] = "SFArchiveFileOffset";
const char kSfJobId[] = "SFJobId";

// Fields of an index document that the updates set.
const char kAfileIdField[] = "AchiveFileId";
const char kOffsetField[] = "ArchiveFileOffset";
const char kJobIdField[] = "JobId";

const char* KindName(KwJson::Kind kind) {
  switch (kind) {
    case KwJson::Kind::kText:
      return "a text";
    case KwJson::Kind::kUInt64:
      return "an unsigned number";
    case KwJson::Kind::kBool:
      return "a boolean";
  }
  return "of its kind";
}

// Error 1001 when the tuple's member is present with a value of another
// kind: the readers would take it for an absent one.
CUrError CheckMemberKind(const json_spirit::mValue& tuple, const char* name, KwJson::Kind kind,
                         const FXCodeLocation& where) {
  if (KwJson::IsAbsentOrOfKind(tuple, name, kind)) return CUrError::Success();
  return FXErrorUtil::ErrorErrNo(where, 1001, "Tuple member [%s] is not %s", name,
                                 KindName(kind));
}

// One atomic update: the document keyed by contentId gets the archive
// location and the job id.
CUrError SubmitLocation(SolrEngine& client, const std::string& contentId, uint64_t afileId,
                        uint64_t offset, uint64_t jobId, const FXCodeLocation& where) {
  SolrXmlDocument* doc =
      client.CreateDocument(contentId.c_str(), SolrEngine::DOC_BY_ID, false);
  if (doc == nullptr) {
    return FXErrorUtil::ErrorErrNo(where, 1001, "Failed to create document %s",
                                   contentId.c_str());
  }
  doc->SetAtomicUpdate(true);
  KwDocumentInterface& fields = *doc;
  fields.AddUInt64Field(kAfileIdField, afileId, SKIP_NEVER);
  fields.AddUInt64Field(kOffsetField, offset, SKIP_NEVER);
  fields.AddUInt64Field(kJobIdField, jobId, SKIP_NEVER);
  if (!client.SubmitDocument(doc, false, false)) {
    return FXErrorUtil::ErrorErrNo(where, 1001, "failed to submit update for document %s",
                                   contentId.c_str());
  }
  return CUrError::Success();
}

}  // namespace

// ---- Free functions -------------------------------------------------------------

std::string GetCollectionNameFromSolrUrl(const std::string& url) {
  const size_t mark = url.find(kSolrPathMark);
  if (mark == std::string::npos) return std::string();
  return url.substr(mark + sizeof(kSolrPathMark) - 1);
}

CUrError CheckCarryForwardNames(const std::string& appGuid, const std::string& collection) {
  if (!appGuid.empty() && !Utils::IsGuidText(appGuid)) {
    return FXERR(22, "Invalid application GUID [%s]: not a GUID", appGuid.c_str());
  }
  if (!collection.empty() && !Utils::IsUrlNameComponent(collection)) {
    return FXERR(22, "Invalid collection name [%s]", collection.c_str());
  }
  return CUrError::Success();
}

CUrError CheckCarryForwardQueryInput(const std::string& appGuid, uint64_t jobId,
                                     const std::string& collection) {
  if (appGuid.empty() || jobId == 0 || collection.empty()) {
    return FXERR(1001,
                 "Failed to prepare query for appGuid [%s] job id [%" PRIu64
                 "], collection name [%s]",
                 appGuid.c_str(), jobId, collection.c_str());
  }
  CUrError err = CheckCarryForwardNames(appGuid, collection);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError PrepareCarryForwardCIdocsQueryUrl(const std::string& collectionUrl,
                                           const std::string& appGuid, uint64_t jobId,
                                           std::string& url) {
  const std::string collection = GetCollectionNameFromSolrUrl(collectionUrl);
  CUrError err = CheckCarryForwardQueryInput(appGuid, jobId, collection);
  if (err.IsError()) return FXPUSH(err);
  const std::string job = std::to_string(jobId);
  url = collectionUrl + kStreamStart +
        // content-indexed documents of the application from every other job
        kSelectSearch + collection + kSearchParams + kIndexedQuery + kAndAppGuid + appGuid +
        kAndNotJobId + job + kQueryEnd + kIndexedFields +
        // the documents of job J
        kSelectSearch + collection + kSearchParams + kJobQuery + job + kQueryEnd + kJobFields +
        kJoinOn;
  return CUrError::Success();
}

CUrError FetchQueryResults(const std::string& url, json_spirit::mValue& value) {
  std::string reply;
  int httpCode = 0;
  if (HttpsGetRespCheck(1, 0, url, reply, httpCode) != 0) {
    return FXERR(1001, "Failed to query http_resp %d url %s", httpCode,
                 Http::LoggedUrl(url).c_str());
  }
  if (!json_spirit::read_string(reply, value)) {
    return FXERR(1001, "failed to parse %s", Utils::LoggedPeerText(reply).c_str());
  }
  return CUrError::Success();
}

// ---- Members of the file-system application ------------------------------------

CUrError IdxLuceneFSApp::CarryForwardCIdocs(const std::string& dbName, const std::string& appGuid,
                                            uint64_t jobId) {
  EV_LOG(m_logger, 0, "START carrying forward CI'd docs");
  std::string collectionUrl;
  CUrError err = GetSolrBaseUrl(dbName, dbName, kCoreType, collectionUrl);
  if (err.IsError()) return FXPUSH(err);
  DM2ContentIndexing::CIServer server;
  err = IdxLuceneDbManager::Instance()->GetSolrSrvr(dbName, dbName, kCoreType, server);
  if (err.IsError()) return FXPUSH(err);

  // Names that would change the expression or the URL stop the call before
  // anything is sent; empty ones are told about by the query check.
  const std::string collection = GetCollectionNameFromSolrUrl(collectionUrl);
  err = CheckCarryForwardNames(appGuid, collection);
  if (err.IsError()) return FXPUSH(err);

  if (server.GetInt64(DM2ContentIndexing::CIServer::kMultiNode) != 0) {
    // The server carries the documents forward itself. The whole job id
    // goes: a shortened one would name another job.
    err = CheckCarryForwardQueryInput(appGuid, jobId, collection);
    if (err.IsError()) return FXPUSH(err);
    const std::string url = collectionUrl + kMultiNodeHandler + "?appGuid=" + appGuid +
                            "&jobId=" + std::to_string(jobId) + "&collectionName=" + collection;
    EV_LOG(m_logger, 0, "The query url multinode: [%s]", Http::LoggedUrl(url).c_str());
    std::string reply;
    const int rc = HttpGet(url, reply);
    if (rc < 0) {
      EV_LOG(m_logger, -1, "CarryForwardCIDoc process from SOLR failed URL [%s], retCode [%d]",
             Http::LoggedUrl(url).c_str(), rc);
      return FXERR(22, "CarryForwardCIDoc process from SOLR failed URL [%s], retCode [%d]",
                   Http::LoggedUrl(url).c_str(), rc);
    }
    EV_LOG(m_logger, 0, "FINISH CI'd docs carried forward. Solr response [%s]",
           Utils::LoggedPeerText(reply).c_str());
    return CUrError::Success();
  }

  SolrEngine client(1);
  int retries = -1;
  // An absent key leaves the preset.
  Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE, "", retries);
  client.InitForUrl(collectionUrl, kSolrTimeoutHint, false, nullptr, retries, true);
  client.SetUrlExtension(kUpdateHandler);
  if (!client.CommitChunk(false)) {
    return FXERR(1001, "CommitChunk failed [url=%s]", Http::LoggedUrl(collectionUrl).c_str());
  }

  std::string queryUrl;
  err = PrepareCarryForwardCIdocsQueryUrl(collectionUrl, appGuid, jobId, queryUrl);
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_logger, 0, "CarryForwardCIdocsQuery url %s", Http::LoggedUrl(queryUrl).c_str());
  json_spirit::mValue reply;
  err = FetchQueryResults(queryUrl, reply);
  if (err.IsError()) return FXPUSH(err);

  if (!reply.is_object()) {
    return FXERR(1001, "Reply from url %s is not a JSON object", Http::LoggedUrl(queryUrl).c_str());
  }
  const json_spirit::mValue* resultSet = KwJson::FindObjectValue(reply, "result-set");
  if (resultSet == nullptr) {
    return FXERR(1001, "failed to find resultset from url %s", Http::LoggedUrl(queryUrl).c_str());
  }
  const json_spirit::mArray* docs = KwJson::FindArrayValue(*resultSet, "docs");
  if (docs == nullptr) return FXERR(1001, "failed to find docs from url %s",
                                    Http::LoggedUrl(queryUrl).c_str());

  uint64_t count = 0;
  err = CarryForwardCIdocs(&client, *docs, jobId, count);
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_logger, 0, "FINISH [%" PRIu64 "] CI'd docs carried forward", count);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::CarryForwardCIdocs(SolrEngine* client, const json_spirit::mArray& docs,
                                            uint64_t jobId, uint64_t& count) {
  if (client == nullptr) return FXERR(22, "No Solr client to carry documents forward with");
  if (docs.size() > 1) {
    // The last tuple is the EOF tuple.
    EV_LOG(m_logger, 0, "START update of  CI'd docs [%zu]", docs.size() - 1);
  }
  bool eof = false;
  for (auto tuple = docs.begin(); tuple != docs.end(); ++tuple) {
    if (!tuple->is_object()) {
      return FXERR(1001, "Tuple [%zu] of the reply is not a JSON object",
                   static_cast<size_t>(tuple - docs.begin()));
    }
    // Solr reports a failed stream with one tuple that carries both the
    // exception and "EOF": true, so the exception is looked at first.
    CUrError err = CheckMemberKind(*tuple, kException, KwJson::Kind::kText, FXCODELOC);
    if (err.IsError()) return err;
    const std::string exception = KwJson::GetStringValue(*tuple, kException);
    if (!exception.empty()) return FXERR(1001, "Received exception %s", exception.c_str());
    err = CheckMemberKind(*tuple, kEof, KwJson::Kind::kBool, FXCODELOC);
    if (err.IsError()) return err;
    if (KwJson::GetBoolValue(*tuple, kEof)) {
      eof = true;
      break;
    }

    err = CheckCarryForwardCIDocValidity(tuple, jobId);
    if (err.IsError()) return FXPUSH(err);

    // The content-indexed document takes J's location and job, J's
    // document the older ones.
    err = SubmitLocation(*client, KwJson::GetStringValue(*tuple, kCiContentId),
                         KwJson::GetUInt64Value(*tuple, kSfAfileId),
                         KwJson::GetUInt64Value(*tuple, kSfOffset),
                         KwJson::GetUInt64Value(*tuple, kSfJobId), FXCODELOC);
    if (err.IsError()) return err;
    err = SubmitLocation(*client, KwJson::GetStringValue(*tuple, kSfContentId),
                         KwJson::GetUInt64Value(*tuple, kCiAfileId),
                         KwJson::GetUInt64Value(*tuple, kCiOffset),
                         KwJson::GetUInt64Value(*tuple, kCiJobId), FXCODELOC);
    if (err.IsError()) return err;

    ++count;
    if (count % kProgressEvery == 0) EV_LOG(m_logger, 3, "processed [%" PRIu64 "] docs", count);
  }
  if (!eof) return FXERR(1001, "EOF not received");

  if (!client->SubmitDocument(nullptr, true, false)) {
    return FXERR(1001, "Failed to flush documents");
  }
  if (count != 0) EV_LOG(m_logger, 0, "FINISH update of  CI'd docs [%" PRIu64 "]", count);
  return CUrError::Success();
}

CUrError IdxLuceneFSApp::CheckCarryForwardCIDocValidity(json_spirit::mArray::const_iterator tuple,
                                                       uint64_t jobId) {
  const json_spirit::mValue& t = *tuple;
  if (KwJson::GetStringValue(t, kCiContentId).empty()) {
    return FXERR(1001, "CIcontentid is missing");
  }
  if (KwJson::GetUInt64Value(t, kCiAfileId) == 0) return FXERR(1001, "CIAchiveFileId is missing");
  if (KwJson::GetUInt64Value(t, kCiJobId) == 0) return FXERR(1001, "CIJobId is missing");
  if (KwJson::GetStringValue(t, kSfContentId).empty()) {
    return FXERR(1001, "SFcontentid is missing");
  }
  if (KwJson::GetUInt64Value(t, kSfAfileId) == 0) return FXERR(1001, "SFAchiveFileId is missing");
  const uint64_t sfJobId = KwJson::GetUInt64Value(t, kSfJobId);
  if (sfJobId != jobId) {
    return FXERR(1001, "sfJobId [%" PRIu64 "] is invalid, expected [%" PRIu64 "]", sfJobId,
                 jobId);
  }
  // An offset of another kind would otherwise be written as 0.
  for (const char* name : {kCiOffset, kSfOffset}) {
    CUrError err = CheckMemberKind(t, name, KwJson::Kind::kUInt64, FXCODELOC);
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

}  // namespace I2
