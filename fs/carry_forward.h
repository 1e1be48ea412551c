// The carry-forward of content-indexed documents of the file-system index
// (collection core "fsindex"): the streaming-join query and its fetch.
//
// Each job's copy of an item is one document: "contentid" is its key,
// "KWTurboGUID" the item shared by all copies, "AchiveFileId" and
// "ArchiveFileOffset" the archive location of the copy, "JobId" its job,
// "ApplicationGUID" the application, "ContentIndexingStatus" 1 a document
// whose content is indexed. The query joins, on "KWTurboGUID", the
// application's content-indexed documents of every other job (fields
// renamed CI...) with job J's documents (SF...); the member operations of
// IdxLuceneFSApp (fs/idx_lucene_fs_app.h) apply the joined tuples.
//
// The application GUID and the collection name are placed into the query
// as they are, so they are first checked to be what such a name holds: a
// GUID only hexadecimal digits, '-', '{' and '}'; a collection name only
// letters, digits, '_', '-' and '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/kw_json.h"
#include "platform/base/ur_error.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {

// The most bytes one joined tuple of the stream may take, as the stream
// reader counts them (each key's and value's text and one more for each);
// a larger one fails the carry-forward before it is held. The item key and
// the two content ids are indexed terms, an exception's text is given the
// same room, every other member is a number or a flag; each of the members
// (the eight joined fields, "EOF", "EXCEPTION" and the few the stream adds
// to its last tuple: twelve in all) has a name of at most 32 bytes, and a
// number at most 32 bytes of text:
//   1 + 12 * (32 + 1) + (12 - 4) * (32 + 1) + 4 * (32766 + 1) = 131,729.
constexpr size_t kMaxJoinedTupleBytes =
    1 + 12 * (32 + 1) + (12 - 4) * (32 + 1) + 4 * (Solr::kMaxValueBytes + 1);

// The text after the first "/solr/" of the URL; empty without one.
std::string GetCollectionNameFromSolrUrl(const std::string& url);

// The query input check shared by both carry-forward paths: error 1001
// "Failed to prepare query for appGuid [..] job id [..], collection name
// [..]" when the GUID or the collection name is empty or the job is 0;
// then error 22 when either is not a name of its kind.
CUrError CheckCarryForwardQueryInput(const std::string& appGuid, uint64_t jobId,
                                     const std::string& collection);
// Error 22 when the GUID or the collection name is set but not a name of
// its kind; empty ones pass (CheckCarryForwardQueryInput tells about them).
CUrError CheckCarryForwardNames(const std::string& appGuid, const std::string& collection);

// The streaming-join URL for the collection URL (ending in
// "/solr/<collection>"), the application GUID and job J, into `url`: the
// collection's stream handler with the inner join as its expression, in
// which only blanks (%20) and double quotes (%22) are percent-encoded and
// J is written as unsigned decimal. The errors of
// CheckCarryForwardQueryInput leave `url` unchanged.
CUrError PrepareCarryForwardCIdocsQueryUrl(const std::string& collectionUrl,
                                           const std::string& appGuid, uint64_t jobId,
                                           std::string& url);

// GETs the URL and parses the reply into `value`. Error 1001 "Failed to
// query http_resp <code> url <url>" when the GET failed, "failed to parse
// <reply>" when the reply is not JSON (`value` then as it was).
CUrError FetchQueryResults(const std::string& url, json_spirit::mValue& value);

}  // namespace I2
