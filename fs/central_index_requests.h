// The requests through which the file-system family hands its work to the
// web server's index gateway.
//
// Every request is one App::KWCentralIndexItemReq (sent through the
// application's KwWebSrvrClient), or, for single item adds and deletes, one
// App::KWCentralIndexItem handed to the client's AddItem / DeleteItem:
//
//   kind                         content                          sent with
//   collect request of one log   application, job id, collect     SubmitProcessCollectReq,
//                                type, log path, request id,      PollCollectStatus,
//                                options                          SubmitDeleteCollectResponse
//   job committed                application only                 "InsertNewItems"
//   job-committed marker         application, one item,           "UpdateMetadata"
//                                options flag and core type
//   retention request            application, request type 7      SubmitProcessRetentionRules
//     of aged archive files      (aging), one item per archive
//                                file
//   retention settings           application, two items           SubmitProcessRetentionRules
//   tag update                   application, one keyed item per  "UpdateMetadata"
//                                tagged item
//
// The application entity carries the application id as a signed 32-bit
// value, sign-extended: an id above 2147483647 arrives as a negative
// number. Values of name/value pairs are decimal text; pairs keep the
// order in which they were appended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/messages/app.h"

namespace I2 {
class KwWebSrvrClient;
}  // namespace I2

namespace I2 {
namespace CentralIndex {

// Data types of an item.
constexpr int64_t kDataTypeFile = 1;
constexpr int64_t kDataTypeFolder = 4;

// Names of the gateway operations of the job commit.
extern const char kInsertNewItems[];
extern const char kUpdateMetadata[];

// Sets the request's application entity to the application id.
void SetApplication(App::KWCentralIndexItemReq& req, unsigned long appId);

// The options sub-message of the request, made when absent.
LxMessageBase& Options(App::KWCentralIndexItemReq& req);

// Appends the pair to a name/value list (an App::NameValueMaps).
void AppendPair(LxMessageBase& list, const std::string& name, const std::string& value);

// The request id of a collect request: the serial id and the time in
// seconds since 1970, in decimal, joined by "_".
std::string CollectRequestId(long long serialId, long long nowSeconds);

// What a collect request of one action log carries.
struct CollectRequest {
  unsigned long appId = 0;
  uint64_t jobId = 0;
  int collectType = 0;
  std::string logPath;
  std::string requestId;
  bool runningJob = false;          // the job's logs are held back while it runs
  bool optimizedSynthFull = false;  // optimised playback of a synthetic full
  bool cloudLaptop = false;         // routes by the application id
};

// Fills req (assumed empty) with the collect request: the options flag is
// always set, the running-job and optimised synthetic-full options when
// asked, and for a cloud laptop the routing prefix "<appId>!" with the id
// written unsigned.
void BuildCollectRequest(const CollectRequest& collect, App::KWCentralIndexItemReq& req);

// The job-committed request: the application only.
void BuildJobCommitted(unsigned long appId, App::KWCentralIndexItemReq& req);

// The job-committed marker of the metainfo collection, without its core
// type (the application sets that): one item selecting the job's
// archive-file records (BackupSetGUID, JobId, IdxInfoType "AFILEID") and
// marking them committed with the backup's start and end time; options
// flag 1. The job id is written whole, as an unsigned 64-bit number; the
// times, 32-bit values, as signed numbers.
void BuildJobCommittedMarker(unsigned long appId, const std::string& backupSetGuid,
                             uint64_t jobId, uint32_t startTime, uint32_t endTime,
                             App::KWCentralIndexItemReq& req);

// The request type of a retention request that ages archive files.
constexpr int64_t kRetentionRequestAging = 7;

// The retention request of archive-file aging, without items yet: the
// application and request type 7.
void BuildAgingRequest(unsigned long appId, App::KWCentralIndexItemReq& req);

// Appends the item of one aged archive file: the pairs "AFILEID" and
// "PLEXANO", each in signed decimal, and nothing else.
void AppendAgedAfile(App::KWCentralIndexItemReq& req, int32_t afileId, int32_t deploymentNumber);

// The retention settings of a backup set's application, without request
// type: an item with "MAX_VERSIONS" and "RETENTION_TIMESTAMP_FOR_VERSIONS",
// then one with "RETENTION_TIMESTAMP_FOR_DELETED_ITEMS", all in unsigned
// decimal.
void BuildRetentionSettings(unsigned long appId, uint32_t maxVersions,
                            uint32_t versionsRetentionTime, uint32_t deletedItemsRetentionTime,
                            App::KWCentralIndexItemReq& req);

// The tag update, without items yet: the application only.
void BuildTagUpdate(unsigned long appId, App::KWCentralIndexItemReq& req);

// Appends the item of one tagged item: its key and one "tags" pair per tag,
// in order (an item without tags carries an empty value list).
void AppendTaggedItem(App::KWCentralIndexItemReq& req, const std::string& key,
                      const std::vector<std::string>& tags);

// The error text of a collect reply: empty when it reports no error (no
// error part, or an error part with an empty text).
std::string ReplyError(const App::KWCentralIndexItemResp& resp);

// Runs one collect request in the gateway's order:
//   SubmitProcessCollectReq; a reply reporting an error:
//     SubmitDeleteCollectResponse, then error 1001 "Received error [<text>]";
//   PollCollectStatus with `stop` (may be empty);
//   status 3 (processed): onProcessed, then SubmitDeleteCollectResponse;
//   any other status: error 1001 "Failed to play log file <log path>
//     received status <status>".
// A failed submission, a failed poll, another status and a failure of
// onProcessed end without the delete, leaving the gateway's response in
// place; the results of the delete are not examined. The errors made here,
// and those passed on, carry the caller's code location `where`.
CUrError RunCollectRequest(KwWebSrvrClient& client, App::KWCentralIndexItemReq& req,
                           const std::function<bool()>& stop,
                           const std::function<CUrError()>& onProcessed,
                           const FXCodeLocation& where);

}  // namespace CentralIndex
}  // namespace I2
