// The data-aging and live-update workers: each serves one queued request
// on a database-pool thread, with an application object of its own made
// for the request's application type and destroyed at its end.
//
// Data aging (IdxLuceneApp::ProcessDataAgingReqStatic, queued by
// HandleDataAgingReqMsg): acquires the request's session, runs the
// application's AgeAfiles and answers the requester with an App::GenericResp
// carrying the error number of the aging (0 on success), then releases the
// session. No answer when the session cannot be acquired or no
// application object can be made.
//
// Live update (IdxLuceneApp::ProcessLiveUpdateReqStatic, run by the
// consistency step after HandleLiveUpdateReq): fetches the live-update job
// information (kind 7, "<dbName>:<transaction id>"), gives it to the
// application object and runs its ProcessLiveUpdateReq. On success it
// records the live transaction in the database properties and, when that
// worked, hands an Indexing::IdxLiveUpdateResp (success 1, group, name,
// transaction id, 2) to the log manager; then it releases the job
// information. A failed live update sends nothing and leaves its job
// information with the database manager. The requester gets no answer.
//
// Both take and delete the MsgHandlerParam on every path, accept null
// (nothing to do), log and drop a parameter whose message is not of the
// request class, and return null.
#pragma once

#include <cstdint>
#include <string>

#include "core/idx_lucene_app.h"

namespace I2 {

// Makes the application object of a work item (the factory, in production).
typedef IdxLuceneApp* (*WorkerAppMaker)(unsigned long appType);

// The identifier of a live update's job information: kind 7 and the text
// "<dbName>:<transaction id in decimal>".
std::string LiveUpdateJobIdentifier(const std::string& dbName, int64_t transactionId);

// The workers' bodies with the application maker given; the Static thread
// bodies run them with CreateIdxLuceneApp and their own code location, which
// every line the run logs names.
void* RunDataAgingReq(void* param, WorkerAppMaker makeApp, const FXCodeLocation& site);
void* RunLiveUpdateReq(void* param, WorkerAppMaker makeApp, const FXCodeLocation& site);

}  // namespace I2
