// The routing state of the Exchange application.
//
// It owns the application's Solr client and decides, document by document,
// which core or collection and which request handler a document goes to,
// by setting the client's URL extension; before the target changes it
// sends what the client holds for the old one. At job commit it sends a
// hard commit to every core or collection the job wrote to.
//
// Targets, by deployment kind (SolrType) and backup-set type:
//   standalone, user mailbox      "solr/usermbx<core>/update" or ".../atomic"
//   standalone, journal/Troveway  "solr/journalmbx/update"
//   SolrCloud, multi-node, or a kind not known yet
//                                 "solr/<collection>/update" or ".../atomic"
// The core of a user mailbox is the sum of the bytes of its GUID text,
// modulo 8. A collection name goes into a URL only when it is a plain name
// (letters, digits, '_', '-', '.'); any other is refused with error 22 and
// nothing is sent.
//
// Handler types: 1 the atomic handler, 2 the update handler, 3 the update
// handler with atomic documents. User mailboxes take the handler of their
// setting (INDEXSERVER_LUCENE_USERMBX_CORE_UPDATE_HANDLER on standalone,
// INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER on SolrCloud,
// always 3 on multi-node); journal and Troveway mailboxes take 2. A forced
// atomic document (a stub) turns 2 into 3. A value that is no handler type
// routes like the update handler. The journal commit goes to the "atomic"
// handler while INDEXSERVER_LUCENE_JOURNAL_CORE_UPDATE_HANDLER is 0 (its
// default), else to "update". The settings are read once per process (again
// while they are negative) and shared by every routing state.
//
// Routing messages go to the global log writer, commit messages to the
// logger of the calling thread. One thread uses a routing state at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exchange/backupset_type.h"
#include "exchange/solr_type.h"
#include "platform/base/ur_error.h"
#include "platform/services/solr_engine.h"

class EvDebug;

namespace I2 {

class SolrEngineInfo {
 public:
  enum UpdateHandlerType {
    HANDLER_NONE = 0,
    HANDLER_ATOMIC = 1,
    HANDLER_UPDATE = 2,
    HANDLER_UPDATE_ATOMIC_DOCS = 3,
  };
  static constexpr int kCoreCount = 8;

  // No client, kind 0, no collection, core id -1, handler type 0.
  SolrEngineInfo();
  // Destroys the client; what it still holds is not sent.
  ~SolrEngineInfo();
  SolrEngineInfo(const SolrEngineInfo&) = delete;
  SolrEngineInfo& operator=(const SolrEngineInfo&) = delete;

  bool isInitialized() const { return m_initialized; }
  SolrType getSolrType() const { return m_solrType; }
  void setSolrType(SolrType type) { m_solrType = type; }
  // The core of the last routed standalone user-mailbox document; -1
  // before the first and after a commit.
  int getCoreId() const { return m_coreId; }
  // Bit i: core i received documents of the job (bits 0 to 7 count).
  void setCoreIdBitMap(int bitMap) { m_coreIdBitMap = bitMap; }
  int getUpdateHandlerType() const { return m_updateHandlerType; }
  void setBackupSetType(const App::ExchangeMonosweepBackupsetType& type) { m_backupSetType = type; }
  void setCollectionName(const std::string& name) { m_collectionName = name; }

  // The Solr server a client sends to, as the database's server record
  // names it: host, port, and whether the client works in cloud mode.
  struct Server {
    std::string host;
    uint32_t port = 0;
    bool cloud = false;
    bool operator==(const Server& o) const {
      return host == o.host && port == o.port && cloud == o.cloud;
    }
  };

  // The client; with `create`, a new one first, as newSolrEngine for no
  // server.
  SolrEngine* getSolrEngine(bool create);
  // A new client (constructed with 1, not yet initialised) in place of the
  // old one, made for `server`; the routing state counts as initialised
  // and routes afresh: no core (-1), no handler (0), and the next document
  // sets its target. What the old client still held is dropped with it:
  // flush first.
  SolrEngine* newSolrEngine(const Server& server);
  // The server the current client was made for.
  const Server& getServer() const { return m_server; }

  // The core of a mailbox GUID (0 to 7). Always success.
  static CUrError getCoreId(const std::string& mailboxGUID, int& coreId);
  // The handler type of user mailboxes on the current kind.
  int getUserMbxAtomicUpdateType();

  // Points the client at the target of the next document. A change of
  // core or handler of a user mailbox, or of the deployment the target was
  // made for (kind, mailbox kind or collection, as set since), first sends
  // what the client holds to the old target ("CoreId change", "Handler
  // type change." or "Deployment change."); the new
  // target is set even when that fails, and the failure is returned: the
  // client has dropped those documents. Nothing changes without a change,
  // once a target is set: the first document, and the first after a
  // commit, always sets one. Error 22 (nothing sent, nothing changed) for a collection name that is
  // no plain name; 1001 without a client.
  CUrError setUpdateHandler(const std::string& mailboxGUID, bool forceAtomic);
  // Sends what the client holds to the current target. Success without a
  // client; 1001 "failed to flushdocuments. url[<extension>]" on failure.
  // Documents Solr refused are no failure of the flush: they are kept for
  // takeRefused, each flush's with those of the flushes before.
  CUrError flushDocuments(const std::string& reason);
  // Keeps a document this library refused for its own content with
  // those Solr refused, so that it is named and counted with them.
  void keepRefused(Solr::RefusedDocument document);
  // The documents refused since the last call, by Solr or by keepRefused.
  SolrEngine::Refusals takeRefused();

  // Commit targets: of a journal or Troveway database (by collection name
  // with `collectionForm`, else the journal core), and of a user-mailbox
  // database at the current core.
  std::string getJournalCoreUpdateHandler(bool collectionForm);
  std::string getUsermbxCoreUpdateHandler();
  // Hard commit of what the job wrote. Standalone user mailboxes: every
  // core of the bitmap from core 0 up, the bitmap then -1; a failed core
  // does not stop the others (1001 "Solr hardcommit request failed").
  // SolrCloud and
  // multi-node user mailboxes: the collection (1001 "Solr hard commit
  // request failed"). Others: the journal target, by collection name once
  // the kind is known (1001 "Solr hardcommit request failed"). Error 22 for
  // a collection name that is no plain name. The client is left pointing
  // at a commit target, so the routing starts afresh: no core (-1), no
  // handler (0), and the next document sets its target.
  CUrError submitCommitRequest();

 private:
  bool isUserMailbox() const { return m_backupSetType == App::EXCHANGE_USER_MAILBOX; }
  // The target of a document with this handler type at this core.
  CUrError documentTarget(int handlerType, int coreId, std::string& url) const;
  // Error 22 unless the collection name can stand in a URL.
  CUrError checkCollectionName() const;
  // The URL of `handler` ("update" or "atomic") of the collection.
  std::string collectionTarget(const char* handler) const;
  CUrError commitStandaloneCores(EvDebug& log);
  CUrError commitTarget(EvDebug& log, const std::string& url, const char* failure);
  CUrError commitJobTargets(EvDebug& log);
  // Forgets the document target after the client was pointed elsewhere.
  void forgetDocumentTarget();

  std::unique_ptr<SolrEngine> m_engine;
  Server m_server;  // of m_engine
  SolrEngine::Refusals m_refused;  // since takeRefused
  bool m_initialized = false;
  SolrType m_solrType = SOLR_TYPE_UNKNOWN;
  std::string m_collectionName;
  App::ExchangeMonosweepBackupsetType m_backupSetType = App::EXCHANGE_BACKUPSET_NONE;
  int m_coreId = -1;
  int m_coreIdBitMap = 0;
  int m_updateHandlerType = HANDLER_NONE;
  // What a target is made from besides the core and the handler.
  struct Deployment {
    SolrType solrType;
    App::ExchangeMonosweepBackupsetType backupSetType;
    std::string collectionName;
    bool operator==(const Deployment& o) const {
      return solrType == o.solrType && backupSetType == o.backupSetType &&
             collectionName == o.collectionName;
    }
  };
  Deployment deployment() const { return {m_solrType, m_backupSetType, m_collectionName}; }

  // The client's URL is the target of m_coreId and m_updateHandlerType
  // under m_targetDeployment. A handler setting of 0 equals the starting
  // handler type, so the types alone cannot tell that no target was set
  // yet.
  bool m_targetSet = false;
  Deployment m_targetDeployment{SOLR_TYPE_UNKNOWN, App::EXCHANGE_BACKUPSET_NONE, std::string()};
};

}  // namespace I2
