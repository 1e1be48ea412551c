/*
 * Runs three steps on behalf of an agent application, which passes in itself and its own code
 * location. Playback hands the file-system family's routine a callback, so control goes out to the
 * application, back into the callback with the joined stream, and from there to the collection
 * manager. The job-end step calls the base class's commit directly. The lookup goes through two
 * process-wide singletons, first the database-information cache and then the collection manager,
 * and stops at the first error. No state is kept here between calls.
 */
#include "agents/agent_job_steps.h"

#include <cstdint>

#include "core/log_site.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_records.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"

namespace I2 {

CUrError PlayLogNamingCollection(IdxLuceneFSApp& app, const std::string& path, long long serialId,
                                 unsigned int& counter, unsigned long jobId,
                                 unsigned int reconTaskId, Indexing::StreamInfo* stream,
                                 EvDebug& logger, const FXCodeLocation& where) {
  // Named once the log has joined its job: a collection that cannot be
  // named fails the job's attempt, which answers for it once, rather than
  // each log of the job on its own.
  const IdxLuceneFSApp::LogStep nameCollection = [&](Indexing::StreamInfo& joined) {
    const std::string dbName = joined.GetMessage(Indexing::StreamInfo::kDatabase)
                                   .GetString(databrowse::DatabaseInfo::kDbName);
    std::string collection;
    CUrError err = IdxSolrCollectionMgr::Instance()->getCollectionName(
        dbName, dbName, app.getAppType(), collection, false, 0);
    // Passed on without the location: the error comes back as the playback's result and gets
    // `where` pushed below, so pushing it here as well would name the operation twice.
    if (err.IsError()) return err;
    IDX_LOG_AT(where, logger, 0, "Processing backupset [%s] and collection [%s]", dbName.c_str(),
               collection.c_str());
    return err;
  };
  CUrError err =
      app.PlayActionLogInJob(nameCollection, path, serialId, counter, jobId, reconTaskId, stream);
  if (err.IsError()) return err.Push(where);
  return err;
}

CUrError CommitJobIntoDbProps(IdxLuceneApp& app, const FXCodeLocation& where) {
  if (app.GetJobInfoObject() == nullptr) {
    return IDX_ERR_AT(where, 22, "Job end without the job's information");
  }
  // The qualified name bypasses virtual dispatch. An application whose CommitJob override calls
  // this function would otherwise be entered again from here without end.
  CUrError err = app.IdxLuceneApp::CommitJob();
  if (err.IsError()) return err.Push(where);
  return err;
}

CUrError LookUpDbCollection(IdxLuceneApp& app, const db_params_t& params,
                            std::string& collectionName, const FXCodeLocation& where) {
  std::string cloudName;
  uint64_t cloudId = 0;
  uint64_t backupsetId = 0;
  CUrError err = Utils::IdxDbInfoCache::Instance()->GetCloudDetails(
      params.dbGroup, params.dbName, app.getAppType(), cloudName, cloudId, backupsetId);
  if (err.IsError()) return err.Push(where);
  return IdxSolrCollectionMgr::Instance()->getCollectionName(
      params.dbGroup, params.dbName, app.getAppType(), collectionName, false, 0);
}

}  // namespace I2
