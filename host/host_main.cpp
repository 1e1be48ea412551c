// idxhost: runs the index-application library on this machine the way the
// index server does (host/idx_host.h).

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/idx_host.h"
#include "host/world_file.h"
#include "platform/base/config_loader.h"
#include "platform/message/xml_decoder.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"

namespace {

// Exit statuses.
constexpr int kExitFailed = 1;  // a request refused, a job ended failed or output lost
constexpr int kExitUsage = 2;   // bad arguments, unreadable files, no library
// Largest request file read.
constexpr uintmax_t kMaxRequestFileBytes = 64u << 20;

// IDX_LUCENE_LIBRARY is joined to the neighbouring literals, so it must expand to a string
// literal. Options takes its default from the same macro, which keeps the help true.
const char kUsage[] =
    "usage: idxhost [OPTIONS] play JOBDIR\n"
    "       idxhost [OPTIONS] send FILE...\n"
    "\n"
    "Loads the index-application library at run time, starts the database\n"
    "manager and its pools and hands requests to the handlers of an\n"
    "application object of each request's application type.\n"
    "\n"
    "Commands:\n"
    "  play JOBDIR   plays a backup job: copies its action logs and job-commit\n"
    "                file (JOBDIR/stream.xml, JOBDIR/jobcommit.xml,\n"
    "                JOBDIR/<stream>/ActionLog_<n>.log) into the job's log\n"
    "                directory under the data root and sends one playback\n"
    "                request per log, then one for the job-commit file.\n"
    "  send FILE...  sends each request message (XML) to the handler its class\n"
    "                names: Indexing.PlayBackReq (playback),\n"
    "                databrowse.BrowseRequest (browse), Indexing.AfileTobackupSetGUID\n"
    "                (data aging), Indexing.IdxLiveUpdateReq (live update),\n"
    "                Indexing.IdxReconstructionReq (reconstruction).\n"
    "\n"
    "Options:\n"
    "  --library FILE      library to load (default " IDX_LUCENE_LIBRARY ", looked up\n"
    "                      as the dynamic loader looks up libraries)\n"
    "  --config FILE       settings file of KEY=value lines (default: the file\n"
    "                      IDXAPP_CONFIG names)\n"
    "  --set KEY=VALUE     one setting for this run, over the settings file;\n"
    "                      may be repeated\n"
    "  --app-type N        application type of every request (default: the\n"
    "                      type the request names)\n"
    "  --world FILE        the index server's world (JSON): subclients, archive\n"
    "                      files and chunk lists of jobs, job operation types,\n"
    "                      mailbox owners, directory entries, the Solr kind and\n"
    "                      collection of databases (README, \"World file\"); a\n"
    "                      service it says nothing of answers as unreachable\n"
    "  --subclient GUID=SUBCLIENT:CLIENT\n"
    "                      short form of a world-file subclient: what the\n"
    "                      configuration answers for an application GUID, its\n"
    "                      subclient id and client id; may be repeated\n"
    "  --solr-url URL      base URL of the Solr server the database manager\n"
    "                      names for every database (default\n"
    "                      http://localhost:8983); metainfo queries go to\n"
    "                      URL/solr/metainfo_<database name>\n"
    "  --replies FILE      write request lines, replies and job ends to FILE\n"
    "                      instead of standard output\n"
    "  --help              this text\n"
    "\n"
    "Output: one line per request (accepted or refused); once a request's work\n"
    "is done, every reply sent on its session as XML; once all queued work is\n"
    "done, every notice to the log manager, every job end the database manager\n"
    "was told of (a failed one followed by the lines of level -1 the library\n"
    "logged for the job, each text once: \"  error line: ...\"), and a summary\n"
    "line.\n"
    "Exit status: 0 success; 1 a request was refused, a job ended failed or\n"
    "the output could not be written; 2 bad arguments, an unreadable file or a\n"
    "library that cannot be loaded.\n";

// What the command line asked for, before any of it is applied. An empty string means the option
// was not given, apart from library, which starts with its default. Settings and subclients keep
// the order of the command line.
struct Options {
  std::string library = IDX_LUCENE_LIBRARY;
  std::string config;
  std::vector<std::pair<std::string, std::string>> settings;
  // Zero stands for "not given", which is why ParseArguments refuses --app-type 0.
  unsigned long appType = 0;
  std::vector<std::pair<std::string, I2::Utils::SubclientIdentity>> subclients;
  std::string replies;
  std::string solrUrl;
  std::string world;
  std::string command;
  std::vector<std::string> operands;
};

// Accepts plain decimal digits and nothing else. The digit test comes first because strtoull by
// itself would take leading blanks and a sign, turning "-1" into a huge number.
bool ParseUnsigned(const std::string& text, unsigned long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull reports overflow through errno and does not reset it on success, so a stale value
  // would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

// GUID=SUBCLIENT:CLIENT
bool ParseSubclient(const std::string& text, Options& options) {
  // For "AB=12:7" eq is 2 and colon is 5, which gives the GUID "AB", subclient 12 and client 7.
  // The colon is searched from the equals sign on, so one inside the GUID does no harm. Options is
  // touched only after both numbers have parsed.
  const size_t eq = text.find('=');
  const size_t colon = text.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || eq == 0 || colon == std::string::npos) return false;
  unsigned long long subclient = 0;
  unsigned long long client = 0;
  if (!ParseUnsigned(text.substr(eq + 1, colon - eq - 1), subclient) ||
      !ParseUnsigned(text.substr(colon + 1), client)) {
    return false;
  }
  I2::Utils::SubclientIdentity identity;
  identity.subclientId = subclient;
  identity.clientId = client;
  options.subclients.emplace_back(text.substr(0, eq), identity);
  return true;
}

// The option's value; error text when it is missing.
bool TakeValue(int argc, char** argv, int& i, std::string& value, std::string& error) {
  // On failure i still points at the option, so the message can name it. On success i is left on
  // the value, and the caller's loop then steps past it.
  if (i + 1 >= argc) {
    error = std::string("option ") + argv[i] + " needs a value";
    return false;
  }
  value = argv[++i];
  return true;
}

// Fills options; an error text for bad arguments. help is set for --help.
bool ParseArguments(int argc, char** argv, Options& options, bool& help, std::string& error) {
  // Declared outside the loop because the command and its operands are read from where the options
  // stop.
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    // Ends parsing at once, so nothing after --help is checked; an error in an earlier argument is
    // still reported first.
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    } else if (arg == "--library") {
      if (!TakeValue(argc, argv, i, options.library, error)) return false;
    } else if (arg == "--config") {
      if (!TakeValue(argc, argv, i, options.config, error)) return false;
    } else if (arg == "--world") {
      if (!TakeValue(argc, argv, i, options.world, error)) return false;
    } else if (arg == "--solr-url") {
      if (!TakeValue(argc, argv, i, options.solrUrl, error)) return false;
    } else if (arg == "--replies") {
      if (!TakeValue(argc, argv, i, options.replies, error)) return false;
    } else if (arg == "--set") {
      if (!TakeValue(argc, argv, i, value, error)) return false;
      const size_t eq = value.find('=');
      // The split is at the first equals sign: "A=b=c" sets A to "b=c", and "A=" sets it to an
      // empty value. An empty key is refused.
      if (eq == std::string::npos || eq == 0) {
        error = "--set needs KEY=VALUE, got [" + value + "]";
        return false;
      }
      options.settings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--app-type") {
      if (!TakeValue(argc, argv, i, value, error)) return false;
      unsigned long long type = 0;
      // The upper bound is the largest 32-bit unsigned number, 4294967295.
      if (!ParseUnsigned(value, type) || type == 0 || type > 0xFFFFFFFFull) {
        error = "--app-type needs a positive number, got [" + value + "]";
        return false;
      }
      options.appType = static_cast<unsigned long>(type);
    } else if (arg == "--subclient") {
      if (!TakeValue(argc, argv, i, value, error)) return false;
      if (!ParseSubclient(value, options)) {
        error = "--subclient needs GUID=SUBCLIENT:CLIENT with decimal ids, got [" + value + "]";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option [" + arg + "]";
      return false;
    } else {
      // The first argument that is no option ends the options. A lone "-" gets here too and is
      // then refused as an unknown command.
      break;
    }
  }
  if (i >= argc) {
    error = "no command given";
    return false;
  }
  options.command = argv[i++];
  // Everything after the command is an operand, even with a leading dash, so options have to stand
  // before the command.
  for (; i < argc; ++i) options.operands.push_back(argv[i]);
  if (options.command == "play") {
    if (options.operands.size() != 1) {
      error = "play needs exactly one job directory";
      return false;
    }
  } else if (options.command == "send") {
    if (options.operands.empty()) {
      error = "send needs at least one request file";
      return false;
    }
  } else {
    error = "unknown command [" + options.command + "]";
    return false;
  }
  return true;
}

// Checks kind and size before opening, then decodes the whole text into a message of whatever
// class the XML names. The path is also given to the decoder. On an error the caller gets no
// usable message.
CUrError ReadRequestFile(const std::string& path, std::unique_ptr<LxMessageBase>& message) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A directory or a pipe is turned away here; opening a pipe could wait forever for a writer.
  if (ec || !std::filesystem::is_regular_file(status)) {
    return FXERR(22, "Cannot read request file [%s]: %s", path.c_str(),
                 ec ? ec.message().c_str() : "not a regular file");
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxRequestFileBytes) {
    return FXERR(22, "Cannot read request file [%s]: %s", path.c_str(),
                 ec ? ec.message().c_str() : "too large");
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Tests the input stream, not the text: it catches a file that could not be opened. An empty
  // file passes and is left to the decoder.
  if (!in) return FXERR(22, "Cannot read request file [%s]", path.c_str());
  CUrError err = XMLDecoder(path).DecodeAny(BinaryBuffer(text.str()), message);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

std::string LowerCase(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A subclient named twice (by two --subclient options, or by one beside
// the world file's entry) would silently replace the first: refused,
// naming both places. GUIDs are one whatever their case.
bool SubclientsGivenOnce(const Options& options, const I2::World& world, std::string& error) {
  // Maps the lower-case GUID to the place that gave it, written as the user would recognise it.
  // World entries go in first, so in a clash with an option the world file is named as the earlier
  // place.
  std::map<std::string, std::string> given;  // GUID: where
  for (size_t i = 0; i < world.subclients.size(); ++i) {
    given.emplace(LowerCase(world.subclients[i].first),
                  "world file [" + options.world + "] at [subclients[" + std::to_string(i) + "]]");
  }
  for (const auto& subclient : options.subclients) {
    const std::string place = "--subclient [" + subclient.first + "=" +
                              std::to_string(subclient.second.subclientId) + ":" +
                              std::to_string(subclient.second.clientId) + "]";
    // emplace leaves an existing entry alone and returns it, which supplies the earlier place for
    // the message. "AB-1" and "ab-1" meet in the same entry.
    const auto known = given.emplace(LowerCase(subclient.first), place);
    if (!known.second) {
      error = place + " gives the subclient that " + known.first->second + " gives already";
      return false;
    }
  }
  return true;
}

// The settings, the Solr server and the world of the run; the services the
// world installs answer while `services` lives.
CUrError ApplySettings(const Options& options, const I2::World& world,
                       I2::WorldServices& services) {
  // Works on process-wide stores, so it has to run before the library is loaded and requests are
  // sent. It stops at the first error and does not undo what was already set.
  I2::Utils::ConfigStore& store = I2::Utils::ConfigStore::Instance();
  if (!options.config.empty()) {
    CUrError err = store.LoadFile(options.config);
    if (err.IsError()) return FXPUSH(err);
  }
  // Applied after the settings file, so a --set wins over the same key there; for a key given
  // twice the later one is set last.
  for (const auto& setting : options.settings) store.Set(setting.first, setting.second);
  I2::DbConfig config;
  if (!options.solrUrl.empty()) {
    config.solrBaseUrl = options.solrUrl;
    // Splits the URL into host and port for the database manager. A URL it cannot split ends the
    // run before the default configuration is replaced.
    CUrError err = I2::SolrHostAndPort(options.solrUrl, config.solrHost, config.solrPort);
    if (err.IsError()) return FXPUSH(err);
    I2::IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  }
  CUrError err = services.Install(world, config.solrBaseUrl);
  if (err.IsError()) return FXPUSH(err);
  // The options' subclients join those of the world in one table. SubclientsGivenOnce has already
  // ruled out a GUID named in both, so neither replaces the other.
  for (const auto& subclient : options.subclients) {
    I2::Utils::ConfigObjectTable::Instance().AddSubclient(subclient.first, subclient.second);
  }
  return CUrError::Success();
}

// The library asks the job manager for a job's operation type only when it
// knows the management server: a world that gives one without it is read,
// but the type goes unasked.
void WarnOfUnaskedOperationTypes(const I2::World& world) {
  // Reads the store rather than the options, since the host may come from the settings file or
  // from --set; hence it is called after ApplySettings. A host set to an empty text counts as not
  // set.
  std::string host;
  if (I2::Utils::ConfigStore::Instance().Lookup("IDX_MANAGEMENT_HOST", host) && !host.empty()) return;
  for (const I2::WorldJob& job : world.jobs) {
    if (!job.hasOperationType) continue;
    std::fprintf(stderr,
                 "idxhost: warning: the world gives job [%llu] an operation type, which the "
                 "library asks only when IDX_MANAGEMENT_HOST is set; without it every job "
                 "counts as a plain backup\n",
                 static_cast<unsigned long long>(job.jobId));
    // One warning is enough: the cause is the same for every job, so the first one with an
    // operation type stands for the rest.
    return;
  }
}

// Reports an error that stops the run and returns status 2. Requests that were handed over but
// went badly are counted by the host and reach the exit status through Report instead.
int Fail(const char* what, const CUrError& err) {
  std::fprintf(stderr, "idxhost: %s: %s\n", what, err.AsString().c_str());
  return kExitUsage;
}

// Closes an output file opened for the replies.
struct FileCloser {
  // Covers the early returns of main, where a close error no longer matters. The normal end takes
  // the file out of the pointer and closes it with CloseErrno.
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// Closes the replies file; the error number when that failed, else 0.
int CloseErrno(FILE* file) {
  // Buffered output may reach the disk only at the close, so a full disk can show up here first.
  // Clearing errno and falling back to EIO ensures that a failed close does not return 0, which
  // the caller reads as success.
  errno = 0;
  if (std::fclose(file) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

int OutputLost(const std::string& where, int errNo) {
  std::fprintf(stderr, "idxhost: cannot write the output to %s: %s\n", where.c_str(),
               std::strerror(errNo));
  return kExitFailed;
}

}  // namespace

// Checks and prepares everything first, then loads the library, submits the work and reports. The
// order matters: settings must be in place before the library starts, and each step that fails
// returns before the next one has any effect.
int main(int argc, char** argv) {
  Options options;
  bool help = false;
  std::string error;
  if (!ParseArguments(argc, argv, options, help, error)) {
    std::fprintf(stderr, "idxhost: %s\nTry 'idxhost --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  I2::World world;
  if (!options.world.empty()) {
    CUrError err = I2::ReadWorldFile(options.world, world);
    if (err.IsError()) return Fail("world", err);
  }
  if (!SubclientsGivenOnce(options, world, error)) {
    std::fprintf(stderr, "idxhost: %s\n", error.c_str());
    return kExitUsage;
  }
  // Declared before the host, so it is destroyed after it and the world's services keep answering
  // for as long as the host exists.
  I2::WorldServices services;
  CUrError err = ApplySettings(options, world, services);
  if (err.IsError()) return Fail("settings", err);
  WarnOfUnaskedOperationTypes(world);

  // Requests are read before anything is loaded or sent, so an unreadable
  // one stops the run with nothing done.
  std::vector<std::unique_ptr<LxMessageBase>> requests;
  if (options.command == "send") {
    for (const std::string& path : options.operands) {
      std::unique_ptr<LxMessageBase> message;
      err = ReadRequestFile(path, message);
      // The first bad file ends the run, so when the loop completes requests and operands have the
      // same length and order.
      if (err.IsError()) return Fail("request", err);
      requests.push_back(std::move(message));
    }
  }

  std::unique_ptr<FILE, FileCloser> repliesFile;
  FILE* out = stdout;
  // Opening with "w" empties an existing file. Coming after the requests are read, it leaves
  // earlier replies alone when a request file is bad.
  if (!options.replies.empty()) {
    repliesFile.reset(std::fopen(options.replies.c_str(), "w"));
    if (!repliesFile) {
      std::fprintf(stderr, "idxhost: cannot write [%s]: %s\n", options.replies.c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    out = repliesFile.get();
  }

  // The host writes to out, which repliesFile owns when --replies is given. The pointer is
  // declared earlier and so outlives the host.
  I2::IdxHost host(out);
  err = host.Load(options.library);
  if (err.IsError()) return Fail("library", err);

  if (options.command == "play") {
    err = host.PlayJob(options.operands[0], options.appType);
    if (err.IsError()) return Fail("play", err);
  } else {
    for (size_t i = 0; i < requests.size(); ++i) {
      // Ownership of the message passes to the host; the file name goes along from the same index.
      // An error returned here ends the run, and the remaining requests are not sent.
      err = host.Submit(std::move(requests[i]), options.operands[i], options.appType);
      if (err.IsError()) return Fail("send", err);
    }
  }
  const int status = host.Report();
  const std::string where =
      options.replies.empty() ? "standard output" : "[" + options.replies + "]";
  // The host's own write error is asked for first and wins over a close error, being the earlier
  // cause.
  int lost = host.OutputErrno();
  // release hands the file over, so the pointer's deleter does not close it a second time. If a
  // write had already failed, the file stays with the pointer, which closes it on return.
  if (lost == 0 && repliesFile) lost = CloseErrno(repliesFile.release());
  if (lost != 0) return OutputLost(where, lost);
  // Whatever nonzero value Report gives becomes 1, which keeps it apart from the 2 of a run that
  // could not be carried out.
  return status == 0 ? 0 : kExitFailed;
}
