// The fields of a browse request that the core reads: the browse handlers
// to check and route a request, the browse worker to serve it.
//
// Reading never changes the request: a sub-message the request lacks reads
// as empty, with every field 0 or "". The effective application type is the
// option block's application type when it is not 0, else the application
// type of the request's application entity.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"

class LxMessageBase;

namespace databrowse {
class BrowseRequest;
class JobInfoList;
}

namespace I2 {

// Operation types the core acts on (low 32 bits of the operation type).
constexpr uint32_t kBrowseOpStop = 5;
constexpr uint32_t kBrowseOpNoOp = 27;

struct BrowseRequestFields {
  explicit BrowseRequestFields(const databrowse::BrowseRequest& request);

  uint32_t opType = 0;          // low 32 bits of the operation type
  std::string shClientName;     // storage-host client name
  std::string sessionId;
  uint64_t jobId = 0;           // option block's job id
  std::string replyTag;         // reply-sender text
  std::string rstVecName;       // further restore name
  uint32_t appType = 0;         // effective application type
  std::string dbGroup;
  std::string dbName;
  bool restore = false;          // restore flag set
  bool synthFullStream = false;  // synthetic-full stream flag set
  bool synthFullOption = false;  // advanced option: synthetic full
  bool refCopyOption = false;    // advanced option: reference copy
  std::string jobStartName;      // first job-start text
  std::string jobStartRef;       // second job-start text
};

// The session id read as a signed decimal number: its leading digits (after
// blanks and an optional sign), 0 when there are none; values out of range
// saturate.
long long SessionIdAsNumber(const std::string& sessionId);

// The key of the additional flags whose values are job lists: the XML text
// of a databrowse::JobInfoList each.
constexpr int64_t kJobListFlagKey = 9;

// The values of the request's additional flags (those of the archive-file
// filter in the filter set of the advanced configuration) whose key is
// `key`, in flag order; none when the request has no such filter.
std::vector<std::string> AdditionalFlagValues(const databrowse::BrowseRequest& request,
                                              int64_t key);

// Appends the jobs of one job-list text to jobs, so that several lists read
// one after another make one list. Error 22 when the text is not a job
// list; jobs is then unchanged.
CUrError AppendJobList(const std::string& text, databrowse::JobInfoList& jobs);

struct db_consistenty_req_t;

// Adds to req the GUID-to-number map of every subclient of the browse
// request's database whose number is not 0; a GUID listed twice keeps its
// first number. browseRequest is a databrowse::BrowseRequest, given as a
// message so that one embedded in another request serves as well; nothing
// absent is made.
void FillSubclientIds(const LxMessageBase& browseRequest, db_consistenty_req_t& req);

}  // namespace I2
