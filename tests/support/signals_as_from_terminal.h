// Spawn attributes that start a program as from a terminal, whatever the
// test was started from: every signal at its default action and none
// blocked. A signal ignored or blocked here (a background job ignores
// SIGINT) would otherwise be inherited, and a script cannot trap a signal
// ignored at its start.
//
//   SignalsAsFromTerminal attrs;
//   posix_spawn(&pid, path, actions, attrs.get(), argv, environ);
#pragma once

#include <signal.h>
#include <spawn.h>

namespace I2 {
namespace testing {

class SignalsAsFromTerminal {
 public:
  SignalsAsFromTerminal() {
    posix_spawnattr_init(&m_attrs);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&m_attrs, &all);
    posix_spawnattr_setsigmask(&m_attrs, &none);
    posix_spawnattr_setflags(&m_attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SignalsAsFromTerminal() { posix_spawnattr_destroy(&m_attrs); }
  SignalsAsFromTerminal(const SignalsAsFromTerminal&) = delete;
  SignalsAsFromTerminal& operator=(const SignalsAsFromTerminal&) = delete;

  const posix_spawnattr_t* get() const { return &m_attrs; }

 private:
  posix_spawnattr_t m_attrs;
};

}  // namespace testing
}  // namespace I2
