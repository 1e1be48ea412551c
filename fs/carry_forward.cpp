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
#include "platform/base/json_tuple_stream.h"
#include "platform/base/logged_text.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/http_transport.h"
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

// The checks of one joined tuple against job J, in their order.
CUrError CheckTuple(const json_spirit::mValue& tuple, uint64_t jobId) {
  if (KwJson::GetStringValue(tuple, kCiContentId).empty()) {
    return FXERR(1001, "CIcontentid is missing");
  }
  if (KwJson::GetUInt64Value(tuple, kCiAfileId) == 0) {
    return FXERR(1001, "CIAchiveFileId is missing");
  }
  if (KwJson::GetUInt64Value(tuple, kCiJobId) == 0) return FXERR(1001, "CIJobId is missing");
  if (KwJson::GetStringValue(tuple, kSfContentId).empty()) {
    return FXERR(1001, "SFcontentid is missing");
  }
  if (KwJson::GetUInt64Value(tuple, kSfAfileId) == 0) {
    return FXERR(1001, "SFAchiveFileId is missing");
  }
  const uint64_t sfJobId = KwJson::GetUInt64Value(tuple, kSfJobId);
  if (sfJobId != jobId) {
    return FXERR(1001, "sfJobId [%" PRIu64 "] is invalid, expected [%" PRIu64 "]", sfJobId,
                 jobId);
  }
  // An offset of another kind would otherwise be written as 0.
  for (const char* name : {kCiOffset, kSfOffset}) {
    CUrError err = CheckMemberKind(tuple, name, KwJson::Kind::kUInt64, FXCODELOC);
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

// Applies joined tuples one at a time, whether they come from a reply held
// whole or one by one from a reply still arriving: two atomic updates per
// tuple up to the EOF tuple, whatever follows it ignored. With
// `logStart`, the start of the updates is logged before the first of them,
// without their number, which a reply still arriving does not tell.
class TupleApplier {
 public:
  TupleApplier(SolrEngine& client, uint64_t jobId, uint64_t& count, Utils::DbgLogger& logger,
               bool logStart)
      : m_client(client), m_jobId(jobId), m_count(count), m_logger(logger),
        m_logStart(logStart) {}

  // The tuple at position `index` of "docs".
  CUrError Apply(const json_spirit::mValue& tuple, size_t index) {
    if (m_eof) return CUrError::Success();
    if (!tuple.is_object()) {
      return FXERR(1001, "Tuple [%zu] of the reply is not a JSON object", index);
    }
    // Solr reports a failed stream with one tuple that carries both the
    // exception and "EOF": true, so the exception is looked at first.
    CUrError err = CheckMemberKind(tuple, kException, KwJson::Kind::kText, FXCODELOC);
    if (err.IsError()) return err;
    const std::string exception = KwJson::GetStringValue(tuple, kException);
    if (!exception.empty()) return FXERR(1001, "Received exception %s", exception.c_str());
    err = CheckMemberKind(tuple, kEof, KwJson::Kind::kBool, FXCODELOC);
    if (err.IsError()) return err;
    if (KwJson::GetBoolValue(tuple, kEof)) {
      m_eof = true;
      return CUrError::Success();
    }

    if (m_logStart) {
      EV_LOG(m_logger, 0, "START update of  CI'd docs");
      m_logStart = false;
    }
    err = CheckTuple(tuple, m_jobId);
    if (err.IsError()) return FXPUSH(err);

    // The content-indexed document takes J's location and job, J's
    // document the older ones.
    err = SubmitLocation(m_client, KwJson::GetStringValue(tuple, kCiContentId),
                         KwJson::GetUInt64Value(tuple, kSfAfileId),
                         KwJson::GetUInt64Value(tuple, kSfOffset),
                         KwJson::GetUInt64Value(tuple, kSfJobId), FXCODELOC);
    if (err.IsError()) return err;
    err = SubmitLocation(m_client, KwJson::GetStringValue(tuple, kSfContentId),
                         KwJson::GetUInt64Value(tuple, kCiAfileId),
                         KwJson::GetUInt64Value(tuple, kCiOffset),
                         KwJson::GetUInt64Value(tuple, kCiJobId), FXCODELOC);
    if (err.IsError()) return err;

    ++m_count;
    if (m_count % kProgressEvery == 0) {
      EV_LOG(m_logger, 3, "processed [%" PRIu64 "] docs", m_count);
    }
    return CUrError::Success();
  }

  // After the last tuple: the buffered updates are sent only when the EOF
  // tuple came.
  CUrError Finish() {
    if (!m_eof) return FXERR(1001, "EOF not received");
    if (!m_client.SubmitDocument(nullptr, true, false)) {
      return FXERR(1001, "Failed to flush documents");
    }
    if (m_count != 0) EV_LOG(m_logger, 0, "FINISH update of  CI'd docs [%" PRIu64 "]", m_count);
    return CUrError::Success();
  }

 private:
  SolrEngine& m_client;
  const uint64_t m_jobId;
  uint64_t& m_count;
  Utils::DbgLogger& m_logger;
  bool m_logStart;
  bool m_eof = false;
};

// The error of a streamed reply that could not be walked to its end.
CUrError StreamError(const KwJson::JsonTupleStream& stream, const std::string& url) {
  using Status = KwJson::JsonTupleStream::Status;
  switch (stream.status()) {
    case Status::kNotJson:
    case Status::kCutShort:
      return FXERR(1001, "failed to parse %s",
                   Utils::LoggedPeerText(stream.FailedPiece()).c_str());
    case Status::kNotObject:
      return FXERR(1001, "Reply from url %s is not a JSON object", Http::LoggedUrl(url).c_str());
    case Status::kNoResultSet:
      return FXERR(1001, "failed to find resultset from url %s", Http::LoggedUrl(url).c_str());
    case Status::kNoDocs:
      return FXERR(1001, "failed to find docs from url %s", Http::LoggedUrl(url).c_str());
    case Status::kTooLarge:
      return FXERR(1001, "A tuple from url %s is larger than a joined tuple may be (%zu bytes)",
                   Http::LoggedUrl(url).c_str(), kMaxJoinedTupleBytes);
    case Status::kReading:
    case Status::kDone:
    case Status::kStopped:
      break;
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
    // Its answer is a status: it is only logged.
    const int rc = HttpGetWithin(url, Http::kStatusAnswerBytes, reply);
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

  // The join can be any length: its tuples are applied as they arrive, so
  // only one is held at a time (within kMaxJoinedTupleBytes), and their number
  // is known only at the end.
  uint64_t count = 0;
  TupleApplier applier(client, jobId, count, m_logger, /*logStart=*/true);
  CUrError tupleErr = CUrError::Success();
  size_t index = 0;
  KwJson::JsonTupleStream stream(
      [&](json_spirit::mValue&& tuple) {
        tupleErr = applier.Apply(tuple, index++);
        return !tupleErr.IsError();
      },
      kMaxJoinedTupleBytes);
  std::string reply;
  int httpCode = 0;
  const int rc = HttpsGetRespCheckToSink(
      queryUrl, [&stream](const char* data, size_t size) { return stream.Feed(data, size); },
      reply, httpCode);
  if (tupleErr.IsError()) return FXPUSH(tupleErr);
  // A reply that stopped being JSON ended the transfer itself.
  err = StreamError(stream, queryUrl);
  if (err.IsError()) return FXPUSH(err);
  if (rc != 0) {
    return FXERR(1001, "Failed to query http_resp %d url %s", httpCode,
                 Http::LoggedUrl(queryUrl).c_str());
  }
  stream.Finish();
  err = StreamError(stream, queryUrl);
  if (err.IsError()) return FXPUSH(err);
  err = applier.Finish();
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
  TupleApplier applier(*client, jobId, count, m_logger, /*logStart=*/false);
  for (size_t index = 0; index < docs.size(); ++index) {
    CUrError err = applier.Apply(docs[index], index);
    if (err.IsError()) return err;
  }
  return applier.Finish();
}

CUrError IdxLuceneFSApp::CheckCarryForwardCIDocValidity(json_spirit::mArray::const_iterator tuple,
                                                       uint64_t jobId) {
  return CheckTuple(*tuple, jobId);
}

}  // namespace I2
