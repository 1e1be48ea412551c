// A local Solr of one's own for as long as the object lives, started and
// stopped with scripts/solr_cluster.sh. The launcher also stops by itself
// when this process ends, however it ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

class LaunchedSolr {
 public:
  // `script` is the path of solr_cluster.sh; `options` go to the launcher
  // as shell words ("--collection NAME:CONFIGSET:SHARDS",
  // "--standalone --core NAME:CONFIGSET").
  LaunchedSolr(const std::string& script, const std::string& options) : m_script(script) {
    static int serial = 0;
    m_state = (std::filesystem::temp_directory_path() /
               ("idx-solr-" + std::to_string(getpid()) + "-" + std::to_string(++serial)))
                  .string();
    const std::string command = "bash " + ShellWord(m_script) + " start " + ShellWord(m_state) +
                                " --watch-pid " + std::to_string(getpid()) + " " + options +
                                " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr) m_line = line;
    pclose(out);
    while (!m_line.empty() && (m_line.back() == '\n' || m_line.back() == '\r')) m_line.pop_back();
    std::istringstream words(m_line);
    std::string word;
    words >> word;
    m_skipped = word == "skip:";
    if (word == "ready") words >> m_node;
  }
  ~LaunchedSolr() {
    const std::string command = "bash " + ShellWord(m_script) + " stop " + ShellWord(m_state);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stopping Solr failed\n");
  }
  LaunchedSolr(const LaunchedSolr&) = delete;
  LaunchedSolr& operator=(const LaunchedSolr&) = delete;

  bool ready() const { return !m_node.empty(); }
  // Asked to run without Solr (IDX_SKIP_SOLR=1): "skip: ..." is the last line.
  bool skipped() const { return m_skipped; }
  // The launcher's last line: the ready line, the skip reason or the failure.
  const std::string& line() const { return m_line; }
  // "http://127.0.0.1:PORT" of the first node.
  const std::string& node() const { return m_node; }
  // The state folder: its `pid` notes the launcher ("PID START").
  const std::string& state() const { return m_state; }

 private:
  // `text` as one word of a shell command, whatever it holds: a path under
  // TMPDIR or the project's folder may hold blanks, quotes or `$`.
  static std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
  }

  std::string m_script;
  std::string m_state;
  std::string m_line;
  std::string m_node;
  bool m_skipped = false;
};
