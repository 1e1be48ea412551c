// The browse request processor: answers one browse request of a
// file-system family application.
//
// IdxLuceneFSApp::ProcessBrowseReq builds one on its stack and runs it:
//
//   BrowseRequestProcessor processor(request, replies, jobInfo, app);
//   CUrError err = processor.Process();   // Prepare, then ProcessReq
//
// Construction fixes the operation number (the application's
// GetBrowseReqOpType) and the result converter (by application type), and
// gives the converter the browse time (toTime of the request's time range,
// cut to 32 bits). The processor is itself a copy of the request, so it is
// handed to the operations that take the request.
//
// Prepare fills the list of requests to run: for a request that names
// browse-view links, one per where-clause link and one for the folder
// links; otherwise (or when no link resolves) the request itself.
// ProcessReq runs the pre-steps of the operation (restore-vector directory
// and restore-result cache), then the application's operation for the
// operation number once per prepared request, each on its own working copy
// with its link key given to the converter and the restore results, and
// finally ProcessResults (Finalize of the restore results for 3 and 5).
//
// Errors are returned with the code location of the step that passes them
// on, and end the request: later prepared requests are not run. The two
// failures of the synthetic-full and reference-copy pre-step (directory
// lookup, validity check) are raised as a CUrError exception instead,
// which the browse worker catches.
//
// One processor serves one request on one thread; it takes no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browse/browse_req_optype.h"
#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/services/restore_result_processor.h"

namespace I2 {

class BrowseResponseHandler;
class IdxLuceneFSApp;
class IndexingJobInfo;

// One request to run, with the browse-view link key it was made for (empty
// when it is bound to no link).
class PreparedBrowseRequest : public databrowse::BrowseRequest {
 public:
  explicit PreparedBrowseRequest(const databrowse::BrowseRequest& request)
      : databrowse::BrowseRequest(request) {}
  PreparedBrowseRequest(const databrowse::BrowseRequest& request, const std::string& linkKey)
      : databrowse::BrowseRequest(request), m_linkKey(linkKey) {}
  PreparedBrowseRequest(const PreparedBrowseRequest&) = default;
  PreparedBrowseRequest(PreparedBrowseRequest&&) = default;
  PreparedBrowseRequest& operator=(const PreparedBrowseRequest&) = default;

  const std::string& GetLinkKey() const { return m_linkKey; }

 private:
  std::string m_linkKey;
};

// The text that opens the path of a browse-view link, after the path's
// first character.
extern const char kBrowseViewLinkGuid[];

class BrowseRequestProcessor : public databrowse::BrowseRequest {
 public:
  // request is copied; the others are not owned and must outlive the
  // processor. handler and app must not be null.
  BrowseRequestProcessor(databrowse::BrowseRequest* request, BrowseResponseHandler* handler,
                         IndexingJobInfo* jobInfo, IdxLuceneFSApp* app);
  ~BrowseRequestProcessor() override;
  BrowseRequestProcessor(const BrowseRequestProcessor&) = delete;
  BrowseRequestProcessor& operator=(const BrowseRequestProcessor&) = delete;

  // The converter of an application type: OneDrive (200118), virtual
  // servers (106), cloud databases (200115), the base converter otherwise.
  static std::unique_ptr<GResultItem2BrowseDataConverter> GetResultConverter(
      IndexingJobInfo* jobInfo, databrowse::BrowseRequest* request, IdxLuceneFSApp* app);

  CUrError Process();
  CUrError Prepare();
  CUrError ProcessReq();
  CUrError ProcessResults();

  BROWSE_REQ_OPTYPE GetOpType() const { return m_opType; }
  const std::vector<PreparedBrowseRequest>& GetPreparedRequests() const { return m_prepared; }
  GResultItem2BrowseDataConverter& GetConverter() { return *m_converter; }
  RestoreResultProcessor& GetRestoreResults() { return m_results; }

 private:
  // Link requests, for a request whose paths name browse-view links
  // (except for link translation, which takes the link paths as they are):
  // one per where-clause link a path lies below, in path and key order,
  // then one for every folder-link path rewritten to its target. Paths
  // below no resolved link go into none of them. The converter gets the
  // link targets. A where clause that cannot be read gives no request.
  CUrError PrepareForBrowseViewLinks();
  // Appends the request of one where-clause link: no paths, the clause's
  // criteria (and the names below the link) as its data query with the
  // paging and sort of the request's data query, and the same criteria
  // under the request's aggregate query except for a restore.
  void PrepareWhereClauseRequest(const std::string& key, const browseViewTarget_t& target);
  // Adds nothing, for every operation number.
  CUrError PrepareForSystemStateRestore();
  // The pre-steps. done is set when the request was answered by them.
  CUrError PrepareRestoreVector(bool& done);
  CUrError PrepareRestoreResults(bool& done);
  // Runs the operation of the operation number on one prepared request;
  // done is set when the request is answered and no further one runs.
  CUrError Dispatch(PreparedBrowseRequest& request, bool& done);

  std::string ClientName() const;
  uint64_t JobId() const;

  IdxLuceneFSApp* m_app;
  BrowseResponseHandler* m_handler;
  IndexingJobInfo* m_jobInfo;
  std::vector<PreparedBrowseRequest> m_prepared;
  BROWSE_REQ_OPTYPE m_opType;
  std::unique_ptr<GResultItem2BrowseDataConverter> m_converter;
  RestoreResultProcessor m_results;
  Utils::DbgLogger m_logger;
};

}  // namespace I2
