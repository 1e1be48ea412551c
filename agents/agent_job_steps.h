// Steps that several agent applications take in place of the file-system
// family's own: naming the stream's collection before a log is played, the
// base job-end step, and the collection lookup when a database is opened.
//
// Each step makes its errors, and pushes the errors it passes on, at the
// code location of the operation that runs it (`where`), so that they name
// the application's operation.
#pragma once

#include <string>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"

namespace Indexing {
class StreamInfo;
}  // namespace Indexing

namespace I2 {

class IdxLuceneApp;
class IdxLuceneFSApp;
struct db_params_t;

// Plays the log with the file-system playback, which first, once the log
// has joined its job, asks the collection manager for the collection of the
// stream's database, with the database name in both the group's and the
// name's place, the application's type, false and 0, and logs the name at
// level 0 (it is not kept). The manager's error fails the log like any of
// its failures (the job holds it for its commit file or ends failed),
// nothing played. The playback's error (the manager's among them) with
// `where`; error 22 for no stream.
CUrError PlayLogNamingCollection(IdxLuceneFSApp& app, const std::string& path, long long serialId,
                                 unsigned int& counter, unsigned long jobId,
                                 unsigned int reconTaskId, Indexing::StreamInfo* stream,
                                 EvDebug& logger, const FXCodeLocation& where);

// The base job-end step (the job information into the database
// properties) in place of the file-system family's. The base step's error
// with `where`; error 22 when the application holds no job information. The
// job goes into the committed-jobs cache only once its report of success
// was accepted: the applications' CleanupLogs (CacheJobThenCleanupLogs).
CUrError CommitJobIntoDbProps(IdxLuceneApp& app, const FXCodeLocation& where);

// Asks the database-information cache for the cloud details of the
// database (its outputs are not used), then the collection manager for the
// collection of (group, name, application type, false, 0) into
// `collectionName`. The cache's error with `where`, nothing asked of the
// manager; the manager's result as it came.
CUrError LookUpDbCollection(IdxLuceneApp& app, const db_params_t& params,
                            std::string& collectionName, const FXCodeLocation& where);

}  // namespace I2
