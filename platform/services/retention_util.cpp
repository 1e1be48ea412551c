/*
 * Keeps one process-wide table of rules, an optional error and recent queries, with each access
 * made under the table's mutex. A lookup records its query, then returns the error if one is set,
 * or else copies out the rules.
 */
#include "platform/services/retention_util.h"

#include <mutex>

#include "platform/base/recent_records.h"

namespace I2 {

namespace {

struct Table {
  std::mutex mutex;
  FSRetentionRules rules;
  CUrError error;
  RecentRecords<RetentionUtil::Query> queries;
};

Table& TheTable() {
  // Left allocated so that calls made during static destruction still find a usable mutex.
  static Table* table = new Table();  // never destroyed
  return *table;
}

}  // namespace

CUrError RetentionUtil::GetFSRetentionRules(databrowse::BrowseRequest& request, unsigned int time,
                                            FSRetentionRules& rules) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Recorded ahead of the error check, so failed lookups show up in Queries too; the request is
  // copied, so later changes to it don't alter the record.
  t.queries.Add(Query{time, std::make_shared<const databrowse::BrowseRequest>(request)});
  if (t.error.IsError()) return t.error;
  rules = t.rules;
  return CUrError::Success();
}

void RetentionUtil::SetRules(const FSRetentionRules& rules) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.rules = rules;
}

void RetentionUtil::SetError(const CUrError& error) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.error = error;
}

std::vector<RetentionUtil::Query> RetentionUtil::Queries() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.queries.Snapshot();
}

void RetentionUtil::Reset() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.rules = FSRetentionRules();
  t.error = CUrError();
  t.queries.Clear();
}

}  // namespace I2
