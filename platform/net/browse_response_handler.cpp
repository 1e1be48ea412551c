/*
 * Builds the replies of one browse request and sends them over its session. Query results pass
 * through AddToPending into m_pending, which keeps one open reply per query id; the other replies
 * pass through SendAtOnce, which flushes that map before sending its own. Both routes end in
 * SendLocked, the one place that touches the network. Methods ending in Locked, and PendingReply,
 * expect m_mutex to be held already. Once SendEndResponse has run, m_endSent makes both routes
 * refuse further replies.
 */
#include "platform/net/browse_response_handler.h"

#include <openssl/evp.h>

#include "platform/messages/databrowse.h"
#include "platform/messages/restore_vector.h"

namespace I2 {

using databrowse::BrowseResponse;
using databrowse::BrowseResponseType;

BrowseResponseHandler::BrowseResponseHandler(BrowseSession& session, const std::string& replyTag,
                                             const std::string& sessionId)
    : m_batchSize(kDefaultBatchSize),
      m_session(session),
      m_replyTag(replyTag),
      m_sessionId(sessionId),
      m_endSent(false) {}

BrowseResponseHandler::~BrowseResponseHandler() {
  // Taking the lock makes destruction wait for a send still running in another thread. After an
  // end reply the flush finds nothing, because the end emptied the map and later additions were
  // refused.
  std::lock_guard<std::mutex> lock(m_mutex);
  FlushAllLocked();  // nobody is left to hear the result
}

CUrError BrowseResponseHandler::RefuseAfterEnd(const char* what) const {
  return FXERR(22, "Browse reply [%s] after the end reply, session [%s]; not sent", what,
               m_sessionId.c_str());
}

// ---- Collected per query id -------------------------------------------------

CUrError BrowseResponseHandler::PendingReply(const std::string& queryId, BrowseResponseType type,
                                             BrowseResponse*& reply) {
  auto found = m_pending.find(queryId);
  CUrError err = CUrError::Success();
  // A reply carries a single type, so a change of type closes the open one. If query "1" holds
  // data items and an aggregate arrives, the data reply goes out first and a new aggregate reply
  // is started under "1".
  if (found != m_pending.end() && found->second->GetInt64(BrowseResponse::kResponseType) != type) {
    err = SendPendingLocked(queryId);
    // SendPendingLocked erased the entry whether or not the send succeeded, so the old iterator is
    // invalid; resetting it to end() leads into the creation branch below.
    found = m_pending.end();
  }
  if (found == m_pending.end()) {
    auto fresh = std::make_unique<BrowseResponse>();
    fresh->SetInt64(BrowseResponse::kResponseType, type);
    fresh->SetString(BrowseResponse::kQueryId, queryId);
    found = m_pending.emplace(queryId, std::move(fresh)).first;
  }
  // The reply is set even when sending the previous one failed, so the caller can still store its
  // new result and report the error afterwards.
  reply = found->second.get();
  return err;
}

template <typename Fill>
CUrError BrowseResponseHandler::AddToPending(const std::string& queryId, BrowseResponseType type,
                                             const char* what, Fill fill) {
  // The mutex is not recursive and stays held while fill runs, so fill may call the Locked methods
  // but none of the public operations that lock.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_endSent) return RefuseAfterEnd(what);
  BrowseResponse* reply = nullptr;
  CUrError err = PendingReply(queryId, type, reply);
  // The reply may be gone after this call: the data fill sends and destroys it once the batch is
  // full, so the pointer must not be used again.
  CUrError filled = fill(*reply);
  // An error from sending the earlier reply of another type wins over one from fill; the new
  // result has been handled in either case.
  return err.IsError() ? err : filled;
}

CUrError BrowseResponseHandler::HandleDataQueryResult(const std::string& queryId,
                                                      databrowse::BrowseData& data) {
  return AddToPending(queryId, databrowse::BROWSE_RESPONSE_DATA, "data",
                      [&](BrowseResponse& reply) {
                        reply.AddToList(BrowseResponse::kBrowseData, data);
                        // The size is tested after adding, so with the default of 1024 the 1024th
                        // item triggers the send and the next item for this query id starts a new
                        // reply.
                        if (reply.ListSize(BrowseResponse::kBrowseData) < m_batchSize) {
                          return CUrError::Success();
                        }
                        return SendPendingLocked(queryId);
                      });
}

CUrError BrowseResponseHandler::HandleAggregateQueryResult(const std::string& queryId,
                                                           databrowse::AggregateResult& result) {
  return AddToPending(queryId, databrowse::BROWSE_RESPONSE_AGGREGATE, "aggregate",
                      [&](BrowseResponse& reply) {
                        reply.AddToList(BrowseResponse::kAggrResults, result);
                        return CUrError::Success();
                      });
}

CUrError BrowseResponseHandler::HandleTopBottomQueryResult(
    const std::string& queryId, std::vector<databrowse::BrowseData> results) {
  return AddToPending(queryId, databrowse::BROWSE_RESPONSE_TOP_BOTTOM, "top/bottom",
                      [&](BrowseResponse& reply) {
                        // No batch limit applies here: the whole set joins one reply, and a second
                        // call for the same query id appends to it while it is pending.
                        for (const databrowse::BrowseData& item : results) {
                          reply.AddToList(BrowseResponse::kBrowseData, item);
                        }
                        return CUrError::Success();
                      });
}

CUrError BrowseResponseHandler::HandleFacetQueryResults(const std::string& queryId,
                                                        databrowse::FacetResults& facets) {
  return AddToPending(queryId, databrowse::BROWSE_RESPONSE_FACETS, "facets",
                      [&](BrowseResponse& reply) {
                        reply.SetMessage(BrowseResponse::kFacetResults, facets);
                        return CUrError::Success();
                      });
}

// ---- Media prediction -------------------------------------------------------

CUrError BrowseResponseHandler::HandlePredictionResult(const std::string&,
                                                       databrowse::BrowseData& data,
                                                       databrowse::LogicalMedia& media) {
  // Only the caller's objects are touched, no member, so this step needs no lock and works even
  // after the end reply.
  const LxMessageBase* advanced = data.FindMessage(databrowse::BrowseData::kAdvancedData);
  // An item without advanced data gives the archive file id 0. The id is overwritten on each call,
  // so the media ends up with that of the last item added.
  const int64_t afileId =
      advanced != nullptr ? advanced->GetInt64(databrowse::BrowseAdvancedData::kArchiveFileId) : 0;
  media.SetInt64(databrowse::LogicalMedia::kAfileId, afileId);
  media.AddToList(databrowse::LogicalMedia::kPrediction, data);
  return CUrError::Success();
}

CUrError BrowseResponseHandler::SendPredictionResult(const std::string& queryId,
                                                     databrowse::LogicalMedia& media) {
  return SendAtOnce(databrowse::BROWSE_RESPONSE_PREDICTION, "prediction",
                    [&](BrowseResponse& reply) {
                      reply.SetString(BrowseResponse::kQueryId, queryId);
                      reply.SetMessage(BrowseResponse::kLogicalMedia, media);
                    });
}

// ---- Sent at once -----------------------------------------------------------

template <typename Fill>
CUrError BrowseResponseHandler::SendAtOnce(BrowseResponseType type, const char* what, Fill fill) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked under the lock, so no other thread can send the end between this test and the send
  // below.
  if (m_endSent) return RefuseAfterEnd(what);
  BrowseResponse reply;
  reply.SetInt64(BrowseResponse::kResponseType, type);
  // Fill runs before the flush inside SendNowLocked, but the requester still gets the pending
  // replies first, since this one is sent last.
  fill(reply);
  return SendNowLocked(reply);
}

CUrError BrowseResponseHandler::HandleTranslatePathResult(databrowse::SyncEncodedPaths& paths) {
  return SendAtOnce(
      databrowse::BROWSE_RESPONSE_TRANSLATE_PATHS, "translated paths",
      [&](BrowseResponse& reply) { reply.SetMessage(BrowseResponse::kSyncPaths, paths); });
}

CUrError BrowseResponseHandler::HandleSynthFullResult(Indexing::RestoreVectorInfo& info) {
  return SendAtOnce(databrowse::BROWSE_RESPONSE_SYNTH_FULL, "synthetic full",
                    [&](BrowseResponse& reply) {
                      reply.SetString(BrowseResponse::kRestoreVectorHeader, info.ToXml());
                    });
}

CUrError BrowseResponseHandler::HandleSynthFullRecords(const std::string& recordFile,
                                                      uint64_t firstRecord,
                                                      const std::string& bytes,
                                                      size_t recordSize) {
  // The zero test must come first, as the remainder would otherwise divide by zero. For example,
  // 100 bytes with a record size of 40 leave 20 over and are refused, while empty input passes and
  // is sent as a page of 0 records.
  if (recordSize == 0 || bytes.size() % recordSize != 0) {
    return FXERR(22, "Restore records of [%s] are not whole records", recordFile.c_str());
  }
  // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes give 4 * ((5 + 2) / 3) =
  // 8. The encoding is done before SendAtOnce takes the lock, so it does not hold up other
  // threads.
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&encoded[0]),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL that EVP_EncodeBlock appends, so the text sent ends
  // with the last base64 character.
  encoded.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return SendAtOnce(databrowse::BROWSE_RESPONSE_SYNTH_FULL_RECORDS, "synthetic full records",
                    [&](BrowseResponse& reply) {
                      reply.SetString(BrowseResponse::kRecordFile, recordFile);
                      reply.SetInt64(BrowseResponse::kFirstRecord, static_cast<int64_t>(firstRecord));
                      // The count refers to the raw bytes, not the longer encoded text: 120 bytes
                      // of 40-byte records give 3.
                      reply.SetInt64(BrowseResponse::kNumRecords,
                                     static_cast<int64_t>(bytes.size() / recordSize));
                      reply.SetString(BrowseResponse::kRecords, encoded);
                    });
}

CUrError BrowseResponseHandler::HandleRestoreResultInfo(databrowse::RestoreResultInfo& info) {
  return SendAtOnce(databrowse::BROWSE_RESPONSE_RESTORE_RESULTS, "restore results",
                    [&](BrowseResponse& reply) {
                      reply.GetMessage(BrowseResponse::kRestoreResults) = info;
                    });
}

CUrError BrowseResponseHandler::SendProgressResponse() {
  // The type alone is the message, so fill adds nothing; pending replies are still flushed ahead
  // of it.
  return SendAtOnce(databrowse::BROWSE_RESPONSE_PROGRESS, "progress", [](BrowseResponse&) {});
}

CUrError BrowseResponseHandler::SendErrorMessage(const std::string& text,
                                                 databrowse::BrowseErrorCode code) {
  return SendAtOnce(databrowse::BROWSE_RESPONSE_ERROR, "error", [&](BrowseResponse& reply) {
    reply.SetInt64(BrowseResponse::kErrorCode, code);
    reply.SetString(BrowseResponse::kErrorMessage, text);
  });
}

CUrError BrowseResponseHandler::SendErrorMessage(const EvMessageContainer& message,
                                                 databrowse::BrowseErrorCode code) {
  return SendAtOnce(databrowse::BROWSE_RESPONSE_ERROR, "error", [&](BrowseResponse& reply) {
    reply.SetInt64(BrowseResponse::kErrorCode, code);
    reply.SetInt64(BrowseResponse::kEventMessageId, message.GetMessageID());
    reply.GetTextList(BrowseResponse::kEventArgs) = message.GetStrings();
  });
}

CUrError BrowseResponseHandler::FlushAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return FlushAllLocked();
}

CUrError BrowseResponseHandler::SendEndResponse() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_endSent) return RefuseAfterEnd("end");
  BrowseResponse reply;
  reply.SetInt64(BrowseResponse::kResponseType, databrowse::BROWSE_RESPONSE_END);
  // This also flushes the collected replies, so the end is the last thing sent.
  CUrError err = SendNowLocked(reply);
  // Set even when the send failed: the end is tried once, and a second call is refused rather than
  // repeated.
  m_endSent = true;
  return err;
}

// ---- Sending ----------------------------------------------------------------

CUrError BrowseResponseHandler::SendPendingLocked(const std::string& queryId) {
  auto found = m_pending.find(queryId);
  if (found == m_pending.end()) return CUrError::Success();
  // Ownership leaves the map before the send, so a failed reply is dropped, not kept for another
  // try, and the query id is free for a new one.
  std::unique_ptr<BrowseResponse> reply = std::move(found->second);
  m_pending.erase(found);
  return SendLocked(*reply);
}

CUrError BrowseResponseHandler::FlushAllLocked() {
  // With nothing pending a flush succeeds even on a released session, so the error below always
  // means that results were lost.
  if (m_pending.empty()) return CUrError::Success();
  if (!m_session.IsAcquired() || m_session.GetSession() == nullptr) {
    // A released session may already serve another request: nothing pending
    // goes out on it.
    EV_LOG(m_logger, -1, "Browse session [%s] is released; [%zu] pending replies not sent",
           m_sessionId.c_str(), m_pending.size());
    // Saved before clear(), after which the size would read 0 in the error text.
    const size_t dropped = m_pending.size();
    m_pending.clear();
    return FXERR(22, "Browse session [%s] is released; [%zu] pending replies not sent",
                 m_sessionId.c_str(), dropped);
  }
  CUrError first = CUrError::Success();
  PendingMap pending;
  // Swapping empties m_pending up front, so each reply is tried once and those that fail are
  // discarded with the local map.
  pending.swap(m_pending);
  for (auto& entry : pending) {
    CUrError err = SendLocked(*entry.second);
    // Later replies are still tried after a failure; only the first error is kept for the caller.
    if (err.IsError() && !first.IsError()) first = err;
  }
  return first;
}

CUrError BrowseResponseHandler::SendNowLocked(BrowseResponse& reply) {
  // A failed flush does not stop the reply itself from being sent. Its error is returned only if
  // the reply goes out, since the reply's own error comes first.
  CUrError flushed = FlushAllLocked();
  CUrError err = SendLocked(reply);
  if (err.IsError()) return err;
  return flushed;
}

CUrError BrowseResponseHandler::SendLocked(BrowseResponse& reply) {
  // Session id and tag are set here, on the common path, so the code that fills a reply need not
  // supply them.
  reply.SetString(BrowseResponse::kSessionId, m_sessionId);
  reply.SetString(BrowseResponse::kReplyTag, m_replyTag);
  const int64_t type = reply.GetInt64(BrowseResponse::kResponseType);
  // Checked anew for each reply, because a release through another copy of the session can come
  // between two sends of one flush.
  CKwNetwork* network = m_session.IsAcquired() ? m_session.GetSession() : nullptr;
  if (network == nullptr) {
    EV_LOG(m_logger, -1, "Browse session [%s] is not acquired; reply of type [%lld] not sent",
           m_sessionId.c_str(), static_cast<long long>(type));
    return FXERR(22, "Browse session [%s] is not acquired; reply of type [%lld] not sent",
                 m_sessionId.c_str(), static_cast<long long>(type));
  }
  bool timedOut = false;
  CUrError err = network->SendXMLMessage(reply, 0, kSendTimeoutSeconds, timedOut);
  // The timeout is reported through its own flag, so it counts as a failure even when err holds no
  // error.
  if (err.IsError() || timedOut) {
    const std::string text = err.AsString();
    EV_LOG(m_logger, -1, "Failed to send browse reply of type [%lld], session [%s], err [%s]",
           static_cast<long long>(type), m_sessionId.c_str(), text.c_str());
    return FXERR(22, "Failed to send browse reply of type [%lld], session [%s], err [%s]",
                 static_cast<long long>(type), m_sessionId.c_str(), text.c_str());
  }
  return CUrError::Success();
}

}  // namespace I2
