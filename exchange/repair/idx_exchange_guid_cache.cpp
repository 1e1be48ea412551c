/*
 * Loads the folder documents that a mailbox's repair entries refer to from Solr and keeps them in
 * memory by mailbox and lnks. populateExchangeDocsFromIndex gathers lnks values into batches; each
 * batch becomes a select URL, an HTTP request, a parsed XML reply and finally entries in the map.
 * The lock is taken only for the steps on the map, so a slow request does not hold up lookups.
 * getExchangeDoc answers from the map alone and sends no request, so the mailbox has to be
 * populated first.
 */
#include "exchange/repair/idx_exchange_guid_cache.h"

#include <memory>
#include <mutex>

#include <boost/property_tree/ptree.hpp>

#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_text.h"
#include "platform/base/logged_text.h"
#include "platform/net/http/http_helpers.h"
#include "platform/net/http/logged_url.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_reply_tree.h"

namespace I2 {

namespace {

using boost::property_tree::ptree;

// Guards the making and destroying of g_instance, not the use of the pointer that Instance hands
// out.
std::mutex g_instanceMutex;
std::unique_ptr<IdxExchangeGUIDCache> g_instance;

std::string Field(SolrInfo& solr, IDX_EXCHANGE_FIELD field) {
  return solr.getSolrSchema()->getFieldName(field);
}

// The kinds for which the parent folder's document is needed besides the entry's own.
bool IsParentCorrection(IdxMetadata::ExchMigrated kind) {
  return kind == IdxMetadata::ParentGUIDCorrection ||
         kind == IdxMetadata::ParentGUID_ObjectGUIDCorrection;
}

// "q=(...)" selecting the folder documents of the values, spaces as %20.
CUrError FolderQuery(SolrInfo& solr, const std::list<std::string>& values, std::string& spaced) {
  // The list must not be empty, or the query would open with an empty group;
  // populateExchangeDocsFromIndex sends only batches that hold values.
  const std::string lnks = Field(solr, IDX_EX_LNKS);
  const std::string migrated = Field(solr, IDX_EX_MIGRATED);
  std::string query = "q=(";
  // Taken by value because the call below may rewrite its argument, while the caller's list is
  // const.
  for (std::string value : values) {
    CUrError err = decorateForStringMatch(solr, value, true);
    if (err.IsError()) return FXPUSH(err);
    // "q=(" is three characters long, so a longer query already holds a term. Two values A and B
    // give "q=(lnks:A OR lnks:B" when the field is named lnks.
    if (query.size() > 3) query += " OR ";
    query += lnks + ":" + value;
  }
  // Besides data type 4, a document has to meet one of three conditions: migrated is FALSE, it has
  // a contentid but no migrated field at all, or migrated is TRUE with import status 128.
  query += ") AND " + Field(solr, IDX_EX_DATATYPE) + ":4 AND (" + migrated +
           ":FALSE OR (contentid:* AND -" + migrated + ":*) OR (" + migrated + ":TRUE AND " +
           Field(solr, IDX_EX_IMPORTSTATUS) + ":128))";
  spaced.clear();
  // A raw space would end the URL in the HTTP request line.
  for (char c : query) spaced += c == ' ' ? std::string("%20") : std::string(1, c);
  return CUrError::Success();
}

// What a batch's select asks for: its rows, of two fields each (the reply
// may name the parent too).
const Solr::AnswerAsked kBatchAsked{IdxExchangeGUIDCache::batchSize, 3};

// The folder records of a select reply; false when it cannot be read.
bool ReadFolderDocs(SolrInfo& solr, const std::string& reply, std::list<ObjectParentGUID>& docs) {
  const Solr::AnswerAsked& asked = kBatchAsked;
  // Tested on the raw text, before a tree is built from it.
  if (Solr::HoldsMoreThanAsked(reply, asked)) return false;
  ptree tree;
  if (!Solr::ReadXmlAnswer(reply, tree)) return false;
  const auto response = tree.get_child_optional("response");
  if (!response) return false;
  const auto result = response->get_child_optional("result");
  if (!result) return false;
  const std::string lnksName = Field(solr, IDX_EX_LNKS);
  const std::string parentName = Field(solr, IDX_EX_PARENTGUID);
  // Filled apart from docs and spliced in at the end, so a reply that fails halfway adds nothing
  // to the caller's list.
  std::list<ObjectParentGUID> read;
  for (const auto& doc : *result) {
    // The property tree lists the attributes of the result element among its children as well, so
    // anything but a doc is passed over.
    if (doc.first != "doc") continue;
    // With a batch size of 50, a 51st doc makes the whole reply count as unreadable.
    if (read.size() == asked.rows) return false;
    ObjectParentGUID record;
    record.fromIndex = true;
    for (const auto& field : doc.second) {
      if (field.first != "str") continue;
      const auto name = field.second.get_optional<std::string>("<xmlattr>.name");
      if (!name) return false;
      // Fields of other names are ignored, and one that the doc lacks leaves its member as the
      // record was made.
      if (*name == SolrEngine::kKeyField) record.objectGUID = field.second.data();
      else if (*name == lnksName) record.lnks = field.second.data();
      else if (*name == parentName) record.parentGUID = field.second.data();
    }
    read.push_back(record);
  }
  docs.splice(docs.end(), read);
  return true;
}

}  // namespace

// A constant initializer, so the value is in place before kBatchAsked, further up, is built from
// it.
const uint64_t IdxExchangeGUIDCache::batchSize = 50;

IdxExchangeGUIDCache* IdxExchangeGUIDCache::Instance() {
  std::lock_guard<std::mutex> hold(g_instanceMutex);
  if (g_instance == nullptr) g_instance.reset(new IdxExchangeGUIDCache());
  return g_instance.get();
}

// Pointers obtained from Instance earlier dangle after this, so their users have to be finished.
void IdxExchangeGUIDCache::destory() {
  std::lock_guard<std::mutex> hold(g_instanceMutex);
  g_instance.reset();
}

CUrError IdxExchangeGUIDCache::populateExchangeDocsFromIndex(
    SolrInfo& solr, const std::string& mailboxGUID,
    const std::list<ObjectParentReparationGUID>& entries) {
  // The core depends on the mailbox alone, so it is worked out once for all batches.
  int core = 0;
  IdxGUIDReparation::getCoreId(mailboxGUID, core);
  std::list<std::string> values;
  // Collects a value, fetching the batch as soon as it is full.
  auto collect = [&](const std::string& value) {
    // Thirty parent corrections give 60 values: the 50th triggers a request here, and the other 10
    // wait for the one after the loop. A parent and its child may land in different batches, which
    // does no harm because each value is matched by itself.
    values.push_back(value);
    return values.size() < batchSize ? CUrError::Success()
                                     : fetchBatch(solr, core, mailboxGUID, values);
  };
  for (const ObjectParentReparationGUID& entry : entries) {
    if (entry.lnks.empty()) continue;
    CUrError err = CUrError::Success();
    if (IsParentCorrection(entry.migrated)) {
      const std::string parent = IdxGUIDReparation::getParentLnks(entry.lnks);
      if (parent.empty()) {
        EV_LOG(m_log, -1, "Error: Failed to fetch parentlnks for lnks[%s], mbxGUID[%s]",
               entry.lnks.c_str(), mailboxGUID.c_str());
        // Ends the whole load; values collected but not yet fetched are dropped.
        return FXERR(1001, "Error: Failed to fetch parentlnks for lnks[%s], mbxGUID[%s]",
                     entry.lnks.c_str(), mailboxGUID.c_str());
      }
      err = collect(parent);
    }
    if (!err.IsError()) err = collect(entry.lnks);
    if (err.IsError()) return FXPUSH(err);
  }
  // The rest that did not fill a batch. When the count is an exact multiple of the batch size the
  // list is empty here and no request is sent.
  if (!values.empty()) {
    CUrError err = fetchBatch(solr, core, mailboxGUID, values);
    if (err.IsError()) return FXPUSH(err);
  }
  print(mailboxGUID);
  return CUrError::Success();
}

CUrError IdxExchangeGUIDCache::fetchBatch(SolrInfo& solr, int core, const std::string& mailboxGUID,
                                          std::list<std::string>& values) {
  std::list<ObjectParentGUID> documents;
  CUrError err = fetchExchangeDocsFromIndex(solr, core, mailboxGUID, values, documents);
  if (err.IsError()) return FXPUSH(err);
  // Emptied only after a successful fetch, so that collect starts the next batch from nothing.
  values.clear();
  return addToCache(mailboxGUID, documents);
}

CUrError IdxExchangeGUIDCache::selectUrl(SolrInfo& solr, int core,
                                         const std::list<std::string>& values, std::string& url) {
  if (solr.getSolrEngine() == nullptr) return FXERR(22, "No Solr client to fetch folder objects");
  const std::string base = solr.getSolrEngine()->getSorServURl() + "/solr/";
  // As many rows as a batch can have values. Without this parameter Solr returns only its default
  // of ten.
  const std::string rows = "&wt=xml&rows=" + std::to_string(batchSize);
  std::string query;
  CUrError err = FolderQuery(solr, values, query);
  if (err.IsError()) return FXPUSH(err);
  // A standalone Solr is asked by the name of the mailbox's core; otherwise the collection takes
  // that place in the path.
  if (solr.getSolrType() == SOLR_STANDALONE) {
    url = base + getCoreName(core) + "/select?" + query + rows + "&fl=contentid,lnks";
    return CUrError::Success();
  }
  const std::string collection = solr.getCollectionName();
  // The name goes into the URL path as it stands, so one that is not a plain path component is
  // refused.
  if (!Utils::IsUrlNameComponent(collection)) {
    return FXERR(22, "Collection name [%s] is no plain name and cannot be asked",
                 collection.c_str());
  }
  url = base + collection + "/select?" + query + rows + "&fl=contentid," +
        Field(solr, IDX_EX_LNKS);
  return CUrError::Success();
}

CUrError IdxExchangeGUIDCache::fetchExchangeDocsFromIndex(SolrInfo& solr, int core,
                                                          const std::string&,
                                                          const std::list<std::string>& values,
                                                          std::list<ObjectParentGUID>& documents) {
  std::string url;
  CUrError err = selectUrl(solr, core, values, url);
  if (err.IsError()) return FXPUSH(err);
  // The base URL may carry the Solr login: logs and error texts show it masked.
  const std::string shown = Http::LoggedUrl(url);
  EV_LOG(m_log, 0, "Solr Url[%s].", shown.c_str());
  std::string reply;
  // The reply is bounded in size by what the batch asks for and the length of the URL.
  const int rc = HttpGetWithin(url, Solr::AnswerByteBound(kBatchAsked, url.size()), reply);
  // Only a negative code counts as a failed request; whatever else came back still has to pass
  // ReadFolderDocs.
  if (rc < 0) {
    EV_LOG(m_log, -1, "Fetching the folder objects from SOLR failed URL [%s], retCode [%d]",
           shown.c_str(), rc);
    return FXERR(22, "Fetching the folder objects from SOLR failed URL [%s], retCode [%d]",
                 shown.c_str(), rc);
  }
  EV_LOG(m_log, 0, "Solr response[%s].", Utils::LoggedPeerText(reply).c_str());
  if (!ReadFolderDocs(solr, reply, documents)) {
    EV_LOG(m_log, -1, "Unreadable folder objects from SOLR URL [%s]", shown.c_str());
    return FXERR(22, "Unreadable folder objects from SOLR URL [%s]", shown.c_str());
  }
  return CUrError::Success();
}

CUrError IdxExchangeGUIDCache::addToCache(const std::string& mailboxGUID,
                                          const std::list<ObjectParentGUID>& documents) {
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return FXERR(1001, "Could not lock the Exchange GUID cache");
  std::map<std::string, ObjectParentGUID>& mailbox = m_mailboxes[mailboxGUID];
  // emplace leaves an existing lnks alone. That holds within one reply too: of two documents with
  // the same lnks, the first is kept.
  for (const ObjectParentGUID& doc : documents) mailbox.emplace(doc.lnks, doc);
  return CUrError::Success();
}

// False also covers a lock that could not be had; record is left unchanged in each of these cases.
bool IdxExchangeGUIDCache::getExchangeDoc(const std::string& mailboxGUID, const std::string& lnks,
                                          ObjectParentGUID& record) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return false;
  const auto mailbox = m_mailboxes.find(mailboxGUID);
  if (mailbox == m_mailboxes.end()) {
    EV_LOG(m_log, 5, "MailboxGuid[%s] not found in the ExchangeGUIDCache.", mailboxGUID.c_str());
    return false;
  }
  const auto found = mailbox->second.find(lnks);
  if (found == mailbox->second.end()) {
    EV_LOG(m_log, 0, "MailboxGuid[%s], lnks[%s] not found in the ExchangeGUIDCache.",
           mailboxGUID.c_str(), lnks.c_str());
    return false;
  }
  // Copied while the lock is held, so the caller keeps no reference into the map.
  record = found->second;
  EV_LOG(m_log, 0,
         "MailboxGuid[%s], lnks[%s] document found in the ExchangeGUIDCache with objectGUID [%s].",
         mailboxGUID.c_str(), lnks.c_str(), record.objectGUID.c_str());
  return true;
}

void IdxExchangeGUIDCache::print(const std::string& mailboxGUID) {
  // Takes the read lock itself, so it must not be called with m_lock held for writing.
  // populateExchangeDocsFromIndex calls it after addToCache has let go of the lock.
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return;
  const auto mailbox = m_mailboxes.find(mailboxGUID);
  if (mailbox == m_mailboxes.end()) return;
  EV_LOG(m_log, 0, "IdxExchangeGUIDCache MailboxGuid[%s]", mailboxGUID.c_str());
  for (const auto& record : mailbox->second) {
    EV_LOG(m_log, 0, "IdxExchangeGUIDCache Lnks[%s], ObjectGUID[%s]", record.first.c_str(),
           record.second.objectGUID.c_str());
  }
}

}  // namespace I2
