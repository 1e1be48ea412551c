// The services the job-end explorer's schedules run against, beside the
// recording doubles of the platform: the metainfo collection the
// file-system family asks whether a job was committed, a Solr that refuses
// one log's items once, the lines the job's work writes that tell what it
// did, and the data root the jobs write their logs to.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/temp_data_root.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/files/index_dir_manager.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/http_transport.h"
#include "platform/services/recording_solr_service.h"

namespace I2 {
namespace testing {

// The lines of the jobs' work that the explorer reads, as every thread
// writes them: each action log's outcome ("Action log [PATH] ended: X"),
// and, as they happen, the committed-jobs cache entry and the deletion of
// a job's logs. The last two are written at level 3: the debug level is to
// be at least that while lines are read.
class JobEndLines {
 public:
  static constexpr int kLevel = 3;
  struct Watch {
    // A job entered the committed-jobs cache.
    std::function<void(const std::string& dbGroup, uint64_t jobId)> cached;
    // The job's log directory is about to be deleted.
    std::function<void(const std::string& dir)> logsDeleted;
    // The playback worker took up an item of this path (a log, a commit
    // file; empty for a chunk commit).
    std::function<void(const std::string& path)> received;
  };

  explicit JobEndLines(Watch watch)
      : m_watch(std::move(watch)),
        m_capture(kLevel, [this](const EvLogLine& line) { Take(line.text); }) {}

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcomes.clear();
  }
  std::vector<std::string> OutcomesOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_outcomes.find(path);
    return found == m_outcomes.end() ? std::vector<std::string>() : found->second;
  }

 private:
  // Runs under the log's lock: it writes no line.
  void Take(const std::string& text) {
    static const std::string kHead = "Action log [";
    static const std::string kEnd = "] ended: ";
    static const std::string kCached = "Inserted dbName[";
    static const std::string kCachedJob = "], Jobid[";
    static const std::string kDeleting =
        "Playback completed for job. Deleting the action logs from path:[";
    static const std::string kReceived = "Received Log [";
    static const std::string kReceivedEnd = "] for playback";
    if (text.rfind(kHead, 0) == 0) {
      const size_t end = text.rfind(kEnd);
      if (end == std::string::npos) return;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_outcomes[text.substr(kHead.size(), end - kHead.size())].push_back(
          text.substr(end + kEnd.size()));
    } else if (text.rfind(kCached, 0) == 0) {
      const size_t job = text.find(kCachedJob);
      if (job == std::string::npos || !m_watch.cached) return;
      m_watch.cached(text.substr(kCached.size(), job - kCached.size()),
                     std::strtoull(text.c_str() + job + kCachedJob.size(), nullptr, 10));
    } else if (text.rfind(kDeleting, 0) == 0 && m_watch.logsDeleted) {
      m_watch.logsDeleted(text.substr(kDeleting.size()));
    } else if (text.rfind(kReceived, 0) == 0 && m_watch.received) {
      const size_t end = text.find(kReceivedEnd);
      if (end != std::string::npos) {
        m_watch.received(text.substr(kReceived.size(), end - kReceived.size()));
      }
    }
  }

  const Watch m_watch;
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<std::string>> m_outcomes;
  EvDebugCapture m_capture;  // last: the rest is ready before lines come
};

// The metainfo collections the file-system family asks whether a job was
// committed: each database has its own ("metainfo_<database name>" in the
// query's URL), and the gateway's committed marker ("UpdateMetadata") goes
// to the collection of the database of the application it names. Every
// other request over HTTP finds a busy server, so no schedule reaches the
// network.
class MetainfoCollection : public Http::HttpTransport {
 public:
  MetainfoCollection() : m_installer(*this) {}

  // The database of the application; its collection is found in a URL by
  // its name, so no database name of a schedule may end another.
  void AddDatabase(int64_t subclientId, const std::string& dbName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_databaseOf[subclientId] = dbName;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_databaseOf.clear();
    m_committed.clear();
  }
  // The gateway's marker: the job of the selector, in the collection of
  // the application's database.
  void Mark(const LxMessageBase& request) {
    const LxMessageBase* application = request.FindMessage(App::KWCentralIndexItemReq::kApp);
    const int64_t app = application != nullptr
                            ? application->GetInt64(KwEntities::GenericEntity::kSubclientId)
                            : 0;
    uint64_t jobId = 0;
    for (size_t i = 0; i < request.ListSize(App::KWCentralIndexItemReq::kItems); ++i) {
      const LxMessageBase* found = request.ListAt(App::KWCentralIndexItemReq::kItems, i)
                                       .FindMessage(App::KWCentralIndexItem::kSelector);
      if (found == nullptr) continue;
      const LxMessageBase& selector = *found;
      for (size_t n = 0; n < selector.ListSize(App::NameValueMaps::kNameValues); ++n) {
        const LxMessageBase& pair = selector.ListAt(App::NameValueMaps::kNameValues, n);
        if (pair.GetString(App::NameValueMap::kName) == "JobId") {
          jobId = std::strtoull(pair.GetString(App::NameValueMap::kValue).c_str(), nullptr, 10);
        }
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_databaseOf.find(app);
    if (found != m_databaseOf.end()) m_committed.insert({CollectionOf(found->second), jobId});
  }
  bool Committed(const std::string& dbName, uint64_t jobId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_committed.count({CollectionOf(dbName), jobId}) != 0;
  }

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    Http::HttpResponse response;
    static const std::string kCommittedQuery = "IdxIsJobCommitted:true";
    static const std::string kJobId = "JobId:";
    const size_t at = request.url.find(kJobId);
    if (request.url.find(kCommittedQuery) == std::string::npos || at == std::string::npos) {
      response.status = 503;
      response.body = "busy";
      return response;
    }
    const uint64_t jobId = std::strtoull(request.url.c_str() + at + kJobId.size(), nullptr, 10);
    bool committed = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& [collection, job] : m_committed) {
        committed = committed || (job == jobId && request.url.find(collection) != std::string::npos);
      }
    }
    const std::string doc =
        committed ? "<doc><long name=\"JobId\">" + std::to_string(jobId) + "</long></doc>" : "";
    response.status = 200;
    response.body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
        "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
        "<result name=\"response\" start=\"0\">" + doc + "</result></response>";
    return response;
  }

 private:
  static std::string CollectionOf(const std::string& dbName) {
    return "/metainfo_" + dbName + "/";
  }

  mutable std::mutex m_mutex;
  std::map<int64_t, std::string> m_databaseOf;
  std::set<std::pair<std::string, uint64_t>> m_committed;
  Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

// Solr for the Exchange jobs: takes every update but the first that holds
// a marked text (one log's items), and fails every hard commit while told
// to; remembers the tags (ItemTag) of the documents it took.
class ExplorerSolr : public Solr::RecordingService {
 public:
  static constexpr const char kTagHead[] = "xtag";

  // The tag an item of a job's log carries in its path.
  static std::string ItemTag(int job, int stream, uint32_t log, int item) {
    return std::string(kTagHead) + std::to_string(job) + "s" + std::to_string(stream) + "l" +
           std::to_string(log) + "i" + std::to_string(item) + "x";
  }

  void RefuseOnce(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused = text;
  }
  void FailCommits(bool fail) { m_failCommits.store(fail); }
  // Every commit the calling thread makes fails while set: the work item
  // it runs fails on its own.
  static void FailCommitsOnThisThread(bool fail) { t_failCommits = fail; }
  bool Took(const std::string& tag) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken.count(tag) != 0;
  }

  bool Update(const Solr::Target& target,
              const std::vector<const Solr::DocumentRecord*>& docs) override {
    if (RefusesNow(docs)) return false;
    if (!RecordingService::Update(target, docs)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Solr::DocumentRecord* doc : docs) TakeTags(doc->fieldsXml);
    return true;
  }
  bool Commit(const Solr::Target& target) override {
    if (m_failCommits.load() || t_failCommits) return false;
    return RecordingService::Commit(target);
  }

 private:
  static inline thread_local bool t_failCommits = false;

  bool RefusesNow(const std::vector<const Solr::DocumentRecord*>& docs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refused.empty()) return false;
    for (const Solr::DocumentRecord* doc : docs) {
      if (doc->fieldsXml.find(m_refused) != std::string::npos) {
        m_refused.clear();
        return true;
      }
    }
    return false;
  }
  void TakeTags(const std::string& text) {
    const std::string head(kTagHead);
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      const size_t end = text.find('x', at + head.size());
      if (end != std::string::npos) m_taken.insert(text.substr(at, end + 1 - at));
    }
  }

  mutable std::mutex m_mutex;
  std::string m_refused;
  std::set<std::string> m_taken;
  std::atomic<bool> m_failCommits{false};
};

// The data root of the schedules: thousands of jobs write and delete their
// small logs there, so it lies in memory where the system offers it.
class ExplorerDataRoot {
 public:
  ExplorerDataRoot() {
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    const bool inMemory = std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0;
    const std::filesystem::path base = inMemory ? shm : std::filesystem::temp_directory_path();
    std::string pattern = (base / "idxexplorer.XXXXXX").string();
    if (mkdtemp(&pattern[0]) != nullptr) m_base = pattern;
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, (m_base / "root").string());
    Utils::ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, TempDataRoot::kLocalClient);
  }
  ~ExplorerDataRoot() {
    Utils::ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
    Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
    std::error_code ec;
    if (!m_base.empty()) std::filesystem::remove_all(m_base, ec);
  }
  ExplorerDataRoot(const ExplorerDataRoot&) = delete;
  ExplorerDataRoot& operator=(const ExplorerDataRoot&) = delete;

  bool made() const { return !m_base.empty(); }

 private:
  std::filesystem::path m_base;
};

}  // namespace testing
}  // namespace I2
