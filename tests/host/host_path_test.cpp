// The host path as a person runs it: the host program loads the library at
// run time and plays a backup job whose logs go to the loopback gateway
// responder, a separate program; request files go to their handlers.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/algorithm/string/erase.hpp>
#include <nlohmann/json.hpp>

#include "host/host_process.h"
#include "host/sample/exchange_sample.h"
#include "host/sample/sample_job.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using I2::Sample::SampleJobSpec;

class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_tmp.path().empty());
    m_dir = m_tmp.str();
    ASSERT_FALSE(I2::Sample::WriteSampleJob(m_dir + "/job", m_spec).IsError());
    ASSERT_FALSE(I2::Sample::WriteSampleRequests(m_dir + "/requests", m_spec).IsError());
  }

  // Settings of a run against the gateway at port.
  std::string WriteSettings(unsigned port) {
    const std::string path = m_dir + "/settings.conf";
    std::ofstream out(path);
    out << "IDX_DATA_ROOT=" << m_dir << "/data\n"
        << "IDX_LOCAL_CLIENT_NAME=indexserver01\n"
        << "INDEXSERVER_WEBSERVER_URL=http://127.0.0.1:" << port << "/SearchSvc\n"
        << "INDEXSERVER_SERVICE_POLL_INTERVAL_MS=20\n";
    return path;
  }

  // Runs idxhost; its output and errors are in Out() and Err() (its
  // standard output in outFile instead when one is given).
  int RunHost(std::vector<std::string> args, const std::string& outFile = "") {
    return RunProgram(IDXHOST_PROGRAM, args, outFile.empty() ? m_dir + "/host.out" : outFile,
                      m_dir + "/host.err");
  }
  int RunHostWithGateway(unsigned port, std::vector<std::string> command,
                         const std::string& outFile = "") {
    std::vector<std::string> args = {"--config",
                                     WriteSettings(port),
                                     "--solr-url",
                                     "http://127.0.0.1:" + std::to_string(port),
                                     "--subclient",
                                     m_spec.appGuid + "=" + std::to_string(m_spec.subclientId) +
                                         ":" + std::to_string(m_spec.clientId)};
    args.insert(args.end(), command.begin(), command.end());
    return RunHost(args, outFile);
  }
  std::string Out() const { return ReadWholeFile(m_dir + "/host.out"); }
  std::string Err() const { return ReadWholeFile(m_dir + "/host.err"); }

  // Where the host stages log n of a stream of the sample job.
  std::string StagedLog(const SampleJobSpec::Stream& stream, uint32_t n) const {
    return m_dir + "/data/ActionLogs/" + m_spec.clientName + "/" +
           std::to_string(m_spec.deploymentNumber) + "/" + m_spec.dbGroup + "/" +
           std::to_string(m_spec.jobId) + "/" + m_spec.dbGroup + "/" + stream.id + "/" +
           stream.view + "/" + I2::Utils::makeLogfileName(n);
  }

  I2::testing::TempDir m_tmp{"idxhost_test"};
  SampleJobSpec m_spec;
  std::string m_dir;
};

// The operation of a recorded request file: "000012-GetCollectStatus.xml".
std::string OperationOf(const std::string& file) {
  const std::string name = fs::path(file).stem().string();
  return name.substr(name.find('-') + 1);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(HostPathTest, PlaysTheSampleJobThroughTheGatewayAndCommitsIt) {
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u) << ReadWholeFile(m_dir + "/gateway.err");

  ASSERT_EQ(RunHostWithGateway(gateway.Port(), {"play", m_dir + "/job"}), 0) << Out() << Err();

  const std::string out = Out();
  EXPECT_EQ(Count(out, ": accepted\n"), 4u) << out;
  // Each log's request line names the items it holds.
  EXPECT_EQ(Count(out, ", " + std::to_string(m_spec.itemsPerLog) + " items): accepted\n"), 3u)
      << out;
  EXPECT_EQ(Count(out, "job end: "), 1u) << out;
  EXPECT_NE(out.find("job end: client [" + m_spec.clientName + "] group [" + m_spec.dbGroup +
                     "] database [" + m_spec.dbName + "] job [" + std::to_string(m_spec.jobId) +
                     "] job type [" + std::to_string(m_spec.jobType) + "]: committed\n"),
            std::string::npos)
      << out;

  // Each log went to the gateway once, by its staged path, and was polled
  // and cleared; then the job's items and its committed marker.
  std::set<std::string> expectedLogs;
  for (const SampleJobSpec::Stream& stream : m_spec.streams) {
    for (uint32_t n = 1; n <= stream.logs; ++n) expectedLogs.insert(StagedLog(stream, n));
  }
  std::multiset<std::string> collected;
  std::map<std::string, int> operations;
  std::vector<std::string> order;
  for (const std::string& file : gateway.RequestFiles()) {
    const std::string operation = OperationOf(file);
    ++operations[operation];
    if (operation != "select") order.push_back(operation);
    if (operation == "SubmitCollectRequest") {
      App::KWCentralIndexItemReq req;
      ASSERT_FALSE(req.FromXml(ReadWholeFile(file)).IsError()) << file;
      collected.insert(req.GetString(App::KWCentralIndexItemReq::kLogPath));
      EXPECT_EQ(req.GetUInt64(App::KWCentralIndexItemReq::kJobId), m_spec.jobId);
    }
    if (operation == "InsertNewItems") {
      App::KWCentralIndexItemReq req;
      ASSERT_FALSE(req.FromXml(ReadWholeFile(file)).IsError()) << file;
      EXPECT_EQ(req.GetMessage(App::KWCentralIndexItemReq::kApp)
                    .GetInt64(KwEntities::GenericEntity::kSubclientId),
                static_cast<int64_t>(m_spec.subclientId));
    }
  }
  EXPECT_EQ(collected, std::multiset<std::string>(expectedLogs.begin(), expectedLogs.end()));
  EXPECT_EQ(operations["GetCollectStatus"], static_cast<int>(expectedLogs.size()));
  EXPECT_EQ(operations["DeleteCollectResponse"], static_cast<int>(expectedLogs.size()));
  // The job-committed marker goes out once per committer: the job-commit
  // request and every log playback that ends with all logs played (two
  // playbacks ending together both see it) can each send one. The job end
  // itself runs once, right after a marker. A log counts as played before
  // its collect response is cleared, so another playback can end the job
  // meanwhile: such a clearing can come between the marker and the job end
  // or after it, beside further markers, and nothing else can.
  EXPECT_GE(operations["InsertNewItems"], 1);
  EXPECT_LE(operations["InsertNewItems"], static_cast<int>(expectedLogs.size()) + 1);
  EXPECT_EQ(operations["UpdateMetadata"], 1);
  const auto jobEnd = std::find(order.begin(), order.end(), "UpdateMetadata");
  ASSERT_NE(jobEnd, order.end());
  const auto before = std::find_if(std::make_reverse_iterator(jobEnd), order.rend(),
                                   [](const std::string& op) { return op != "DeleteCollectResponse"; });
  ASSERT_NE(before, order.rend());
  EXPECT_EQ(*before, "InsertNewItems");
  for (auto it = jobEnd + 1; it != order.end(); ++it) {
    EXPECT_TRUE(*it == "InsertNewItems" || *it == "DeleteCollectResponse") << *it;
  }
}

TEST_F(HostPathTest, TheSampleJobPlaysAsAOneDriveJobWithTheTypeGiven) {
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u) << ReadWholeFile(m_dir + "/gateway.err");

  // A database named apart from its group: the playback asks for the
  // collection under (name, name), the database open under (group, name).
  SampleJobSpec spec = m_spec;
  spec.dbName = "onedrive-db-1";
  ASSERT_FALSE(I2::Sample::WriteSampleJob(m_dir + "/odjob", spec).IsError());

  ASSERT_EQ(
      RunHostWithGateway(gateway.Port(), {"--app-type", "200118", "play", m_dir + "/odjob"}), 0)
      << Out() << Err();
  const std::string out = Out();
  EXPECT_EQ(Count(out, ": accepted\n"), 4u) << out;
  EXPECT_EQ(Count(out, "]: committed\n"), 1u) << out;

  // Played by OneDrive objects: the stream's collection was found, every
  // log collected, statistics asked after each playback, and the job kept
  // in the committed-jobs cache rather than marked in the metainfo
  // collection.
  std::map<std::string, int> operations;
  for (const std::string& file : gateway.RequestFiles()) ++operations[OperationOf(file)];
  size_t logs = 0;
  for (const SampleJobSpec::Stream& stream : m_spec.streams) logs += stream.logs;
  EXPECT_EQ(operations["SubmitCollectRequest"], static_cast<int>(logs));
  EXPECT_GE(operations["PopulateIdxStats"], static_cast<int>(logs));
  EXPECT_GE(operations["InsertNewItems"], 1);  // once per committer, as for the file system
  EXPECT_LE(operations["InsertNewItems"], static_cast<int>(logs) + 1);
  EXPECT_EQ(operations.count("UpdateMetadata"), 0u);
  EXPECT_EQ(operations.count("select"), 0u);
}

TEST_F(HostPathTest, RequestFilesReachTheirHandlersAndTheRepliesArePrinted) {
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u);
  // The requests work on the database the job made.
  ASSERT_EQ(RunHostWithGateway(gateway.Port(), {"play", m_dir + "/job"}), 0) << Out() << Err();
  const size_t jobRequests = gateway.RequestFiles().size();
  const std::string requests = m_dir + "/requests/";

  ASSERT_EQ(RunHostWithGateway(gateway.Port(),
                               {"send", requests + "reconstruction.xml", requests + "browse.xml",
                                requests + "aging.xml", requests + "liveupdate.xml"}),
            0)
      << Out() << Err();

  const std::string out = Out();
  const char* kinds[] = {"reconstruction", "browse", "data aging", "live update"};
  const char* files[] = {"reconstruction.xml", "browse.xml", "aging.xml", "liveupdate.xml"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(out.find("request " + std::to_string(i + 1) + " (" + kinds[i] + ", " + requests +
                       files[i] + "): accepted"),
              std::string::npos)
        << out;
  }
  // The reconstruction receipt, the browse replies and the aging answer,
  // each under its own session; the live update answers the log manager.
  EXPECT_NE(out.find("reply on session 1 (" + requests +
                     "reconstruction.xml):\n<App.GenericResp errorCode=\"0\"/>"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("reply on session 2 (" + requests + "browse.xml):\n<databrowse.BrowseResponse"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("reply on session 3 (" + requests +
                     "aging.xml):\n<App.GenericResp errorCode=\"0\"/>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("notice to the log manager [LogManager]:\n<Indexing.IdxLiveUpdateResp"),
            std::string::npos)
      << out;

  // Aging deleted the archive file's records; the live update sent its tags.
  std::vector<std::string> operations;
  const std::vector<std::string> received = gateway.RequestFiles();
  for (size_t i = jobRequests; i < received.size(); ++i) {
    operations.push_back(OperationOf(received[i]));
  }
  EXPECT_NE(std::find(operations.begin(), operations.end(), "update"), operations.end());
  EXPECT_NE(std::find(operations.begin(), operations.end(), "UpdateMetadata"), operations.end());
}

// Every file the host programs and the library write on the host path, with
// a link planted at its name before the run: to an outside file, and
// dangling. The run works; the outside file keeps its content and the
// dangling one is never made; the name then holds a file of the run's own
// (or, for a log line that has nowhere to go, the link is left alone).
TEST_F(HostPathTest, NoFileOnTheHostPathIsWrittenThroughALink) {
  const std::string staged = fs::path(StagedLog(m_spec.streams.at(0), 1)).parent_path().string();
  const std::string dbDir = fs::path(staged).parent_path().parent_path().string();
  const std::string logs = m_dir + "/logs";
  // Plays the sample job against a gateway of its own, the library
  // logging into logs.
  const auto play = [&] {
    GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
    if (gateway.Port() == 0) return false;
    setenv("IDXAPP_LOG_DIR", logs.c_str(), 1);
    const int status = RunHostWithGateway(gateway.Port(), {"play", m_dir + "/job"});
    unsetenv("IDXAPP_LOG_DIR");
    return status == 0 && gateway.RequestFiles().size() > 1;
  };
  const auto startGateway = [&] {
    GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
    return gateway.Port() != 0;
  };
  const auto writeSample = [&] {
    return !I2::Sample::WriteSampleJob(m_dir + "/job", m_spec).IsError();
  };
  struct Site {
    const char* what;
    std::string name;  // where the link is planted
    std::function<bool()> run;
    bool kept;  // the link stays (a log line lost), else the name holds a file
    // What the outside file holds; the port file's stays empty, as the
    // test's wait for the port reads through the link too.
    const char* outsideText = "keep";
  };
  const Site sites[] = {
      {"staged log", StagedLog(m_spec.streams.at(0), 1), play, false},
      {"staged job-commit file", dbDir + "/JobCommit.xml", play, false},
      {"library's job log", logs + "/IndexServer_" + std::to_string(m_spec.jobId) + ".log", play,
       true},
      {"database properties", m_dir + "/data/Index/indexserver01/2/" + m_spec.dbGroup + "/" +
           m_spec.dbName + "/dbprops.xml.tmp", play, false},
      {"gateway's request record", m_dir + "/gateway/000001-select.xml", play, false},
      {"gateway's request record, temporary", m_dir + "/gateway/.000001-select.xml.part", play,
       false},
      {"gateway's port file", m_dir + "/gateway.port", startGateway, false, ""},
      {"gateway's port file, temporary", m_dir + "/gateway.port.part", startGateway, false},
      {"sample job's stream file", m_dir + "/job/" + I2::Sample::kStreamFile, writeSample, false},
      {"sample job's commit file", m_dir + "/job/" + I2::Sample::kJobCommitFile, writeSample,
       false},
  };
  const fs::path outside = m_dir + "/outside";
  for (const Site& site : sites) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(site.what) + (dangling ? ", dangling link" : ", link to a file"));
      for (const char* dir : {"data", "logs", "gateway", "outside"}) fs::remove_all(m_dir + "/" + dir);
      fs::remove(m_dir + "/gateway.port");
      ASSERT_TRUE(writeSample());
      fs::create_directories(outside);
      fs::create_directories(fs::path(site.name).parent_path());
      std::ofstream(outside / "victim") << site.outsideText;
      fs::remove(site.name);
      fs::create_symlink(dangling ? outside / "missing" : outside / "victim", site.name);

      EXPECT_TRUE(site.run()) << Out() << Err();

      EXPECT_EQ(ReadWholeFile((outside / "victim").string()), site.outsideText);
      EXPECT_FALSE(fs::exists(outside / "missing"));
      if (site.kept) {
        EXPECT_TRUE(fs::is_symlink(site.name));
      } else {
        EXPECT_FALSE(fs::is_symlink(site.name));
      }
      fs::remove(site.name);  // the next site starts without it
    }
  }
}

// A link planted at a directory the host stages a job into, to a directory
// outside the data root: the staging fails naming the directory that lies
// outside the job-log area, and nothing lands outside.
TEST_F(HostPathTest, NoDirectoryTheHostStagesIntoIsFollowedThroughALink) {
  const fs::path staged = fs::path(StagedLog(m_spec.streams.at(0), 1)).parent_path();
  const fs::path dbDir = staged.parent_path().parent_path();
  const fs::path jobDir = dbDir.parent_path();
  const struct {
    const char* what;
    std::string dir;  // where the link is planted
  } sites[] = {
      {"job-log tree", m_dir + "/data/ActionLogs/" + m_spec.clientName},
      {"job's staging directory", jobDir.string()},
      {"database's staging directory", dbDir.string()},
      {"stream's staging directory", staged.parent_path().string()},
  };
  const fs::path outside = m_dir + "/outside";
  for (const auto& site : sites) {
    SCOPED_TRACE(site.what);
    fs::remove_all(m_dir + "/data");
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(fs::path(site.dir).parent_path());
    fs::create_directory_symlink(outside, site.dir);
    GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
    ASSERT_NE(gateway.Port(), 0u);

    EXPECT_EQ(RunHostWithGateway(gateway.Port(), {"play", m_dir + "/job"}), 2) << Out();

    EXPECT_TRUE(fs::is_empty(outside)) << Out() << Err();
    EXPECT_NE(Err().find("lies outside the job-log area"), std::string::npos) << Err();
    EXPECT_TRUE(gateway.RequestFiles().empty());
  }
}

// A run whose replies or summary never reached their file did not succeed.
TEST_F(HostPathTest, OutputThatCannotBeWrittenIsExitStatus1WithAMessage) {
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u);
  const std::string request = m_dir + "/requests/aging.xml";
  ASSERT_EQ(RunHostWithGateway(gateway.Port(), {"send", request}), 0) << Out() << Err();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string outFile;
    const char* where;  // as the message names it
  };
  const Case cases[] = {
      {"replies file full", {"--replies", "/dev/full"}, "", "[/dev/full]"},
      {"standard output full", {}, "/dev/full", "standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = c.options;
    command.insert(command.end(), {"send", request});
    EXPECT_EQ(RunHostWithGateway(gateway.Port(), command, c.outFile), 1) << Err();
    EXPECT_NE(Err().find(std::string("idxhost: cannot write the output to ") + c.where + ": " +
                         std::strerror(ENOSPC)),
              std::string::npos)
        << Err();
  }
}

TEST_F(HostPathTest, ABrokenJobFileStopsTheRunWithItsNameAndNothingSent) {
  struct Case {
    const char* name;
    const char* file;     // inside the job directory
    const char* content;  // replaces the file; null removes it
  };
  const Case cases[] = {
      {"commit file not XML", "jobcommit.xml", "<Indexing.JobCommit><streamFilesCounts"},
      {"commit file of another class", "jobcommit.xml", "<Indexing.StreamInfo/>"},
      {"stream outside the job", "jobcommit.xml",
       "<Indexing.JobCommit><streamFilesCounts streamId=\"..\" numLogFiles=\"1\"/>"
       "</Indexing.JobCommit>"},
      {"more logs than written", "jobcommit.xml",
       "<Indexing.JobCommit><streamFilesCounts streamId=\"1\" view=\"default\" numLogFiles=\"3\"/>"
       "</Indexing.JobCommit>"},
      {"stream file missing", "stream.xml", nullptr},
      {"log not an action log", "1/default/ActionLog_0000000002.log", "not a log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dir + "/job");
    fs::remove_all(m_dir + "/gateway");
    ASSERT_FALSE(I2::Sample::WriteSampleJob(m_dir + "/job", m_spec).IsError());
    GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
    ASSERT_NE(gateway.Port(), 0u);
    const std::string path = m_dir + "/job/" + c.file;
    if (c.content == nullptr) {
      fs::remove(path);
    } else {
      std::ofstream(path, std::ios::trunc) << c.content;
    }

    EXPECT_EQ(RunHostWithGateway(gateway.Port(), {"play", m_dir + "/job"}), 2) << Out();
    const std::string err = Err();
    EXPECT_NE(err.find("idxhost: play: "), std::string::npos) << err;
    EXPECT_NE(err.find(m_dir + "/job"), std::string::npos) << err;
    EXPECT_EQ(Out().find("request "), std::string::npos) << Out();
    EXPECT_TRUE(gateway.RequestFiles().empty());
  }
}

// Request texts that would rewrite a Solr URL: the application GUID of a
// data-aging request climbing out of the collection path to the core
// administration, and a job's database name bringing a query of its own.
// Neither reaches Solr; the aging is answered with error 22.
TEST_F(HostPathTest, RequestTextsThatWouldRewriteASolrUrlReachNoSolr) {
  SampleJobSpec hostile = m_spec;
  hostile.appGuid = "x/../../admin/cores?action=UNLOAD&core=victim&deleteIndex=true#";
  hostile.dbName = "db?q=*:*&rows=1#";
  ASSERT_FALSE(I2::Sample::WriteSampleRequests(m_dir + "/hostile", hostile).IsError());
  SampleJobSpec hostileJob = m_spec;
  hostileJob.dbName = hostile.dbName;
  ASSERT_FALSE(I2::Sample::WriteSampleJob(m_dir + "/hostilejob", hostileJob).IsError());
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u);

  const std::string aging = m_dir + "/hostile/aging.xml";
  RunHostWithGateway(gateway.Port(), {"send", aging});
  EXPECT_NE(Out().find("reply on session 1 (" + aging + "):\n<App.GenericResp errorCode=\"22\"/>"),
            std::string::npos)
      << Out() << Err();
  EXPECT_TRUE(gateway.RequestFiles().empty());

  RunHostWithGateway(gateway.Port(), {"play", m_dir + "/hostilejob"});
  const std::vector<std::string> received = gateway.RequestFiles();
  EXPECT_FALSE(received.empty()) << Out() << Err();
  for (const std::string& file : received) {
    // A request names log files under the test's folder, whose name is
    // drawn at random: only what the host itself wrote is searched.
    const std::string request = boost::algorithm::erase_all_copy(ReadWholeFile(file), m_dir);
    EXPECT_EQ(request.find("q=*:*"), std::string::npos) << file << ": " << request;
    EXPECT_EQ(request.find("admin"), std::string::npos) << file << ": " << request;
  }
}

TEST_F(HostPathTest, BadArgumentsAndUnreadableRequestsGiveAClearErrorAndStatus2) {
  std::ofstream(m_dir + "/unknown.xml") << "<Indexing.EndOfLog/>";
  std::ofstream(m_dir + "/broken.xml") << "<databrowse.BrowseRequest opType=";
  struct Case {
    std::vector<std::string> args;
    const char* error;  // in the standard error
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"--bogus", "play", "x"}, "unknown option [--bogus]"},
      {{"frobnicate"}, "unknown command [frobnicate]"},
      {{"play"}, "play needs exactly one job directory"},
      {{"send"}, "send needs at least one request file"},
      {{"--app-type", "x1", "send", "a"}, "--app-type needs a positive number"},
      {{"--subclient", "guid", "send", "a"}, "--subclient needs GUID=SUBCLIENT:CLIENT"},
      {{"--library"}, "option --library needs a value"},
      {{"send", m_dir + "/missing.xml"}, "missing.xml"},
      {{"send", m_dir + "/broken.xml"}, "broken.xml"},
      {{"send", m_dir + "/unknown.xml"},
       "No handler takes a message of class [Indexing::EndOfLog]"},
      {{"--library", m_dir + "/no-such-library.so", "send", m_dir + "/requests/aging.xml"},
       "Cannot load"},
      {{"--config", m_dir + "/no-such.conf", "send", m_dir + "/requests/aging.xml"},
       "no-such.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(RunHost(c.args), 2) << Out();
    EXPECT_NE(Err().find(c.error), std::string::npos) << Err();
  }

  // A Solr URL that cannot be used is named without its password.
  EXPECT_EQ(RunHost({"--solr-url", "http://solr:S3cretPW@", "send", m_dir + "/requests/aging.xml"}),
            2);
  EXPECT_NE(Err().find("Solr URL ["), std::string::npos) << Err();
  EXPECT_EQ(Err().find("S3cretPW"), std::string::npos) << Err();

  ASSERT_EQ(RunHost({"--help"}), 0);
  for (const char* text : {"play JOBDIR", "send FILE", "--library", "--config", "--set",
                           "--app-type", "--world", "--subclient", "--solr-url", "--replies",
                           "Exit status"}) {
    EXPECT_NE(Out().find(text), std::string::npos) << text;
  }
}

// A world file that says what the host cannot take stops the run before
// anything is loaded, naming the file and the key.
TEST_F(HostPathTest, ABadWorldFileIsAClearErrorNamingTheKey) {
  struct Case {
    std::string content;
    std::string error;  // in the standard error, after the file's name
  };
  const std::string subclient = "{\"guid\": \"G\", \"subclientId\": 1}";
  std::string emptyLists = "[]";
  for (int i = 0; i < (1 << 20); ++i) emptyLists += ",[]";
  const Case cases[] = {
      // A file that says one thing twice: the second must not silently win.
      {"{\"jobs\": [{\"jobId\": 1, \"jobId\": 4712}]}", "[jobs[0].jobId] is given twice"},
      {"{\"jobs\": [], \"mailboxOwners\": [], \"jobs\": []}", "[jobs] is given twice"},
      {"{\"jobs\": [{\"jobId\": 1}, {\"jobId\": 2, \"archiveFiles\": [{\"afileId\": 3, "
       "\"time\": 4, \"time\": 5}]}]}",
       "[jobs[1].archiveFiles[0].time] is given twice"},
      {"{\"subclients\": [" + subclient + ", {\"guid\": \"H\", \"subclientId\": 2}, "
       "{\"guid\": \"g\", \"subclientId\": 3}]}",
       "[subclients[2].guid] repeats the guid of subclients[0]"},
      {"{\"jobs\": [{\"jobId\": 4712, \"chunks\": [{\"afileId\": 1}]}, {\"jobId\": 4712, "
       "\"chunks\": []}]}",
       "[jobs[1].jobId] repeats the jobId of jobs[0]"},
      {"{\"mailboxOwners\": [{\"mailboxGuid\": \"B1-AA\", \"displayName\": \"Ann\"}, "
       "{\"mailboxGuid\": \"b1-aa\", \"displayName\": \"Bob\"}]}",
       "[mailboxOwners[1].mailboxGuid] repeats the mailboxGuid of mailboxOwners[0]"},
      {"{\"directory\": [{\"key\": \"a@x\", \"guid\": \"1\"}, {\"key\": \"b@x\"}, "
       "{\"key\": \"a@x\", \"guid\": \"2\"}]}",
       "[directory[2].key] repeats the key of directory[0]"},
      {"{\"databases\": [{\"group\": \"g\", \"name\": \"n\", \"solr\": \"cloud\"}, "
       "{\"group\": \"g\", \"name\": \"n\", \"solr\": \"standalone\"}]}",
       "[databases[1].name] repeats the group and name of databases[0]"},
      // A long key is shown cut, with its length.
      {"{\"jobs\": [{\"jobId\": 1, \"" + std::string(100000, 'k') + "\": " +
           std::string(20, '[') + std::string(20, ']') + "}]}",
       "[jobs[0]." + std::string(64, 'k') + "...(100000 bytes)[0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "] is nested deeper than 16"},
      {"{\"" + std::string(70000, 'k') + "\": 1, \"" + std::string(70000, 'k') + "\": 2}",
       "[" + std::string(64, 'k') + "...(70000 bytes)] is given twice"},
      {"{\"jobs\": [{\"jobId\": 1, \"" + std::string(70000, 'k') + "\": 2}]}",
       "[jobs[0]." + std::string(64, 'k') + "...(70000 bytes)] is not a key of the world file here"},
      // Cut at a character's start: the character across the 64th byte
      // is left out whole.
      {"{\"jobs\": [{\"jobId\": 1, \"" + std::string(63, 'k') + "\xC3\xA9" + std::string(100, 'k') +
           "\": 2}]}",
       "[jobs[0]." + std::string(63, 'k') + "...(165 bytes)] is not a key of the world file here"},
      {"{\"subclients\": [{\"guid\": \"G\", \"subclientId\": 4294967798}]}",
       "[subclients[0].subclientId] must be an integer from 0 to 4294967295"},
      {"{\"jobs\": [{\"jobId\": 7, \"subclientId\": 4294967798}]}",
       "[jobs[0].subclientId] must be an integer from 0 to 4294967295"},
      {"{\"subclients\": [{\"guid\": \"G\", \"subclientId\": 1, \"backupSetType\": \"\"}]}",
       "[subclients[0].backupSetType] must be one of \"user\", \"journal\", \"troveway\""},
      // Bounded before the tree is built.
      {"{\"jobs\": [{\"jobId\": 1, \"archiveFiles\": " + std::string(40, '[') +
           std::string(40, ']') + "}]}",
       "[jobs[0].archiveFiles[0][0][0][0][0][0][0][0][0][0][0][0][0]] is nested deeper than 16"},
      {"{\"mailboxOwners\": [" + emptyLists + "]}",
       "[mailboxOwners[1048574]] holds more than 1048576 values in all"},
      {"{\"subclient\": []}", "[subclient] is not a key of the world file here"},
      {"{\"jobs\": [{\"jobId\": 7, \"chunks\": [{\"afileId\": 1, \"size\": 4}]}]}",
       "[jobs[0].chunks[0].size] is not a key of the world file here"},
      {"{\"subclients\": [{\"guid\": \"G\", \"subclientId\": \"31\"}]}",
       "[subclients[0].subclientId] must be an integer from 0 to"},
      {"{\"jobs\": [{\"jobId\": -4}]}", "[jobs[0].jobId] must be an integer from 0 to"},
      {"{\"jobs\": [{\"operationType\": 4}]}", "[jobs[0].jobId] is missing"},
      {"{\"subclients\": [{\"guid\": \"\", \"subclientId\": 1}]}",
       "[subclients[0].guid] must not be empty"},
      {"{\"subclients\": [{\"guid\": \"G\", \"subclientId\": 1, \"backupSetType\": \"public\"}]}",
       "[subclients[0].backupSetType] must be one of \"user\", \"journal\", \"troveway\""},
      {"{\"databases\": [{\"group\": \"g\", \"name\": \"n\", \"solr\": 2}]}",
       "[databases[0].solr] must be one of \"standalone\", \"cloud\", \"multinode\""},
      {"{\"mailboxOwners\": {}}", "[mailboxOwners] must be a list"},
      {"[]", "[] must be an object"},
      {"{\"jobs\": [", "is not JSON"},
      // The parser's message quotes the token it stopped at, shown cut.
      {"{\"jobs\": \"" + std::string(100000, 't') + "\n\"}",
       "is not JSON: [json.exception.parse_error"},
  };
  const std::string world = m_dir + "/world.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 200));
    std::ofstream(world, std::ios::trunc) << c.content;
    EXPECT_EQ(RunHost({"--world", world, "play", m_dir + "/job"}), 2) << Out();
    EXPECT_NE(Err().find("idxhost: world: "), std::string::npos) << Err();
    EXPECT_NE(Err().find("World file [" + world + "]"), std::string::npos) << Err();
    EXPECT_NE(Err().find(c.error), std::string::npos) << Err().substr(0, 2000);
    // A message repeats no long key of the file whole.
    EXPECT_LT(Err().size(), 2000u) << Err().substr(0, 2000);
    EXPECT_EQ(Out().find("request "), std::string::npos) << Out();
  }
  EXPECT_EQ(RunHost({"--world", m_dir + "/missing.json", "play", m_dir + "/job"}), 2);
  EXPECT_NE(Err().find("Cannot read world file [" + m_dir + "/missing.json]"), std::string::npos)
      << Err();
}

// What a world file may say that looks like a repeat but is not: the host
// takes it and goes on to the request, which is missing.
TEST_F(HostPathTest, AWorldFileThatRepeatsNothingIsTaken) {
  const char* const worlds[] = {
      // One database name in two groups.
      "{\"databases\": [{\"group\": \"g1\", \"name\": \"n\"}, {\"group\": \"g2\", \"name\": \"n\"}]}",
      // Group and name that read alike run together.
      "{\"databases\": [{\"group\": \"a|b\", \"name\": \"c\"}, {\"group\": \"a\", \"name\": \"b|c\"}]}",
  };
  const std::string world = m_dir + "/world.json";
  for (const char* content : worlds) {
    SCOPED_TRACE(content);
    std::ofstream(world, std::ios::trunc) << content;
    EXPECT_EQ(RunHost({"--world", world, "send", m_dir + "/missing.xml"}), 2) << Out();
    EXPECT_EQ(Err().find("World file ["), std::string::npos) << Err();
    EXPECT_NE(Err().find("idxhost: request: "), std::string::npos) << Err();
  }
}

// A long key costs no more for each list and object nested under it: a
// world file of one key as long as a quarter of the largest file, over
// twelve nested lists, is refused in about what the same key over a plain
// value costs (before, every nested list copied the key again), and the
// message shows the key cut.
TEST_F(HostPathTest, AWorldFileWithALongKeyCostsNoMoreForTheListsUnderIt) {
  const size_t keyBytes = size_t{16} << 20;
  // The peak of refusing the file whose key holds `lists` nested lists.
  const auto refusalPeakKb = [&](size_t lists) {
    const std::string world = m_dir + "/long-key.json";
    {
      std::ofstream out(world, std::ios::trunc);
      out << "{\"jobs\": [{\"jobId\": 1, \"" << std::string(keyBytes, 'k') << "\": "
          << std::string(lists, '[') << "1" << std::string(lists, ']') << "}]}";
    }
    long peakKb = 0;
    EXPECT_EQ(RunProgram(IDXHOST_PROGRAM, {"--world", world, "play", m_dir + "/job"},
                         m_dir + "/host.out", m_dir + "/host.err", &peakKb),
              2);
    EXPECT_NE(Err().find("...(" + std::to_string(keyBytes) +
                         " bytes)] is not a key of the world file here"),
              std::string::npos)
        << Err().substr(0, 2000);
    EXPECT_LT(Err().size(), 2000u);
    return peakKb;
  };
  const long plain = refusalPeakKb(0);
  const long nested = refusalPeakKb(12);
  EXPECT_LT(nested, plain + static_cast<long>(2 * keyBytes / 1024))
      << nested << " KiB nested, " << plain << " KiB plain";
}

// A subclient given twice, by a --subclient beside the world file's entry
// or by two of them, is refused naming both places: the second would
// silently replace the first.
TEST_F(HostPathTest, ASubclientGivenTwiceIsRefusedNamingBothPlaces) {
  const std::string world = m_dir + "/world.json";
  std::ofstream(world) << "{\"subclients\": [{\"guid\": \"3d1f-AB\", \"subclientId\": 502}]}";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--world", world, "--subclient", "3D1F-ab=9:18"},
       "idxhost: --subclient [3D1F-ab=9:18] gives the subclient that world file [" + world +
           "] at [subclients[0]] gives already"},
      {{"--subclient", "G=1:2", "--subclient", "g=3:4"},
       "idxhost: --subclient [g=3:4] gives the subclient that --subclient [G=1:2] gives already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"play", m_dir + "/job"});
    EXPECT_EQ(RunHost(args), 2) << Out();
    EXPECT_NE(Err().find(c.error), std::string::npos) << Err();
    EXPECT_EQ(Out().find("request "), std::string::npos) << Out();
  }
}

// A job that fails says why beside its end: the library's lines of level
// -1 for the job, each text once however often it was logged. Nothing
// answers at the Solr URL, so the first log's documents cannot be sent.
// The settings name no management server, which the host warns of.
TEST_F(HostPathTest, AFailedJobsEndIsFollowedByTheErrorsThatFailedIt) {
  const std::string exchange = m_dir + "/exchange";
  const I2::Sample::ExchangeSample sample =
      I2::Sample::MakeExchangeSample(I2::Sample::ExchangeSampleSpec());
  ASSERT_FALSE(I2::Sample::WriteExchangeSample(exchange, sample).IsError());
  std::ofstream(m_dir + "/exchange.conf") << "IDX_DATA_ROOT=" << m_dir << "/data\n"
                                          << "IDX_LOCAL_CLIENT_NAME=indexserver01\n";
  ASSERT_EQ(RunHost({"--config", m_dir + "/exchange.conf", "--solr-url", "http://127.0.0.1:9",
                     "--world", exchange + "/world.json", "play", exchange + "/job"}),
            1)
      << Out() << Err();
  // The sample's world gives the job its operation type, which goes unasked
  // without the management server.
  EXPECT_NE(Err().find("idxhost: warning: the world gives job [" +
                       std::to_string(sample.spec.jobId) +
                       "] an operation type, which the library asks only when "
                       "IDX_MANAGEMENT_HOST is set"),
            std::string::npos)
      << Err();
  const std::string out = Out();
  const size_t end = out.find("job [" + std::to_string(sample.spec.jobId) + "] job type [" +
                              std::to_string(sample.spec.jobType) + "]: failed\n");
  ASSERT_NE(end, std::string::npos) << out;
  const std::string after = out.substr(end);
  EXPECT_NE(after.find("\n  error line: Error while playing log ["), std::string::npos) << after;
  // The port asked for, not one that merely starts like it.
  EXPECT_NE(after.find("http://127.0.0.1:9/solr/"), std::string::npos) << after;
  // Each text once: without the management server every item logs that
  // its operation type is unknown, which must not bury the reason.
  std::set<std::string> texts;
  std::istringstream lines(after.substr(0, after.find("\nsummary: ")));
  size_t repeated = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  error line", 0) != 0) continue;
    const std::string text = line.substr(line.find(": ") + 2);
    EXPECT_TRUE(texts.insert(text).second) << text;
    if (line.find(" times): ") != std::string::npos) ++repeated;
  }
  EXPECT_GE(repeated, 1u) << after;
}

// A connection still open when the gateway is told to stop is ended and
// its thread waited for before the process goes: in the sanitizer build a
// thread left behind would touch what exit has already freed.
TEST_F(HostPathTest, TheGatewayStopsCleanlyWithAConnectionStillOpen) {
  GatewayProcess gateway(IDXGATEWAY_PROGRAM, m_dir);
  ASSERT_NE(gateway.Port(), 0u) << ReadWholeFile(m_dir + "/gateway.err");
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(gateway.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << strerror(errno);
  const std::string partial = "POST /x/GetCollectStatus HTTP/1.1\r\nHost: a\r\n";
  ASSERT_EQ(write(fd, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));

  EXPECT_EQ(gateway.Stop(), 0) << ReadWholeFile(m_dir + "/gateway.err");
  EXPECT_EQ(ReadWholeFile(m_dir + "/gateway.err").find("Sanitizer"), std::string::npos)
      << ReadWholeFile(m_dir + "/gateway.err");
  close(fd);
}

// The files under a directory, by their path relative to it, and their
// contents.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    tree[fs::relative(entry.path(), root).string()] =
        entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "(not a regular file)";
  }
  return tree;
}

// Both trees whole, so a stale file the generator no longer writes is seen
// as well as a changed one; the first differences are named.
void ExpectSameTree(const fs::path& shipped, const fs::path& generated) {
  const std::map<std::string, std::string> want = TreeOf(generated);
  const std::map<std::string, std::string> have = TreeOf(shipped);
  for (const auto& [name, content] : want) {
    const auto it = have.find(name);
    EXPECT_TRUE(it != have.end()) << name << " is generated but not in " << shipped;
    if (it != have.end()) {
      EXPECT_TRUE(it->second == content) << name << " differs";
    }
  }
  for (const auto& entry : have) {
    EXPECT_TRUE(want.count(entry.first) != 0) << entry.first << " is in " << shipped
                                              << " but not generated";
  }
}

// The shipped samples are what the generator writes, byte for byte, so the
// samples and the tests that generate their own never drift apart.
TEST_F(HostPathTest, TheShippedSampleIsTheGeneratorsOutput) {
  const fs::path shipped = fs::path(IDX_SAMPLES_DIR) / "fs-backup";
  // The metainfo records are not generated: they are of earlier jobs, for
  // the main job's Solr.
  const std::string generated = m_dir + "/fs-backup";
  ASSERT_FALSE(I2::Sample::WriteSampleJob(generated + "/job", m_spec).IsError());
  ASSERT_FALSE(I2::Sample::WriteSampleRequests(generated + "/requests", m_spec).IsError());
  const std::string metainfo = ReadWholeFile((shipped / "metainfo.xml").string());
  ASSERT_FALSE(metainfo.empty());
  std::ofstream(generated + "/metainfo.xml", std::ios::binary) << metainfo;
  // Nor is what the main job counts of the sample: its figures follow the
  // generator's job and the metainfo records.
  const std::string expectedText = ReadWholeFile((shipped / "expected.json").string());
  const nlohmann::json expected = nlohmann::json::parse(expectedText);
  uint32_t logs = 0;
  for (const SampleJobSpec::Stream& stream : m_spec.streams) logs += stream.logs;
  EXPECT_EQ(expected["jobId"], m_spec.jobId);
  EXPECT_EQ(expected["logs"], logs);
  EXPECT_EQ(expected["items"], logs * m_spec.itemsPerLog);
  EXPECT_EQ(expected["gateway"]["SubmitCollectRequest"], logs);
  EXPECT_EQ(expected["gateway"]["DeleteCollectResponse"], logs);
  EXPECT_EQ(expected["records"]["archiveFiles"], Count(metainfo, "<doc>"));
  EXPECT_EQ(expected["records"]["ofCommittedJobs"],
            Count(metainfo, "<field name=\"IdxIsJobCommitted\">true</field>"));
  EXPECT_EQ(expected["records"]["ofTheJob"],
            Count(metainfo, "<field name=\"JobId\">" + std::to_string(m_spec.jobId) + "<"));
  std::ofstream(generated + "/expected.json", std::ios::binary) << expectedText;
  ExpectSameTree(shipped, generated);
}

TEST_F(HostPathTest, TheShippedExchangeSampleIsTheGeneratorsOutput) {
  const std::string generated = m_dir + "/exchange-backup";
  ASSERT_FALSE(I2::Sample::WriteExchangeSamples(generated).IsError());
  ExpectSameTree(fs::path(IDX_SAMPLES_DIR) / "exchange-backup", generated);
}

}  // namespace
