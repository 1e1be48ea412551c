// The Exchange sample played as a person plays it: the host program loads
// the library, answers it from the sample's world file and plays the job
// into the run's SolrCloud, where every document of the sample is read back.
// A world that gives the archive manager no chunk list for the job makes the
// job fail where everyone can see it, with nothing in Solr.

#include <boost/algorithm/string/case_conv.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchange/idx_exchange_field_mapping.h"
#include "host/host_process.h"
#include "host/sample/exchange_sample.h"
#include "platform/services/solr_xml.h"
#include "solr/exchange_solr.h"
#include "support/process_life.h"
#include "support/reapless_pid_namespace.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace I2 {
namespace testing {
namespace {

using Sample::ExchangeKind;
using Sample::ExchangeRecipients;
using Sample::ExchangeSample;
using Sample::ExchangeSampleItem;

std::string Lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }
std::string Upper(const std::string& text) { return boost::algorithm::to_upper_copy(text); }

// A field's values as Solr answers them: one value or a list.
std::vector<std::string> Values(const nlohmann::json& doc, const std::string& name) {
  std::vector<std::string> values;
  if (!doc.contains(name)) return values;
  const nlohmann::json& value = doc[name];
  for (const auto& one : value.is_array() ? value : nlohmann::json::array({value})) {
    values.push_back(one.is_string() ? one.get<std::string>() : one.dump());
  }
  return values;
}

// The ';'-separated entries of a recipient text.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> entries;
  size_t from = 0;
  while (!text.empty()) {
    const size_t at = text.find(';', from);
    entries.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return entries;
}

class HostExchangeTest : public ExchangeCloudTest {
 protected:
  // The sample the test plays.
  virtual Sample::ExchangeSampleSpec BaseSpec() const { return Sample::ExchangeSampleSpec(); }

  void SetUp() override {
    ExchangeCloudTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A job and backup set of this test alone: the collection is shared.
    Sample::ExchangeSampleSpec spec = BaseSpec();
    spec.jobId = static_cast<uint64_t>(UniqueNumber());
    spec.appGuid = Upper(UniqueGuid());
    spec.dbGroup = Upper(UniqueGuid());
    spec.dbName = spec.dbGroup;
    spec.collection = kExchangeCollection;
    m_sample = Sample::MakeExchangeSample(spec);
    m_dir = m_tmp.str();
    ASSERT_FALSE(Sample::WriteExchangeSample(m_dir, m_sample).IsError());
    std::ofstream(m_dir + "/settings.conf")
        << "IDX_DATA_ROOT=" << m_dir << "/data\n"
        << "IDX_LOCAL_CLIENT_NAME=indexserver01\n"
        << "IDX_MANAGEMENT_HOST=cs01.contoso.example\n";
  }

  int Play(const std::string& world) {
    return RunProgram(IDXHOST_PROGRAM,
                      {"--config", m_dir + "/settings.conf", "--solr-url", solr().nodes().front(),
                       "--world", world, "play", m_dir + "/job"},
                      m_dir + "/host.out", m_dir + "/host.err");
  }
  std::string Out() const { return ReadWholeFile(m_dir + "/host.out") + ReadWholeFile(m_dir + "/host.err"); }

  std::string Name(IDX_EXCHANGE_FIELD field) const {
    return IdxExchangeFieldMapping::Instance(SOLR_CLOUD)->getFieldName(field);
  }
  std::string JobQuery() const {
    return Name(IDX_EX_JOBID) + ":" + std::to_string(m_sample.spec.jobId);
  }
  std::string MailboxOf(const ExchangeSampleItem& item) const {
    return Lower(m_sample.mailboxes[item.mailbox].guid);
  }
  bool Journal() const { return m_sample.spec.backupSetType == "journal"; }
  // The routing prefix of the documents of an item's mailbox on SolrCloud:
  // the mailbox and "!"; a journal backup job's documents have none.
  std::string Prefix(const ExchangeSampleItem& item) const {
    return Journal() ? std::string() : MailboxOf(item) + "!";
  }
  std::string DocumentId(const ExchangeSampleItem& item) const {
    return Prefix(item) + Lower(item.objectGuid);
  }
  // Everyone the directory knows, by SMTP address.
  const Sample::ExchangeSampleMailbox* Known(const std::string& address) const {
    for (const auto* list : {&m_sample.mailboxes, &m_sample.others}) {
      for (const auto& known : *list) {
        if (known.smtpAddress == address) return &known;
      }
    }
    return nullptr;
  }
  // The directory GUIDs of the addresses the directory knows.
  std::vector<std::string> GuidsOf(const std::string& addresses) const {
    std::vector<std::string> guids;
    for (const std::string& address : Entries(addresses)) {
      if (const auto* known = Known(address)) guids.push_back(known->directoryGuid);
    }
    return guids;
  }
  // The journal header with recipient GUIDs on: per entry the directory's
  // display name and GUID around the address, when the directory knows it.
  std::vector<std::string> JournalHeader(const std::string& recipients) const {
    std::vector<std::string> values;
    for (const std::string& address : Entries(recipients)) {
      const auto* known = Known(address);
      if (known != nullptr) values.push_back(known->displayName);
      values.push_back(address);
      if (known != nullptr) values.push_back(known->directoryGuid);
    }
    return values;
  }

  // The first item of a kind that `pick` accepts.
  template <typename Pick>
  const ExchangeSampleItem& First(ExchangeKind kind, Pick pick) const {
    for (const ExchangeSampleItem& item : m_sample.items) {
      if (item.kind == kind && pick(item)) return item;
    }
    ADD_FAILURE() << "the sample has no such item";
    return m_sample.items.front();
  }

  // The document of the item holds the item's fields, and its recipients.
  void ExpectDocument(const ExchangeSampleItem& item) const {
    SCOPED_TRACE(item.path);
    const nlohmann::json docs = Select(CollectionUrl(), "contentid:\"" + DocumentId(item) + "\"",
                                       "*", Prefix(item));
    ASSERT_EQ(docs.size(), 1u);
    const nlohmann::json& doc = docs[0];
    const bool mailbox = item.kind == ExchangeKind::kMailbox;
    const int kind = mailbox ? 5 : item.kind == ExchangeKind::kFolder ? 4 : 2;
    const std::string parent = mailbox ? Lower(item.parentGuid) : Prefix(item) + Lower(item.parentGuid);
    const Sample::ExchangeSampleMailbox& owner = m_sample.mailboxes[item.mailbox];
    std::map<IDX_EXCHANGE_FIELD, std::vector<std::string>> expected = {
        {IDX_EX_PARENTGUID, {parent}},
        {IDX_EX_JOBID, {std::to_string(m_sample.spec.jobId)}},
        {IDX_EX_OWNER, {MailboxOf(item)}},
        {IDX_EX_OWNERDISP, {owner.displayName + " (" + owner.smtpAddress + ")"}},
        {IDX_EX_SUBJECT, {item.subject}},
        {IDX_EX_DATATYPE, {std::to_string(kind)}},
        {IDX_EX_LNKS, {item.path}},
        {IDX_EX_BACKUPSTARTTIME, {Solr::SolrDateTime(m_sample.spec.startTime)}},
        {IDX_EX_BACKUPENDTIME, {Solr::SolrDateTime(m_sample.spec.endTime)}},
    };
    if (kind == 2) {
      expected[IDX_EX_STUB] = {item.kind == ExchangeKind::kStub ? "1" : "0"};
      expected[IDX_EX_MSGCLASS] = {item.messageClass};
      expected[IDX_EX_FROMSMTP] = {item.from.smtpAddresses};
      expected[IDX_EX_TOSMTP] = Entries(item.to.smtpAddresses);
      expected[IDX_EX_TODISP] = Entries(item.to.displayNames);
      expected[IDX_EX_CCSMTP] = Entries(item.cc.smtpAddresses);
      // Recipients of the organisation carry their directory GUIDs.
      expected[IDX_EX_TOGUID] = GuidsOf(item.to.smtpAddresses);
      expected[IDX_EX_CCGUID] = GuidsOf(item.cc.smtpAddresses);
      // A user mailbox indexes the Bcc; any other the compliance Bcc, with
      // the names the item gives, and the journal header.
      const ExchangeRecipients bcc = Journal() ? ExchangeRecipients() : item.bcc;
      const ExchangeRecipients compliance = Journal() ? item.complianceBcc : ExchangeRecipients();
      expected[IDX_EX_BCCSMTP] = Entries(bcc.smtpAddresses);
      expected[IDX_EX_BCCGUID] = GuidsOf(bcc.smtpAddresses);
      expected[IDX_EX_BCCSMTP_ADMIN] = Entries(compliance.smtpAddresses);
      expected[IDX_EX_BCCDISP_ADMIN] = Entries(compliance.displayNames);
      expected[IDX_EX_BCCGUID_ADMIN] = GuidsOf(compliance.smtpAddresses);
      expected[IDX_EX_JOURNALHEADER] =
          Journal() ? JournalHeader(item.journalRecipients) : std::vector<std::string>();
    }
    if (item.kind == ExchangeKind::kMessage) {
      std::vector<std::string> attachments;
      for (std::string names = item.attachmentNames; !names.empty();) {
        const size_t at = names.find('\x12');
        attachments.push_back(names.substr(0, at));
        names = at == std::string::npos ? "" : names.substr(at + 1);
      }
      expected[IDX_EX_ATTACHMENT] = attachments;
      expected[IDX_EX_XHEADER] =
          item.xHeader.empty() ? std::vector<std::string>() : std::vector<std::string>{item.xHeader};
    }
    if (item.kind == ExchangeKind::kStub) {
      expected[IDX_EX_DATAGUID] = {Prefix(item) + Lower(item.dataGuid)};
      expected[IDX_EX_STUBBACKUPTIME] = {Solr::SolrDateTime(m_sample.spec.startTime)};
      expected[IDX_EX_STUBAFILEID] = {std::to_string(item.afileId)};
      expected[IDX_EX_STUBAFILEOFFSET] = {std::to_string(item.afileOffset)};
    }
    for (const auto& [field, values] : expected) {
      EXPECT_EQ(Values(doc, Name(field)), values) << Name(field) << " in " << doc.dump();
    }
  }

  // Plays the sample and checks the job committed and that every mailbox
  // holds exactly its documents of each kind.
  void PlayAndCountEveryKind() {
    ASSERT_EQ(Play(m_dir + "/world.json"), 0) << Out();
    const std::string out = Out();
    EXPECT_NE(out.find("job end: client [" + m_sample.spec.clientName + "] group [" +
                       m_sample.spec.dbGroup + "] database [" + m_sample.spec.dbName + "] job [" +
                       std::to_string(m_sample.spec.jobId) + "] job type [" +
                       std::to_string(m_sample.spec.jobType) + "]: committed\n"),
              std::string::npos)
        << out;

    // Every mailbox holds exactly its documents of each kind, and every
    // document the job's own times.
    EXPECT_EQ(Count(CollectionUrl(), JobQuery()), m_sample.items.size());
    EXPECT_EQ(Count(CollectionUrl(),
                    JobQuery() + " AND " + Name(IDX_EX_BACKUPSTARTTIME) + ":\"" +
                        Solr::SolrDateTime(m_sample.spec.startTime) + "\" AND " +
                        Name(IDX_EX_BACKUPENDTIME) + ":\"" +
                        Solr::SolrDateTime(m_sample.spec.endTime) + "\""),
              m_sample.items.size());
    const std::map<ExchangeKind, std::string> kinds = {
        {ExchangeKind::kMailbox, Name(IDX_EX_DATATYPE) + ":5"},
        {ExchangeKind::kFolder, Name(IDX_EX_DATATYPE) + ":4"},
        {ExchangeKind::kMessage, Name(IDX_EX_DATATYPE) + ":2 AND " + Name(IDX_EX_STUB) + ":0"},
        {ExchangeKind::kStub, Name(IDX_EX_DATATYPE) + ":2 AND " + Name(IDX_EX_STUB) + ":1"}};
    for (size_t m = 0; m < m_sample.mailboxes.size(); ++m) {
      const std::string mailbox = Lower(m_sample.mailboxes[m].guid);
      for (const auto& [kind, query] : kinds) {
        uint64_t expected = 0;
        for (const ExchangeSampleItem& item : m_sample.items) {
          if (item.mailbox == m && item.kind == kind) ++expected;
        }
        EXPECT_EQ(Count(CollectionUrl(),
                        JobQuery() + " AND " + Name(IDX_EX_OWNER) + ":\"" + mailbox + "\" AND " + query,
                        Journal() ? std::string() : mailbox + "!"),
                  expected)
            << mailbox << " " << Sample::ExchangeKindName(kind);
      }
    }
  }

  TempDir m_tmp{"host_exchange_test"};
  std::string m_dir;
  ExchangeSample m_sample;
};

TEST_F(HostExchangeTest, TheSamplePlaysThroughTheHostIntoTheCollectionItsWorldNames) {
  PlayAndCountEveryKind();
  if (HasFatalFailure()) return;

  // One item of each kind, field by field: the mailbox whose owner only the
  // application manager knows, a folder, a message with recipients of all
  // kinds, an attachment and an x-header, the journal report, the stub, and
  // the message the job deleted again.
  ExpectDocument(First(ExchangeKind::kMailbox, [&](const ExchangeSampleItem& item) {
    return !m_sample.mailboxes[item.mailbox].itemNamesOwner;
  }));
  ExpectDocument(First(ExchangeKind::kFolder, [](const ExchangeSampleItem& item) {
    return item.path.find("Projects") != std::string::npos;
  }));
  ExpectDocument(First(ExchangeKind::kMessage, [](const ExchangeSampleItem& item) {
    return !item.cc.smtpAddresses.empty() && !item.bcc.smtpAddresses.empty() &&
           !item.attachmentNames.empty() && item.journalRecipients.empty();
  }));
  ExpectDocument(First(ExchangeKind::kMessage, [](const ExchangeSampleItem& item) {
    return !item.xHeader.empty() && item.journalRecipients.empty();
  }));
  ExpectDocument(First(ExchangeKind::kMessage,
                       [](const ExchangeSampleItem& item) { return !item.journalRecipients.empty(); }));
  ExpectDocument(First(ExchangeKind::kStub, [](const ExchangeSampleItem&) { return true; }));
  ExpectDocument(First(ExchangeKind::kMessage, [](const ExchangeSampleItem& item) { return item.deleted; }));
}

// The archive manager says nothing of the job: every command fails with
// the chunk-list error, and the job ends failed rather than committed
// with nothing indexed.
TEST_F(HostExchangeTest, AJobWhoseWorldGivesNoChunkListFailsVisibly) {
  nlohmann::json world = nlohmann::json::parse(ReadWholeFile(m_dir + "/world.json"));
  world["jobs"][0].erase("chunks");
  const std::string path = m_dir + "/world-without-chunks.json";
  std::ofstream(path) << world.dump(2);

  EXPECT_EQ(Play(path), 1) << Out();
  const std::string out = Out();
  EXPECT_NE(out.find("job [" + std::to_string(m_sample.spec.jobId) + "] job type [" +
                     std::to_string(m_sample.spec.jobType) + "]: failed\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(": committed\n"), std::string::npos) << out;
  ASSERT_TRUE(Commit(CollectionUrl()));
  EXPECT_EQ(Count(CollectionUrl(), JobQuery()), 0u);
}

// The journal sample: a journal backup set's mailbox and its journal
// reports, whose documents carry the journal header and the compliance Bcc
// (with directory names and GUIDs where the directory knows the address)
// and never the Bcc.
class HostJournalTest : public HostExchangeTest {
 protected:
  Sample::ExchangeSampleSpec BaseSpec() const override { return Sample::JournalSampleSpec(); }
};

TEST_F(HostJournalTest, TheJournalSamplePlaysThroughTheHostWithItsJournalFields) {
  PlayAndCountEveryKind();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(CollectionUrl(), JobQuery() + " AND " + Name(IDX_EX_JOURNALHEADER) + ":*"),
            m_sample.spec.messagesPerMailbox);

  ExpectDocument(First(ExchangeKind::kMailbox, [](const ExchangeSampleItem&) { return true; }));
  ExpectDocument(First(ExchangeKind::kFolder, [](const ExchangeSampleItem&) { return true; }));
  // A compliance Bcc of someone the directory knows and of an outsider.
  ExpectDocument(First(ExchangeKind::kMessage, [](const ExchangeSampleItem& item) {
    return item.complianceBcc.smtpAddresses.find(';') != std::string::npos;
  }));
  // A Bcc, which a journal mailbox leaves out, and a Cc.
  ExpectDocument(First(ExchangeKind::kMessage, [](const ExchangeSampleItem& item) {
    return !item.bcc.smtpAddresses.empty() && item.complianceBcc.smtpAddresses.empty();
  }));
  ExpectDocument(First(ExchangeKind::kMessage,
                       [](const ExchangeSampleItem& item) { return !item.cc.smtpAddresses.empty(); }));
}

// A wrapper's body, written in a case as a literal or made by a function;
// null for none.
struct Wrapper {
  Wrapper(std::nullptr_t) {}
  Wrapper(const char* body) : body(body) {}
  Wrapper(std::string body) : body(std::move(body)) {}
  std::string body;
};

// The main job as a person runs it, with the programs of this build: its
// summary counts what happened, sets every figure beside the sample's own,
// and its last line is the verdict, which its exit status follows. Each
// case plays a copy of the samples wrong in one figure, or a run with one
// thing gone wrong (the host standing in for itself through a wrapper, so
// the run goes wrong where a person's would), and must fail with the
// reason shown. A case that watches the Solr a run starts or stops starts
// one of its own; the others share one (see kCasesWithASolrOfTheirOwn).
struct MainJobCase {
  const char* name;
  // Changes the copy of the samples (the directory holding fs-backup and
  // exchange-backup); null: the shipped samples are played.
  std::function<void(const std::string&)> alter;
  // Body of a bash script run instead of idxhost, with REAL (the host) and
  // SOLR_SCRIPT set; null: the host itself.
  Wrapper wrapper;
  std::vector<std::string> env;  // more environment, NAME=VALUE
  int status;
  std::vector<std::string> lines;  // in the output, in this order
  // Checks what the run left behind, given its output and the test's
  // folder; null: nothing.
  std::function<void(const std::string&, const std::string&)> after = nullptr;
  // Body of a bash script put on the PATH as python3, which the summary
  // runs, with REAL (the real one) and TEST_DIR set; null: none.
  Wrapper python3 = nullptr;
  // The same for bash, which runs the script and every script it runs.
  Wrapper bash = nullptr;
  // The same for awk, which the summary and its verdict run.
  Wrapper awk = nullptr;
};

void PrintTo(const MainJobCase& c, std::ostream* os) { *os << c.name; }

// Whether the process noted in the file ("PID START", as the scripts note
// theirs) still runs.
bool Runs(const std::string& pidFile) { return NotedProcessRuns(ReadWholeFile(pidFile)); }

// The state folders of the local Solrs a run started under dir (its
// temporary folders are made there): a kept one's, or the solr/ of the
// run's own work folder.
std::vector<std::string> SolrStatesUnder(const std::string& dir) {
  std::vector<std::string> states;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() >= 2) it.disable_recursion_pending();
    if (it->path().filename() == "pid") states.push_back(it->path().parent_path().string());
  }
  return states;
}

// The command a run printed to stop the Solr it kept, as printed; empty
// when it printed none.
std::string KeptSolrStopCommand(const std::string& out) {
  const std::string stop = "(stop it with: ";
  const size_t at = out.find(stop);
  if (at == std::string::npos) return std::string();
  const size_t from = at + stop.size();
  const std::string line = out.substr(from, out.find('\n', from) - from);
  if (line.empty() || line.back() != ')') return std::string();
  return line.substr(0, line.size() - 1);
}

// The state folder of the Solr a run kept: the last word of the command it
// prints to stop it, as bash reads that word (read by a bash run in dir);
// empty when it printed none.
std::string KeptSolrState(const std::string& out, const std::string& dir) {
  const std::string command = KeptSolrStopCommand(out);
  if (command.empty()) return std::string();
  const std::string word = dir + "/kept-solr.state";
  if (RunProgram("/bin/bash", {"-c", "eval \"set -- $1\" && printf %s \"${!#}\"", "_", command},
                 word, "/dev/null") != 0) {
    return std::string();
  }
  return ReadWholeFile(word);
}

// A folder name that a command the scripts print must quote: a space, a
// quote and a dollar sign.
const char* const kOddlyNamedFolder = "tmp dir's $HOME";

// The temporary folders a run made under dir and left there.
int TemporaryFoldersIn(const std::string& dir) {
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("tmp.", 0) == 0) ++left;
  }
  return left;
}

int SolrsRunningUnder(const std::string& dir) {
  const std::vector<std::string> states = SolrStatesUnder(dir);
  return static_cast<int>(
      std::count_if(states.begin(), states.end(),
                    [](const std::string& state) { return Runs(state + "/pid"); }));
}

// Stops, when it goes, every local Solr started under a folder: a test
// that ends early (a failed assertion, a run that was not interrupted)
// leaves none running.
class SolrsStoppedUnder {
 public:
  explicit SolrsStoppedUnder(std::string dir) : m_dir(std::move(dir)) {}
  ~SolrsStoppedUnder() {
    for (const std::string& state : SolrStatesUnder(m_dir)) {
      RunProgram("/bin/bash", {IDX_SOLR_SCRIPT, "stop", state}, "/dev/null", "/dev/null");
    }
  }
  SolrsStoppedUnder(const SolrsStoppedUnder&) = delete;
  SolrsStoppedUnder& operator=(const SolrsStoppedUnder&) = delete;

 private:
  std::string m_dir;
};

// A bash function that signals the script's own shell, as a person's kill
// does: `signal_the_script SIGNAL [PID...]` sends SIGNAL to it and to the
// PIDs given (0: the caller's own process group). The shell is the first
// process of the session the test's session wrapper
// (tests/scripts/in_own_session.sh) made for the run, so its pid is the
// session's id; a process of the test's caller, whatever its command line
// says, is never taken for it. When the session's first process is not the
// script, or the signal cannot be sent, it says which in
// $TEST_DIR/wrapper.failed, which the run's test reports, and sends nothing.
const std::string kSignalTheScript =
    "signal_the_script() {\n"
    "  local signal=$1 stat shell\n"
    "  shift\n"
    "  IFS= read -r stat <\"/proc/$$/stat\" && read -r _ _ _ shell _ <<<\"${stat##*) }\" ||\n"
    "    { echo \"no session id in /proc/$$/stat\" >>\"$TEST_DIR/wrapper.failed\"; return 1; }\n"
    "  case $(tr '\\0' ' ' 2>/dev/null <\"/proc/$shell/cmdline\") in\n"
    "    *run_main_job.sh*) ;;\n"
    "    *) echo \"the session's first process ($shell) is not the script's shell\" >>\"$TEST_DIR/wrapper.failed\"\n"
    "       return 1;;\n"
    "  esac\n"
    "  kill -\"$signal\" \"$shell\" \"$@\" ||\n"
    "    { echo \"kill -$signal $shell $* failed\" >>\"$TEST_DIR/wrapper.failed\"; return 1; }\n"
    "}\n";

// The wrapper that signals the script's own shell alone at the host step
// of the file-system job (SIGINT, as a Ctrl-C does, or SIGTERM, as a
// `kill` of its pid does), noting when (seconds since the epoch), and the
// pid of the Solr it started when that lives under its own folder.
std::string SignalAtTheHostStep(const std::string& signal) {
  return kSignalTheScript +
         "case \"$*\" in *fs-backup/job*)\n"
         "  cp \"$(dirname \"$2\")/solr/pid\" \"$TEST_DIR/solr.pid\" 2>/dev/null\n"
         "  date +%s >\"$TEST_DIR/signalled.at\"\n"
         "  signal_the_script " + signal + ";;\nesac\nexec \"$REAL\" \"$@\"\n";
}
const std::string kInterruptAtTheHostStep = SignalAtTheHostStep("INT");

// The awk that interrupts the script (SIGINT) from inside a command
// substitution of its summary: as the summary looks up the sample's figure
// of the file-system job's archive-file records, in a command substitution
// inside another one of the same line, which is where bash drops a trap it
// runs itself. It notes that it sent it.
const std::string kInterruptInTheSummary =
    kSignalTheScript +
    "if [ \"${FIGURE:-}\" = 'records archiveFiles' ]; then\n"
    "  : >\"$TEST_DIR/summary.interrupted\"\n"
    "  signal_the_script INT\n"
    "fi\nexec \"$REAL\" \"$@\"\n";

// The awk that interrupts the script (SIGINT) while its verdict is printed,
// at the verdict's first read of the reasons it fails for: the signal goes
// to the script's shell and, as that shell forwards it, to the run's own
// process group, this awk's, so it reaches the run before the verdict is
// out. It notes that it sent it.
const std::string kInterruptTheVerdict =
    kSignalTheScript +
    "case \"$*\" in *'!seen[$0]++'*)\n"
    "  if [ ! -e \"$TEST_DIR/verdict.interrupted\" ]; then\n"
    "    : >\"$TEST_DIR/verdict.interrupted\"\n"
    "    signal_the_script INT 0\n"
    "  fi;;\nesac\nexec \"$REAL\" \"$@\"\n";

// The awk that, once the run has finished, ends the gateway (SIGKILL, as
// the kernel's OOM killer does) and puts a process of the test's own in its
// place under the pid the run noted, as if the system had handed the
// gateway's pid on: the clean-up must leave that process alone.
// Its own pids are noted as the run notes its ("PID START"): a command
// name may hold blanks and ')', so the start time is counted from the
// last ") " of the stat line.
const std::string kGatewayPidHandedOn =
    "started_at() { sed 's/.*) //' \"/proc/$1/stat\" 2>/dev/null | cut -d' ' -f20; }\n"
    "for finished in \"$TEST_DIR\"/tmp.*/state/finished; do\n"
    "  [ -e \"$finished\" ] && [ ! -e \"$TEST_DIR/other.pid\" ] || continue\n"
    "  noted=\"$(dirname \"$finished\")/gateway_pid\"\n"
    "  read -r gateway start <\"$noted\"\n"
    "  [ \"$(started_at \"$gateway\")\" != \"$start\" ] || kill -KILL \"$gateway\"\n"
    "  sleep 600 </dev/null >/dev/null 2>&1 &\n"
    "  echo \"$! $(started_at $!)\" >\"$TEST_DIR/other.pid\"\n"
    "  sed -i \"s/^[0-9]*/$!/\" \"$noted\"\n"
    "done\nexec \"$REAL\" \"$@\"\n";

// Sets one figure of a sample's expected.json: the file below the samples,
// the keys (an index for a list) and the value.
std::function<void(const std::string&)> Figure(const std::string& file,
                                               const std::string& pointer, int value) {
  return [=](const std::string& samples) {
    const std::string path = samples + "/" + file;
    nlohmann::json expected = nlohmann::json::parse(ReadWholeFile(path));
    expected[nlohmann::json::json_pointer(pointer)] = value;
    std::ofstream(path, std::ios::trunc) << expected.dump(2);
  };
}

// Leaves one figure out of a sample's expected.json.
std::function<void(const std::string&)> WithoutFigure(const std::string& file,
                                                      const std::string& pointer) {
  return [=](const std::string& samples) {
    const std::string path = samples + "/" + file;
    nlohmann::json expected = nlohmann::json::parse(ReadWholeFile(path));
    const nlohmann::json::json_pointer figure(pointer);
    expected[figure.parent_pointer()].erase(figure.back());
    std::ofstream(path, std::ios::trunc) << expected.dump(2);
  };
}

// A wrapper that runs the host, then, after the job whose path holds
// `job`, runs `then` in its work folder (the run's temporary folder: the
// gateway's requests in gateway/, the library's logs in logs/, the host's
// output in the file after --replies, $6).
std::string AfterTheJob(const std::string& job, const std::string& then) {
  return "\"$REAL\" \"$@\"\nstatus=$?\ncase \"$*\" in *" + job + "*) cd \"$(dirname \"$2\")\" && " +
         then + ";; esac\nexit $status\n";
}
// Changes every document of a sample's documents.json (the file below the
// samples) as `change` does.
std::function<void(const std::string&)> Documents(const std::string& file,
                                                  std::function<void(nlohmann::json&)> change) {
  return [=](const std::string& samples) {
    const std::string path = samples + "/" + file;
    nlohmann::json documents = nlohmann::json::parse(ReadWholeFile(path));
    for (nlohmann::json& document : documents["documents"]) change(document);
    std::ofstream(path, std::ios::trunc) << documents.dump(1);
  };
}

// A wrapper that puts `value` in one field of the job end the host printed
// for the job whose path holds `job`: the field as the end names it
// (client, group, database, job, job type).
std::string EndField(const std::string& job, const std::string& field, const std::string& value) {
  return AfterTheJob(job, "sed -i 's/^\\(job end: .*" + field + " \\[\\)[^]]*\\]/\\1" + value +
                              "]/' \"$6\"");
}

// A wrapper under which the user-mailbox job's commit leaves its documents
// unsearchable although Solr answers it as done (the collection's update
// handlers commit without opening a searcher: as if the job skipped its
// commit) until the journal job starts, whose commit of the same
// collection makes them searchable before the summary counts them.
const std::string kUserJobsCommitOpensNoSearcher = R"(url= prev=
for arg in "$@"; do [ "$prev" != --solr-url ] || url=$arg; prev=$arg; done
config() {
  curl -sS --fail-with-body -H 'Content-Type: application/json' -d "$1" \
       "$url/solr/exchange/config" >>"$TEST_DIR/config.out" 2>&1 || exit 9
}
no_searcher='"class": "solr.UpdateRequestHandler", "invariants": {"openSearcher": "false"}'
case "$*" in
  *exchange-backup/job*)
    config "{\"add-requesthandler\": {\"name\": \"/update\", $no_searcher}}"
    config "{\"update-requesthandler\": {\"name\": \"/atomic\", $no_searcher}}";;
  *journal/job*)
    config '{"delete-requesthandler": "/update"}'
    config '{"delete-requesthandler": "/atomic"}';;
esac
exec "$REAL" "$@"
)";

// The bash that interrupts the script with `signal` once its verdict is
// out, when its clean-up stops Solr: the signal goes to the script's shell
// and, with `toTheStop`, to the stop too, as a Ctrl-C reaches the whole
// foreground. It notes the pids of the gateway and of Solr.
std::string InterruptTheCleanUp(const std::string& signal, bool toTheStop) {
  return kSignalTheScript +
         "if [ \"$1 $2\" = 'scripts/solr_cluster.sh stop' ] && grep -q '^result: ' "
         "\"$TEST_DIR/main.out\"; then\n"
         "  cp \"$(dirname \"$3\")/state/gateway_pid\" \"$TEST_DIR/gateway.pid\"\n"
         "  cp \"$3/pid\" \"$TEST_DIR/solr.pid\"\n"
         "  signal_the_script " + signal + (toTheStop ? " $$" : "") + "\n"
         "fi\nexec \"$REAL\" \"$@\"\n";
}
// What a run interrupted in its clean-up leaves: no line saying so after
// its verdict, the gateway and Solr stopped, no temporary folder.
void CleanedUpAfterItsVerdict(const std::string& out, const std::string& dir) {
  EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
  EXPECT_FALSE(ReadWholeFile(dir + "/gateway.pid").empty()) << out;
  EXPECT_FALSE(Runs(dir + "/gateway.pid"));
  EXPECT_FALSE(ReadWholeFile(dir + "/solr.pid").empty()) << out;
  EXPECT_FALSE(Runs(dir + "/solr.pid"));
  EXPECT_EQ(TemporaryFoldersIn(dir), 0) << out;
}

// What a run signalled at the host step (SignalAtTheHostStep) leaves: it
// ended soon after the signal (a minute guards against a run that goes on
// or hangs; it takes seconds), its Solr stopped, no temporary folder.
void StoppedAtTheHostStep(const std::string& out, const std::string& dir) {
  const std::string signalled = ReadWholeFile(dir + "/signalled.at");
  ASSERT_FALSE(signalled.empty()) << out;
  EXPECT_LE(std::time(nullptr) - std::stol(signalled), 60) << "the run went on after the signal";
  EXPECT_FALSE(ReadWholeFile(dir + "/solr.pid").empty());
  EXPECT_FALSE(Runs(dir + "/solr.pid"));
  EXPECT_EQ(TemporaryFoldersIn(dir), 0) << out;
}

// Removes the first gateway request of an operation the job sent.
std::string DropFirstRequest(const std::string& op) {
  return "rm -- \"$(find gateway -name '*-" + op + ".xml' | sort | head -n 1)\"";
}

constexpr const char* kUserJob = "exchange-backup/expected.json";
constexpr const char* kJournalJob = "exchange-backup/journal/expected.json";
constexpr const char* kFsJob = "fs-backup/expected.json";
constexpr const char* kUserDocuments = "exchange-backup/documents.json";
// The metainfo selects the shipped file-system sample carries.
constexpr int kMetainfoSelects = 7;
const char* const kFailed = "result: FAILED";
const char* const kPassed = "result: all three jobs committed and Solr holds what the samples carry";

const MainJobCase kMainJobCases[] = {
    {"TheShippedSamples", nullptr, nullptr, {}, 0,
     {"items in the logs handed over:    450  (", "archive-file records held:       3  (",
      "logs played:                      3  (every log of the job)",
      "all documents of the job:        317  (317 counted by mailbox and kind; the sample carries 317)",
      "with a Bcc:                      51  (",
      "  documents read back by id:       317/317  (Solr holds 317 of the job)",
      "    subject        Subject             317/317", "    to             ToSMTP              317/317",
      "    cc             CCSMTP              317/317",
      "    attachments    Attachment          317/317", "Journal Mailbox",
      "with a journal header:           24  (", "with a compliance Bcc:           8  (",
      "    subject        Subject             26/26", "    attachments    Attachment          26/26",
      "file-system job: committed", "Exchange job 4712 (user mailboxes): committed",
      "Exchange job 4713 (journal mailbox): committed",
      "every figure is the sample's: Solr holds the records and documents the samples count, each "
      "document with the field values its documents.json gives",
      kPassed}},
    // One figure of a sample wrong: the summary shows it, the verdict fails.
    {"FileSystemItems", Figure(kFsJob, "/items", 451), nullptr, {}, 1,
     {"items in the logs handed over:    450  (NOT the 451 the sample carries",
      "file-system job: committed", "what failed:",
      "  file-system job: items: 450 counted, the sample carries 451", kFailed}},
    {"FileSystemRecords", Figure(kFsJob, "/records/archiveFiles", 4), nullptr, {}, 1,
     {"archive-file records held:       3  (NOT the 4 the sample carries", "what failed:",
      "  file-system job: archive-file records in Solr: 3 counted, the sample carries 4", kFailed}},
    {"FileSystemGatewayRequests", Figure(kFsJob, "/gateway/UpdateMetadata", 2), nullptr, {}, 1,
     {"UpdateMetadata           1  (NOT the 2 the sample carries", "what failed:",
      "  file-system job: UpdateMetadata: 1 counted, the sample carries 2", kFailed}},
    {"OneMailboxKind", Figure(kUserJob, "/mailboxes/0/documents/message", 102), nullptr, {}, 1,
     {"  Ann Lee          1F40FF81-4E97-41AD-9EE1-CBDC0B448892        1/1      4/4 101/102!      1/1",
      "Exchange job 4712 (user mailboxes): committed", "what failed:",
      "  Exchange job 4712 (user mailboxes): Ann Lee's message documents: 101 in Solr, the sample "
      "carries 102",
      kFailed}},
    // Only the job's total differs: the last comparison alone sees it.
    {"TheJobsTotal", Figure(kUserJob, "/documents", 318), nullptr, {}, 1,
     {"all documents of the job:        317  (NOT the 318 the sample carries", "what failed:",
      "  Exchange job 4712 (user mailboxes): documents: 317 counted, the sample carries 318",
      kFailed}},
    {"UserBccs", Figure(kUserJob, "/withBcc", 50), nullptr, {}, 1,
     {"with a Bcc:                      51  (NOT the 50 the sample carries", "what failed:",
      "  Exchange job 4712 (user mailboxes): documents with a Bcc: 51 counted, the sample "
      "carries 50",
      kFailed}},
    {"JournalHeaders", Figure(kJournalJob, "/withJournalHeader", 25), nullptr, {}, 1,
     {"with a journal header:           24  (NOT the 25 the sample carries", "what failed:",
      "  Exchange job 4713 (journal mailbox): documents with a journal header: 24 counted, the "
      "sample carries 25",
      kFailed}},
    {"JournalBccs", Figure(kJournalJob, "/withBcc", 1), nullptr, {}, 1,
     {"  Exchange job 4713 (journal mailbox): documents with a Bcc: 0 counted, the sample "
      "carries 1",
      kFailed}},
    // A journal job that is partly wrong: 7 of its 8 compliance Bccs are
    // gone from the logs, everything else is there and the job commits.
    {"JournalJobMissingSevenComplianceBccs",
     [](const std::string& samples) {
       Sample::ExchangeSample sample = Sample::MakeExchangeSample(Sample::JournalSampleSpec());
       int dropped = 0;
       for (ExchangeSampleItem& item : sample.items) {
         if (item.complianceBcc.smtpAddresses.empty() || dropped == 7) continue;
         item.complianceBcc = ExchangeRecipients();
         ++dropped;
       }
       ASSERT_EQ(dropped, 7);
       ASSERT_FALSE(
           Sample::WriteExchangeSampleJob(samples + "/exchange-backup/journal/job", sample).IsError());
     },
     nullptr, {}, 1,
     {"with a journal header:           24  (",
      "with a compliance Bcc:           1  (NOT the 8 the sample carries",
      "Exchange job 4713 (journal mailbox): committed", "what failed:",
      "  Exchange job 4713 (journal mailbox): documents with a compliance Bcc: 1 counted, the "
      "sample carries 8",
      kFailed}},
    // Each check of the file-system job on its own: the figure or the
    // requests it counts differ, and its reason is given.
    {"FileSystemLogsHandedToTheGateway", nullptr,
     AfterTheJob("fs-backup/job", DropFirstRequest("SubmitCollectRequest")), {}, 1,
     {"what failed:", "  file-system job: logs handed to the gateway: 2 counted, the sample carries 3",
      kFailed}},
    {"FileSystemLogsFinished", nullptr,
     AfterTheJob("fs-backup/job", DropFirstRequest("DeleteCollectResponse")), {}, 1,
     {"what failed:", "  file-system job: logs finished: 2 counted, the sample carries 3", kFailed}},
    {"FileSystemSubmitCollectRequests", Figure(kFsJob, "/gateway/SubmitCollectRequest", 4), nullptr,
     {}, 1,
     {"what failed:", "  file-system job: SubmitCollectRequest: 3 counted, the sample carries 4",
      kFailed}},
    {"FileSystemDeleteCollectResponses", Figure(kFsJob, "/gateway/DeleteCollectResponse", 4),
     nullptr, {}, 1,
     {"what failed:", "  file-system job: DeleteCollectResponse: 3 counted, the sample carries 4",
      kFailed}},
    {"FileSystemInsertNewItems", Figure(kFsJob, "/gateway/InsertNewItems", 2), nullptr, {}, 1,
     {"what failed:", "  file-system job: InsertNewItems: 1 counted, the sample carries 2", kFailed}},
    {"FileSystemRecordsOfCommittedJobs", Figure(kFsJob, "/records/ofCommittedJobs", 4), nullptr, {},
     1,
     {"what failed:",
      "  file-system job: archive-file records of committed jobs: 3 counted, the sample carries 4",
      kFailed}},
    {"FileSystemRecordsOfTheJob", Figure(kFsJob, "/records/ofTheJob", 1), nullptr, {}, 1,
     {"what failed:", "  file-system job: records of the job: 0 counted, the sample carries 1",
      kFailed}},
    // A figure the sample leaves out is a reason of its own, naming the
    // figure and what reading it said.
    {"AFigureTheSampleLeavesOut", WithoutFigure(kFsJob, "/records/ofTheJob"), nullptr, {}, 1,
     {"what failed:", "  the sample does not say [records ofTheJob]: ",
      "fs-backup/expected.json: 'ofTheJob'", kFailed}},
    {"FileSystemMetainfoSelectsSent", Figure(kFsJob, "/metainfoSelects", kMetainfoSelects + 1),
     nullptr, {}, 1,
     {"what failed:",
      "  file-system job: metainfo selects sent: " + std::to_string(kMetainfoSelects) +
          " counted, the sample carries " + std::to_string(kMetainfoSelects + 1),
      kFailed}},
    // A select whose answer the library's log does not show.
    {"FileSystemMetainfoSelectUnanswered", nullptr,
     AfterTheJob("fs-backup/job",
                  "sed -i '0,/Fetched  afile info/{//d}' \"$(grep -l 'Fetched  afile info' logs/* "
                  "| head -n 1)\""),
     {}, 1, {"what failed:", "  file-system job: 1 metainfo selects unanswered", kFailed}},
    // The host exits 0, but its end is not reported committed.
    {"FileSystemEndNotReportedCommitted", nullptr,
     AfterTheJob("fs-backup/job", "sed -i 's/^\\(job end: .*: \\)committed$/\\1failed/' \"$6\""),
     {}, 1,
     {"file-system job: NOT committed (host exit status 0, its end: failed; a job ends once, "
      "committed)",
      "  job end: client [fsclient01] group [", "what failed:",
      "  file-system job: not committed (host exit status 0, its end: failed)", kFailed}},
    // Every job's end reported twice, failed and then committed: each job
    // ends once, committed, and the verdict shows the job's end lines.
    {"EveryEndReportedTwiceFailedFirst", nullptr,
     AfterTheJob("", "sed -i 's/^\\(job end: .*: \\)committed$/\\1failed\\n&/' \"$6\""), {}, 1,
     {"file-system job: NOT committed (host exit status 0, 2 job ends: failed, committed; a job "
      "ends once, committed)",
      "  job end: client [fsclient01] group [0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] database "
      "[0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] job [4711] job type [2]: failed",
      "  job end: client [fsclient01] group [0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] database "
      "[0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] job [4711] job type [2]: committed",
      "Exchange job 4712 (user mailboxes): NOT committed (host exit status 0, 2 job ends: failed, "
      "committed;",
      "job [4712] job type [4]: failed", "job [4712] job type [4]: committed",
      "Exchange job 4713 (journal mailbox): NOT committed (host exit status 0, 2 job ends: failed, "
      "committed;",
      "what failed:",
      "  file-system job: not committed (host exit status 0, 2 job ends: failed, committed)",
      "  Exchange job 4712 (user mailboxes): not committed (host exit status 0, 2 job ends: failed, "
      "committed)",
      kFailed}},
    // An end that names, in one field, something other than the job's own
    // (as its stream gives them) is not the job's end.
    {"AnEndWithTheBackupSetsGuidAsItsClient", nullptr,
     EndField("fs-backup/job", "client", "0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0"), {}, 1,
     {"file-system job: NOT committed (host exit status 0, its end: committed as client "
      "[0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] (the job's: fsclient01); ",
      "  job end: client [0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] group [", "what failed:",
      "  file-system job: not committed (host exit status 0, its end: committed as client "
      "[0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0] (the job's: fsclient01))",
      kFailed}},
    {"AnEndWithTheJobTypesLowBitFlipped", nullptr, EndField("exchange-backup/job", "job type", "5"),
     {}, 1,
     {"Exchange job 4712 (user mailboxes): NOT committed (host exit status 0, its end: committed "
      "as job type [5] (the job's: 4); ",
      "Exchange job 4713 (journal mailbox): committed", "what failed:", kFailed}},
    {"AnEndWithAnotherDatabaseGroup", nullptr,
     EndField("journal/job", "group", "9E4B2C71-5D3A-4F08-B6E2-1A7C9D0E3F45"), {}, 1,
     {"Exchange job 4712 (user mailboxes): committed",
      "Exchange job 4713 (journal mailbox): NOT committed (host exit status 0, its end: committed "
      "as group [9E4B2C71-5D3A-4F08-B6E2-1A7C9D0E3F45] (the job's: "
      "A07D3E52-9B1C-4C8F-A6E4-2D5B8F0C1E93); ",
      "what failed:", kFailed}},
    {"AnEndWithAnotherDatabaseName", nullptr,
     EndField("fs-backup/job", "database", "0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f1"), {}, 1,
     {"file-system job: NOT committed (host exit status 0, its end: committed as database "
      "[0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f1] (the job's: 0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0); ",
      "what failed:", kFailed}},
    {"AnEndOfAnotherJob", nullptr, EndField("journal/job", "job", "4712"), {}, 1,
     {"Exchange job 4713 (journal mailbox): NOT committed (host exit status 0, its end: committed "
      "as job [4712] (the job's: 4713); ",
      "what failed:", kFailed}},
    // A document the sample puts in Bob Stone's mailbox is held in Ann
    // Lee's: the verdict says where it went.
    {"ADocumentInAnotherMailbox",
     [](const std::string& samples) {
       Figure(kUserJob, "/mailboxes/0/documents/message", 100)(samples);
       Figure(kUserJob, "/mailboxes/1/documents/message", 101)(samples);
       const std::string ann = "\\MB\\{1F40FF81-4E97-41AD-9EE1-CBDC0B448892}\\";
       const std::string bob = "\\MB\\{216B4E68-1752-4913-84E4-0A99172E8009}\\";
       bool moved = false;
       Documents(kUserDocuments, [&](nlohmann::json& d) {
         if (moved || !d.contains("messageClass")) return;
         const std::string folder = d["folder"][0];
         if (folder.rfind(ann, 0) != 0) return;
         d["folder"][0] = bob + folder.substr(ann.size());
         moved = true;
       })(samples);
       ASSERT_TRUE(moved);
     },
     nullptr, {}, 1,
     {"  Ann Lee          1F40FF81-4E97-41AD-9EE1-CBDC0B448892        1/1      4/4 101/100!      1/1",
      "  Bob Stone        216B4E68-1752-4913-84E4-0A99172E8009        1/1      4/4 100/101!      0/0",
      "    mailbox        OwnerId             316/317", "what failed:",
      "  Exchange job 4712 (user mailboxes): documents held in another mailbox than the sample's: "
      "1, first 1f40ff81-4e97-41ad-9ee1-cbdc0b448892!",
      ": the sample puts it in Bob Stone's mailbox 216B4E68-1752-4913-84E4-0A99172E8009, Solr holds "
      "it in Ann Lee's mailbox 1F40FF81-4E97-41AD-9EE1-CBDC0B448892\n",
      kFailed}},
    // The two figures of the file-system job set beside no other check.
    {"FileSystemActionLogs", Figure(kFsJob, "/logs", 4), nullptr, {}, 1,
     {"action logs in the job:           3  (NOT the 4 the sample carries", "what failed:",
      "  file-system job: action logs: 3 counted, the sample carries 4", kFailed}},
    {"FileSystemRepliesOnTheSessions", nullptr,
     AfterTheJob("fs-backup/job", "printf 'reply on session 7 (playback):\\n<reply/>\\n' >>\"$6\""),
     {}, 1,
     {"replies on the requests' sessions: 1  (NOT the 0 the sample carries", "what failed:",
      "  file-system job: replies on the requests' sessions: 1 counted, the sample carries 0",
      kFailed}},
    // Figures of the Exchange jobs the summary prints beside the sample's.
    {"StatisticsRequests", Figure(kUserJob, "/gateway/PopulateExchangeIdxStats", 2), nullptr, {}, 1,
     {"statistics requests after the commit: 1  (NOT the 2 the sample carries", "what failed:",
      "  Exchange job 4712 (user mailboxes): statistics requests after the commit: 1 counted, the "
      "sample carries 2",
      kFailed}},
    {"ItemsSkipped", Figure(kJournalJob, "/skipped", 1), nullptr, {}, 1,
     {"what failed:",
      "  Exchange job 4713 (journal mailbox): items skipped: 0 counted, the sample carries 1",
      kFailed}},
    // The logs fail: the failed one is named by the library's line at its end.
    {"LogsThatFail",
     [](const std::string& samples) {
       const std::string path = samples + "/exchange-backup/world.json";
       nlohmann::json world = nlohmann::json::parse(ReadWholeFile(path));
       world["jobs"][0].erase("chunks");
       std::ofstream(path, std::ios::trunc) << world.dump(2);
     },
     nullptr, {}, 1,
     {"1/default/ActionLog_0000000001.log   FAILED", "1/default/ActionLog_0000000002.log   dropped",
      "logs played:                      0  (of 3: 1 failed, 2 not played)",
      "job [4712] job type [4]: failed\n    error line: ",
      "all documents of the job:        0  (NOT the 317 the sample carries",
      "Exchange job 4712 (user mailboxes): NOT committed (host exit status 1, its end: failed;",
      "Exchange job 4713 (journal mailbox): committed", "what failed:",
      "  Exchange job 4712 (user mailboxes): 0 of 3 logs played (1 failed, 2 not played)", kFailed}},
    {"ALogZeroedAfterItsMagic",
     [](const std::string& samples) {
       const std::string log = samples + "/exchange-backup/job/1/default/ActionLog_0000000001.log";
       const auto size = std::filesystem::file_size(log);
       std::filesystem::resize_file(log, 8);
       std::filesystem::resize_file(log, size);
     },
     nullptr, {}, 1,
     {"1/default/ActionLog_0000000001.log   FAILED", "of 3: 1 failed,",
      "Exchange job 4712 (user mailboxes): NOT committed", kFailed}},
    // The job ends failed although Solr holds every document it carries:
    // the verdict follows the job end.
    {"AJobThatEndsFailedWithEveryDocumentInSolr", nullptr,
     "case \"$*\" in *exchange-backup/job*) exec \"$REAL\" --set IDX_LOCAL_CLIENT_NAME= \"$@\";; esac\n"
     "exec \"$REAL\" \"$@\"\n",
     {}, 1,
     {"all documents of the job:        317  (317 counted by mailbox and kind; the sample carries 317)",
      "Exchange job 4712 (user mailboxes): NOT committed (host exit status 1",
      "Exchange job 4713 (journal mailbox): committed", "what failed:",
      "  Exchange job 4712 (user mailboxes): not committed (host exit status 1, its end: failed)",
      kFailed}},
    // The user-mailbox job reported committed, its documents not
    // searchable at its end: the journal job's commit made them so before
    // the summary counted them, and only the count at the job's end sees it.
    {"DocumentsNotSearchableAtTheJobsEnd", nullptr, kUserJobsCommitOpensNoSearcher, {}, 1,
     {"all documents of the job:        317  (317 counted by mailbox and kind; the sample carries 317)",
      "searchable at the job's end:     0  (NOT the 317 the sample carries",
      "searchable at the job's end:     26  (",
      "Exchange job 4712 (user mailboxes): committed", "Exchange job 4713 (journal mailbox): committed",
      "what failed:",
      "  Exchange job 4712 (user mailboxes): documents searchable at the job's end: 0 counted, the "
      "sample carries 317",
      kFailed}},
    // The host fails after printing a committed end: its status counts.
    {"AHostThatExitsFailed", nullptr,
     "\"$REAL\" \"$@\"\nstatus=$?\ncase \"$*\" in *journal/job*) exit 3;; esac\nexit $status\n",
     {}, 1,
     {"Exchange job 4713 (journal mailbox): NOT committed (host exit status 3, its end: committed; "
      "a job ends once, committed)",
      "what failed:",
      "  Exchange job 4713 (journal mailbox): not committed (host exit status 3, its end: "
      "committed)",
      kFailed}},
    // The field values of the documents, read back from Solr beside the
    // sample's: a sample that says otherwise of one field fails the
    // verdict, naming the field and its first document.
    {"DocumentSubjects", Documents(kUserDocuments, [](nlohmann::json& d) { d["subject"] = nlohmann::json::array(); }),
     nullptr, {}, 1,
     {"    subject        Subject             0/317", "what failed:",
      "  Exchange job 4712 (user mailboxes): subject (Subject) differs on 317 of 317 documents, "
      "first 1f40ff81-4e97-41ad-9ee1-cbdc0b448892!af372f1d-c3a3-469f-acb0-816820f5467b: "
      "[\"Mailbox - Ann Lee\"] in Solr, the sample carries []",
      kFailed}},
    // The reasons of the field values on a disk that refuses them (the
    // python3 that compares them writes them to /dev/full): the
    // comparison fails, never reads as none.
    {"DocumentSubjectsOnAFullDisk",
     Documents(kUserDocuments, [](nlohmann::json& d) { d["subject"] = nlohmann::json::array(); }),
     nullptr, {}, 1,
     {"    subject        Subject             0/317", "what failed:",
      "  Exchange job 4712 (user mailboxes): the field values could not be compared: ",
      "No space left on device", kFailed},
     nullptr,
     "case \"$*\" in *values.reasons*) set -- \"${@:1:4}\" /dev/full \"${@:6}\";; esac\n"
     "exec \"$REAL\" \"$@\"\n"},
    {"DocumentAttachmentNames",
     Documents(kUserDocuments, [](nlohmann::json& d) { d.erase("attachments"); }), nullptr, {}, 1,
     {"    attachments    Attachment          241/317", "what failed:",
      "  Exchange job 4712 (user mailboxes): attachments (Attachment) differs on 76 of 317 "
      "documents, first ",
      kFailed}},
    {"DocumentToAsCc",
     Documents(kUserDocuments,
               [](nlohmann::json& d) {
                 if (!d.contains("to")) return;
                 d["cc"] = d["to"];
                 d.erase("to");
               }),
     nullptr, {}, 1,
     {"    to             ToSMTP              15/317", "    cc             CCSMTP              15/317",
      "what failed:",
      "  Exchange job 4712 (user mailboxes): to (ToSMTP) differs on 302 of 317 documents, first "
      "1f40ff81-4e97-41ad-9ee1-cbdc0b448892!4a4e228b-5049-46e9-9c7b-59795b14e164",
      "  Exchange job 4712 (user mailboxes): cc (CCSMTP) differs on 302 of 317 documents", kFailed}},
    // Paths relative to the folder the script is run in, all three.
    {"RelativePathsAreTheCallers", Figure(kFsJob, "/items", 451),
     "touch \"$TEST_DIR/wrapped\"\nexec \"$REAL\" \"$@\"\n",
     {"IDX_MAIN_JOB_SAMPLES=samples", "IDX_MAIN_JOB_BUILD=build", "HOST_OUTPUT=host.out"}, 1,
     {"== using the programs built in ", "/build\n",
      "  file-system job: items: 450 counted, the sample carries 451", kFailed},
     [](const std::string&, const std::string& dir) {
       EXPECT_TRUE(std::filesystem::exists(dir + "/wrapped"));
       EXPECT_NE(ReadWholeFile(dir + "/host.out").find("job end: "), std::string::npos);
     }},
    {"AnOutputCopyThatFails", nullptr, nullptr, {"HOST_OUTPUT=/nonexistent/main-job/host.out"}, 1,
     {"the host's output could NOT be kept in [/nonexistent/main-job/host.out]",
      "Exchange job 4713 (journal mailbox): committed", "what failed:",
      "  the host's output could not be kept in [/nonexistent/main-job/host.out]: ",
      "No such file or directory", kFailed}},
    // Solr goes away after the file-system job: every count it cannot
    // answer is shown as such, and the run still ends with its verdict.
    {"SolrStoppedMidRun", nullptr,
     "case \"$*\" in *exchange-backup/job*) bash \"$SOLR_SCRIPT\" stop \"$(dirname \"$2\")/solr\";; "
     "esac\nexec \"$REAL\" \"$@\"\n",
     {}, 1,
     {"file-system job: committed", "Exchange job 4712 (user mailboxes): NOT committed",
      "what failed:", "  Solr did not answer a count of [exchange]: ", kFailed}},
    {"SolrThatNeverStarts", nullptr, nullptr, {"SOLR_START_TIMEOUT=0"}, 1,
     {"the main job stopped: the local Solr did not start: it was not ready within 0 s "
      "(SOLR_START_TIMEOUT)",
      "what failed:", "  the local Solr did not start: it was not ready within 0 s", kFailed}},
    {"SolrSkippedByRequest", nullptr, nullptr, {"IDX_SKIP_SOLR=1"}, 1,
     {"the main job stopped: the local Solr did not start: IDX_SKIP_SOLR=1 asks to run without "
      "the local Solr",
      kFailed}},
    // A Solr to be kept that went away is not said to keep running.
    {"AKeptSolrThatStopped", nullptr,
     "case \"$*\" in *exchange-backup/job*) for d in \"$TEST_DIR\"/tmp.*; do\n"
     "  [ ! -f \"$d/pid\" ] || bash \"$SOLR_SCRIPT\" stop \"$d\"; done;; esac\n"
     "exec \"$REAL\" \"$@\"\n",
     {"KEEP_SOLR=1"}, 1,
     {"the local Solr was to be kept, but it no longer runs", "what failed:", kFailed},
     [](const std::string& out, const std::string&) {
       EXPECT_EQ(out.find("keeps running"), std::string::npos) << out;
     }},
    // KEEP_SOLR=0 keeps nothing; a relative output file is the caller's.
    {"ARelativeOutputFileAndSolrNotKept", nullptr, nullptr, {"KEEP_SOLR=0", "HOST_OUTPUT=host.out"},
     0, {"the host's output of the three jobs is kept in [", "/host.out]", kPassed},
     [](const std::string& out, const std::string& dir) {
       EXPECT_NE(ReadWholeFile(dir + "/host.out").find("job end: "), std::string::npos);
       EXPECT_FALSE(std::filesystem::exists(
           std::filesystem::path(IDX_SOLR_SCRIPT).parent_path().parent_path() / "host.out"));
       EXPECT_EQ(out.find("keeps running"), std::string::npos) << out;
       EXPECT_EQ(SolrsRunningUnder(dir), 0) << out;
     }},
    // Interrupted at the host step, by a signal to the script's own shell
    // alone (its commands get none from the sender): Solr is stopped, or,
    // kept, its URL and the command that stops it are printed.
    {"InterruptedAtTheHostStep", nullptr, kInterruptAtTheHostStep, {}, 130, {"interrupted"},
     StoppedAtTheHostStep},
    {"TerminatedAtTheHostStep", nullptr, SignalAtTheHostStep("TERM"), {}, 130, {"interrupted"},
     StoppedAtTheHostStep},
    // Interrupted inside a command substitution of the summary: the run
    // ends there, with no verdict, and leaves nothing behind.
    {"InterruptedDuringTheSummary", nullptr, nullptr, {}, 130,
     {"== file-system job: ", "\ninterrupted\n"},
     [](const std::string& out, const std::string& dir) {
       EXPECT_TRUE(std::filesystem::exists(dir + "/summary.interrupted"));
       EXPECT_EQ(out.find("result: "), std::string::npos) << out;
       EXPECT_EQ(out.substr(out.size() - std::string("\ninterrupted\n").size()), "\ninterrupted\n");
       EXPECT_EQ(SolrsRunningUnder(dir), 0) << out;
       EXPECT_EQ(TemporaryFoldersIn(dir), 0) << out;
     },
     nullptr, nullptr, kInterruptInTheSummary},
    // Interrupted while its verdict is printed: the verdict is printed
    // whole, and it stands, exit status and all.
    {"InterruptedWhileItsVerdictIsPrinted", Figure(kFsJob, "/items", 451), nullptr, {}, 1,
     {"what failed:", "  file-system job: items: 450 counted, the sample carries 451", kFailed},
     [](const std::string& out, const std::string& dir) {
       EXPECT_TRUE(std::filesystem::exists(dir + "/verdict.interrupted"));
       EXPECT_EQ(out.find("interrupted"), std::string::npos) << out;
       EXPECT_EQ(SolrsRunningUnder(dir), 0) << out;
       EXPECT_EQ(TemporaryFoldersIn(dir), 0) << out;
     },
     nullptr, nullptr, kInterruptTheVerdict},
    // Interrupted in the clean-up after its verdict, by a Ctrl-C (which
    // reaches the Solr stop too), a SIGTERM or a SIGHUP: the verdict
    // stands, and the clean-up finishes.
    {"InterruptedDuringTheCleanUp", nullptr, nullptr, {}, 0, {kPassed}, CleanedUpAfterItsVerdict,
     nullptr, InterruptTheCleanUp("INT", true)},
    {"TerminatedDuringTheCleanUp", nullptr, nullptr, {}, 0, {kPassed}, CleanedUpAfterItsVerdict,
     nullptr, InterruptTheCleanUp("TERM", false)},
    {"HungUpDuringTheCleanUp", nullptr, nullptr, {}, 0, {kPassed}, CleanedUpAfterItsVerdict, nullptr,
     InterruptTheCleanUp("HUP", false)},
    // The disk refuses the gateway's pid (its record is made a folder once
    // the metainfo records are posted, before the gateway starts): the run
    // stops there, saying so, and the gateway it could not note for the
    // clean-up does not outlive it (the check every case ends with).
    {"AGatewayPidTheDiskRefused", nullptr, nullptr, {}, 1,
     {"the main job stopped: the index gateway's pid could not be recorded for the clean-up",
      "what failed:", "/state/gateway_pid] could not be recorded: Is a directory", kFailed},
     nullptr, nullptr,
     "[ \"$1 $2\" != 'scripts/solr_cluster.sh post' ] ||\n"
     "  mkdir \"$(dirname \"$3\")/state/gateway_pid\"\nexec \"$REAL\" \"$@\"\n"},
    // The gateway gone before the clean-up and its pid now another
    // process's: the clean-up signals only what is still its own.
    {"AGatewayPidHandedOn", nullptr, nullptr, {}, 0, {kPassed},
     [](const std::string& out, const std::string& dir) {
       const std::string other = ReadWholeFile(dir + "/other.pid");
       ASSERT_FALSE(other.empty()) << out;
       EXPECT_TRUE(Runs(dir + "/other.pid")) << "the clean-up signalled a process not its own";
       // It is of the run's session, whose check follows and takes what
       // still runs there for the run's own: its end is waited for here.
       EXPECT_TRUE(EndNotedProcess(other, SIGKILL, std::chrono::seconds(30))) << other;
       EXPECT_EQ(TemporaryFoldersIn(dir), 0) << out;
     },
     nullptr, nullptr, kGatewayPidHandedOn},
    // Its temporary folders in a folder whose name needs quoting, given
    // relative to the caller's: the command printed stops the kept Solr
    // as printed, run from another folder.
    {"InterruptedAtTheHostStepKeepingSolr",
     [](const std::string& samples) {
       std::filesystem::create_directory(std::filesystem::path(samples).parent_path() /
                                         kOddlyNamedFolder);
     },
     kInterruptAtTheHostStep, {"KEEP_SOLR=1", std::string("TMPDIR=") + kOddlyNamedFolder}, 130,
     {"interrupted", "the local Solr keeps running: http://127.0.0.1:", " (stop it with: bash "},
     [](const std::string& out, const std::string& dir) {
       const std::string state = KeptSolrState(out, dir);
       ASSERT_FALSE(state.empty()) << out;
       const std::string launcher = ReadWholeFile(state + "/pid");
       ASSERT_TRUE(Runs(state + "/pid")) << state;
       const std::string elsewhere = dir + "/elsewhere";
       std::filesystem::create_directory(elsewhere);
       const std::string stop = KeptSolrStopCommand(out);
       EXPECT_EQ(RunProgram("/usr/bin/env", {"-C", elsewhere, "/bin/bash", "-c", stop},
                            dir + "/stop.out", dir + "/stop.err"),
                 0)
           << stop << "\n" << ReadWholeFile(dir + "/stop.err");
       EXPECT_FALSE(NotedProcessRuns(launcher)) << "the kept Solr still runs";
     }},
};

// The cases that watch what becomes of the Solr a run starts (stopped at
// its end, kept, gone mid-run, never ready, skipped), or that change its
// configuration, run the script as a person does, starting a Solr of their
// own. Every other case runs on one of the main-job Solrs that ctest starts
// for the run (tests/solr/test_costs.cmake hands them out, one case at a
// time each), emptied for it: starting a Solr is the most of what a run
// costs, and those cases judge the summary, not the start.
const std::set<std::string> kCasesWithASolrOfTheirOwn = {
    "DocumentsNotSearchableAtTheJobsEnd",
    "SolrStoppedMidRun",
    "SolrThatNeverStarts",
    "SolrSkippedByRequest",
    "AKeptSolrThatStopped",
    "ARelativeOutputFileAndSolrNotKept",
    "InterruptedAtTheHostStep",
    "TerminatedAtTheHostStep",
    "InterruptedDuringTheSummary",
    "InterruptedWhileItsVerdictIsPrinted",
    "InterruptedDuringTheCleanUp",
    "TerminatedDuringTheCleanUp",
    "HungUpDuringTheCleanUp",
    "InterruptedAtTheHostStepKeepingSolr",
};

std::vector<MainJobCase> CasesWithASolrOfTheirOwn(bool own) {
  std::vector<MainJobCase> cases;
  for (const MainJobCase& c : kMainJobCases) {
    if ((kCasesWithASolrOfTheirOwn.count(c.name) > 0) == own) cases.push_back(c);
  }
  return cases;
}

// The Solr launcher of a run on a shared main-job Solr: its start hands
// the run that Solr, each collection asked for emptied (and refused when
// the shared Solr lacks it), in a state folder of the run's own without a
// pid, so that nothing the run does stops it; its stop lets go of the
// run's folder; its reads are the real launcher's.
const char* const kSharedSolrLauncher = R"(case $1 in
  start)
    state=$2
    shift 2
    node=$(awk '$1 == "ready" { print $2 }' "$SHARED/ready")
    [ -n "$node" ] || { echo "the shared Solr of $SHARED is not ready" >&2; exit 1; }
    for arg in "$@"; do
      case $arg in
        *:*:*)
          name=${arg%%:*}
          grep -q -- "--collection $name:" "$SHARED/options" ||
            { echo "the shared Solr of $SHARED has no collection $name" >&2; exit 1; }
          curl -sS --fail-with-body -H 'Content-Type: text/xml' \
               --data-binary '<delete><query>*:*</query></delete>' \
               "$node/solr/$name/update?commit=true" >/dev/null || exit 1;;
      esac
    done
    mkdir -p "$state" && cp "$SHARED/ready" "$state/ready" && cat "$state/ready";;
  stop) rm -rf "$2";;
  *) exec /bin/bash "$REAL" "$@";;
esac
)";

// Runs of the main job, from the test's folder.
class MainJobRun : public SolrTest {
 protected:
  struct Run {
    int status;
    std::string out;
    // The run's own session, whose first process was the script's shell;
    // 0 for a run in a pid namespace of its own.
    pid_t session;
  };

  // Runs scripts/run_main_job.sh on the samples under `samples`, with the
  // programs of `build`, from the test's folder, where its temporary
  // folders are made too. Every Solr the run starts, also one it keeps,
  // stops when the test program ends, however it ends.
  // With `sharedSolr`, the state folder of a running local Solr, the run
  // plays on that Solr instead of starting one.
  // The script's shell starts a session of its own: whatever the run
  // starts is of that session (Run::session), unless it leaves it.
  // With `inside`, the run is made in that pid namespace.
  Run RunMainJob(const std::string& samples, const std::string& build,
                 const std::vector<std::string>& env, const std::string& sharedSolr = "",
                 const ReaplessPidNamespace* inside = nullptr) {
    const std::string script = sharedSolr.empty() ? RealScript() : ScriptOnSharedSolr(sharedSolr);
    const std::string sessionFile = m_dir + "/main.session";
    std::vector<std::string> command = {"/usr/bin/env",
                                        "-C",
                                        m_dir,
                                        "TMPDIR=" + m_dir,
                                        "IDX_MAIN_JOB_BUILD=" + build,
                                        "IDX_MAIN_JOB_SAMPLES=" + samples,
                                        "SOLR_WATCH_PID=" + std::to_string(getpid())};
    command.insert(command.end(), env.begin(), env.end());
    // The bash from the PATH runs the script, as a person's does, in a
    // session that ends with the run of the tests (a signal that ends
    // its steps' process group ends it too).
    command.insert(command.end(), {"/bin/bash", InOwnSession(), sessionFile, "bash", script});
    if (inside != nullptr) command = inside->Enter(command);
    Run run;
    run.status = RunProgram(command.front(), {command.begin() + 1, command.end()},
                            m_dir + "/main.out", m_dir + "/main.err");
    run.out = ReadWholeFile(m_dir + "/main.out");
    const std::string session = ReadWholeFile(sessionFile);
    run.session = inside == nullptr && !session.empty() ? std::stoi(session) : 0;
    // A wrapper that could not do its part (see kSignalTheScript) leaves a
    // run that proves nothing: which step failed is the failure.
    EXPECT_EQ(ReadWholeFile(m_dir + "/wrapper.failed"), "") << "the test's wrapper failed";
    return run;
  }

  static std::string InOwnSession() {
    return (std::filesystem::path(IDX_SOLR_SCRIPT).parent_path().parent_path() / "tests" / "scripts" /
            "in_own_session.sh")
        .string();
  }

  static std::string RealScript() {
    return (std::filesystem::path(IDX_SOLR_SCRIPT).parent_path() / "run_main_job.sh").string();
  }

  // The main-job script in a project folder of the test's whose Solr
  // launcher is kSharedSolrLauncher: a link to the real script, which
  // finds its launcher beside itself.
  std::string ScriptOnSharedSolr(const std::string& sharedSolr) {
    const std::filesystem::path scripts = std::filesystem::path(m_dir) / "project" / "scripts";
    std::filesystem::create_directories(scripts);
    std::filesystem::create_symlink(RealScript(), scripts / "run_main_job.sh");
    WriteWrapper(scripts / "solr_cluster.sh", IDX_SOLR_SCRIPT,
                 "SHARED='" + sharedSolr + "'\n" + kSharedSolrLauncher);
    return (scripts / "run_main_job.sh").string();
  }

  static std::string ShippedSamples() {
    return (std::filesystem::path(IDX_SOLR_SCRIPT).parent_path().parent_path() / "samples").string();
  }
  // The build folder of the programs this test runs.
  static std::string Build() {
    return std::filesystem::path(IDXHOST_PROGRAM).parent_path().parent_path().string();
  }

  // A build folder whose idxhost is the wrapper around the real one.
  std::string WrappedBuild(const std::string& body) {
    const std::filesystem::path host = std::filesystem::path(m_dir) / "build" / "host";
    std::filesystem::create_directories(host);
    const std::filesystem::path real(IDXHOST_PROGRAM);
    std::filesystem::create_symlink(real.parent_path() / "idxgateway", host / "idxgateway");
    WriteWrapper(host / "idxhost", real.string(), body);
    return (std::filesystem::path(m_dir) / "build").string();
  }

  // A folder of the test, to put ahead of the PATH, whose `program` is the
  // wrapper around the real one, `real`.
  std::string WrappedOnPath(const std::string& program, const std::string& real,
                            const std::string& body) {
    const std::filesystem::path bin = std::filesystem::path(m_dir) / "bin";
    std::filesystem::create_directories(bin);
    WriteWrapper(bin / program, real, body);
    return bin.string();
  }

  void WriteWrapper(const std::filesystem::path& path, const std::string& real,
                    const std::string& body) {
    {
      std::ofstream wrapper(path);
      // Not bash from the PATH, which may be a wrapper itself.
      wrapper << "#!/bin/bash\nREAL='" << real << "'\nSOLR_SCRIPT='" << IDX_SOLR_SCRIPT
              << "'\nTEST_DIR='" << m_dir << "'\n"
              << body;
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }

  static std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
  }

  TempDir m_tmp{"main_job_test"};
  std::string m_dir = m_tmp.str();
  SolrsStoppedUnder m_solrs{m_dir};
};

class MainJobTest : public MainJobRun, public ::testing::WithParamInterface<MainJobCase> {};

TEST_P(MainJobTest, TheSummarySetsEveryFigureBesideTheSamplesAndEndsWithItsVerdict) {
  if (IsSkipped() || HasFatalFailure()) return;
  const MainJobCase& c = GetParam();
  const std::string shipped = ShippedSamples();
  std::string samples = shipped;
  if (c.alter) {
    samples = m_dir + "/samples";
    std::filesystem::copy(shipped, samples, std::filesystem::copy_options::recursive);
    c.alter(samples);
    if (HasFatalFailure()) return;
  }
  const std::string build = !c.wrapper.body.empty() ? WrappedBuild(c.wrapper.body) : Build();
  std::vector<std::string> env = c.env;
  std::string bin;
  if (!c.python3.body.empty()) bin = WrappedOnPath("python3", "/usr/bin/python3", c.python3.body);
  if (!c.bash.body.empty()) bin = WrappedOnPath("bash", "/bin/bash", c.bash.body);
  if (!c.awk.body.empty()) bin = WrappedOnPath("awk", "/usr/bin/awk", c.awk.body);
  if (!bin.empty()) env.push_back("PATH=" + bin + ":" + std::getenv("PATH"));
  std::string sharedSolr;
  if (kCasesWithASolrOfTheirOwn.count(c.name) == 0) {
    const char* state = std::getenv("IDX_MAIN_JOB_SOLR_STATE");
    ASSERT_NE(state, nullptr) << "IDX_MAIN_JOB_SOLR_STATE names no shared main-job Solr: run the "
                                 "case through ctest, which starts one";
    sharedSolr = state;
  }
  const Run run = RunMainJob(samples, build, env, sharedSolr);
  EXPECT_EQ(run.status, c.status) << run.out << ReadWholeFile(m_dir + "/main.err");
  size_t at = 0;
  for (const std::string& line : c.lines) {
    const size_t found = run.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << run.out;
    if (found != std::string::npos) at = found;
  }
  if (c.status == 0 || c.status == 1) {
    EXPECT_EQ(LastLine(run.out), c.status == 0 ? kPassed : kFailed);
  }
  if (c.after) c.after(run.out, m_dir);
  // However it ended, nothing the run started runs on: the gateway, the
  // host, Solr (a kept one the case's own check has stopped).
  ASSERT_GT(run.session, 0) << run.out;
  EXPECT_EQ(RunningInSession(run.session), std::vector<std::string>()) << run.out;
}

std::string CaseName(const ::testing::TestParamInfo<MainJobCase>& info) {
  return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(OnASharedSolr, MainJobTest,
                         ::testing::ValuesIn(CasesWithASolrOfTheirOwn(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(OnASolrOfItsOwn, MainJobTest,
                         ::testing::ValuesIn(CasesWithASolrOfTheirOwn(true)), CaseName);

// The process SOLR_WATCH_PID names (the test program, in the runs above)
// ends: a Solr the run kept goes with it, so that ending the test program,
// however it ends, leaves no Solr of its runs behind.
using MainJobKeptSolrTest = MainJobRun;

TEST_F(MainJobKeptSolrTest, AKeptSolrStopsWhenTheProcessItWatchesEnds) {
  if (IsSkipped() || HasFatalFailure()) return;
  // The test program's stand-in, which the test can end.
  char program[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {program, seconds, nullptr};
  pid_t standIn = -1;
  ASSERT_EQ(posix_spawn(&standIn, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  const Run run = RunMainJob(ShippedSamples(), WrappedBuild(kInterruptAtTheHostStep),
                             {"KEEP_SOLR=1", "SOLR_WATCH_PID=" + std::to_string(standIn)});
  EXPECT_EQ(run.status, 130) << run.out;
  const std::string state = KeptSolrState(run.out, m_dir);
  const bool kept = !state.empty() && Runs(state + "/pid");
  kill(standIn, SIGTERM);
  waitpid(standIn, nullptr, 0);
  ASSERT_TRUE(kept) << run.out;
  // The launcher looks for the process every half second, then stops its
  // node: a minute guards against one that never stops.
  EXPECT_TRUE(WaitUntil(std::chrono::minutes(1), [&state] { return !Runs(state + "/pid"); },
                        std::chrono::milliseconds(100)))
      << state;
}

// Under a first process that never reaps (a container's `sleep infinity`,
// as many CI systems run their jobs), a process that ends with no parent
// of its own left to wait for it stays a zombie for good: the run still
// passes as it does anywhere, its Solr's stop takes the launcher's end as
// an end, and it reaps its gateway itself.
using MainJobUnderAFirstProcessThatNeverReapsTest = MainJobRun;

TEST_F(MainJobUnderAFirstProcessThatNeverReapsTest, ItPassesReapsItsGatewayAndStopsItsSolr) {
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(geteuid(), 0u) << "this test needs root, to make a pid namespace of its own "
                              "(CI runs the tests as root)";
  const ReaplessPidNamespace namespaceOfItsOwn;
  ASSERT_TRUE(namespaceOfItsOwn.made()) << namespaceOfItsOwn.why();
  // The test program is no process of the namespace, to be watched from
  // there: the namespace, and the Solr in it, goes with the test program.
  const Run run =
      RunMainJob(ShippedSamples(), Build(), {"SOLR_WATCH_PID="}, "", &namespaceOfItsOwn);
  const std::string said = run.out + ReadWholeFile(m_dir + "/main.err");
  EXPECT_EQ(run.status, 0) << said;
  EXPECT_EQ(LastLine(run.out), kPassed) << said;
  EXPECT_EQ(said.find("still runs after SIGKILL"), std::string::npos) << said;
  for (const pid_t pid : namespaceOfItsOwn.Others()) {
    const std::string name = NameOf(pid);
    EXPECT_NE(name, "idxgateway") << "the gateway was left to the first process, unreaped";
    EXPECT_FALSE(NotedProcessRuns(Noted(pid))) << name << " (pid " << pid << ") runs on";
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
