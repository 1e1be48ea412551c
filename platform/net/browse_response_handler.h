// The reply sender of one browse request: collects the replies the browse
// work makes and sends them to the requester on the request's browse
// session, as databrowse::BrowseResponse messages through CKwNetwork.
//
//   BrowseResponseHandler replies(session, replyTag, sessionId);
//   replies.HandleDataQueryResult("1", item);      // collected under query "1"
//   replies.SendEndResponse();                     // sends "1", then the end
//
// Every reply carries the session id and the reply tag given at
// construction, and its response type (BrowseResponseType) says which part
// it holds.
//
// Collected replies. The Handle... operations with a query id keep their
// results in one pending reply per query id (data items, aggregate values,
// top/bottom items, facets). A data reply goes out as soon as it holds the
// batch size of items (1024); everything else pending goes out on FlushAll,
// SendEndResponse or destruction, one reply per query id in query-id order.
//
// Replies sent at once: progress, error, end, translated paths, synthetic
// full header and records, restore results and media prediction. Each of them first sends what is pending,
// so the requester sees the results made before it ahead of it.
//
// The session. The sender keeps a copy of the browse session it was given;
// copies share the session's state (browse_session.h), so a release through
// any copy is seen here. Once the session is released nothing more is sent:
// a send answers error 22 and a flush drops what is pending, logging it.
// After the end reply the sender refuses further replies with 22.
//
// Errors: 22 for a reply that cannot be sent (no acquired session, a failed
// or timed-out send, the end already sent). Callers mostly ignore them.
//
// One sender serves one request; its operations may be called from several
// threads (a download thread and the waiting worker, say): they take the
// sender's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/ev_message_container.h"
#include "platform/net/browse_session.h"

namespace databrowse {
class BrowseData;
class FacetResults;
}  // namespace databrowse

namespace Indexing {
class RestoreVectorInfo;
}  // namespace Indexing

namespace I2 {

class BrowseResponseHandler {
 public:
  // Data items per data reply.
  static constexpr uint64_t kDefaultBatchSize = 1024;
  // Seconds one reply may take to go out.
  static constexpr uint32_t kSendTimeoutSeconds = 60;

  // replyTag: the request's reply-sender text; sessionId: its browse
  // session id. Cannot fail.
  BrowseResponseHandler(BrowseSession& session, const std::string& replyTag,
                        const std::string& sessionId);
  // Sends what is pending (FlushAll; its result is dropped).
  virtual ~BrowseResponseHandler();

  BrowseResponseHandler(const BrowseResponseHandler&) = delete;
  BrowseResponseHandler& operator=(const BrowseResponseHandler&) = delete;

  // ---- Collected per query id ---------------------------------------------

  // One converted item of a data query.
  virtual CUrError HandleDataQueryResult(const std::string& queryId, databrowse::BrowseData& data);
  // A count or total of an aggregate query.
  virtual CUrError HandleAggregateQueryResult(const std::string& queryId,
                                              databrowse::AggregateResult& result);
  // The top and bottom items of a query.
  virtual CUrError HandleTopBottomQueryResult(const std::string& queryId,
                                              std::vector<databrowse::BrowseData> results);
  // The facet results of a query (replacing any collected before).
  virtual CUrError HandleFacetQueryResults(const std::string& queryId,
                                           databrowse::FacetResults& facets);

  // ---- Media prediction ----------------------------------------------------

  // Adds the item to the prediction held in media and sets the media's
  // archive file id to the item's; sends nothing.
  virtual CUrError HandlePredictionResult(const std::string& queryId, databrowse::BrowseData& data,
                                          databrowse::LogicalMedia& media);
  // Sends the media with its prediction as the reply of the query.
  virtual CUrError SendPredictionResult(const std::string& queryId,
                                        databrowse::LogicalMedia& media);

  // ---- Sent at once --------------------------------------------------------

  virtual CUrError HandleTranslatePathResult(databrowse::SyncEncodedPaths& paths);
  // A restore-vector header, as its XML text.
  virtual CUrError HandleSynthFullResult(Indexing::RestoreVectorInfo& info);
  // A page of restore records of a synthetic-full stream: `bytes` holds
  // whole records of recordSize bytes, the first being number firstRecord
  // of the record file; sent base64-encoded.
  virtual CUrError HandleSynthFullRecords(const std::string& recordFile, uint64_t firstRecord,
                                          const std::string& bytes, size_t recordSize);
  // The answer to a restore: its restore-result cache.
  virtual CUrError HandleRestoreResultInfo(databrowse::RestoreResultInfo& info);
  virtual CUrError SendProgressResponse();
  virtual CUrError SendErrorMessage(const std::string& text, databrowse::BrowseErrorCode code);
  // An event-catalogue message instead of a text.
  virtual CUrError SendErrorMessage(const EvMessageContainer& message,
                                    databrowse::BrowseErrorCode code);
  // Sends every pending reply. Error 22 when one could not be sent (the
  // others are still tried) or the session is released (nothing is sent).
  virtual CUrError FlushAll();
  // Sends what is pending, then the end of the replies.
  virtual CUrError SendEndResponse();

  const std::string& GetSessionId() const { return m_sessionId; }
  const std::string& GetReplyTag() const { return m_replyTag; }

 private:
  typedef std::map<std::string, std::unique_ptr<databrowse::BrowseResponse>> PendingMap;

  // The pending reply of the query id, of the given type; a pending reply of
  // another type under the id is sent first. Caller holds m_mutex.
  CUrError PendingReply(const std::string& queryId, databrowse::BrowseResponseType type,
                        databrowse::BrowseResponse*& reply);
  // Under m_mutex: refused after the end reply; otherwise fill(reply) adds
  // to the pending reply of the query id (see PendingReply). The first
  // error of the two is returned.
  template <typename Fill>
  CUrError AddToPending(const std::string& queryId, databrowse::BrowseResponseType type,
                        const char* what, Fill fill);
  // Under m_mutex: refused after the end reply; otherwise a reply of the
  // type, filled by fill(reply), goes out at once (after what is pending).
  template <typename Fill>
  CUrError SendAtOnce(databrowse::BrowseResponseType type, const char* what, Fill fill);
  // Sends and forgets the pending reply of the query id, if any.
  CUrError SendPendingLocked(const std::string& queryId);
  CUrError FlushAllLocked();
  // Flushes, then sends reply. Caller holds m_mutex.
  CUrError SendNowLocked(databrowse::BrowseResponse& reply);
  // Sends one reply on the session.
  CUrError SendLocked(databrowse::BrowseResponse& reply);
  CUrError RefuseAfterEnd(const char* what) const;

  std::mutex m_mutex;  // guards every member below
  PendingMap m_pending;
  uint64_t m_batchSize;
  BrowseSession m_session;  // shares the caller's session state
  std::string m_replyTag;
  std::string m_sessionId;
  bool m_endSent;
  Utils::DbgLogger m_logger;
};

}  // namespace I2
