// The index statistics request of the Office 365 applications (OneDrive,
// SharePoint, Dynamics 365, Teams): after indexing, the web server is asked
// to bring the statistics of the job's subclient up to date
// ("Office365/PopulateIdxStats"). The request is a notice: its result is
// logged and returned, and callers go on whatever it is.
//
// What differs between the applications is described by an
// Office365IdxStats; the request is sent by SubmitOffice365IdxStats, on a
// web-server client made for the call (mode 3, the job's client id, 50).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

namespace I2 {

class IdxLuceneApp;

// Logged at level -1 with the error text when the job's application cannot
// be resolved, by all but SharePoint.
extern const char kUnresolvedAppFormat[];

struct Office365IdxStats {
  int64_t appType;             // the request's application type
  uint32_t listField;          // the sender's entry list in Indexing::PopulateIdxStatsReq
  std::vector<int64_t> kinds;  // one entry per kind, in this order
  // Logged at level -1 with the error text when the job's application
  // cannot be resolved; one %s.
  const char* unresolvedFormat = kUnresolvedAppFormat;
};

// Resolves the application GUID of the job information the application
// holds to its subclient and client, and sends the request: the type, and
// the entries of the sender's list, each with the subclient id cut to a
// signed 32-bit number. A failed resolution is logged and returned with
// `where`, nothing sent; error 22, nothing sent, when the application holds
// no backup job information. The send's result is returned unchanged; a
// failure is logged with the reply at any debug level, a success only from
// debug level 6 on.
CUrError SubmitOffice365IdxStats(IdxLuceneApp& app, const Office365IdxStats& stats,
                                 EvDebug& logger, const FXCodeLocation& where);

}  // namespace I2
