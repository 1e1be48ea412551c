/*
 * Tells callers which Solr collection belongs to an index database, from an in-memory table held
 * by one process-wide object. Both public lookups build a Question and hand it to Answer, which
 * records it and then consults the set error and the table. One mutex guards the table, the error
 * and the recorded questions, so setters and lookups may run on different threads.
 */
#include "platform/services/idx_solr_collection_mgr.h"

namespace I2 {

IdxSolrCollectionMgr* IdxSolrCollectionMgr::Instance() {
  static IdxSolrCollectionMgr* manager = new IdxSolrCollectionMgr();  // never destroyed
  return manager;
}

CUrError IdxSolrCollectionMgr::getCollectionName(CollectionInfo& description, std::string& name) {
  return Answer(Question{description.dbGroup, description.dbName, description.appType, true}, name);
}

CUrError IdxSolrCollectionMgr::getCollectionName(const std::string& dbGroup,
                                                 const std::string& dbName, unsigned long appType,
                                                 std::string& name, bool flag, int number) {
  // The application type is narrowed to 32 bits for the record, so 4294967295 is kept as -1; the
  // lookup itself does not use it.
  return Answer(Question{dbGroup, dbName, static_cast<int32_t>(appType), false, flag, number},
                name);
}

CUrError IdxSolrCollectionMgr::Answer(const Question& question, std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded before the checks, so questions that end in an error show up in Questions() too.
  m_questions.Add(question);
  // A set error wins over the table: even a database with an entry fails, and name is left
  // untouched.
  if (m_error.IsError()) return m_error;
  auto it = m_names.find({question.dbGroup, question.dbName});
  if (it == m_names.end()) {
    return FXERR(22, "No collection for database [%s][%s]", question.dbGroup.c_str(),
                 question.dbName.c_str());
  }
  name = it->second;
  return CUrError::Success();
}

void IdxSolrCollectionMgr::SetCollection(const std::string& dbGroup, const std::string& dbName,
                                         const std::string& collection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_names[{dbGroup, dbName}] = collection;
}

void IdxSolrCollectionMgr::SetError(const CUrError& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = error;
}

std::vector<IdxSolrCollectionMgr::Question> IdxSolrCollectionMgr::Questions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_questions.Snapshot();
}

void IdxSolrCollectionMgr::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_names.clear();
  m_error = CUrError();
  m_questions.Clear();
}

}  // namespace I2
