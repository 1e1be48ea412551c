#include "host/world_file.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/net/http/logged_url.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_app_manager.h"
#include "platform/services/recording_directory.h"
#include "platform/services/recording_job_manager.h"

namespace I2 {

namespace {

using nlohmann::json;

// Largest world file read.
constexpr uintmax_t kMaxWorldFileBytes = 64u << 20;
// Deepest nesting of lists and objects, and most values, a world file may
// hold. A world needs a nesting of five; the values bound what the parsed
// tree takes (about a hundred bytes each), which the file's size alone
// does not: a file of nested lists took up to forty times its size.
constexpr size_t kMaxWorldDepth = 16;
constexpr size_t kMaxWorldValues = size_t{1} << 20;
// Directory record types of the fields of an entry.
constexpr int kDisplayNameRecord = 1;
constexpr int kProxyAddressRecord = 2;
constexpr int kDomainAliasRecord = 4;
constexpr int kSmtpAddressRecord = 8;
constexpr int kLegacyDnRecord = 16;
// Server kinds of the database manager's records.
constexpr uint32_t kStandaloneServerKind = 1;
constexpr uint32_t kCloudServerKind = 4;

// Longest part of a key a message shows: a key can be as long as the
// file, and a message that repeats it whole costs as much again.
constexpr size_t kShownKeyBytes = 64;
constexpr size_t kShownParserMessageBytes = 256;

// A bad world file: its name and what is wrong at which key.
struct WorldError {
  std::string text;
};

// The first bytes of a text, at most `bytes`, cut at a character's start.
std::string Head(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// The key as a message shows it: whole when short, else its first bytes
// and its length.
std::string ShownKey(const std::string& key) {
  if (key.size() <= kShownKeyBytes) return key;
  return Head(key, kShownKeyBytes) + "...(" + std::to_string(key.size()) + " bytes)";
}

// One JSON object of the file and its place in it. Every key must be taken
// by one of the reads; Finish names the first that was not.
class Entry {
 public:
  Entry(const json& value, std::string place) : m_value(value), m_place(std::move(place)) {
    if (!m_value.is_object()) Fail(m_place, "must be an object");
  }

  bool Has(const char* key) {
    m_known.insert(key);
    return m_value.contains(key);
  }

  std::string Text(const char* key, bool required = false) {
    if (!Has(key)) return Missing(key, required, std::string());
    const json& value = m_value.at(key);
    if (!value.is_string()) Fail(Place(key), "must be a text");
    if (required && value.get<std::string>().empty()) Fail(Place(key), "must not be empty");
    return value.get<std::string>();
  }

  uint64_t Number(const char* key, bool required = false,
                  uint64_t limit = std::numeric_limits<uint64_t>::max()) {
    if (!Has(key)) return Missing(key, required, uint64_t{0});
    const json& value = m_value.at(key);
    if (!value.is_number_unsigned() || value.get<uint64_t>() > limit) {
      Fail(Place(key), "must be an integer from 0 to " + std::to_string(limit));
    }
    return value.get<uint64_t>();
  }

  bool Flag(const char* key) {
    if (!Has(key)) return false;
    const json& value = m_value.at(key);
    if (!value.is_boolean()) Fail(Place(key), "must be true or false");
    return value.get<bool>();
  }

  // One of `names`, by its index; `fallback` when the key is absent.
  size_t Choice(const char* key, const std::vector<std::string>& names, size_t fallback) {
    if (!Has(key)) return fallback;
    const json& value = m_value.at(key);
    for (size_t i = 0; value.is_string() && i < names.size(); ++i) {
      if (value.get<std::string>() == names[i]) return i;
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
    Fail(Place(key), "must be one of " + list);
    return fallback;
  }

  // Hands every object of the list under `key` to `read`.
  void List(const char* key, const std::function<void(Entry&)>& read) {
    if (!Has(key)) return;
    const json& value = m_value.at(key);
    if (!value.is_array()) Fail(Place(key), "must be a list");
    for (size_t i = 0; i < value.size(); ++i) {
      Entry entry(value[i], Place(key) + "[" + std::to_string(i) + "]");
      read(entry);
      entry.Finish();
    }
  }

  void Finish() const {
    for (auto it = m_value.begin(); it != m_value.end(); ++it) {
      if (m_known.count(it.key()) == 0) Fail(Place(it.key()), "is not a key of the world file here");
    }
  }

  [[noreturn]] static void Fail(const std::string& place, const std::string& what) {
    throw WorldError{"[" + place + "] " + what};
  }

 private:
  std::string Place(const std::string& key) const {
    return m_place.empty() ? ShownKey(key) : m_place + "." + ShownKey(key);
  }
  template <typename T>
  T Missing(const char* key, bool required, T fallback) const {
    if (required) Fail(Place(key), "is missing");
    return fallback;
  }

  const json& m_value;
  const std::string m_place;
  std::set<std::string> m_known;
};

// Follows the parser through the text and stops it at the first key given
// twice in one object, or once the nesting or the number of values passes
// its bound, naming the place, before the tree holds more than the bounds
// allow. Each object keeps its keys once; the place of a value is put
// together only for a message, so a long key costs no more for the lists
// and objects nested under it.
class ParseGuard {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        Open(event == Event::array_start);
        break;
      case Event::object_end:
      case Event::array_end:
        m_frames.pop_back();
        break;
      case Event::key:
        Key(parsed.get_ref<const std::string&>());
        break;
      case Event::value:
        Count();
        if (!m_frames.empty() && m_frames.back().list) ++m_frames.back().index;
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool list = false;
    size_t index = 0;                      // lists: entries so far
    std::set<std::string> keys;            // objects: the keys so far
    const std::string* key = nullptr;      // objects: the key of the value being read
  };

  // The place of the value the parser is at ("jobs[0].jobId"), within the
  // first `frames` frames.
  std::string Place(size_t frames) const {
    std::string place;
    for (size_t i = 0; i < frames; ++i) {
      const Frame& frame = m_frames[i];
      if (frame.list) {
        // An outer list counts the entry being read already.
        const size_t index = i + 1 < frames ? frame.index - 1 : frame.index;
        place += "[" + std::to_string(index) + "]";
      } else if (frame.key != nullptr) {
        place += (place.empty() ? "" : ".") + ShownKey(*frame.key);
      }
    }
    return place;
  }
  std::string Place() const { return Place(m_frames.size()); }

  void Count() {
    if (++m_values > kMaxWorldValues) {
      throw WorldError{"[" + Place() + "] holds more than " + std::to_string(kMaxWorldValues) +
                       " values in all"};
    }
  }

  void Open(bool list) {
    Count();
    if (m_frames.size() >= kMaxWorldDepth) {
      throw WorldError{"[" + Place() + "] is nested deeper than " + std::to_string(kMaxWorldDepth) +
                       " lists and objects"};
    }
    if (!m_frames.empty() && m_frames.back().list) ++m_frames.back().index;
    Frame frame;
    frame.list = list;
    m_frames.push_back(std::move(frame));
  }

  void Key(const std::string& key) {
    Frame& frame = m_frames.back();
    const auto inserted = frame.keys.insert(key);
    frame.key = &*inserted.first;
    if (!inserted.second) throw WorldError{"[" + Place() + "] is given twice"};
  }

  std::vector<Frame> m_frames;
  size_t m_values = 0;
};

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxSigned32 = std::numeric_limits<int32_t>::max();

void ReadSubclient(Entry& entry, World& world) {
  Utils::SubclientIdentity identity;
  const std::string guid = entry.Text("guid", true);
  identity.subclientId = entry.Number("subclientId", true, kMax32);
  identity.clientId = entry.Number("clientId");
  identity.clientGuid = entry.Text("clientGuid");
  identity.appType = entry.Number("appType", false, kMax32);
  identity.backupSetId = entry.Number("backupSetId");
  identity.backupSetGuid = entry.Text("backupSetGuid");
  // App::ExchangeMonosweepBackupsetType: 1 user, 2 journal, 3 Troveway; 0
  // when the key is absent: no Exchange backup set.
  if (entry.Has("backupSetType")) {
    identity.exchangeBackupSetType =
        static_cast<int32_t>(entry.Choice("backupSetType", {"user", "journal", "troveway"}, 0) + 1);
  }
  identity.useSharedCollection = entry.Flag("useSharedCollection") ? 1 : 0;
  identity.instanceId = entry.Number("instanceId");
  identity.instanceGuid = entry.Text("instanceGuid");
  identity.plexaNumber = entry.Number("deploymentNumber");
  world.subclients.emplace_back(guid, identity);
}

void ReadJob(Entry& entry, World& world) {
  WorldJob job;
  job.jobId = entry.Number("jobId", true);
  job.hasOperationType = entry.Has("operationType");
  job.operationType = static_cast<int32_t>(entry.Number("operationType", false, kMaxSigned32));
  job.subclientId = entry.Number("subclientId", false, kMax32);
  entry.List("archiveFiles", [&](Entry& afile) {
    WorldArchiveFile file;
    file.afileId = static_cast<uint32_t>(afile.Number("afileId", true, kMax32));
    file.time = afile.Number("time");
    file.deploymentNumber = static_cast<uint32_t>(afile.Number("deploymentNumber", false, kMax32));
    file.copyPrecedence = static_cast<uint32_t>(afile.Number("copyPrecedence", false, kMax32));
    job.archiveFiles.push_back(file);
  });
  job.hasChunks = entry.Has("chunks");
  entry.List("chunks", [&](Entry& chunk) {
    GetChunkListByJobEl_t el;
    el.afileId = static_cast<uint32_t>(chunk.Number("afileId", true, kMax32));
    el.copyId = static_cast<uint32_t>(chunk.Number("copyId", false, kMax32));
    el.chunkNumber = chunk.Number("chunkNumber");
    el.physicalOffset = chunk.Number("physicalOffset");
    el.physicalSize = chunk.Number("physicalSize");
    job.chunks.push_back(el);
  });
  world.jobs.push_back(std::move(job));
}

// Refuses a second entry of `list` whose key `keyOf` gives matches an
// earlier one's: the second would silently replace the first (or stand
// beside it, answering some questions in its place). The message names
// the second entry's `placeKey` and the first entry, and says what they
// share.
template <typename T, typename KeyOf>
void RefuseRepeats(const std::vector<T>& list, const char* listName, const char* placeKey,
                   const char* what, KeyOf keyOf) {
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto known = first.emplace(keyOf(list[i]), i);
    if (known.second) continue;
    Entry::Fail(std::string(listName) + "[" + std::to_string(i) + "]." + placeKey,
                std::string("repeats the ") + what + " of " + listName + "[" +
                    std::to_string(known.first->second) + "]");
  }
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void ReadWorld(const json& root, World& world) {
  Entry top(root, "");
  top.List("subclients", [&](Entry& entry) { ReadSubclient(entry, world); });
  top.List("jobs", [&](Entry& entry) { ReadJob(entry, world); });
  top.List("mailboxOwners", [&](Entry& entry) {
    WorldMailboxOwner owner;
    owner.mailboxGuid = entry.Text("mailboxGuid", true);
    owner.displayName = entry.Text("displayName");
    owner.domainAlias = entry.Text("domainAlias");
    owner.smtpAddress = entry.Text("smtpAddress");
    world.mailboxOwners.push_back(owner);
  });
  top.List("directory", [&](Entry& entry) {
    WorldDirectoryEntry record;
    record.key = entry.Text("key", true);
    record.guid = entry.Text("guid");
    record.displayName = entry.Text("displayName");
    record.smtpAddress = entry.Text("smtpAddress");
    record.proxyAddress = entry.Text("proxyAddress");
    record.domainAlias = entry.Text("domainAlias");
    record.legacyDN = entry.Text("legacyDN");
    world.directory.push_back(record);
  });
  top.List("databases", [&](Entry& entry) {
    WorldDatabase database;
    database.group = entry.Text("group", true);
    database.name = entry.Text("name", true);
    static const std::vector<std::string> kinds = {"standalone", "cloud", "multinode"};
    database.solr = kinds[entry.Choice("solr", kinds, 0)];
    database.collection = entry.Text("collection");
    world.databases.push_back(database);
  });
  top.Finish();
  // GUIDs are one whatever their case; directory keys and database names
  // are looked up as written.
  RefuseRepeats(world.subclients, "subclients", "guid", "guid",
                [](const auto& subclient) { return LowerCase(subclient.first); });
  RefuseRepeats(world.jobs, "jobs", "jobId", "jobId",
                [](const WorldJob& job) { return std::to_string(job.jobId); });
  RefuseRepeats(world.mailboxOwners, "mailboxOwners", "mailboxGuid", "mailboxGuid",
                [](const WorldMailboxOwner& owner) { return LowerCase(owner.mailboxGuid); });
  RefuseRepeats(world.directory, "directory", "key", "key",
                [](const WorldDirectoryEntry& entry) { return entry.key; });
  RefuseRepeats(world.databases, "databases", "name", "group and name",
                [](const WorldDatabase& database) {
                  // The length keeps ("a|b", "c") and ("a", "b|c") apart.
                  return std::to_string(database.group.size()) + ":" + database.group + "|" +
                         database.name;
                });
}

// The archive files of the world's jobs, by (subclient, copy precedence).
std::map<std::pair<uint32_t, uint32_t>, std::vector<ArchiveFileId_t>> AfileLists(
    const World& world) {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<ArchiveFileId_t>> lists;
  for (const WorldJob& job : world.jobs) {
    if (job.subclientId == 0) continue;
    for (const WorldArchiveFile& file : job.archiveFiles) {
      ArchiveFileId_t id;
      id.afileId = file.afileId;
      lists[{static_cast<uint32_t>(job.subclientId), file.copyPrecedence}].push_back(id);
    }
  }
  return lists;
}

void AddDirectoryEntry(Directory::RecordingDirectory& directory,
                       const WorldDirectoryEntry& entry) {
  const std::pair<int, const std::string*> records[] = {
      {kDisplayNameRecord, &entry.displayName}, {kProxyAddressRecord, &entry.proxyAddress},
      {kDomainAliasRecord, &entry.domainAlias}, {kSmtpAddressRecord, &entry.smtpAddress},
      {kLegacyDnRecord, &entry.legacyDN}};
  for (const auto& record : records) {
    if (!record.second->empty()) directory.AddRecord(entry.key, record.first, *record.second, entry.guid);
  }
}

}  // namespace

CUrError ParseWorld(const std::string& text, const std::string& name, World& world) {
  World read;
  try {
    ReadWorld(json::parse(text, ParseGuard()), read);
  } catch (const WorldError& error) {
    return FXERR(22, "World file [%s]: %s", name.c_str(), error.text.c_str());
  } catch (const json::exception& error) {
    // The parser's message quotes the token it stopped at, which can be
    // as long as the file.
    std::string what = error.what();
    if (what.size() > kShownParserMessageBytes) what = Head(what, kShownParserMessageBytes) + "...";
    return FXERR(22, "World file [%s] is not JSON: %s", name.c_str(), what.c_str());
  }
  world = std::move(read);
  return CUrError::Success();
}

CUrError ReadWorldFile(const std::string& path, World& world) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    return FXERR(22, "Cannot read world file [%s]: %s", path.c_str(),
                 ec ? ec.message().c_str() : "not a regular file");
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxWorldFileBytes) {
    return FXERR(22, "Cannot read world file [%s]: %s", path.c_str(),
                 ec ? ec.message().c_str() : "too large");
  }
  // Read straight into one string: the file is the largest thing held.
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(&text[0], static_cast<std::streamsize>(size)) || in.peek() != EOF) {
    return FXERR(22, "Cannot read world file [%s]", path.c_str());
  }
  return ParseWorld(text, path, world);
}

CUrError SolrHostAndPort(const std::string& url, std::string& host, uint32_t& port) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
  char* hostText = nullptr;
  char* portText = nullptr;
  const bool parsed =
      handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &hostText, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (parsed) {
    host = hostText;
    port = static_cast<uint32_t>(std::strtoul(portText, nullptr, 10));
  }
  curl_free(hostText);
  curl_free(portText);
  if (!parsed || host.empty() || port == 0) {
    return FXERR(22, "Solr URL [%s] names no host and port", Http::LoggedUrl(url).c_str());
  }
  return CUrError::Success();
}

WorldServices::WorldServices() = default;
WorldServices::~WorldServices() = default;

CUrError WorldServices::Install(const World& world, const std::string& solrUrl) {
  std::string solrHost;
  uint32_t solrPort = 0;
  if (!world.databases.empty()) {
    CUrError err = SolrHostAndPort(solrUrl, solrHost, solrPort);
    if (err.IsError()) return FXPUSH(err);
  }

  for (const auto& subclient : world.subclients) {
    Utils::ConfigObjectTable::Instance().AddSubclient(subclient.first, subclient.second);
  }

  Utils::ArchiveManagerTable& archive = Utils::ArchiveManagerTable::Instance();
  for (const WorldJob& job : world.jobs) {
    if (job.hasChunks) archive.SetChunkList(job.jobId, job.chunks);
    for (const WorldArchiveFile& file : job.archiveFiles) {
      archive.SetAfileTime(file.afileId, file.deploymentNumber, file.time);
    }
    if (job.hasOperationType) {
      if (!m_jobs) m_jobs = std::make_unique<JobManager::RecordingJobManager>();
      m_jobs->SetOpType(job.jobId, static_cast<KWOpType>(job.operationType));
    }
  }
  for (const auto& list : AfileLists(world)) {
    archive.SetAfileList(list.first.first, list.first.second, 0, list.second);
  }

  if (!world.mailboxOwners.empty()) {
    m_appManager = std::make_unique<AppManager::RecordingAppManager>();
    for (const WorldMailboxOwner& owner : world.mailboxOwners) {
      m_appManager->SetUser(owner.mailboxGuid, owner.displayName, owner.domainAlias,
                            owner.smtpAddress);
    }
  }
  if (!world.directory.empty()) {
    m_directory = std::make_unique<Directory::RecordingDirectory>();
    for (const WorldDirectoryEntry& entry : world.directory) AddDirectoryEntry(*m_directory, entry);
  }

  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  for (const WorldDatabase& database : world.databases) {
    DbConfig config = db->GetDbConfig(database.group, database.name);
    config.solrBaseUrl = solrUrl;
    config.solrHost = solrHost;
    config.solrPort = solrPort;
    config.cloudMode = database.solr == "cloud";
    config.multiNode = database.solr == "multinode";
    config.serverKind = config.cloudMode ? kCloudServerKind : kStandaloneServerKind;
    config.collectionName = database.collection;
    db->SetDbConfig(database.group, database.name, config);
  }
  return CUrError::Success();
}

}  // namespace I2
