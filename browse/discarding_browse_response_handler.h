// A browse reply sender whose replies go nowhere.
//
// Browse work started without a requester (the file-system live update
// runs a browse to refresh what it keeps) still runs its operations; they
// hand their replies to this sender, which drops them and answers success.
#pragma once

#include <string>
#include <vector>

#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"

namespace I2 {

namespace detail {
// Holds the session the sender is built over; a base, so that it is made
// before the sender.
struct UnacquiredSession {
  BrowseSession session;  // never acquired
};
}  // namespace detail

class DiscardingBrowseResponseHandler : private detail::UnacquiredSession,
                                        public BrowseResponseHandler {
 public:
  DiscardingBrowseResponseHandler() : BrowseResponseHandler(session, "", "") {}

  CUrError HandleDataQueryResult(const std::string&, databrowse::BrowseData&) override {
    return CUrError::Success();
  }
  CUrError HandleAggregateQueryResult(const std::string&, databrowse::AggregateResult&) override {
    return CUrError::Success();
  }
  CUrError HandleTopBottomQueryResult(const std::string&,
                                      std::vector<databrowse::BrowseData>) override {
    return CUrError::Success();
  }
  CUrError HandleFacetQueryResults(const std::string&, databrowse::FacetResults&) override {
    return CUrError::Success();
  }
  CUrError HandlePredictionResult(const std::string&, databrowse::BrowseData&,
                                  databrowse::LogicalMedia&) override {
    return CUrError::Success();
  }
  CUrError SendPredictionResult(const std::string&, databrowse::LogicalMedia&) override {
    return CUrError::Success();
  }
  CUrError HandleTranslatePathResult(databrowse::SyncEncodedPaths&) override {
    return CUrError::Success();
  }
  CUrError HandleSynthFullResult(Indexing::RestoreVectorInfo&) override {
    return CUrError::Success();
  }
  CUrError SendProgressResponse() override { return CUrError::Success(); }
  CUrError SendErrorMessage(const std::string&, databrowse::BrowseErrorCode) override {
    return CUrError::Success();
  }
  CUrError SendErrorMessage(const EvMessageContainer&, databrowse::BrowseErrorCode) override {
    return CUrError::Success();
  }
  CUrError FlushAll() override { return CUrError::Success(); }
  CUrError SendEndResponse() override { return CUrError::Success(); }
};

}  // namespace I2
