// The browse worker: serves one queued browse request on a pool thread.
//
// IdxLuceneApp::ProcessBrowseReqStatic is the thread body that the browse
// handlers queue on the browse pool, or that the consistency step runs on
// the database pool. It takes the work item (DbConsistencyCheckParam) and,
// for the run, binds the thread's logging to the "Browse" log of the
// request's job and makes its own application object of the request's
// effective application type. Then:
//   - a no-op request (operation 27) goes to ProcessNoOpBrowseReq; no
//     session, job information or reply;
//   - any other request acquires its browse session, gets a reply sender
//     and the session's browse job information (kind 3, keyed by the session
//     id; its quit flag is reset and it is held as used for the run),
//     registers the session with the database manager (StartJob, unless the
//     request names both job-start texts) so that a stop request reaches it,
//     fills the version filters when the job information was made for this
//     request, and runs ProcessBrowseReq. An error returned or raised as a
//     CUrError there becomes the reply "Error in Processing Browse Request"
//     (code 1); the end reply follows in every case, then the session is
//     released.
// No reply is sent when no application object can be made or the session
// cannot be acquired. The item, and with it the request, is deleted on
// every path; the worker returns null.
#pragma once

#include "core/idx_lucene_app.h"

namespace I2 {

// Makes the application object of a work item (the factory, in production).
typedef IdxLuceneApp* (*BrowseAppMaker)(unsigned long appType);

// The worker's body with the application maker given; ProcessBrowseReqStatic
// runs it with CreateIdxLuceneApp and its own code location, which every
// line the run logs names. Takes and deletes a DbConsistencyCheckParam;
// null (nothing to do) is accepted, and an item whose request is not a
// browse request is logged and dropped. Returns null.
void* RunProcessBrowseReq(void* item, BrowseAppMaker makeApp, const FXCodeLocation& site);

}  // namespace I2
