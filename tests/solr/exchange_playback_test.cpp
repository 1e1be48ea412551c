// An Exchange user-mailbox job of two logs and its job-commit file, handed
// to the playback handler as the index server hands them, played into a
// real Solr and read back there: every document where the routing sends
// it, with the fields of its item; one job end, the job committed and its
// logs gone. What Solr cannot show, the hard commits, is read from the
// library's own requests on their way to it.

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/temp_data_root.h"
#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/solr_engine_info.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/files/index_dir_manager.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/solr_xml.h"
#include "platform/services/zentra_call_helper.h"
#include "solr/exchange_solr.h"
#include "solr/poisoned_field.h"
#include "support/fs_job_files.h"
#include "support/http_recorder.h"
#include "tests/exchange/exchange_items.h"

namespace I2 {
namespace testing {
namespace {

using Indexing::IdxCommand;
using Indexing::IdxCommandList;

constexpr uint32_t kExchangeApp = 137;
constexpr uint32_t kAfile = 7;
// The job's one chunk covers archive file kAfile up to this offset.
constexpr uint64_t kChunkEnd = 1 << 20;
const char kMailboxRootParent[] = "00000000000000000000000000000001";
constexpr int64_t kFolderFlag = 0x4000;
constexpr int64_t kStubFlag = 0x200;
constexpr int kKindMailbox = 5;
constexpr int kKindFolder = 4;
constexpr int kKindMessage = 2;

// A GUID as the backup writes them: upper case, so the lower-casing of
// SolrCloud ids shows.
std::string BackupGuid() { return boost::algorithm::to_upper_copy(UniqueGuid()); }

std::string Lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }

// One item of the job: its record and what its document must hold.
struct JobItem {
  std::string mailbox;
  std::string objectGuid;
  std::string parentGuid;
  std::string dataGuid;  // stubs only
  std::string subject;
  int kind;
  int ciStatus;
  bool stub;
  uint64_t offset;
  TestItem record;
  // Fields beyond those every item of its kind holds, with their values.
  std::map<IDX_EXCHANGE_FIELD, std::string> more;
};

// The items of a user-mailbox job: two mailboxes on two different cores,
// each with its mailbox item, a folder and a message, and a stub in the
// first.
class MailboxItems {
 public:
  MailboxItems() {
    m_mailboxes[0] = BackupGuid();
    do {
      m_mailboxes[1] = BackupGuid();
    } while (CoreOf(m_mailboxes[1]) == CoreOf(m_mailboxes[0]));
    for (const std::string& mailbox : m_mailboxes) {
      const std::string path = "\\MB\\{" + mailbox + "}";
      const std::string root =
          NewItem(mailbox, kKindMailbox, kMailboxRootParent, "Mailbox of " + mailbox, path);
      m_inbox[mailbox] = NewItem(mailbox, kKindFolder, root, "Inbox", path + "\\Inbox");
      NewItem(mailbox, kKindMessage, m_inbox[mailbox], "Budget review", path + "\\Inbox\\Budget");
    }
    const std::string first = m_mailboxes[0];
    JobItem& stub = m_items[NewItem(first, kKindMessage, m_inbox[first], "Archived budget",
                                    "\\MB\\{" + first + "}\\Inbox\\Old")];
    stub.stub = true;
    stub.dataGuid = BackupGuid();
    stub.record.stubFlags(kStubFlag).dataGuid(stub.dataGuid);
  }

  static int CoreOf(const std::string& mailbox) {
    int core = -1;
    SolrEngineInfo::getCoreId(mailbox, core);
    return core;
  }
  const std::string& mailbox(size_t i) const { return m_mailboxes[i]; }
  const std::vector<std::string>& order() const { return m_order; }
  const JobItem& item(const std::string& objectGuid) const { return m_items.at(objectGuid); }
  IdxCommand Add(const std::string& objectGuid) { return Command(0, &m_items.at(objectGuid)); }
  // The first mailbox's message gets its received and modified times and
  // its size below zero, as a clock or a count gone wrong leaves them.
  void GiveNegativeNumbers() {
    for (const std::string& id : m_order) {
      JobItem& item = m_items.at(id);
      if (item.mailbox != m_mailboxes[0] || item.kind != kKindMessage || item.stub) continue;
      item.record.fsInteger(Indexing::FSItem::kReceivedTime, -1)
          .fsInteger(Indexing::FSItem::kSize, -2)
          .propInteger(IdxMetadata::ExchangeProperties::kModifiedTime, -3);
      item.more = {{IDX_EX_RECEIVEDTIME, "-1"}, {IDX_EX_SIZE, "-2"}, {IDX_EX_MODIFIEDTIME, "-3"}};
      return;
    }
  }
  IdxCommand Delete(const std::string& objectGuid) { return Command(2, &m_items.at(objectGuid)); }
  static IdxCommand AfileInfo() {
    IdxCommand command = Command(3, nullptr);
    LxMessageBase& afile = command.GetMessage(IdxCommand::kAfileInfo);
    afile.SetUInt32(Indexing::IdxAfileInfo::kAfileId, kAfile);
    afile.SetInt64(Indexing::IdxAfileInfo::kAfileOffset, 4096);
    return command;
  }

 private:
  // Files a new item of the mailbox; its object GUID.
  std::string NewItem(const std::string& mailbox, int kind, const std::string& parent,
                      const std::string& subject, const std::string& path) {
    JobItem item{mailbox, BackupGuid(), parent, "", subject, kind,
                 kind == kKindMessage ? 0 : 3, false, 512 * (m_order.size() + 1), TestItem(),
                 {}};
    item.record.path(path)
        .objectGuid(item.objectGuid)
        .parentGuid(parent)
        .objectFlags(kind == kKindFolder ? kFolderFlag : 0)
        .fsInteger(Indexing::FSItem::kAfileId, kAfile)
        .fsInteger(Indexing::FSItem::kAfileOffset, static_cast<int64_t>(item.offset))
        .fsInteger(Indexing::FSItem::kSize, 48);
    if (kind == kKindMailbox) {
      item.record.owner("Owner " + mailbox.substr(0, 8), "owner@example.com");
    }
    // A folder's subject is its own name, taken from its path.
    if (kind != kKindFolder) item.record.prop(IdxMetadata::ExchangeProperties::kSubject, subject);
    if (kind == kKindMessage) item.record.messageClass("IPM.Note");
    m_order.push_back(item.objectGuid);
    const std::string id = item.objectGuid;
    m_items.emplace(id, std::move(item));
    return id;
  }
  static IdxCommand Command(int32_t type, JobItem* item) {
    IdxCommand command;
    command.SetInt32(IdxCommand::kType, type);
    if (item != nullptr) command.SetMessage(IdxCommand::kItem, *item->record.get());
    return command;
  }

  std::string m_mailboxes[2];
  std::map<std::string, std::string> m_inbox;
  std::vector<std::string> m_order;
  std::map<std::string, JobItem> m_items;
};

IdxCommandList ListOf(const std::vector<IdxCommand>& commands) {
  IdxCommandList list;
  for (const IdxCommand& command : commands) {
    list.AddToList(IdxCommandList::kCommands) = command;
  }
  return list;
}

// What the library sent to Solr, by kind of request and handler path
// ("solr/<core>/update").
struct SolrTraffic {
  std::map<std::string, int> updates;
  std::map<std::string, int> commits;
  std::vector<std::string> others;
};

SolrTraffic TrafficOf(const std::vector<Http::HttpRequest>& requests) {
  SolrTraffic traffic;
  for (const Http::HttpRequest& r : requests) {
    const size_t hostEnd = r.url.find('/', r.url.find("//") + 2);
    const size_t query = r.url.find('?');
    const std::string path = hostEnd == std::string::npos
                                 ? r.url
                                 : r.url.substr(hostEnd + 1, query == std::string::npos
                                                                 ? std::string::npos
                                                                 : query - hostEnd - 1);
    if (r.method == "POST" && r.body == "<commit/>") {
      ++traffic.commits[path];
    } else if (r.method == "POST" && r.body.rfind("<add>", 0) == 0) {
      ++traffic.updates[path];
    } else {
      traffic.others.push_back(r.method + " " + r.url);
    }
  }
  return traffic;
}

// A field's value as Solr answers it, in the text the library wrote.
std::string ValueText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array() && value.size() == 1) return ValueText(value[0]);
  return value.dump();
}

// One Exchange job on the Solr of `node`, its files written, its database
// set up for the deployment kind, and every neighbour the job end asks
// answered in process; the HTTP traffic is watched on its way to Solr.
class ExchangePlayback {
 public:
  ExchangePlayback(SolrType kind, const std::string& node, const std::string& collection,
                   App::ExchangeMonosweepBackupsetType mailboxKind = App::EXCHANGE_USER_MAILBOX)
      : m_kind(kind), m_files(Spec()) {
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ArchiveManagerTable::Instance().Reset();
    m_http.PassOn();
    const FsJobSpec& job = m_files.job();
    m_jobs.SetOpType(job.jobId, KW_OPTYPE_NONE);  // a backup job
    Utils::SubclientIdentity identity;
    identity.subclientId = 31;
    identity.clientId = 131;
    identity.backupSetGuid = job.dbGroup;
    identity.exchangeBackupSetType = mailboxKind;
    identity.appType = kExchangeApp;
    Utils::ConfigObjectTable::Instance().AddSubclient(job.appGuid, identity);
    MoveTo(kind, node, collection);
    GetChunkListByJobEl_t chunk;
    chunk.afileId = kAfile;
    chunk.physicalOffset = 0;
    chunk.physicalSize = kChunkEnd;
    Utils::ArchiveManagerTable::Instance().SetChunkList(job.jobId, {chunk});
  }
  ~ExchangePlayback() {
    Utils::ArchiveManagerTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
  }

  void GiveNegativeNumbers() { m_items.GiveNegativeNumbers(); }

  // The job's database now lives on the Solr of `node`, of that kind.
  void MoveTo(SolrType kind, const std::string& node, const std::string& collection) {
    DbConfig config;
    config.solrHost = "127.0.0.1";
    config.solrPort = PortOf(node);
    config.cloudMode = kind == SOLR_CLOUD;
    config.serverKind = kind == SOLR_CLOUD ? 4 : 1;
    config.collectionName = collection;
    const FsJobSpec& job = m_files.job();
    IdxLuceneDbManager::Instance()->SetDbConfig(job.dbGroup, job.dbName, config);
  }

  // Log 1: both mailboxes with their folders and messages. Log 2: the stub,
  // a delete of the first mailbox's message (Exchange playback does not act
  // on deletes: the document stays) and an archive-file command. Both
  // logs arrive while the job runs, then its commit file; the call returns
  // when the database pool has done all of it.
  void Play() {
    ASSERT_NO_FATAL_FAILURE(WriteJob());
    ASSERT_NO_FATAL_FAILURE(Hand({1, 2, kCommitFile}));
  }

  // Writes the job's two logs and its commit file.
  void WriteJob() {
    const std::string first = m_items.mailbox(0);
    std::vector<IdxCommand> log1;
    std::vector<IdxCommand> log2;
    for (const std::string& id : m_items.order()) {
      (m_items.item(id).stub ? log2 : log1).push_back(m_items.Add(id));
    }
    log2.push_back(m_items.Delete(MessageOf(first)));
    log2.push_back(MailboxItems::AfileInfo());
    ASSERT_NO_FATAL_FAILURE(WriteLogs({log1, log2}));
  }

  // Writes the logs, in order, then the job's commit file; each log's
  // commands go in lists of at most 100.
  void WriteLogs(const std::vector<std::vector<IdxCommand>>& logs) {
    constexpr size_t kPerList = 100;
    for (size_t n = 0; n < logs.size(); ++n) {
      const std::vector<IdxCommand>& log = logs[n];
      const size_t lists = std::max<size_t>(1, (log.size() + kPerList - 1) / kPerList);
      const CUrError written = m_files.WriteLog(
          m_stream, static_cast<uint32_t>(n + 1), lists, [&](size_t i) {
            const auto from = log.begin() + std::min(log.size(), i * kPerList);
            const auto to = log.begin() + std::min(log.size(), (i + 1) * kPerList);
            return ListOf(std::vector<IdxCommand>(from, to));
          });
      ASSERT_FALSE(written.IsError()) << written.AsString();
    }
    ASSERT_FALSE(
        m_files.WriteCommitFile({{m_stream, static_cast<int64_t>(logs.size())}}, m_commitPath)
            .IsError());
  }

  // Writes the logs and their commit file, then hands them all over in order.
  void PlayLogs(const std::vector<std::vector<IdxCommand>>& logs) {
    ASSERT_NO_FATAL_FAILURE(WriteLogs(logs));
    std::vector<uint32_t> files;
    for (uint32_t n = 1; n <= logs.size(); ++n) files.push_back(n);
    files.push_back(kCommitFile);
    ASSERT_NO_FATAL_FAILURE(Hand(files));
  }

  // Hands the logs (by number) and the commit file (kCommitFile) to the
  // playback handler in the order given; returns when the database pool
  // has done all of it.
  static constexpr uint32_t kCommitFile = 0;
  void Hand(const std::vector<uint32_t>& files) {
    std::unique_ptr<IdxLuceneApp> handler(CreateIdxLuceneApp(kExchangeApp));
    ASSERT_NE(handler, nullptr);
    for (uint32_t n : files) {
      MsgHandlerParam* request = n == kCommitFile
                                     ? m_files.Request(m_stream, 1, m_commitPath)
                                     : m_files.Request(m_stream, 0, LogPath(n));
      ASSERT_FALSE(handler->HandlePlayBackReqMsg(request).IsError());
    }
    IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();
    m_traffic = TrafficOf(m_http.Requests());
  }
  std::string LogPath(uint32_t n) const { return m_files.LogPath(m_stream, n); }

  // The number of the job's logs still in its log directory.
  size_t LogsKept() const {
    size_t kept = 0;
    for (uint32_t n : {1u, 2u}) kept += std::filesystem::exists(m_files.LogPath(m_stream, n));
    return kept;
  }
  // The number of documents the job wrote, over every core of `node`.
  uint64_t DocumentsOnCores(const std::string& node) const {
    uint64_t found = 0;
    for (int core = 0; core < SolrEngineInfo::kCoreCount; ++core) {
      found += Count(node + "/solr/" + UserCore(core), JobQuery());
    }
    return found;
  }

  // The job ended once, as done; it counts as committed; its action logs
  // and commit file are gone; the statistics request followed.
  void ExpectJobEnded() const {
    const FsJobSpec& job = m_files.job();
    const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].jobId, job.jobId);
    EXPECT_EQ(ends[0].dbGroup, job.dbGroup);
    EXPECT_FALSE(ends[0].failed);
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(kExchangeApp));
    EXPECT_TRUE(app->isJobCommitted(job.jobId, job.dbGroup, ""));
    std::string jobDir;
    ASSERT_FALSE(IndexDirManager::Instance()
                     ->GetJobLogDir(job.clientName, 0, job.dbGroup, job.jobId, jobDir, 0)
                     .IsError());
    EXPECT_FALSE(std::filesystem::exists(jobDir)) << jobDir;
    EXPECT_EQ(m_web.Calls("PopulateExchangeIdxStats").size(), 1u);
  }

  // Every document of the mailbox, read from `url` (routed by the mailbox
  // on SolrCloud), holds the fields of its item; the stub its stub fields.
  void ExpectDocuments(const std::string& mailbox, const std::string& url) const {
    for (const std::string& objectGuid : m_items.order()) {
      const JobItem& item = m_items.item(objectGuid);
      if (item.mailbox != mailbox) continue;
      SCOPED_TRACE(objectGuid);
      const std::string route = m_kind == SOLR_CLOUD ? Lower(item.mailbox) + "!" : "";
      const nlohmann::json docs = Select(url, "contentid:\"" + DocumentId(item) + "\"", "*", route);
      ASSERT_EQ(docs.size(), 1u);
      for (const auto& [field, value] : ExpectedFields(item)) {
        const std::string name = Name(field);
        ASSERT_TRUE(docs[0].contains(name)) << name << " in " << docs[0].dump();
        EXPECT_EQ(ValueText(docs[0][name]), value) << name;
      }
    }
  }

  std::string JobQuery() const { return JobQuery(m_kind); }
  // The same by the field names of `kind`.
  std::string JobQuery(SolrType kind) const {
    return IdxExchangeFieldMapping::Instance(kind)->getFieldName(IDX_EX_JOBID) + ":" +
           std::to_string(m_files.job().jobId);
  }
  std::string Name(IDX_EXCHANGE_FIELD field) const {
    return IdxExchangeFieldMapping::Instance(m_kind)->getFieldName(field);
  }
  // The document id of the item: its GUID on standalone, its mailbox, "!"
  // and its GUID in lower case on SolrCloud.
  std::string DocumentId(const JobItem& item) const {
    return m_kind == SOLR_CLOUD ? Lower(item.mailbox + "!" + item.objectGuid) : item.objectGuid;
  }
  // The ids of the documents of each mailbox.
  std::map<std::string, std::set<std::string>> IdsByMailbox() const {
    std::map<std::string, std::set<std::string>> ids;
    for (const std::string& objectGuid : m_items.order()) {
      const JobItem& item = m_items.item(objectGuid);
      ids[item.mailbox].insert(DocumentId(item));
    }
    return ids;
  }
  const MailboxItems& items() const { return m_items; }
  const SolrTraffic& traffic() const { return m_traffic; }

 private:
  static FsJobSpec Spec() {
    FsJobSpec job;
    job.clientName = TempDataRoot::kLocalClient;  // whose logs the clean-up removes
    job.appType = kExchangeApp;
    job.jobId = static_cast<uint64_t>(UniqueNumber());
    job.dbGroup = UniqueGuid();
    job.dbName = job.dbGroup;  // Exchange databases are named after their backup set
    job.appGuid = UniqueGuid();
    return job;
  }
  std::string MessageOf(const std::string& mailbox) const {
    for (const std::string& id : m_items.order()) {
      const JobItem& item = m_items.item(id);
      if (item.mailbox == mailbox && item.kind == kKindMessage && !item.stub) return id;
    }
    return std::string();
  }
  std::map<IDX_EXCHANGE_FIELD, std::string> ExpectedFields(const JobItem& item) const {
    const bool cloud = m_kind == SOLR_CLOUD;
    std::string parent = item.parentGuid;
    if (cloud) parent = Lower(item.kind == kKindMailbox ? parent : item.mailbox + "!" + parent);
    std::map<IDX_EXCHANGE_FIELD, std::string> fields = {
        {IDX_EX_CONTENTID, DocumentId(item)},
        {IDX_EX_PARENTGUID, parent},
        {IDX_EX_JOBID, std::to_string(m_files.job().jobId)},
        {IDX_EX_OWNER, cloud ? Lower(item.mailbox) : item.mailbox},
        {IDX_EX_SUBJECT, item.subject},
        {IDX_EX_DATATYPE, std::to_string(item.kind)},
        {IDX_EX_CISTATUS, std::to_string(item.ciStatus)},
        // The job's times reach every document from the logs' headers,
        // also when the logs are played from the job commit's requests.
        {IDX_EX_BACKUPSTARTTIME, Solr::SolrDateTime(m_files.job().startTime)},
        {IDX_EX_BACKUPENDTIME, Solr::SolrDateTime(m_files.job().endTime)},
    };
    if (item.kind == kKindMessage) fields[IDX_EX_STUB] = item.stub ? "1" : "0";
    fields.insert(item.more.begin(), item.more.end());
    if (item.stub) {
      fields[IDX_EX_STUBBACKUPTIME] = Solr::SolrDateTime(m_files.job().startTime);
      fields[IDX_EX_STUBAFILEID] = std::to_string(kAfile);
      fields[IDX_EX_STUBAFILEOFFSET] = std::to_string(item.offset);
      fields[IDX_EX_DATAGUID] = cloud ? Lower(item.mailbox + "!" + item.dataGuid) : item.dataGuid;
    }
    return fields;
  }

  const SolrType m_kind;
  TempDataRoot m_data;
  HttpRecorder m_http;
  JobManager::RecordingJobManager m_jobs;
  WebServer::RecordingService m_web;
  FsJobFiles m_files;
  FsStreamSpec m_stream;
  std::string m_commitPath;
  MailboxItems m_items;
  SolrTraffic m_traffic;
};

class ExchangePlaybackStandaloneTest : public ExchangeStandaloneTest {};

TEST_F(ExchangePlaybackStandaloneTest, AUserMailboxJobLandsOnTheCoresOfItsMailboxesCommittedOnce) {
  ExchangePlayback job(SOLR_STANDALONE, s_node->node(), "usermbx");
  ASSERT_NO_FATAL_FAILURE(job.Play());
  job.ExpectJobEnded();

  std::map<std::string, int> once;
  std::map<std::string, std::set<std::string>> placement;
  for (const auto& [mailbox, ids] : job.IdsByMailbox()) {
    const std::string core = UserCore(MailboxItems::CoreOf(mailbox));
    once["solr/" + core + "/update"] = 1;
    placement[core] = ids;
  }
  ASSERT_EQ(placement.size(), 2u);
  EXPECT_EQ(job.traffic().commits, once);
  std::set<std::string> updated;
  for (const auto& update : job.traffic().updates) updated.insert(update.first);
  std::set<std::string> committed;
  for (const auto& commit : once) committed.insert(commit.first);
  EXPECT_EQ(updated, committed);
  EXPECT_TRUE(job.traffic().others.empty()) << job.traffic().others.front();

  for (size_t i = 0; i < 2; ++i) {
    const std::string mailbox = job.items().mailbox(i);
    job.ExpectDocuments(mailbox, CoreUrl(UserCore(MailboxItems::CoreOf(mailbox))));
  }
  ExpectPlacement(job.JobQuery(), placement);
}

// Starts Solr again where it was and replays the failed job in the same
// process: the replay starts afresh, writes every item and commits the job.
void RestartAndReplay(std::unique_ptr<LaunchedSolr>& solr, const std::string& node,
                      ExchangePlayback& job) {
  solr = std::make_unique<LaunchedSolr>(
      IDX_SOLR_SCRIPT, StandaloneExchangeCores() + " --port " + std::to_string(PortOf(node)));
  ASSERT_TRUE(solr->ready()) << solr->line();
  ASSERT_EQ(solr->node(), node);
  ASSERT_NO_FATAL_FAILURE(job.Hand({1, 2, ExchangePlayback::kCommitFile}));
  const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_FALSE(ends[1].failed);
  EXPECT_FALSE(job.traffic().updates.empty());
  EXPECT_EQ(job.DocumentsOnCores(node), job.items().order().size());
  EXPECT_EQ(job.LogsKept(), 0u);
}

// Stops the local Solr when the first hard commit is about to reach it, as
// a server that goes down at that moment.
class OutageAtTheHardCommit : public Http::HttpTransport {
 public:
  explicit OutageAtTheHardCommit(std::unique_ptr<LaunchedSolr>& solr)
      : m_solr(solr), m_next(Http::CurrentHttpTransport()), m_installer(*this) {}

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    if (request.method == "POST" && request.body == "<commit/>") m_solr.reset();
    return m_next.Send(request);
  }

 private:
  std::unique_ptr<LaunchedSolr>& m_solr;
  Http::HttpTransport& m_next;
  Http::ScopedHttpTransport m_installer;
};

// A job that Solr's outage failed, mid-job or at its hard commit once every
// log was played, is played again in the same process once Solr is back
// where it was: its logs stayed, and its end released the job's
// information, so the replay starts afresh and writes every item. Each
// outage is one stop and one start; the second job plays on the Solr that
// came back after the first.
TEST(ExchangePlaybackOutageTest, AJobFailedBySolrsOutageIsPlayedAgainInTheSameProcess) {
  auto solr = std::make_unique<LaunchedSolr>(IDX_SOLR_SCRIPT, StandaloneExchangeCores());
  if (solr->skipped()) GTEST_SKIP() << solr->line();
  ASSERT_TRUE(solr->ready()) << solr->line();
  const std::string node = solr->node();
  for (const bool atTheHardCommit : {false, true}) {
    SCOPED_TRACE(atTheHardCommit ? "at the hard commit" : "mid-job");
    ExchangePlayback job(SOLR_STANDALONE, node, "usermbx");
    ASSERT_NO_FATAL_FAILURE(job.WriteJob());
    if (atTheHardCommit) {
      const OutageAtTheHardCommit outage(solr);
      ASSERT_NO_FATAL_FAILURE(job.Hand({1, 2, ExchangePlayback::kCommitFile}));
      ASSERT_EQ(solr, nullptr);  // stopped at the commit
    } else {
      ASSERT_NO_FATAL_FAILURE(job.Hand({1}));
      solr.reset();
      ASSERT_NO_FATAL_FAILURE(job.Hand({2, ExchangePlayback::kCommitFile}));
    }
    const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].failed);
    EXPECT_EQ(job.LogsKept(), 2u);
    ASSERT_NO_FATAL_FAILURE(RestartAndReplay(solr, node, job));
  }
}

// A journal job of 10,000 messages with, among them, each kind of value
// longer than one Solr term: a subject and a folder name of 1 MB, 1,500 To
// addresses and 300 attachment names (one joined value each on standalone),
// a journal header and an x-header over 32 KB; and whole values near one
// term: a conversation index of 30,000 bytes, a path of 20,000 ASCII bytes
// and one of two-byte characters a byte over the term.
// A new item of a journal job, its GUID added to `ids`.
TestItem JournalItem(int kind, std::string parent, const std::string& path,
                     std::vector<std::string>& ids) {
  TestItem item;
  ids.push_back(BackupGuid());
  item.path(path)
      .objectGuid(ids.back())
      .parentGuid(parent)
      .objectFlags(kind == kKindFolder ? kFolderFlag : 0)
      .fsInteger(Indexing::FSItem::kAfileId, kAfile)
      .fsInteger(Indexing::FSItem::kAfileOffset, static_cast<int64_t>(64 * ids.size()))
      .fsInteger(Indexing::FSItem::kSize, 48);
  return item;
}

IdxCommand AddCommand(TestItem item) {
  IdxCommand command;
  command.SetInt32(IdxCommand::kType, 0);
  command.SetMessage(IdxCommand::kItem, *item.get());
  return command;
}

// A journal job of three logs of 300 messages; the first log starts with
// the mailbox and its folder.
class MessageJob {
 public:
  static constexpr int kLogs = 3;
  static constexpr int kPerLog = 300;

  MessageJob() {
    const std::string root = "\\MB\\{" + BackupGuid() + "}";
    TestItem mailbox = JournalItem(kKindMailbox, kMailboxRootParent, root, m_ids);
    mailbox.owner("Journal owner", "journal@example.com");
    m_logs[0].push_back(AddCommand(mailbox));
    m_logs[0].push_back(AddCommand(JournalItem(kKindFolder, m_ids[0], root + "\\Inbox", m_ids)));
    for (int i = 0; i < kLogs * kPerLog; ++i) {
      TestItem message =
          JournalItem(kKindMessage, m_ids[1], root + "\\Inbox\\m" + std::to_string(i), m_ids);
      message.messageClass("IPM.Note");
      message.prop(IdxMetadata::ExchangeProperties::kSubject, "Weekly note " + std::to_string(i));
      m_logs[i / kPerLog].push_back(AddCommand(message));
    }
  }

  std::vector<std::vector<IdxCommand>> Logs() const {
    return std::vector<std::vector<IdxCommand>>(std::begin(m_logs), std::end(m_logs));
  }
  // Object GUIDs: the mailbox, the folder, then the messages.
  const std::vector<std::string>& ids() const { return m_ids; }
  const std::string& Message(int i) const { return m_ids[2 + i]; }

 private:
  std::vector<std::string> m_ids;
  std::vector<IdxCommand> m_logs[kLogs];
};

class LongValueJob {
 public:
  static constexpr int kMessages = 10000;
  static constexpr int kPerLog = 1000;
  // In the middle of the last log's batch of 1,000.
  static constexpr int kPoisoned = 9500;

  LongValueJob() : m_mailbox(BackupGuid()) {
    const std::string root = "\\MB\\{" + m_mailbox + "}";
    TestItem mailbox = Item(kKindMailbox, kMailboxRootParent, root);
    mailbox.owner("Journal owner", "journal@example.com");
    m_containers.push_back(AddCommand(mailbox));
    m_containers.push_back(AddCommand(Item(kKindFolder, m_ids.front(), root + "\\Inbox")));
    m_bigFolder = std::string(1 << 20, 'F');
    const std::string bigFolderPath = root + "\\Inbox\\" + m_bigFolder;
    m_containers.push_back(AddCommand(Item(kKindFolder, m_ids[1], bigFolderPath)));
    for (int i = 0; i < kMessages; ++i) {
      const bool inBigFolder = i == kBigFolderMessage;
      std::string name = "m" + std::to_string(i);
      // The path: the root, the seven bytes of \Inbox\ and the name.
      const size_t before = root.size() + 7 + name.size();
      if (i == kLongPathMessage) name += std::string(kLongPathBytes - before, 'p');
      if (i == kWidePathMessage) {
        name += std::string(kWideAsciiBytes - before, 'w');
        for (int c = 0; c < kWideCharacters; ++c) name += "\xC3\xA9";  // U+00E9
      }
      TestItem message = Item(kKindMessage, m_ids[inBigFolder ? 2 : 1],
                              (inBigFolder ? bigFolderPath : root + "\\Inbox") + "\\" + name);
      message.messageClass("IPM.Note");
      message.prop(IdxMetadata::ExchangeProperties::kSubject,
                   i == kBigSubjectMessage ? std::string(1 << 20, 'S')
                                           : "Quarterly report " + std::to_string(i));
      if (i == kManyRecipientsMessage) {
        message.propObject(IdxMetadata::ExchangeProperties::kTo)
            .SetString(IdxMetadata::AddressInfo::kSmtpAddresses, Addresses(1500));
      }
      if (i == kJournalHeaderMessage) {
        message.prop(IdxMetadata::ExchangeProperties::kJournalRecipients, Addresses(2000));
      }
      if (i == kAttachmentsMessage) {
        std::string names;
        for (int a = 0; a < 300; ++a) {
          // The action log carries no 0x12, the separator of the SolrCloud values.
          if (a != 0) names += "; ";
          names += "attachment-" + std::to_string(a) + "-" + std::string(120, 'a') + ".pdf";
        }
        message.prop(IdxMetadata::ExchangeProperties::kAttachmentNames, names);
      }
      if (i == kConvIndexMessage) {
        message.prop(IdxMetadata::ExchangeProperties::kConversationIndex, ConversationIndex());
      }
      if (i == kXHeaderMessage) {
        LxMessageBase& header = message.propObject(IdxMetadata::ExchangeProperties::kXHeader);
        header.SetString(IdxMetadata::XHeaderInfo::kName, "X-Archive: " + std::string(40000, 'x'));
        header.GetMessage(IdxMetadata::XHeaderInfo::kValues)
            .SetString(IdxMetadata::XHeaderValues::kValue3, std::string(40000, 't'));
      }
      m_messages.push_back(AddCommand(message));
    }
  }

  // Ten logs of 1,000 messages; the first starts with the mailbox and its
  // two folders.
  std::vector<std::vector<IdxCommand>> Logs() const {
    std::vector<std::vector<IdxCommand>> logs(kMessages / kPerLog);
    logs[0] = m_containers;
    for (int i = 0; i < kMessages; ++i) logs[i / kPerLog].push_back(m_messages[i]);
    return logs;
  }
  // Object GUIDs: the mailbox, the two folders, then the messages.
  const std::vector<std::string>& ids() const { return m_ids; }
  const std::string& Message(int i) const { return m_ids[3 + i]; }
  const std::string& bigFolder() const { return m_bigFolder; }

  static constexpr int kBigSubjectMessage = 10;
  static constexpr int kBigFolderMessage = 1010;
  static constexpr int kManyRecipientsMessage = 2020;
  static constexpr int kJournalHeaderMessage = 3030;
  static constexpr int kAttachmentsMessage = 4040;
  static constexpr int kXHeaderMessage = 5050;
  static constexpr int kConvIndexMessage = 6060;
  static constexpr int kLongPathMessage = 7070;
  static constexpr size_t kLongPathBytes = 20000;
  // ASCII, then two-byte characters to one byte over a term of 32766.
  static constexpr int kWidePathMessage = 8080;
  static constexpr size_t kWideAsciiBytes = 101;
  static constexpr int kWideCharacters = (32766 - 101 + 1) / 2;

  static std::string ConversationIndex() {
    std::string index;
    for (int i = 0; index.size() < 30000; ++i) index += "0123456789ABCDEF"[i % 16];
    return index;
  }

 private:
  TestItem Item(int kind, std::string parent, const std::string& path) {
    return JournalItem(kind, std::move(parent), path, m_ids);
  }
  static std::string Addresses(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += (i == 0 ? "" : ";") + std::string("recipient-") + std::to_string(i) + "@example.com";
    }
    return text;
  }

  std::string m_mailbox;
  std::string m_bigFolder;
  std::vector<std::string> m_ids;
  std::vector<IdxCommand> m_containers;
  std::vector<IdxCommand> m_messages;
};

TEST_F(ExchangePlaybackStandaloneTest, LongValuesAreIndexedAndARefusedDocumentFailsOnlyItsItem) {
  ExchangePlayback job(SOLR_STANDALONE, s_node->node(), kJournalCore,
                       App::EXCHANGE_JOURNAL_MAILBOX);
  const LongValueJob items;
  const std::string poisoned = items.Message(LongValueJob::kPoisoned);
  PoisonedField poison(poisoned, job.Name(IDX_EX_JOBID));
  EvDebugCapture log;
  ASSERT_NO_FATAL_FAILURE(job.PlayLogs(items.Logs()));
  // The job ends failed, its logs kept: the refused item is not indexed.
  const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].failed);

  // Every item but the refused one.
  const std::string core = CoreUrl(kJournalCore);
  const uint64_t legitimate = items.ids().size() - 1;
  EXPECT_EQ(Count(core, job.JobQuery()), legitimate);
  EXPECT_EQ(Count(core, "contentid:" + poisoned), 0u);
  const int neighbours[] = {LongValueJob::kPoisoned - 1, LongValueJob::kPoisoned + 1,
                            LongValueJob::kMessages - 1};
  for (int i : neighbours) EXPECT_EQ(Count(core, "contentid:" + items.Message(i)), 1u) << i;

  // No log failed; the last one names the refused document, and so does
  // the job end.
  size_t naming = 0;
  const std::vector<EvLogLine> lines = log.Lines();
  for (const EvLogLine& line : lines) {
    EXPECT_NE(line.text.rfind("Error while playing log [", 0), 0u) << line.text.substr(0, 200);
    if (line.text.rfind("Refused [", 0) != 0) continue;
    ++naming;
    EXPECT_EQ(line.text, "Refused [1] documents of log [" + job.LogPath(10) + "]: [" +
                             poisoned + "]");
  }
  EXPECT_EQ(naming, 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const EvLogLine& line) {
    return line.text.find("ends failed: [1] of its documents were refused: [" + poisoned + "]") !=
           std::string::npos;
  }));

  // The long values: the searched texts whole and found by a word, the
  // values matched whole cut to one term.
  const auto one = [&](int i, const std::string& fl) {
    const nlohmann::json docs = Select(core, "contentid:" + items.Message(i), fl);
    return docs.size() == 1 ? docs[0] : nlohmann::json();
  };
  const std::string subject = job.Name(IDX_EX_SUBJECT);
  EXPECT_EQ(ValueText(one(LongValueJob::kBigSubjectMessage, subject)[subject]).size(), 1u << 20);
  EXPECT_EQ(Count(core, job.JobQuery() + " AND " + subject + ":report"),
            legitimate - 3 - 1);  // the containers and the 1 MB subject have no such word
  const std::string folder = job.Name(IDX_EX_FOLDER);
  const std::string folderWhole = job.Name(IDX_EX_FOLDER_STRING);
  const std::string lnks = job.Name(IDX_EX_LNKS);
  const nlohmann::json inBigFolder =
      one(LongValueJob::kBigFolderMessage, folder + "," + folderWhole + "," + lnks);
  EXPECT_EQ(ValueText(inBigFolder[folder]), "Inbox\\" + items.bigFolder());
  const std::string bigFolderWhole = ValueText(inBigFolder[folderWhole]);
  EXPECT_EQ(bigFolderWhole.size(), 32766u);
  EXPECT_TRUE(bigFolderWhole == ("Inbox\\" + items.bigFolder()).substr(0, 32766));
  EXPECT_EQ(ValueText(inBigFolder[lnks]).size(), 32766u);
  // The big folder and every message but the one in it.
  EXPECT_EQ(Count(core, job.JobQuery() + " AND " + folderWhole + ":\"Inbox\""), legitimate - 3);
  const std::string to = job.Name(IDX_EX_TOSMTP);
  EXPECT_EQ(Count(core, to + ":\"recipient-1499@example.com\""), 1u);
  EXPECT_EQ(Count(core, job.Name(IDX_EX_JOURNALHEADER) + ":\"recipient-1999@example.com\""), 1u);
  EXPECT_EQ(Count(core, job.Name(IDX_EX_ATTACHMENT) + ":\"attachment-299\""), 1u);
  const nlohmann::json withHeader = one(LongValueJob::kXHeaderMessage, "xheader,tm_threadId");
  EXPECT_EQ(ValueText(withHeader["xheader"]).size(), 40011u);
  EXPECT_EQ(ValueText(withHeader["tm_threadId"]).size(), 32766u);

  // Whole values as long as one term holds them; cut at a character.
  const std::string convIndex = job.Name(IDX_EX_CONVINDEX);
  const std::string index = ValueText(one(LongValueJob::kConvIndexMessage, convIndex)[convIndex]);
  EXPECT_EQ(index.size(), 30000u);
  EXPECT_TRUE(index == LongValueJob::ConversationIndex());
  const std::string longPath = ValueText(one(LongValueJob::kLongPathMessage, lnks)[lnks]);
  EXPECT_EQ(longPath.size(), LongValueJob::kLongPathBytes);
  EXPECT_EQ(longPath.substr(longPath.size() - 3), "ppp");
  const std::string widePath = ValueText(one(LongValueJob::kWidePathMessage, lnks)[lnks]);
  EXPECT_EQ(widePath.size(), 32765u);
  EXPECT_EQ(widePath.substr(widePath.size() - 2), "\xC3\xA9");
}

// A job whose first log holds a document Solr refuses, played into `url`,
// then replayed in the same process: each time every other item of the
// job is indexed, the refused one is named for its log and at the job end,
// and the job ends failed with its logs kept for the replay.
void PlayAJobRefusedInItsFirstLogTwice(ExchangePlayback& job, const std::string& url) {
  const MessageJob items;
  const std::string poisoned = items.Message(5);
  PoisonedField poison(poisoned, job.Name(IDX_EX_JOBID));
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EvDebugCapture log;
    if (round == 1) {
      ASSERT_NO_FATAL_FAILURE(job.PlayLogs(items.Logs()));
    } else {
      ASSERT_NO_FATAL_FAILURE(job.Hand({1, 2, 3, ExchangePlayback::kCommitFile}));
    }
    const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), round);
    EXPECT_TRUE(ends.back().failed);
    EXPECT_EQ(job.traffic().updates.empty(), false);
    EXPECT_EQ(Count(url, job.JobQuery()), items.ids().size() - 1);
    for (int i : {4, 6, MessageJob::kPerLog, MessageJob::kLogs * MessageJob::kPerLog - 1}) {
      EXPECT_EQ(Count(url, job.JobQuery() + " AND " + job.Name(IDX_EX_SUBJECT) +
                               ":\"Weekly note " + std::to_string(i) + "\""),
                1u)
          << i;
    }
    size_t naming = 0;
    size_t atTheEnd = 0;
    for (const EvLogLine& line : log.Lines()) {
      const std::string text = Lower(line.text);
      if (text.find(Lower(poisoned)) == std::string::npos) continue;
      naming += text.rfind(Lower("Refused [1] documents of log [" + job.LogPath(1) + "]"), 0) == 0;
      atTheEnd += text.find("ends failed: [1] of its documents were refused") != std::string::npos;
    }
    EXPECT_EQ(naming, 1u);
    EXPECT_EQ(atTheEnd, 1u);
    for (uint32_t n = 1; n <= MessageJob::kLogs; ++n) {
      EXPECT_TRUE(std::filesystem::exists(job.LogPath(n))) << n;
    }
  }
}

TEST_F(ExchangePlaybackStandaloneTest, ARefusedDocumentInTheFirstLogHoldsBackNoOtherItemOrReplay) {
  ExchangePlayback job(SOLR_STANDALONE, s_node->node(), kJournalCore,
                       App::EXCHANGE_JOURNAL_MAILBOX);
  PlayAJobRefusedInItsFirstLogTwice(job, CoreUrl(kJournalCore));
}

// Two logs of 25 items, each with one item whose document id is longer
// than the index takes: the library refuses those two items alone. Played
// and then replayed in the same process, every other item is indexed, each
// log names its refused item, and the job ends failed naming both.
TEST_F(ExchangePlaybackStandaloneTest, ItemsTheLibraryRefusesHoldBackNoOtherItemOrReplay) {
  ExchangePlayback job(SOLR_STANDALONE, s_node->node(), kJournalCore,
                       App::EXCHANGE_JOURNAL_MAILBOX);
  constexpr int kPerLog = 25;
  std::vector<std::string> ids;
  const std::string root = "\\MB\\{" + BackupGuid() + "}";
  TestItem mailbox = JournalItem(kKindMailbox, kMailboxRootParent, root, ids);
  mailbox.owner("Journal owner", "journal@example.com");
  std::vector<std::vector<IdxCommand>> logs(2);
  logs[0].push_back(AddCommand(mailbox));
  logs[0].push_back(AddCommand(JournalItem(kKindFolder, ids[0], root + "\\Inbox", ids)));
  std::vector<std::string> refused;
  for (int i = 0; logs[1].size() < kPerLog; ++i) {
    std::vector<IdxCommand>& log = logs[logs[0].size() < kPerLog ? 0 : 1];
    TestItem message =
        JournalItem(kKindMessage, ids[1], root + "\\Inbox\\m" + std::to_string(i), ids);
    message.messageClass("IPM.Note");
    message.prop(IdxMetadata::ExchangeProperties::kSubject, "Weekly note " + std::to_string(i));
    if (i == 5 || i == 40) {  // one early in log 1, one late in log 2
      refused.push_back(std::string(3000, 'a' + static_cast<char>(refused.size())));
      message.objectGuid(refused.back());
      ids.pop_back();
    }
    log.push_back(AddCommand(message));
  }
  ASSERT_EQ(2u, refused.size());
  const auto named = [&](size_t n) { return refused[n].substr(0, 100) + "... (3000 characters)"; };
  const std::string core = CoreUrl(kJournalCore);
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EvDebugCapture log;
    if (round == 1) {
      ASSERT_NO_FATAL_FAILURE(job.PlayLogs(logs));
    } else {
      ASSERT_NO_FATAL_FAILURE(job.Hand({1, 2, ExchangePlayback::kCommitFile}));
    }
    const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), round);
    EXPECT_TRUE(ends.back().failed);
    EXPECT_EQ(Count(core, job.JobQuery()), ids.size());
    EXPECT_EQ(ids.size(), 2u * kPerLog - 2);
    for (const std::string& id : ids) EXPECT_EQ(Count(core, "contentid:" + id), 1u) << id;
    size_t naming = 0;
    size_t atTheEnd = 0;
    for (const EvLogLine& line : log.Lines()) {
      EXPECT_NE(line.text.rfind("Error while playing log [", 0), 0u) << line.text.substr(0, 200);
      for (uint32_t n = 1; n <= 2; ++n) {
        naming += line.text == "Refused [1] documents of log [" + job.LogPath(n) + "]: [" +
                                   named(n - 1) + "]";
      }
      atTheEnd += line.text.find("ends failed: [2] of its documents were refused: [" + named(0) +
                                 "], [" + named(1) + "]") != std::string::npos;
    }
    EXPECT_EQ(naming, 2u);
    EXPECT_EQ(atTheEnd, 1u);
    for (uint32_t n = 1; n <= 2; ++n) EXPECT_TRUE(std::filesystem::exists(job.LogPath(n))) << n;
  }
}

// A log that is no action log fails its job, which ends failed, reported
// once: once the log is repaired, a replay in the same process plays every
// log of the job into `url`, whether the logs came before the commit file
// (they wait for it) or after it (the job ends failed at the bad log).
// `makeJob` gives each order a job of its own.
void PlayAJobFailedByABadLogTwice(const std::function<std::unique_ptr<ExchangePlayback>()>& makeJob,
                                  const std::string& url) {
  const struct {
    const char* name;
    std::vector<uint32_t> order;
  } cases[] = {
      {"logs before the commit file", {1, 2, 3, ExchangePlayback::kCommitFile}},
      {"commit file first", {ExchangePlayback::kCommitFile, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ExchangePlayback> job = makeJob();
    const MessageJob items;
    ASSERT_NO_FATAL_FAILURE(job->WriteLogs(items.Logs()));
    std::ofstream(job->LogPath(2), std::ios::trunc) << "not an action log";
    ASSERT_NO_FATAL_FAILURE(job->Hand(c.order));
    std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), 1u);  // one attempt, one report
    EXPECT_TRUE(ends[0].failed);

    ASSERT_NO_FATAL_FAILURE(job->WriteLogs(items.Logs()));  // the log repaired
    ASSERT_NO_FATAL_FAILURE(job->Hand(c.order));
    ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends.back().failed);
    EXPECT_EQ(Count(url, job->JobQuery()), items.ids().size());
  }
}

TEST_F(ExchangePlaybackStandaloneTest, AJobFailedByABadLogIsPlayedAgainInTheSameProcess) {
  PlayAJobFailedByABadLogTwice(
      [&] {
        return std::make_unique<ExchangePlayback>(SOLR_STANDALONE, s_node->node(), kJournalCore,
                                                  App::EXCHANGE_JOURNAL_MAILBOX);
      },
      CoreUrl(kJournalCore));
}

// A job whose application names no subclient cannot be set up: its logs,
// handed before the commit file, wait for it; the commit file plays them
// again, the first ends the job failed, and that end is its one report.
TEST_F(ExchangePlaybackStandaloneTest, AJobThatCannotBeSetUpReportsItsEndOnce) {
  ExchangePlayback job(SOLR_STANDALONE, s_node->node(), kJournalCore,
                       App::EXCHANGE_JOURNAL_MAILBOX);
  const MessageJob items;
  ASSERT_NO_FATAL_FAILURE(job.WriteLogs(items.Logs()));
  Utils::ConfigObjectTable::Instance().Reset();  // no subclient
  ASSERT_NO_FATAL_FAILURE(job.Hand({1, 2, 3, ExchangePlayback::kCommitFile}));
  const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].failed);
  EXPECT_EQ(Count(CoreUrl(kJournalCore), job.JobQuery()), 0u);
  for (uint32_t n = 1; n <= MessageJob::kLogs; ++n) {
    EXPECT_TRUE(std::filesystem::exists(job.LogPath(n))) << n;
  }
}

class ExchangePlaybackCloudTest : public ExchangeCloudTest {};

TEST_F(ExchangePlaybackCloudTest, ARefusedDocumentInTheFirstLogHoldsBackNoOtherItemOrReplay) {
  ExchangePlayback job(SOLR_CLOUD, solr().nodes().front(), kExchangeCollection,
                       App::EXCHANGE_JOURNAL_MAILBOX);
  PlayAJobRefusedInItsFirstLogTwice(job, CollectionUrl());
}

TEST_F(ExchangePlaybackCloudTest, AJobFailedByABadLogIsPlayedAgainInTheSameProcess) {
  PlayAJobFailedByABadLogTwice(
      [&] {
        return std::make_unique<ExchangePlayback>(SOLR_CLOUD, solr().nodes().front(),
                                                  kExchangeCollection,
                                                  App::EXCHANGE_JOURNAL_MAILBOX);
      },
      CollectionUrl());
}

TEST_F(ExchangePlaybackCloudTest, AUserMailboxJobLandsInTheCollectionOnTheShardsOfItsMailboxes) {
  ExchangePlayback job(SOLR_CLOUD, solr().nodes().front(), kExchangeCollection);
  ASSERT_NO_FATAL_FAILURE(job.Play());
  job.ExpectJobEnded();

  const std::string handler = std::string("solr/") + kExchangeCollection + "/update";
  EXPECT_EQ(job.traffic().commits, (std::map<std::string, int>{{handler, 1}}));
  ASSERT_EQ(job.traffic().updates.size(), 1u);
  EXPECT_EQ(job.traffic().updates.begin()->first, handler);
  EXPECT_TRUE(job.traffic().others.empty()) << job.traffic().others.front();

  for (size_t i = 0; i < 2; ++i) job.ExpectDocuments(job.items().mailbox(i), CollectionUrl());
  std::set<std::string> all;
  for (const auto& [mailbox, ids] : job.IdsByMailbox()) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(IdsOf(Select(CollectionUrl(), job.JobQuery(), "contentid")), all);
  const std::set<std::string> shard1 = IdsOnShard("shard1", job.JobQuery());
  const std::set<std::string> shard2 = IdsOnShard("shard2", job.JobQuery());
  for (const auto& [mailbox, ids] : job.IdsByMailbox()) {
    SCOPED_TRACE(mailbox);
    // The select routed by the mailbox asks its shard alone and finds them
    // all there.
    const std::string ofMailbox =
        job.JobQuery() + " AND " + job.Name(IDX_EX_OWNER) + ":\"" + Lower(mailbox) + "\"";
    EXPECT_EQ(IdsOf(Select(CollectionUrl(), ofMailbox, "contentid", Lower(mailbox) + "!")), ids);
    std::set<std::string> on1, on2;
    for (const std::string& id : ids) (shard1.count(id) ? on1 : on2).insert(id);
    EXPECT_TRUE(on1.empty() || on2.empty());
    for (const std::string& id : ids) EXPECT_NE(shard1.count(id), shard2.count(id)) << id;
  }
}

// Times and sizes below zero go with their sign: the index holds them as
// signed numbers and would refuse the whole batch for an unsigned form
// past their range.
TEST_F(ExchangePlaybackCloudTest, NegativeTimesAndSizesAreIndexedWithTheirSign) {
  ExchangePlayback job(SOLR_CLOUD, solr().nodes().front(), kExchangeCollection);
  job.GiveNegativeNumbers();
  ASSERT_NO_FATAL_FAILURE(job.Play());
  job.ExpectJobEnded();
  for (size_t i = 0; i < 2; ++i) job.ExpectDocuments(job.items().mailbox(i), CollectionUrl());
}

// The local SolrCloud and a standalone server of the suite's own, two
// servers on two ports: for jobs whose database lives on either, or moves
// from one to the other.
class ExchangeTwoServersTest : public ExchangeStandaloneTest {
 protected:
  void SetUp() override {
    ExchangeStandaloneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const LocalSolr& cloud = LocalSolr::Get();
    if (cloud.skipped()) GTEST_SKIP() << cloud.reason();
    ASSERT_TRUE(cloud.ready()) << cloud.reason();
  }
  static std::string CloudNode() { return LocalSolr::Get().nodes().front(); }
  static std::string CollectionUrl() {
    return LocalSolr::Get().CollectionUrl(kExchangeCollection);
  }
  static std::string NodeOf(SolrType kind) {
    return kind == SOLR_CLOUD ? CloudNode() : s_node->node();
  }
  static std::string CollectionOf(SolrType kind, App::ExchangeMonosweepBackupsetType mailbox) {
    if (kind == SOLR_CLOUD) return kExchangeCollection;
    return mailbox == App::EXCHANGE_USER_MAILBOX ? "usermbx" : kJournalCore;
  }
  // Every Exchange core of the standalone server, or the collection.
  static std::vector<std::string> UrlsOf(SolrType kind) {
    if (kind == SOLR_CLOUD) return {CollectionUrl()};
    std::vector<std::string> urls;
    for (const std::string& core : AllCores()) urls.push_back(CoreUrl(core));
    return urls;
  }
  // Those of `ids` that have a document on the server of `kind` (and that
  // `scope` selects, if given), made visible first; an id is looked for as
  // given and as SolrCloud writes it.
  static std::set<std::string> Found(SolrType kind, const std::set<std::string>& ids,
                                     const std::string& scope = "") {
    std::set<std::string> found;
    for (const std::string& url : UrlsOf(kind)) {
      EXPECT_TRUE(Commit(url)) << url;
      for (const std::string& id : ids) {
        for (const std::string& form : {id, Lower(id)}) {
          const std::string query = "contentid:\"" + form + "\"";
          if (Count(url, scope.empty() ? query : query + " AND " + scope) > 0) found.insert(id);
        }
      }
    }
    return found;
  }
  // The job's documents on the server of `kind`, by that kind's field.
  static uint64_t JobDocuments(SolrType kind, const ExchangePlayback& job) {
    uint64_t found = 0;
    for (const std::string& url : UrlsOf(kind)) found += Count(url, job.JobQuery(kind));
    return found;
  }
};

std::string KindName(SolrType kind) { return kind == SOLR_CLOUD ? "SolrCloud" : "standalone"; }
std::string MailboxName(App::ExchangeMonosweepBackupsetType mailbox) {
  return mailbox == App::EXCHANGE_USER_MAILBOX ? "user mailbox" : "journal";
}

// Two logs of 25 items of one mailbox: the mailbox and its folder first,
// then messages, some of them (by place) with object GUIDs of their own.
struct TwoLogJob {
  static constexpr int kPerLog = 25;
  std::string mailbox = BackupGuid();
  std::vector<std::vector<IdxCommand>> logs{2};
  std::vector<std::string> paths;  // of every item, in order
  std::vector<std::string> guids;  // of every item, in order

  explicit TwoLogJob(const std::map<int, std::string>& own = {}) {
    const std::string root = "\\MB\\{" + mailbox + "}";
    std::vector<std::string> ids;
    TestItem box = JournalItem(kKindMailbox, kMailboxRootParent, root, ids);
    box.owner("Owner", "owner@example.com");
    Add(std::move(box), root, ids.back());
    TestItem inbox = JournalItem(kKindFolder, ids[0], root + "\\Inbox", ids);
    Add(std::move(inbox), root + "\\Inbox", ids.back());
    for (int i = 2; i < 2 * kPerLog; ++i) {
      const std::string path = root + "\\Inbox\\m" + std::to_string(i);
      TestItem message = JournalItem(kKindMessage, ids[1], path, ids);
      message.messageClass("IPM.Note");
      message.prop(IdxMetadata::ExchangeProperties::kSubject, "Note " + std::to_string(i));
      const auto guid = own.find(i);
      if (guid != own.end()) message.objectGuid(guid->second);
      Add(std::move(message), path, guid != own.end() ? guid->second : ids.back());
    }
  }
  // The ids the documents of log `n` (1 or 2) get on `kind`.
  std::set<std::string> DocumentIds(int n, SolrType kind,
                                    App::ExchangeMonosweepBackupsetType mailboxKind) const {
    std::set<std::string> ids;
    for (size_t i = (n - 1) * kPerLog; i < static_cast<size_t>(n * kPerLog); ++i) {
      ids.insert(DocumentId(guids[i], kind, mailboxKind));
    }
    return ids;
  }
  std::string DocumentId(const std::string& guid, SolrType kind,
                         App::ExchangeMonosweepBackupsetType mailboxKind) const {
    if (kind != SOLR_CLOUD) return guid;
    return Lower(mailboxKind == App::EXCHANGE_USER_MAILBOX ? mailbox + "!" + guid : guid);
  }

 private:
  void Add(TestItem item, const std::string& path, const std::string& guid) {
    logs[paths.size() < kPerLog ? 0 : 1].push_back(AddCommand(std::move(item)));
    paths.push_back(path);
    guids.push_back(guid);
  }
};

// Items whose document id would hold nothing of their own, and ids at the
// index's bound, on both kinds and both mailbox kinds, read back from
// Solr: each item is indexed as itself or refused and named by its path;
// never are two items one document.
TEST_F(ExchangeTwoServersTest, EveryItemIsIndexedAsItselfOrRefusedAndNamedNeverTwoInOneDocument) {
  // By place: two empty GUIDs in log 1, as two items of a mailbox may come.
  const std::map<int, std::string> degenerate = {
      {5, ""}, {9, ""}, {12, "{}"}, {30, "{--}"}, {40, ""}};
  constexpr int kLongest = 20;  // its id: as long as the index takes
  constexpr int kTooLong = 35;  // one more
  for (const SolrType kind : {SOLR_STANDALONE, SOLR_CLOUD}) {
    for (const auto mailboxKind : {App::EXCHANGE_USER_MAILBOX, App::EXCHANGE_JOURNAL_MAILBOX}) {
      SCOPED_TRACE(KindName(kind) + ", " + MailboxName(mailboxKind));
      // A GUID's length: the prefix a cloud user mailbox puts in front.
      const size_t prefix = kind == SOLR_CLOUD && mailboxKind == App::EXCHANGE_USER_MAILBOX
                                ? BackupGuid().size() + 1
                                : 0;
      // Long GUIDs of their own, so that no other job's document has their ids.
      const auto longGuid = [prefix](size_t idLength, char fill) {
        const std::string guid = BackupGuid();
        return guid + std::string(idLength - prefix - guid.size(), fill);
      };
      std::map<int, std::string> own = degenerate;
      own[kLongest] = longGuid(2047, 'L');
      own[kTooLong] = longGuid(2048, 'T');
      const TwoLogJob items(own);
      ExchangePlayback job(kind, NodeOf(kind), CollectionOf(kind, mailboxKind), mailboxKind);
      EvDebugCapture log;
      ASSERT_NO_FATAL_FAILURE(job.PlayLogs(items.logs));

      std::set<std::string> indexed;
      std::vector<std::string> named;  // the refused, in order
      for (size_t i = 0; i < items.guids.size(); ++i) {
        const int place = static_cast<int>(i);
        if (degenerate.count(place) != 0) {
          named.push_back(items.paths[i]);
        } else if (place == kTooLong) {
          named.push_back(items.DocumentId(own[kTooLong], kind, mailboxKind).substr(0, 100) +
                          "... (2048 characters)");
        } else {
          indexed.insert(items.DocumentId(items.guids[i], kind, mailboxKind));
        }
      }
      ASSERT_EQ(indexed.size(), 2u * TwoLogJob::kPerLog - 6);
      EXPECT_EQ(items.DocumentId(own[kLongest], kind, mailboxKind).size(), 2047u);
      std::set<std::string> all = items.DocumentIds(1, kind, mailboxKind);
      for (const std::string& id : items.DocumentIds(2, kind, mailboxKind)) all.insert(id);
      // Ids like "{}" are any job's: only this job's documents count.
      const std::set<std::string> found = Found(kind, all, job.JobQuery());
      EXPECT_EQ(found, indexed);
      const uint64_t documents = JobDocuments(kind, job);
      EXPECT_EQ(documents, indexed.size());

      // The job ends failed naming each refused item, its logs kept.
      const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_TRUE(ends[0].failed);
      EXPECT_EQ(job.LogsKept(), 2u);
      std::string refusals;
      for (size_t n = 0; n < named.size(); ++n) refusals += (n == 0 ? "[" : "], [") + named[n];
      refusals += "]";
      size_t atTheEnd = 0;
      std::string jobEnd;
      for (const EvLogLine& line : log.Lines()) {
        const size_t at = line.text.find("ends failed: ");
        if (at != std::string::npos) jobEnd = line.text.substr(at);
        atTheEnd += line.text.find("ends failed: [6] of its documents were refused: " +
                                   refusals) != std::string::npos;
      }
      EXPECT_EQ(atTheEnd, 1u) << refusals;
      std::printf("[ read back ] %s, %s: %zu of %zu items found as themselves, %llu "
                  "documents of the job; the job %s\n",
                  KindName(kind).c_str(), MailboxName(mailboxKind).c_str(),
                  found.size(), items.guids.size(),
                  static_cast<unsigned long long>(documents), jobEnd.c_str());
    }
  }
}

// Moves the job's database to the other server when log 1's documents are
// on their way, as a server record changed while the job is played.
class MoveAtTheFirstUpdate : public Http::HttpTransport {
 public:
  explicit MoveAtTheFirstUpdate(std::function<void()> move)
      : m_move(std::move(move)), m_next(Http::CurrentHttpTransport()), m_installer(*this) {}

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    if (request.method == "POST" && request.body.rfind("<add>", 0) == 0) {
      std::function<void()> move;
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        move.swap(m_move);
      }
      if (move) move();
    }
    return m_next.Send(request);
  }

 private:
  std::mutex m_mutex;
  std::function<void()> m_move;
  Http::HttpTransport& m_next;
  Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

// A database that moves between a standalone server and a SolrCloud
// between the two logs of its job, either way and for both mailbox kinds:
// each log's documents land on the server that held the database when the
// log was played, under that kind's ids and fields; none goes to the
// server the database left; the job commits.
TEST_F(ExchangeTwoServersTest, ADatabaseMovedBetweenTwoLogsGetsEachLogWhereItWas) {
  const std::pair<SolrType, SolrType> moves[] = {{SOLR_STANDALONE, SOLR_CLOUD},
                                                 {SOLR_CLOUD, SOLR_STANDALONE}};
  for (const auto& [from, to] : moves) {
    for (const auto mailboxKind : {App::EXCHANGE_JOURNAL_MAILBOX, App::EXCHANGE_USER_MAILBOX}) {
      SCOPED_TRACE(KindName(from) + " to " + KindName(to) + ", " + MailboxName(mailboxKind));
      const TwoLogJob items;
      ExchangePlayback job(from, NodeOf(from), CollectionOf(from, mailboxKind), mailboxKind);
      {
        const SolrType next = to;
        const MoveAtTheFirstUpdate move(
            [&] { job.MoveTo(next, NodeOf(next), CollectionOf(next, mailboxKind)); });
        ASSERT_NO_FATAL_FAILURE(job.PlayLogs(items.logs));
      }
      job.ExpectJobEnded();
      const std::vector<JobEndReport> ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
      const std::string end = ends.size() != 1 ? std::to_string(ends.size()) + " job ends"
                              : ends[0].failed ? "the job ended failed"
                                               : "the job ended ok";

      const std::set<std::string> first = items.DocumentIds(1, from, mailboxKind);
      const std::set<std::string> second = items.DocumentIds(2, to, mailboxKind);
      const std::set<std::string> firstOnOld = Found(from, first);
      const std::set<std::string> secondOnOld = Found(from, second);
      const std::set<std::string> secondOnNew = Found(to, second);
      EXPECT_EQ(firstOnOld, first);
      EXPECT_EQ(secondOnNew, second);
      EXPECT_TRUE(secondOnOld.empty()) << secondOnOld.size() << " of log 2 on the old server";
      const uint64_t onOld = JobDocuments(from, job);
      const uint64_t onNew = JobDocuments(to, job);
      EXPECT_EQ(onOld, first.size());
      EXPECT_EQ(onNew, second.size());
      std::printf("[ read back ] %s to %s, %s: log 1 on the %s server %zu of %d; log 2 on the "
                  "%s server %zu of %d, on the %s server %zu; the job's documents by each "
                  "kind's field: %llu on the first server, %llu on the second; %s, %zu of its "
                  "logs kept\n",
                  KindName(from).c_str(), KindName(to).c_str(), MailboxName(mailboxKind).c_str(),
                  KindName(from).c_str(), firstOnOld.size(), TwoLogJob::kPerLog,
                  KindName(to).c_str(), secondOnNew.size(), TwoLogJob::kPerLog,
                  KindName(from).c_str(), secondOnOld.size(),
                  static_cast<unsigned long long>(onOld), static_cast<unsigned long long>(onNew),
                  end.c_str(), job.LogsKept());
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
