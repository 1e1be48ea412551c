// The tests' own knowledge of processes (support/process_life.h) and the
// pid namespace whose first process never reaps
// (support/reapless_pid_namespace.h), which the main job's tests rest
// their verdicts on: each finds what it says it finds, and makes what it
// says it makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_process.h"
#include "support/process_life.h"
#include "support/reapless_pid_namespace.h"

using namespace I2::testing;

namespace {

// Where the one other process of a session goes after it starts.
enum class Moves { kNowhere, kToAGroupOfItsOwn, kToASessionOfItsOwn };

// A session of its own: its first process, and another that it starts and
// that moves as asked, then waits to be killed. Both end, reaped, with the
// object.
class SessionWithAnother {
 public:
  explicit SessionWithAnother(Moves moves) {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_first = fork();
    if (m_first == 0) {
      close(ready[0]);
      setsid();
      const pid_t other = fork();
      if (other == 0) {
        if (moves == Moves::kToAGroupOfItsOwn) setpgid(0, 0);
        if (moves == Moves::kToASessionOfItsOwn) setsid();
        const pid_t self = getpid();
        // Told once it has moved.
        if (write(ready[1], &self, sizeof self) != sizeof self) _exit(1);
        for (;;) pause();
      }
      close(ready[1]);
      if (other > 0) waitpid(other, nullptr, 0);
      _exit(0);
    }
    close(ready[1]);
    if (m_first > 0 && read(ready[0], &m_other, sizeof m_other) != sizeof m_other) m_other = 0;
    close(ready[0]);
  }
  ~SessionWithAnother() {
    if (m_first <= 0) return;
    // The first process reaps the other, then ends.
    kill(m_other > 0 ? m_other : m_first, SIGKILL);
    waitpid(m_first, nullptr, 0);
  }
  SessionWithAnother(const SessionWithAnother&) = delete;
  SessionWithAnother& operator=(const SessionWithAnother&) = delete;

  pid_t first() const { return m_first; }
  pid_t other() const { return m_other; }

 private:
  pid_t m_first = -1;
  pid_t m_other = 0;
};

bool Holds(const std::vector<std::string>& running, pid_t pid) {
  const std::string noted = Noted(pid) + " ";
  for (const std::string& entry : running) {
    if (entry.compare(0, noted.size(), noted) == 0) return true;
  }
  return false;
}

// A session is more than its first process's group: "nothing of the
// session runs after it" must see every group of it, and nothing of
// another session.
TEST(ProcessLifeTest, RunningInSessionFindsEveryProcessOfTheSessionAndNoOther) {
  const struct {
    const char* name;
    Moves moves;
    bool found;
  } cases[] = {
      {"in its first process's group", Moves::kNowhere, true},
      {"in a group of its own", Moves::kToAGroupOfItsOwn, true},
      {"in a session of its own", Moves::kToASessionOfItsOwn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionWithAnother session(c.moves);
    ASSERT_GT(session.first(), 0);
    ASSERT_GT(session.other(), 0);
    const std::vector<std::string> running = RunningInSession(session.first());
    EXPECT_TRUE(Holds(running, session.first())) << ::testing::PrintToString(running);
    EXPECT_EQ(Holds(running, session.other()), c.found) << ::testing::PrintToString(running);
  }
}

// The state of the process `pid` (R, S, Z, ...); empty when there is none.
std::string StateOf(pid_t pid) {
  const auto fields = process_life_internal::StatFieldsAfterName(
      process_life_internal::ProcOf(pid) / "stat");
  return fields.empty() ? std::string() : fields[process_life_internal::kState];
}

// The processes of the namespace but its first, once none of them runs
// (within 10 s), each with its state. One that is gone by the time its
// state is read (reaped by its own parent there) is none of them. A state
// is read after the look that found its process ended: read before, it
// could be that of a process that ended between the two reads.
std::vector<std::pair<pid_t, std::string>> OnceNothingRuns(const ReaplessPidNamespace& ns) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<std::pair<pid_t, std::string>> others;
    bool runs = false;
    for (const pid_t pid : ns.Others()) {
      const std::string noted = Noted(pid);
      if (noted.empty()) continue;
      runs = NotedProcessRuns(noted) || runs;
      const std::string state = StateOf(pid);
      if (state.empty()) continue;
      others.emplace_back(pid, state);
    }
    if (!runs || std::chrono::steady_clock::now() >= deadline) return others;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A shell's command that starts an orphan, then runs THEN. The orphan ends
// once it has been handed to the namespace's first process (pid 1 there):
// ended before its parent, a parent that reaps (a shell may) would leave
// no zombie to see.
std::string LeavingAnOrphanThatEnds(const std::string& then) {
  return "sh -c 'until [ \"$(cut -d\" \" -f4 /proc/$$/stat)\" = 1 ]; do sleep 0.05; done; "
         "exit 3' & " +
         then;
}

// What the namespace makes: a command run there gives its own exit status,
// and a process that ends there after its parent, handed to the first
// process, stays a zombie, as it does under a first process that never
// reaps.
TEST(ReaplessPidNamespaceTest, ACommandGivesItsStatusAndAnOrphanThatEndsStaysAZombie) {
  ASSERT_EQ(geteuid(), 0u) << "this test needs root, to make a pid namespace "
                              "(CI runs the tests as root)";
  const struct {
    const char* name;
    std::string script;
    int status;
    size_t zombies;
  } cases[] = {
      {"a command that fails", "exit 7", 7, 0},
      {"a command that leaves an orphan that ends", LeavingAnOrphanThatEnds("exit 0"), 0, 1},
      {"a command that fails, leaving an orphan that ends", LeavingAnOrphanThatEnds("exit 9"), 9,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReaplessPidNamespace ns;
    ASSERT_TRUE(ns.made()) << ns.why();
    const std::vector<std::string> command = ns.Enter({"/bin/sh", "-c", c.script});
    EXPECT_EQ(RunProgram(command.front(), {command.begin() + 1, command.end()}, "/dev/null",
                         "/dev/null"),
              c.status);
    const auto left = OnceNothingRuns(ns);
    ASSERT_EQ(left.size(), c.zombies) << ::testing::PrintToString(left);
    for (const auto& [pid, state] : left) EXPECT_EQ(state, "Z") << "pid " << pid;
    // Another command there later finds it as it was: not reaped.
    const std::vector<std::string> again = ns.Enter({"/bin/true"});
    EXPECT_EQ(RunProgram(again.front(), {again.begin() + 1, again.end()}, "/dev/null",
                         "/dev/null"),
              0);
    for (const auto& [pid, state] : left) EXPECT_EQ(StateOf(pid), "Z") << "pid " << pid;
  }
}

}  // namespace
