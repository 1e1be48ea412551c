// The texts the GUID repair builds Solr requests from: core names, and
// values matched as one phrase in a Solr query.
//
//   std::string folder = "Inbox\\a\"b";
//   decorateForStringMatch(solr, folder, false);  // "\"Inbox\\\\a\\\"b\""
#pragma once

#include <string>

#include "exchange/repair/repair_records.h"
#include "platform/base/ur_error.h"

namespace I2 {

// "usermbx" and the core number: a standalone user-mailbox core.
std::string getCoreName(int core);

// A copy with every letter lower-cased under the global locale.
std::string getMbxGUIDLowerCase(const std::string& guid);

// The text with a backslash before each Solr operator character
// (+ - ! ( ) { } [ ] ^ " ~ * ? : / and the backslash itself) and before
// each "&&" and "||"; a lone & or | and spaces stay as they are.
std::string solrEscaping(const std::string& text);

// The mailbox GUID as playback stores it in the owner field (kwowner):
// lower-cased on SolrCloud and multi-node indexes, as it is on standalone
// cores.
std::string ownerAsStored(SolrInfo& solr, const std::string& mailboxGUID);

// Turns `value` into a quoted phrase for a Solr query: Solr-escaped and
// between double quotes; for an update's query (XML text) XML-encoded
// (& < >) first, for a select's (`urlEncode`) percent-encoded after, and
// nothing else. 22, with the value unchanged, for a value holding a NUL.
CUrError decorateForStringMatch(SolrInfo& solr, std::string& value, bool urlEncode);

}  // namespace I2
